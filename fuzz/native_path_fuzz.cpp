// A path's validity against a plain restatement of the path rules: cut off the root name (after
// a "\\.\" or "\\?\" prefix too), drop one root separator, split the rest at every separator,
// and judge each piece from tables.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/path.h"

namespace {

constexpr std::string_view kForbiddenPrintable = "<>:\"/\\|";

constexpr std::array<bool, 256> ForbiddenTable() {
    std::array<bool, 256> table{};
    for (int byte = 0; byte < 0x20; ++byte) table[byte] = true;
    for (const char c : kForbiddenPrintable) table[static_cast<unsigned char>(c)] = true;
    return table;
}
constexpr std::array<bool, 256> kForbidden = ForbiddenTable();

bool Sep(char c) {
    return c == '\\' || c == '/';
}

bool Prefixed(std::string_view s) {
    return s.size() >= 4 && Sep(s[0]) && Sep(s[1]) && (s[2] == '?' || s[2] == '.') && Sep(s[3]);
}

// The length of the root name; `folder` tells whether one separator after it is the root folder.
std::size_t RootLength(std::string_view s, bool& folder) {
    folder = true;
    if (s.size() >= 2 && (s[1] == ':' || s.back() == ':')) return s.find(':') + 1;
    std::size_t host = 2;  // where a network host's name starts
    if (Prefixed(s)) {
        const std::string_view rest = s.substr(4);
        if (rest.size() >= 2 && rest[1] == ':') return 6;
        if (rest.size() < 4 || rest.substr(0, 3) != "UNC" || !Sep(rest[3])) {
            folder = false;  // a device: the prefix's separator is its root's
            return 4;
        }
        host = 8;
    } else if (s.size() < 2 || !Sep(s[0]) || !Sep(s[1])) {
        return 0;
    }
    for (std::size_t i = host; i < s.size(); ++i) {
        if (Sep(s[i])) return i;
    }
    return s.size();
}

bool NameOk(std::string_view piece) {
    if (piece == "." || piece == "..") return true;
    for (const char c : piece) {
        if (kForbidden[static_cast<unsigned char>(c)]) return false;
    }
    return piece.back() != ' ' && piece.back() != '.';
}

bool Reference(std::string_view s) {
    // "\\?\" hands the rest on as it stands: "/" is then a character, one no name may hold.
    if (s.size() >= 4 && s.substr(0, 4) == "\\\\?\\" && s.substr(4).find('/') != std::string_view::npos) {
        return false;
    }
    bool folder = true;
    std::string_view rest = s.substr(RootLength(s, folder));
    if (folder && !rest.empty() && Sep(rest[0])) rest.remove_prefix(1);
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= rest.size(); ++i) {
        if (i == rest.size() || Sep(rest[i])) {
            pieces.push_back(rest.substr(start, i - start));
            start = i + 1;
        }
    }
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        // Only the piece after one trailing separator (or an empty rest) may be empty.
        if (pieces[i].empty()) {
            if (i + 1 != pieces.size()) return false;
            continue;
        }
        if (!NameOk(pieces[i])) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view path(reinterpret_cast<const char*>(data), size);
    // Each byte one code unit; a NUL anywhere names no file.
    const std::u16string wide(data, data + size);
    const bool expected = path.find('\0') == std::string_view::npos && Reference(path);
    if (quorvel::Path(wide).Valid() != expected) __builtin_trap();
    return 0;
}
