#include "util/file_system.h"

#include <type_traits>

#include "util/file_errors.h"
#include "util/path_root.h"
#include "util/platform.h"

namespace quorvel {

namespace {

template <class Char>
bool IsSeparator(Char c) {
    return c == Char('\\') || c == Char('/');
}

template <class Char>
bool IsForbiddenInName(Char c) {
    if (c < 0x20) return true;
    switch (c) {
        case '<': case '>': case ':': case '"': case '/': case '\\': case '|':
            return true;
        default:
            return false;
    }
}

template <class Char>
bool IsValidNativeName(std::basic_string_view<Char> name) {
    if (name.empty()) return false;
    for (const Char c : name) {
        if (IsForbiddenInName(static_cast<std::make_unsigned_t<Char>>(c))) return false;
    }
    if (name.back() == Char(' ')) return false;
    const bool dots = name.size() <= 2 && name.find_first_not_of(Char('.')) == std::basic_string_view<Char>::npos;
    return name.back() != Char('.') || dots;
}

// Where the root name ends: a drive or device ("C:", "prn:") up to its first colon, or a
// network host (its share is checked as a folder's name is). Root names are never checked.
template <class Char>
std::size_t RootNameEnd(std::basic_string_view<Char> path, const PathRoot& root) {
    const bool unprefixedDrive = root.kind == PathRoot::Kind::Drive && root.prefix == 0;
    if (unprefixedDrive || (path.size() >= 2 && path.back() == Char(':'))) return path.find(Char(':')) + 1;
    return root.kind == PathRoot::Kind::Network ? root.hostEnd : root.end;
}

// "\\?\" written with backslashes only.
template <class Char>
bool Verbatim(std::basic_string_view<Char> path) {
    return path.size() >= 4 && path[0] == Char('\\') && path[1] == Char('\\') && path[2] == Char('?') &&
           path[3] == Char('\\');
}

template <class Char>
bool Validate(std::basic_string_view<Char> path) {
    const PathRoot root = ParsePathRoot(path);
    // Past "\\?\" (written with backslashes only) Windows passes the path on unchanged: a "/"
    // there is no separator but a character of some name, and no name may hold one.
    if (Verbatim(path) && path.find(Char('/'), 4) != std::basic_string_view<Char>::npos) return false;
    std::size_t at = RootNameEnd(path, root);
    // The root folder; a device's prefix ends in its own separator, so one more right after it
    // would be the second in a row.
    if ((root.prefix == 0 || at > root.prefix) && at < path.size() && IsSeparator(path[at])) ++at;
    while (at < path.size()) {
        // An element starting at a separator is the second of two in a row: never valid.
        if (IsSeparator(path[at])) return false;
        std::size_t end = at;
        while (end < path.size() && !IsSeparator(path[end])) ++end;
        if (!IsValidNativeName(path.substr(at, end - at))) return false;
        at = end < path.size() ? end + 1 : end;
    }
    return true;
}

}  // namespace

bool ValidateNativePath(std::string_view path) {
    return Validate(path);
}

bool ValidateNativePath(std::u16string_view path) {
    return Validate(path);
}

PathState PathExists(const Path& path) {
    if (!path.Valid()) return PathState::InvalidPath;
    std::uint32_t error = 0;
    if (platform::QueryFileAttributes(path.c_str(), error)) return PathState::Present;
    // A drive that is not ready holds nothing now, and a refused parameter names nothing.
    if (IsAbsenceError(error) || error == platform::kErrorNotReady || error == platform::kErrorInvalidParameter) {
        return PathState::Absent;
    }
    // Something is there but its attributes can't be read (access denied, in use, ...).
    return PathState::Present;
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

bool CopyFileNoReplace(const Path& source, const Path& target, std::uint32_t* error) {
    std::uint32_t code = 0;
    const bool copied = target.Valid() && source.Valid() &&
                        platform::CopyFileFailIfExists(source.c_str(), target.c_str(), code);
    if (error != nullptr) *error = copied ? 0 : code;
    return copied;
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
