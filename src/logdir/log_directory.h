// The per-user logs folder.
#pragma once

#include "util/export_values.h"
#include "util/path.h"

namespace quorvel {

// Finds the logs folder and makes it when missing: 0 with its path in `path`, or
// LogsFolderUnavailable with `path` unchanged.
ResultCode ResolveLogDirectory(Path& path);

// The logs folder's path, found without making anything (not even a missing roaming folder):
// false when the roaming folder is not reported or the names don't fit.
bool FindLogDirectory(Path& path);

// Whether a plain file stands at `path`, where GetLogDirectory then returns 6 and leaves it alone.
bool PlainFileAt(const Path& path);

}  // namespace quorvel
