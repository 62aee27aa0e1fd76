#include "util/path.h"

#include "util/path_root.h"
#include "util/text.h"

namespace quorvel {

namespace {

bool IsForbiddenInName(char16_t c) {
    if (c < 0x20) return true;
    switch (c) {
        case '<': case '>': case ':': case '"': case '/': case '\\': case '|':
            return true;
        default:
            return false;
    }
}

bool IsValidNativeName(std::u16string_view name) {
    if (name.empty()) return false;
    for (const char16_t c : name) {
        if (IsForbiddenInName(c)) return false;
    }
    if (name.back() == u' ') return false;
    const bool dots = name.size() <= 2 && name.find_first_not_of(u'.') == std::u16string_view::npos;
    return name.back() != u'.' || dots;
}

// Where the root name ends: a drive or device ("C:", "prn:") up to its first colon, or a
// network host (its share is checked as a folder's name is). Root names are never checked.
std::size_t RootNameEnd(std::u16string_view path, const PathRoot& root) {
    const bool unprefixedDrive = root.kind == PathRoot::Kind::Drive && root.prefix == 0;
    if (unprefixedDrive || (path.size() >= 2 && path.back() == u':')) return path.find(u':') + 1;
    return root.kind == PathRoot::Kind::Network ? root.hostEnd : root.end;
}

// "\\?\" written with backslashes only.
bool Verbatim(std::u16string_view path) {
    return path.size() >= 4 && path[0] == u'\\' && path[1] == u'\\' && path[2] == u'?' && path[3] == u'\\';
}

// Every element of the path is a valid native name (root names are not checked). "\" and "/"
// separate, except past a "\\?\" written with backslashes, where only "\" does.
bool ValidNativePath(std::u16string_view path) {
    const PathRoot root = ParsePathRoot(path);
    // Past "\\?\" (written with backslashes only) Windows passes the path on unchanged: a "/"
    // there is no separator but a character of some name, and no name may hold one.
    if (Verbatim(path) && path.find(u'/', 4) != std::u16string_view::npos) return false;
    std::size_t at = RootNameEnd(path, root);
    // The root folder; a device's prefix ends in its own separator, so one more right after it
    // would be the second in a row.
    if ((root.prefix == 0 || at > root.prefix) && at < path.size() && IsPathSeparator(path[at])) ++at;
    while (at < path.size()) {
        // An element starting at a separator is the second of two in a row: never valid.
        if (IsPathSeparator(path[at])) return false;
        std::size_t end = at;
        while (end < path.size() && !IsPathSeparator(path[end])) ++end;
        if (!IsValidNativeName(path.substr(at, end - at))) return false;
        at = end < path.size() ? end + 1 : end;
    }
    return true;
}

}  // namespace

Path::Path(std::u16string_view wide) : wide_(wide) {
    broken_ = wide_.find(u'\0') != std::u16string::npos;
    if (broken_) wide_.clear();
    valid_ = !broken_ && ValidNativePath(wide_);
}

Path Path::FromUtf8(std::string_view utf8) {
    Path path;
    if (utf8.empty()) return path;
    const WideString wide = WideFromUtf8(utf8);
    if (wide.empty() || utf8.find('\0') != std::string_view::npos) {
        path.broken_ = true;
        path.valid_ = false;
        return path;
    }
    return Path(wide);
}

std::string Path::Utf8() const {
    return Utf8FromWide(wide_);
}

Path Path::Parent() const {
    std::size_t last = wide_.size();
    while (last > 0 && !IsPathSeparator(wide_[last - 1])) --last;
    if (last == 0) return *this;
    const std::size_t separator = last - 1;
    // The separator that may follow the root name is the root folder itself.
    const bool atRoot = ParsePathRoot(std::u16string_view(wide_)).end == separator;
    return Path(std::u16string_view(wide_).substr(0, atRoot ? separator + 1 : separator));
}

std::u16string_view Path::Name() const {
    std::size_t last = wide_.size();
    while (last > 0 && !IsPathSeparator(wide_[last - 1])) --last;
    return std::u16string_view(wide_).substr(last);
}

Path Path::Join(std::u16string_view name) const {
    if (broken_) return *this;
    std::u16string joined = wide_;
    if (!joined.empty() && !IsPathSeparator(joined.back())) joined += u'\\';
    joined += name;
    return Path(joined);
}

Path Path::WithSuffix(std::u16string_view suffix) const {
    if (broken_) return *this;
    return Path(wide_ + std::u16string(suffix));
}

std::optional<Path> HostExecutable() {
    platform::WideChar buffer[platform::kMaxPath] = {};
    const std::uint32_t length = platform::HostModuleFileName(buffer, platform::kMaxPath);
    if (length == 0 || length >= platform::kMaxPath) return std::nullopt;
    return Path(std::u16string_view(buffer, length));
}

Path BesideExecutable(const Path& executable, std::u16string_view name) {
    return executable.Parent().Join(name);
}

}  // namespace quorvel
