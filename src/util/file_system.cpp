#include "util/file_system.h"

#include "util/path_root.h"
#include "util/platform.h"
#include "util/text.h"

namespace quorvel {

namespace {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

bool IsForbiddenInName(unsigned char c) {
    if (c < 0x20) return true;
    switch (c) {
        case '<': case '>': case ':': case '"': case '/': case '\\': case '|':
            return true;
        default:
            return false;
    }
}

bool IsValidNativeName(std::string_view name) {
    if (name.empty()) return false;
    for (const char c : name) {
        if (IsForbiddenInName(static_cast<unsigned char>(c))) return false;
    }
    if (name.back() == ' ') return false;
    return name.back() != '.' || name == "." || name == "..";
}

// Where the root name ends: a drive or device ("C:", "prn:") up to its first colon, or a
// network host (its share is checked as a folder's name is). Root names are never checked.
std::size_t RootNameEnd(std::string_view path, const PathRoot& root) {
    const bool unprefixedDrive = root.kind == PathRoot::Kind::Drive && root.prefix == 0;
    if (unprefixedDrive || (path.size() >= 2 && path.back() == ':')) return path.find(':') + 1;
    return root.kind == PathRoot::Kind::Network ? root.hostEnd : root.end;
}

}  // namespace

bool ValidateNativePath(std::string_view path) {
    const PathRoot root = ParsePathRoot(path);
    // Past "\\?\" (written with backslashes only) Windows passes the path on unchanged: a "/"
    // there is no separator but a character of some name, and no name may hold one.
    if (path.substr(0, 4) == "\\\\?\\" && path.find('/', 4) != std::string_view::npos) return false;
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

bool IsAbsenceError(std::uint32_t error) {
    switch (error) {
        case platform::kErrorFileNotFound:
        case platform::kErrorPathNotFound:
        case platform::kErrorInvalidDrive:
        case platform::kErrorBadNetPath:
        case platform::kErrorBadNetName:
        case platform::kErrorInvalidName:
        case platform::kErrorBadPathname:
        case platform::kErrorFilenameTooLong:
            return true;
        default:
            return false;
    }
}

PathState PathExists(std::string_view path) {
    if (!ValidateNativePath(path)) return PathState::InvalidPath;
    const WideString wide = WideFromUtf8(path);
    // A name that could not be put into wide form can't be asked about; asking with the empty
    // text instead would answer for another object.
    if (wide.empty() && !path.empty()) return PathState::InvalidPath;
    std::uint32_t error = 0;
    if (platform::QueryFileAttributes(wide.c_str(), error)) return PathState::Present;
    // A drive that is not ready holds nothing now, and a refused parameter names nothing.
    if (IsAbsenceError(error) || error == platform::kErrorNotReady || error == platform::kErrorInvalidParameter) {
        return PathState::Absent;
    }
    // Something is there but its attributes can't be read (access denied, in use, ...).
    return PathState::Present;
}

bool HostExecutablePath(std::u16string& path) {
    platform::WideChar buffer[platform::kMaxPath] = {};
    const std::uint32_t length = platform::HostModuleFileName(buffer, platform::kMaxPath);
    if (length == 0 || length >= platform::kMaxPath) return false;
    path.assign(buffer, length);
    return true;
}

std::string BlockingFile(std::string_view path) {
    std::string at(path);
    while (!at.empty()) {
        if (PathExists(at) == PathState::Present) {
            const WideString wide = WideFromUtf8(at);
            return !wide.empty() && !platform::IsFolder(wide.c_str()) ? at : std::string();
        }
        const std::size_t slash = at.find_last_of("\\/");
        if (slash == std::string::npos || slash < 3) break;  // the root is always a folder
        at.resize(slash);
    }
    return {};
}

bool CopyFileNoReplace(std::string_view source, std::string_view target, std::uint32_t* error) {
    std::uint32_t code = 0;
    bool copied = false;
    if (ValidateNativePath(target) && ValidateNativePath(source)) {
        const WideString wideSource = WideFromUtf8(source);
        const WideString wideTarget = WideFromUtf8(target);
        if ((!wideSource.empty() || source.empty()) && (!wideTarget.empty() || target.empty())) {
            copied = platform::CopyFileFailIfExists(wideSource.c_str(), wideTarget.c_str(), code);
        }
    }
    if (error != nullptr) *error = copied ? 0 : code;
    return copied;
}

bool EnsureFolder(std::string_view path, const platform::WideChar* widePath) {
    switch (PathExists(path)) {
        case PathState::Present:
            return true;
        case PathState::Absent: {
            const int created = platform::CreateDirectoryTree(widePath);
            if (created == platform::kErrorSuccess) return true;
            // Another process may make it between the test and the creation: a folder standing
            // there now is what was asked for; a file there is not.
            return (created == platform::kErrorAlreadyExists || created == platform::kErrorFileExists) &&
                   platform::IsFolder(widePath);
        }
        case PathState::InvalidPath:
            break;
    }
    return false;
}

}  // namespace quorvel
