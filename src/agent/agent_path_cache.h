// AgentPathCache: the path of the agent that the locator found last (unquoted), shared by all
// threads of the host process, with its UTF-8 text for the host. Every distinct path it has held
// is kept until the library is unloaded, so that a text handed out for one stays valid that long;
// a process meets only a few.
#pragma once

#include "util/path.h"

namespace quorvel {

// The path held now as UTF-8, text that stays unchanged until the library is unloaded; "" while
// none is held (as at load).
const char* HeldAgentPath();
// The path held now, as it was checked; empty while none is held.
Path HeldAgent();

// `path` is the one held from now on; an empty path means none.
void HoldAgentPath(const Path& path);

}  // namespace quorvel
