// Where the per-user settings file lives, and how it is seeded, refreshed or made with defaults.
#pragma once

#include <string>

#include "api/result_code.h"

namespace quorvel {

// Makes sure the per-user settings file exists and puts its UTF-8 path in `path` (0), or
// yields SettingsFileUnavailable with `path` unchanged.
ResultCode ResolveSettingsPath(std::string& path);

// The seed file "Quorvel.cfg" beside the host executable: 0 with its path when present, 5
// otherwise.
ResultCode FindSeedSettings(std::string& path);

// Saves the built-in defaults to `path`: 1 for an empty path, otherwise 0.
ResultCode WriteDefaultSettings(const std::string& path);

// Replaces the user's file with the seed's entries, "ulog" set back to Active. Returns 0.
ResultCode ReseedSettings(const std::string& seedPath, const std::string& userPath);

}  // namespace quorvel
