// AgentPathCache: the path of the agent that the locator found last (UTF-8, unquoted), shared by
// all threads of the host process. Every distinct path it has held is kept until the library is
// unloaded, so that a text handed out for one stays valid that long; a process meets only a few.
#pragma once

#include <string>

namespace quorvel {

// The path held now, as text that stays unchanged until the library is unloaded; "" while none
// is held (as at load).
const char* HeldAgentPath();

// `path` is the one held from now on; an empty path means none.
void HoldAgentPath(const std::string& path);

}  // namespace quorvel
