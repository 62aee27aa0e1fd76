// Finding and checking the upload agent, Quorvel.exe.
#pragma once

#include <string>

#include "api/result_code.h"
#include "util/text.h"

namespace quorvel {

// Beside the host executable, then in the folder the registry value "Agent" names.
// 0: found and checked, now held in AgentPathCache; 4: nothing opened; 9: the one found failed
// the check (none held now). May run on several threads at once: only the cache is shared.
ResultCode LocateAgent();

// The registry value "Agent": true with its text in `folder`, false with `folder` unchanged.
bool ReadAgentFolder(WideString& folder);
// Removes the registry value "Agent"; true when the key could be opened or created.
bool ForgetAgentFolder();
// 0 when the executable's string resource 103 is the maker tag, 9 otherwise.
ResultCode CheckAgentMaker(const std::string& path);

}  // namespace quorvel
