#include "settings/seed_record.h"

#include <vector>

#include "settings/whole_file.h"
#include "userfolder/user_folder.h"
#include "util/text.h"

namespace quorvel {

namespace {

constexpr std::uint64_t kLargestRecordFile = 64 * 1024;
constexpr std::size_t kTimeDigits = 16;

struct RecordLine {
    std::string seedPath;
    SeedRecord record;
};

std::optional<std::uint64_t> ParseHex(std::string_view digits) {
    if (digits.size() != kTimeDigits) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : digits) {
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (digit < 0) return std::nullopt;
        value = value << 4 | static_cast<std::uint64_t>(digit);
    }
    return value;
}

// The lines of the file's text that parse; anything else is left out.
std::vector<RecordLine> ParseRecords(std::string_view bytes) {
    std::vector<RecordLine> lines;
    while (!bytes.empty()) {
        const std::size_t lf = bytes.find('\n');
        std::string_view line = bytes.substr(0, lf);
        bytes = lf == std::string_view::npos ? std::string_view{} : bytes.substr(lf + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::size_t pathAt = 2 * (kTimeDigits + 1);
        if (line.size() <= pathAt || line[kTimeDigits] != ' ' || line[pathAt - 1] != ' ') continue;
        const auto seedWritten = ParseHex(line.substr(0, kTimeDigits));
        const auto hostFolderCreated = ParseHex(line.substr(kTimeDigits + 1, kTimeDigits));
        if (!seedWritten || !hostFolderCreated) continue;
        lines.push_back({std::string(line.substr(pathAt)), {*seedWritten, *hostFolderCreated}});
    }
    return lines;
}

}  // namespace

FileAt SeedRecordFileFor(const FileAt& userFile) {
    return userFile.Sibling(kSeedRecordFileName);
}

std::string FormatSeedRecordLine(std::string_view seedText, const SeedRecord& record) {
    return HexDigits(record.seedWritten, kTimeDigits) + " " + HexDigits(record.hostFolderCreated, kTimeDigits) + " " +
           std::string(seedText) + "\r\n";
}

SeedRecords ReadSeedRecords(const FileAt& recordFile, const Path& seedPath) {
    SeedRecords records;
    try {
        // The seed's path as the file holds it, to be compared in lowercase: empty when it has no
        // UTF-8 form, which no line holds.
        const std::string seed = Lowercase(seedPath.Utf8());
        std::string bytes;
        if (recordFile.path.Empty() || recordFile.path.Broken() ||
            ReadWholeFile(recordFile, bytes, kLargestRecordFile) != ReadResult::Read) {
            return records;
        }
        std::size_t kept = 1;
        for (const RecordLine& line : ParseRecords(bytes)) {
            if (!seed.empty() && Lowercase(line.seedPath) == seed) {
                if (!records.record) records.record = line.record;
            } else if (kept < kMostSeedRecords) {
                records.others += FormatSeedRecordLine(line.seedPath, line.record);
                ++kept;
            }
        }
    } catch (...) {
        records = {};
    }
    return records;
}

std::optional<std::string> SeedRecordsText(const SeedRecords& records, const Path& seedPath, const SeedRecord& record) {
    try {
        const std::string seed = seedPath.Utf8();
        if (seed.empty() || seed.find_first_of("\r\n") != std::string::npos) return std::nullopt;
        return FormatSeedRecordLine(seed, record) + records.others;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace quorvel
