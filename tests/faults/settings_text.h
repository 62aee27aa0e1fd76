// The settings file read back from outside the library, by the file's own reading rules, so
// that a test can tell which sections and keys a host would find in it.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace quorvel::test {

// section -> key -> value
using SettingsSections = std::map<std::string, std::map<std::string, std::string>>;

inline std::string TrimLower(std::string_view text, bool lower) {
    const char* const blanks = " \t\r\n";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    std::string out(text.substr(first, text.find_last_not_of(blanks) - first + 1));
    if (lower) {
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

// Control-Z ends the text, CR LF reads as LF, "#" and ";" lines are comments, "[" names a
// section up to its first "]", any other line splits at its first "=".
inline SettingsSections ReadSettingsText(std::string_view bytes) {
    bytes = bytes.substr(0, bytes.find('\x1A'));
    SettingsSections sections;
    std::string section;
    while (!bytes.empty()) {
        const std::size_t lf = bytes.find('\n');
        std::string_view line = bytes.substr(0, lf);
        bytes = lf == std::string_view::npos ? std::string_view{} : bytes.substr(lf + 1);
        if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            section = TrimLower(line.substr(1, line.find(']') - 1), true);
            continue;
        }
        const std::size_t equals = line.find('=');
        const std::string_view value = equals == std::string_view::npos ? line : line.substr(equals + 1);
        sections[section][TrimLower(line.substr(0, equals), true)] = TrimLower(value, false);
    }
    return sections;
}

// Whole lines as a save writes them: not empty, every line ended by CR LF, no NUL anywhere, up
// to a control-Z, which ends the file for its readers (a rewrite in place that was cut short
// leaves old bytes after one).
inline bool WholeLines(std::string_view bytes) {
    bytes = bytes.substr(0, bytes.find('\x1A'));
    if (bytes.size() < 2 || bytes.substr(bytes.size() - 2) != "\r\n") return false;
    if (bytes.find('\0') != std::string_view::npos) return false;
    for (std::size_t lf = bytes.find('\n'); lf != std::string_view::npos; lf = bytes.find('\n', lf + 1)) {
        if (lf == 0 || bytes[lf - 1] != '\r') return false;
    }
    return true;
}

}  // namespace quorvel::test
