// AgentPathCache: the path of the agent that the locator found last (unquoted), shared by all
// threads of the host process, with its UTF-8 text for the host. Every text handed out is kept
// until the library is unloaded, so that it stays valid that long, and is handed out again for
// the same path; at most 8 spellings of one file (letters A to Z in either case, either
// separator, repeated separators, "." elements) get texts of their own, further ones the first's.
// A path held but never handed out is let go when another is held.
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
