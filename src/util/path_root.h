// The root name that starts a Windows path (a drive or a network share), and what separates names.
#pragma once

#include <cstddef>
#include <string_view>

namespace quorvel {

// Windows takes "/" for "\" wherever it separates names (but past a "\\?\" written with
// backslashes, where the path is passed on as written).
constexpr bool IsPathSeparator(char16_t c) {
    return c == u'\\' || c == u'/';
}

// "\" and "/" both separate. A prefix "\\?\" or "\\.\" may come first ("\\?\C:",
// "\\?\UNC\host\share").
struct PathRoot {
    enum class Kind {
        None,     // no root name: relative, or rooted on the current drive ("\folder")
        Drive,    // "C:"
        Network,  // "\\host\share"
        Device,   // a prefix followed by neither ("\\.\pipe\name")
    };
    Kind kind = Kind::None;
    std::size_t prefix = 0;   // 4 after "\\?\" or "\\.\", else 0
    std::size_t hostEnd = 0;  // Network: where the host's name ends (the separator after it, or the end)
    // Where the root name ends: after the drive's colon, at the separator after the share's name
    // (or the end), at hostEnd when no separator follows the host; the prefix's end for a device.
    std::size_t end = 0;
};
PathRoot ParsePathRoot(std::u16string_view path);

}  // namespace quorvel
