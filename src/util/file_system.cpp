#include "util/file_system.h"

#include "util/file_errors.h"
#include "util/path_root.h"
#include "util/platform.h"

namespace quorvel {

PathState PathExists(const Path& path) {
    if (!path.Valid()) return PathState::InvalidPath;
    std::uint32_t error = 0;
    if (platform::QueryFileAttributes(path.c_str(), error)) return PathState::Present;
    // Otherwise something is there but its attributes can't be read (access denied, in use, ...).
    return NamesNothing(error) ? PathState::Absent : PathState::Present;
}

bool NamesNothing(std::uint32_t error) {
    // A drive that is not ready holds nothing now, and a refused parameter names nothing.
    return IsAbsenceError(error) || error == platform::kErrorNotReady || error == platform::kErrorInvalidParameter;
}

Path BlockingFile(const Path& path) {
    Path at = path;
    while (!at.Empty()) {
        if (PathExists(at) == PathState::Present) return platform::IsFolder(at.c_str()) ? Path() : at;
        const Path up = at.Parent();
        // The root is always a folder.
        if (up == at || up.Length() <= ParsePathRoot(std::u16string_view(up.Wide())).end + 1) break;
        at = up;
    }
    return {};
}

bool EnsureFolder(const Path& path) {
    switch (PathExists(path)) {
        case PathState::Present:
            return true;
        case PathState::Absent: {
            const int created = platform::CreateDirectoryTree(path.c_str());
            if (created == platform::kErrorSuccess) return true;
            // Another process may make it between the test and the creation: a folder standing
            // there now is what was asked for; a file there is not.
            return (created == platform::kErrorAlreadyExists || created == platform::kErrorFileExists) &&
                   platform::IsFolder(path.c_str());
        }
        case PathState::InvalidPath:
            break;
    }
    return false;
}

}  // namespace quorvel
