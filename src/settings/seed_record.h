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

// "Quorvel.seeds" in the folder of the user's settings file at `userPath`.
Path SeedRecordPathFor(const Path& userPath);

// The record of the seed at `seedPath` (compared without regard to the letters A to Z's case):
// none when the file is missing, can't be read or holds none for it.
std::optional<SeedRecord> FindSeedRecord(const Path& recordPath, const Path& seedPath);

// Puts the seed's record first, keeping the others' up to kMostSeedRecords; false when it could
// not be saved (the next call then decides by the times alone).
bool StoreSeedRecord(const Path& recordPath, const Path& seedPath, const SeedRecord& record);

// One line of the file: both times as 16 hex digits, a space between, then the seed's path as
// UTF-8 text.
std::string FormatSeedRecordLine(std::string_view seedText, const SeedRecord& record);

}  // namespace quorvel
