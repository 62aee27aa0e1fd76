#include "settings/seed_record.h"

#include <vector>

#include "settings/whole_file.h"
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

std::string Hex(std::uint64_t value) {
    std::string digits(kTimeDigits, '0');
    for (std::size_t i = kTimeDigits; i-- > 0; value >>= 4) digits[i] = "0123456789abcdef"[value & 15];
    return digits;
}

// The file's lines that parse; anything else is left out.
std::vector<RecordLine> ReadRecords(const Path& recordPath) {
    std::vector<RecordLine> lines;
    std::string bytes;
    if (recordPath.Empty() || recordPath.Broken() || ReadWholeFile(recordPath, bytes, kLargestRecordFile) != ReadResult::Read) {
        return lines;
    }
    std::string_view rest = bytes;
    while (!rest.empty()) {
        const std::size_t lf = rest.find('\n');
        std::string_view line = rest.substr(0, lf);
        rest = lf == std::string_view::npos ? std::string_view{} : rest.substr(lf + 1);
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

// The seed's path as the file holds it: empty when it has no UTF-8 form, which no line holds.
std::string SeedText(const Path& seedPath) {
    return seedPath.Utf8();
}

bool SamePath(std::string_view a, std::string_view b) {
    std::string lowerA, lowerB;
    AppendLowercase(lowerA, a);
    AppendLowercase(lowerB, b);
    return lowerA == lowerB;
}

}  // namespace

Path SeedRecordPathFor(const Path& userPath) {
    return userPath.Parent().Join(u"Quorvel.seeds");
}

std::string FormatSeedRecordLine(std::string_view seedText, const SeedRecord& record) {
    return Hex(record.seedWritten) + " " + Hex(record.hostFolderCreated) + " " + std::string(seedText) + "\r\n";
}

std::optional<SeedRecord> FindSeedRecord(const Path& recordPath, const Path& seedPath) {
    try {
        const std::string seed = SeedText(seedPath);
        if (seed.empty()) return std::nullopt;
        for (const RecordLine& line : ReadRecords(recordPath)) {
            if (SamePath(line.seedPath, seed)) return line.record;
        }
    } catch (...) {
    }
    return std::nullopt;
}

bool StoreSeedRecord(const Path& recordPath, const Path& seedPath, const SeedRecord& record) {
    try {
        const std::string seed = SeedText(seedPath);
        // A path holding a line break could not be read back as one line.
        if (seed.empty() || seed.find_first_of("\r\n") != std::string::npos) return false;
        std::string bytes = FormatSeedRecordLine(seed, record);
        std::size_t kept = 1;
        for (const RecordLine& line : ReadRecords(recordPath)) {
            if (kept == kMostSeedRecords) break;
            if (SamePath(line.seedPath, seed)) continue;
            bytes += FormatSeedRecordLine(line.seedPath, line.record);
            ++kept;
        }
        return !recordPath.Empty() && WriteWholeFile(recordPath, bytes) != WriteResult::Failed;
    } catch (...) {
        return false;
    }
}

}  // namespace quorvel
