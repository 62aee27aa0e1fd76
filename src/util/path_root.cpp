#include "util/path_root.h"

namespace quorvel {

namespace {

// The first separator at or after `at`, or the end.
std::size_t NextSeparator(std::u16string_view path, std::size_t at) {
    while (at < path.size() && !IsPathSeparator(path[at])) ++at;
    return at;
}

}  // namespace

PathRoot ParsePathRoot(std::u16string_view path) {
    PathRoot root;
    const bool twoSeparators = path.size() >= 2 && IsPathSeparator(path[0]) && IsPathSeparator(path[1]);
    std::size_t at = 0;
    if (twoSeparators && path.size() >= 4 && (path[2] == u'?' || path[2] == u'.') && IsPathSeparator(path[3])) {
        root.prefix = at = 4;
        const std::u16string_view rest = path.substr(at);
        if (rest.size() >= 4 && rest[0] == u'U' && rest[1] == u'N' && rest[2] == u'C' &&
            IsPathSeparator(rest[3])) {
            at += 4;
        } else if (rest.size() >= 2 && rest[1] == u':') {
            root.kind = PathRoot::Kind::Drive;
            root.end = at + 2;
            return root;
        } else {
            root.kind = PathRoot::Kind::Device;
            root.end = at;
            return root;
        }
    } else if (twoSeparators) {
        at = 2;
    } else {
        if (path.size() >= 2 && path[1] == u':') {
            root.kind = PathRoot::Kind::Drive;
            root.end = 2;
        }
        return root;
    }
    root.kind = PathRoot::Kind::Network;
    root.hostEnd = NextSeparator(path, at);
    root.end = root.hostEnd < path.size() ? NextSeparator(path, root.hostEnd + 1) : root.hostEnd;
    return root;
}

}  // namespace quorvel
