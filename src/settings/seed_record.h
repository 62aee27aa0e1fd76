// What the user's settings file was last copied or refreshed from: per seed file, its last-write
// time and its host folder's creation time at that moment. A refresh from a seed with a record is
// due when either time differs from it, whichever way, so that a seed or folder dated in the
// future (an archive extractor, a skewed installer) refreshes once, not after every save, and a
// seed rewritten and dated back refreshes all the same. Kept in "Quorvel.seeds" beside the user's
// file, under the settings lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "userfolder/file_at.h"
#include "util/path.h"

namespace quorvel {

struct SeedRecord {
    std::uint64_t seedWritten = 0;
    // 0: not known yet, for a copy of a seed written before its host folder was made: it is
    // refreshed once, as without a record, while it is unchanged since the copy.
    std::uint64_t hostFolderCreated = 0;
    bool operator==(const SeedRecord&) const = default;
};

// The most seeds the file keeps, the last refreshed first.
constexpr std::size_t kMostSeedRecords = 16;

// "Quorvel.seeds" in the folder of the user's settings file.
FileAt SeedRecordFileFor(const FileAt& userFile);

// What the file holds, read once: the record of one seed, and the other seeds' lines.
struct SeedRecords {
    // The record of the seed asked for (its path compared without regard to the letters A to
    // Z's case): none when the file is missing, can't be read or holds none for it.
    std::optional<SeedRecord> record;
    // The other seeds' lines that parse, as they stand, in their order: at most
    // kMostSeedRecords - 1 of them, those that stay when this seed's record is put first.
    std::string others;
};
SeedRecords ReadSeedRecords(const FileAt& recordFile, const Path& seedPath);

// The file's new text: the seed's record first, then the others' lines. None when the seed's
// path has no UTF-8 form or holds a line break (it could not be read back as one line); the next
// call then decides by the times alone.
std::optional<std::string> SeedRecordsText(const SeedRecords& records, const Path& seedPath, const SeedRecord& record);

// One line of the file: both times as 16 hex digits, a space between, then the seed's path as
// UTF-8 text.
std::string FormatSeedRecordLine(std::string_view seedText, const SeedRecord& record);

}  // namespace quorvel
