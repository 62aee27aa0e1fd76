// How qvctl words what an elevated host refuses in the user's folder: which object, and why (the
// right the user's own token lacks), for doctor and for the commands that got 5 or 6.
#pragma once

#include <string>

#include "qvctl/json.h"
#include "userfolder/user_folder.h"

namespace quorvel::qvctl {

// "elevated host: C:\...\Quorvel.cfg has more than one name (...): GetStatus and SetStatus
// return 5; ...", with `outcome` saying what the exports give.
std::string RefusalLine(const UserFolderRefusal& refusal, const std::string& outcome);
// {"reason": "link", "object": "C:\\...", "right": "write" or null, "error": 5 or null}.
Json RefusalJson(const UserFolderRefusal& refusal);

}  // namespace quorvel::qvctl
