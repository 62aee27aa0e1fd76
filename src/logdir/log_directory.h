// The per-user logs folder.
#pragma once

#include <cstdint>

#include "util/export_values.h"
#include "util/path.h"
#include "util/platform.h"

namespace quorvel {

// Finds the logs folder and makes it when missing: 0 with its path in `path`, or
// LogsFolderUnavailable with `path` unchanged.
ResultCode ResolveLogDirectory(Path& path);

// The logs folder as it is now, found without making anything.
struct LogDirectoryView {
    enum class State {
        Present,  // a folder
        Absent,   // GetLogDirectory would make it
        Blocked,  // a plain file stands at its path or at a folder above it
        Unknown,  // no path: the roaming folder is not reported, or the names don't fit
    };
    State state = State::Unknown;
    Path path;
    Path blockingFile;            // for Blocked: the file in the way
    ResultCode result = LogsFolderUnavailable;  // what GetLogDirectory would return
    bool listed = false;          // the files below could be counted
    platform::FolderFiles files;  // the plain files directly in it
};
LogDirectoryView InspectLogDirectory();

}  // namespace quorvel
