// What the settings file holds and how its lines are made: the names and texts the status rules
// and provisioning store, and the characters the reader and the writer share.
#pragma once

#include <string_view>

namespace quorvel {

// --- Names and texts
// The keys of a kind's section.
constexpr std::string_view kStatusKey = "status";
constexpr std::string_view kWakeUpKey = "wakeupdate";
// The status texts, compared exactly (letter case included).
constexpr std::string_view kActiveText = "Active";
constexpr std::string_view kDisabledText = "Disabled";
constexpr std::string_view kHibernateText = "Hibernate";
// The agent's own section: it names no kind.
constexpr std::string_view kSettingsSection = "settings";
// The kinds a file of built-in defaults holds, both Active; a refresh from the seed makes the
// second Active again and removes its wake-up date.
constexpr std::string_view kDefaultKinds[] = {"crlog", "ulog"};
constexpr std::string_view kKindWokenByReseed = kDefaultKinds[1];

// The built-in defaults of the agent's own section, beside the upload address under kUrlKey,
// which is a build setting (QUORVEL_DEFAULT_URL).
struct SettingsValue {
    std::string_view key, value;
};
constexpr SettingsValue kDefaultSettingsValues[] = {
    {"maxdiskspace", "10"},
    {"maxnumfiles", "100"},
    {"retryinterval", "10"},
    {"maxretries", "3"},
};
constexpr std::string_view kUrlKey = "url";

// --- The grammar
// A line that begins with one of these is a comment.
constexpr char kCommentMarks[] = {'#', ';'};
constexpr bool IsCommentMark(char c) {
    return c == kCommentMarks[0] || c == kCommentMarks[1];
}
// "[name]" begins a section; "key=value" is an entry, split at the first "=".
constexpr char kSectionOpen = '[';
constexpr char kSectionClose = ']';
constexpr char kAssignment = '=';
// Ends the text for its readers (text mode): whatever follows is not read.
constexpr char kEndOfText = '\x1A';
// What ends every line the writer writes; the reader also takes a line feed alone.
constexpr std::string_view kLineEnd = "\r\n";
// Skipped by the reader at the very start; the writer writes none.
constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";
// Joins the section and the key of an entry into its composite key "section/key".
constexpr char kCompositeSeparator = '/';

}  // namespace quorvel
