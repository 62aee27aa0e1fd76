#include "settings/faithful_entry.h"

#include <algorithm>

#include "util/text.h"

namespace quorvel {

namespace {

// A line feed would end the line there, and a control-Z the file.
bool StaysOnItsLine(std::string_view text) {
    return std::none_of(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\x1A'; });
}

bool IsTrimmed(std::string_view text) {
    return TrimView(text).size() == text.size();
}

bool IsLowercase(std::string_view text) {
    return std::none_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// A section name or key as the reader makes it, which the reader takes whole: it ends the name
// at the first `ending`.
bool IsNameAsRead(std::string_view name, char ending) {
    return StaysOnItsLine(name) && name.find(ending) == std::string_view::npos && IsTrimmed(name) &&
           IsLowercase(name);
}

}  // namespace

bool CanWriteFaithfully(std::string_view section, std::string_view key, std::string_view value) {
    if (section.find('/') != std::string_view::npos) return false;  // it would split elsewhere
    if (!IsNameAsRead(section, ']') || !IsNameAsRead(key, '=')) return false;
    // The key begins its line: it must not make the line a comment or a section line. An empty key
    // is fine: the line then begins with "=".
    if (!key.empty() && (key[0] == '#' || key[0] == ';' || key[0] == '[')) return false;
    // Blanks around a value are trimmed on reading, as the value of the same entry: a host's value
    // with blanks around it comes back trimmed, not lost.
    return StaysOnItsLine(value);
}

}  // namespace quorvel
