#include "util/path_root.h"

namespace quorvel {

namespace {

template <class Char>
bool IsSeparator(Char c) {
    return c == Char('\\') || c == Char('/');
}

// The first separator at or after `at`, or the end.
template <class Char>
std::size_t NextSeparator(std::basic_string_view<Char> path, std::size_t at) {
    while (at < path.size() && !IsSeparator(path[at])) ++at;
    return at;
}

template <class Char>
PathRoot Parse(std::basic_string_view<Char> path) {
    PathRoot root;
    const bool twoSeparators = path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]);
    std::size_t at = 0;
    if (twoSeparators && path.size() >= 4 && (path[2] == Char('?') || path[2] == Char('.')) && IsSeparator(path[3])) {
        root.prefix = at = 4;
        const std::basic_string_view<Char> rest = path.substr(at);
        if (rest.size() >= 4 && rest[0] == Char('U') && rest[1] == Char('N') && rest[2] == Char('C') &&
            IsSeparator(rest[3])) {
            at += 4;
        } else if (rest.size() >= 2 && rest[1] == Char(':')) {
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
        if (path.size() >= 2 && path[1] == Char(':')) {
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

}  // namespace

PathRoot ParsePathRoot(std::string_view path) {
    return Parse(path);
}

PathRoot ParsePathRoot(std::u16string_view path) {
    return Parse(path);
}

}  // namespace quorvel
