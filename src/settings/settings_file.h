// The text form of a SettingsStore on disk (Quorvel.cfg and its seed copy).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings_store.h"
#include "settings/whole_file.h"
#include "util/path.h"

namespace quorvel {

// What Load met, for the callers inside the library that need to tell these apart. Missing is
// also a file of NUL bytes only (HoldsNulBytesOnly): nothing in it can be kept, and it is made
// anew as a missing one is.
enum class LoadOutcome { Loaded, Missing, Unreadable };

// One NUL byte or more and nothing else: what a power loss leaves of a file whose data never
// reached the disk (its length did), whoever wrote it.
bool HoldsNulBytesOnly(std::string_view bytes);

// The largest settings file read: a real one is a few hundred bytes, the agent's a few
// kilobytes. A larger one is unreadable, so that no call spends seconds and memory in proportion
// on it (or a save doubles it).
constexpr std::uint64_t kLargestSettingsFile = 1024 * 1024;

// Bytes the reader can't make sense of as lines of this format: they are unreadable, and left as
// they are, since reading and saving them would keep a fraction of what they hold.
enum class TextProblem {
    None,
    Utf16ByteOrderMark,  // UTF-16 with its mark (FF FE or FE FF) in front
    NulByte,             // a NUL before any control-Z: UTF-16 without a mark, or no text at all
    LoneCarriageReturn,  // a carriage return that ends a line alone (the file's lines, or some of
                         // them), which the reader would take as one line with the next; a CR
                         // inside a value of a line ended by CR LF is the value's own
};
struct TextProblemAt {
    TextProblem problem = TextProblem::None;
    std::size_t offset = 0;  // of the byte that shows it
};
TextProblemAt FindTextProblem(std::string_view bytes);

// Replaces the store's contents with the entries of the file at `path`, and says what it met. A
// file that is missing or can't be read leaves the store empty (or holding what was read before a
// read error). A file larger than kLargestSettingsFile, or with a TextProblem, can't be read as
// this format: Unreadable, store empty.
LoadOutcome Load(SettingsStore& store, const FileAt& path);
// The same, keeping the read's own result (Unreadable also for a file that access is denied to,
// Held for one that another program holds, TooLarge past kLargestSettingsFile) and what made read
// bytes unreadable. The bytes read stay with the store: store.Bytes().
struct SettingsFileBytes {
    ReadResult read = ReadResult::Missing;
    TextProblemAt problem;      // of the bytes read
    bool nulBytesOnly = false;  // read whole, and HoldsNulBytesOnly: Missing
};
LoadOutcome Load(SettingsStore& store, const FileAt& path, SettingsFileBytes& file);

// Writes every entry of the store that the file can hold faithfully (CanWriteFaithfully) to the
// file at `path`, replacing its contents, and says how: Failed leaves the file as it was (also
// for an empty or broken path, and for a text larger than kLargestSettingsFile, which no load
// would read).
WriteResult Save(const SettingsStore& store, const FileAt& path);

// The reader and the writer over bytes, with the text-mode rules applied (CR LF read as LF,
// 0x1A ends the input, a lone CR stays; every line written ends in CR LF). The reader replaces the
// store's contents with a copy of the bytes and their entries, as Load does, and skips a UTF-8
// byte-order mark at the very start; the writer writes none.
void ParseSettingsText(SettingsStore& store, std::string_view bytes);
std::string FormatSettingsText(const SettingsStore& store);

// What the reader makes of a file's bytes that may surprise whoever edited it, found without
// changing anything.
struct SettingsTextFindings {
    bool utf8ByteOrderMark = false;  // skipped by the reader
    bool nulBytesOnly = false;       // counts as no file (then nothing else is found)
    TextProblemAt problem;           // the file can't be read as this format
    std::size_t problemLine = 0;     // the line (from 1) that holds it, for a lone carriage return
    std::size_t lines = 0;           // lines read (up to a control-Z)
    bool controlZ = false;            // a control-Z ends the input early...
    std::size_t controlZOffset = 0;   // ...at this byte
    std::size_t bytesAfterControlZ = 0;
    struct Line {
        std::size_t number;  // from 1
        std::string text;
    };
    std::vector<Line> plainLines;     // neither a section, a key, a comment nor empty: read as a key
    // Blanks, then "[": only a line's first byte makes a section line, so this is a key of the
    // section above (which a save drops), and the keys after it stay in that section.
    struct KeyLineOfSection {
        std::size_t number;  // from 1
        std::string text;
        std::string section;  // the section its keys join, as the store names it ("" before any)
    };
    std::vector<KeyLineOfSection> sectionsReadAsKeys;
    std::vector<Line> unstorableSections;  // a section name the store can't hold (empty, or holding "/")
};
SettingsTextFindings InspectSettingsText(std::string_view bytes);

}  // namespace quorvel
