// The per-user logs folder.
#pragma once

#include <string>

#include "api/result_code.h"

namespace quorvel {

// Finds the logs folder and makes it when missing: 0 with its UTF-8 path in `path`, or
// LogsFolderUnavailable with `path` unchanged.
ResultCode ResolveLogDirectory(std::string& path);

}  // namespace quorvel
