// Existence tests and folders made where they are missing.
#pragma once

#include <cstdint>

#include "util/path.h"
#include "util/platform.h"

namespace quorvel {

enum class PathState { Present, Absent, InvalidPath };

// The first of `path` and the folders above it that is present but no folder (a plain file where
// a folder belongs); empty when there is none. Reads only.
Path BlockingFile(const Path& path);

// Present for any object there (or one whose attributes can't be read for a reason other
// than absence), Absent for the absence errors, a drive that is not ready and a refused
// parameter, InvalidPath when the path fails validation (the file system is then not asked).
PathState PathExists(const Path& path);
// Whether the error of a failed attributes query means that nothing is at the path, as
// PathExists takes it.
bool NamesNothing(std::uint32_t error);

// A folder at `path` is there afterwards: anything present counts, whatever it is; when absent,
// every missing level is made. A creation told that the folder already exists succeeds when a
// folder stands there now (another process made it meanwhile). False for an invalid path or a
// failed creation.
bool EnsureFolder(const Path& path);

}  // namespace quorvel
