// What the settings file holds and how its lines are made: the names and texts the status rules
// and provisioning store, and the characters the reader and the writer share.
#pragma once

#include <string_view>

#include "build_config.h"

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

struct SettingsEntry {
    std::string_view section, key, value;
};
// The built-in defaults, in the order they are set.
constexpr SettingsEntry kDefaultEntries[] = {
    {kSettingsSection, "maxdiskspace", "10"},
    {kSettingsSection, "maxnumfiles", "100"},
    {kSettingsSection, "retryinterval", "10"},
    {kSettingsSection, "maxretries", "3"},
    {kSettingsSection, "url", QUORVEL_DEFAULT_URL},
    {kDefaultKinds[0], kStatusKey, kActiveText},
    {kDefaultKinds[1], kStatusKey, kActiveText},
};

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
