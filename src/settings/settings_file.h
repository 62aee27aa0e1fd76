// The text form of a SettingsStore on disk (Quorvel.cfg and its seed copy).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "settings/settings_store.h"
#include "settings/whole_file.h"
#include "util/path.h"

namespace quorvel {

// What Load met, for the callers inside the library that need to tell these apart.
enum class LoadOutcome { Loaded, Missing, Unreadable };

// Replaces the store's contents with the entries of the file at `path`, and says what it
// met. A file that is missing or can't be read leaves the store empty (or holding what was read
// before a read error). A file in UTF-16 (one that begins with its byte-order mark) can't be read
// as this format: Unreadable, store empty.
LoadOutcome Load(SettingsStore& store, const Path& path);
// The same, keeping the read's own result (Unreadable also for a file that another program holds
// or that access is denied to). The bytes read stay with the store: store.Bytes().
struct SettingsFileBytes {
    ReadResult read = ReadResult::Missing;
};
LoadOutcome Load(SettingsStore& store, const Path& path, SettingsFileBytes& file);

// Writes every entry of the store that the file can hold faithfully (CanWriteFaithfully) to the
// file at `path`, replacing its contents, and says how: Failed leaves the file as it was (also
// for an empty or broken path).
WriteResult Save(const SettingsStore& store, const Path& path);

// The reader and the writer over bytes, with the text-mode rules applied (CR LF read as LF,
// 0x1A ends the input, a lone CR stays; every line written ends in CR LF). The reader replaces the
// store's contents with a copy of the bytes and their entries, as Load does, and skips a UTF-8
// byte-order mark at the very start; the writer writes none.
void ParseSettingsText(SettingsStore& store, std::string_view bytes);
std::string FormatSettingsText(const SettingsStore& store);

// What the reader makes of a file's bytes that may surprise whoever edited it, found without
// changing anything.
struct SettingsTextFindings {
    bool utf8ByteOrderMark = false;   // skipped by the reader
    bool utf16ByteOrderMark = false;  // the file can't be read as this format
    std::size_t lines = 0;            // lines read (up to a control-Z)
    bool controlZ = false;            // a control-Z ends the input early...
    std::size_t controlZOffset = 0;   // ...at this byte
    std::size_t bytesAfterControlZ = 0;
    struct Line {
        std::size_t number;  // from 1
        std::string text;
    };
    std::vector<Line> plainLines;     // neither a section, a key, a comment nor empty: read as a key
    std::vector<Line> unstorableSections;  // a section name the store can't hold (empty, or holding "/")
};
SettingsTextFindings InspectSettingsText(std::string_view bytes);

}  // namespace quorvel
