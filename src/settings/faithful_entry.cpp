#include "settings/faithful_entry.h"

#include <algorithm>
#include <string>

#include "settings/schema.h"
#include "settings/settings_store.h"
#include "util/text.h"

namespace quorvel {

namespace {

// A line feed would end the line there, and a control-Z the file.
bool StaysOnItsLine(std::string_view text) {
    return std::none_of(text.begin(), text.end(), [](char c) { return c == '\n' || c == kEndOfText; });
}

bool IsTrimmed(std::string_view text) {
    return TrimView(text).size() == text.size();
}

bool IsLowercase(std::string_view text) {
    return std::none_of(text.begin(), text.end(), IsAsciiUpper<char>);
}

// A section name or key as the reader makes it, which the reader takes whole: it ends the name
// at the first `ending`.
bool IsNameAsRead(std::string_view name, char ending) {
    return StaysOnItsLine(name) && name.find(ending) == std::string_view::npos && IsTrimmed(name) &&
           IsLowercase(name);
}

// A trimmed name whose line the loader takes: a NUL anywhere, or a carriage return with text on
// both sides of it (as inside a trimmed name), makes the whole file unreadable as this format.
bool LoadsAsText(std::string_view trimmed) {
    return trimmed.find_first_of(std::string_view("\r\0", 2)) == std::string_view::npos;
}

}  // namespace

bool CanWriteFaithfully(std::string_view section, std::string_view key, std::string_view value) {
    // It would split elsewhere.
    if (section.find(kCompositeSeparator) != std::string_view::npos) return false;
    if (!IsNameAsRead(section, kSectionClose) || !IsNameAsRead(key, kAssignment)) return false;
    // The key begins its line: it must not make the line a comment or a section line. An empty key
    // is fine: the line then begins with "=".
    if (!key.empty() && (IsCommentMark(key[0]) || key[0] == kSectionOpen)) return false;
    // Blanks around a value are trimmed on reading, as the value of the same entry: a host's value
    // with blanks around it comes back trimmed, not lost.
    return StaysOnItsLine(value);
}

bool FileCanHoldKind(std::string_view kind) {
    if (!IsStorableName(kind)) return false;
    std::string section;
    AppendLowercase(section, TrimView(kind));
    return LoadsAsText(section) && CanWriteFaithfully(section, kStatusKey, kActiveText);
}

}  // namespace quorvel
