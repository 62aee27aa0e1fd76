#include "qvctl/settings_words.h"

#include "qvctl/agent_words.h"

namespace quorvel::qvctl {

namespace {

void AddFinding(std::vector<std::string>& lines, Json& findings, const std::string& kind, const std::string& text) {
    lines.push_back("finding: " + text);
    findings.push_back({{"kind", kind}, {"text", text}});
}

std::string SectionName(const std::string& section) {
    return "[" + section + "]";
}

}  // namespace

std::string UnreadableText(ReadResult read) {
    switch (read) {
        case ReadResult::Held: return "another program holds it without read sharing";
        case ReadResult::TooLarge:
            return "larger than " + std::to_string(kLargestSettingsFile) + " bytes, the most a settings file may hold";
        case ReadResult::Unreadable: return "access is denied, or it is no file";
        case ReadResult::Missing:
        case ReadResult::Read: break;
    }
    return {};
}

const char* RepairName(StatusRepair repair) {
    switch (repair) {
        case StatusRepair::None: return nullptr;
        case StatusRepair::UnknownText: return "a status text that is not exactly Active, Disabled or Hibernate: GetStatus rewrites it Active";
        case StatusRepair::HibernationOver: return "the wake-up date has come: GetStatus ends the hibernation";
        case StatusRepair::WakeUpUnreadable: return "a wake-up date that does not parse: GetStatus ends the hibernation";
    }
    return nullptr;
}

void AddTextFindings(const SettingsTextFindings& text, std::vector<std::string>& lines, Json& findings) {
    if (text.nulBytesOnly) AddFinding(lines, findings, "nul-only", "NUL bytes only, what a power loss leaves: it counts as no file, and the next call makes it anew (a copy of the seed, or the defaults)");
    if (text.utf8ByteOrderMark) AddFinding(lines, findings, "utf8-bom", "a UTF-8 byte-order mark (EF BB BF) in front: the reader skips it, a save drops it");
    switch (text.problem.problem) {
        case TextProblem::None: break;
        case TextProblem::Utf16ByteOrderMark:
            AddFinding(lines, findings, "utf16-bom", "a UTF-16 byte-order mark in front: the file can't be read as this format (save it as UTF-8)");
            break;
        case TextProblem::NulByte:
            AddFinding(lines, findings, "nul-byte",
                       "a NUL byte at byte " + std::to_string(text.problem.offset) +
                           ": UTF-16 without a byte-order mark, or no text at all; the file can't be read as this format (save it as UTF-8)");
            break;
        case TextProblem::LoneCarriageReturn:
            AddFinding(lines, findings, "lone-cr",
                       "line " + std::to_string(text.problemLine) + " holds a carriage return not followed by a line feed (byte " +
                           std::to_string(text.problem.offset) +
                           "): lines ended by CR alone read as one line, so the file can't be read as this format (save it with CR LF line ends)");
            break;
    }
    if (text.controlZ) {
        AddFinding(lines, findings, "control-z",
                   "a control-Z at byte " + std::to_string(text.controlZOffset) + " ends the file early: " +
                       std::to_string(text.bytesAfterControlZ) + " bytes after it are never read");
    }
    for (const auto& line : text.sectionsReadAsKeys) {
        const std::string section = SectionName(line.section);
        AddFinding(lines, findings, "section-as-key",
                   "line " + std::to_string(line.number) + " " + Quoted(line.text) + " reads as a key of " + section +
                       (line.section.empty() ? " (before any section)" : "") +
                       ", not as a section: it starts with blanks, so the keys after it stay in " + section +
                       ", and a save drops the line");
    }
    for (const auto& line : text.plainLines) {
        AddFinding(lines, findings, "plain-line", "line " + std::to_string(line.number) + " is neither a section nor a key: " + Quoted(line.text));
    }
    for (const auto& line : text.unstorableSections) {
        const diagnosis::SectionLineReading read = diagnosis::ReadSectionLine(line.text);
        const std::string head = "line " + std::to_string(line.number) + " " + Quoted(line.text) + ": ";
        if (read.keyPrefix.empty()) {
            AddFinding(lines, findings, "unstorable-section",
                       head + "the section with the empty name, which no kind can have: no host asks for its keys; a "
                              "save keeps them under " + SectionName(read.section));
        } else {
            AddFinding(lines, findings, "unstorable-section",
                       head + "a \"/\" in a section name: its keys read as keys " + Quoted(read.keyPrefix + "...") + " of " +
                           SectionName(read.section) + ", where a save writes them; no kind is named " +
                           Quoted(read.section + "/" + read.keyPrefix.substr(0, read.keyPrefix.size() - 1)));
        }
    }
}

void AddKinds(const std::vector<diagnosis::KindReading>& found, std::vector<std::string>& lines, Json& kinds) {
    for (const diagnosis::KindReading& kind : found) {
        const StatusReading& reading = kind.reading;
        const std::string status(diagnosis::StatusName(reading.status));
        std::string line = kind.kind + " " + status;
        if (reading.status == Hibernate) line += " until " + reading.wakeUpText;
        const char* repair = RepairName(reading.repair);
        if (repair != nullptr) {
            line += " (stored " + Quoted(reading.text) + (reading.wakeUpText.empty() ? "" : ", wake-up " + Quoted(reading.wakeUpText)) + ": " + repair + ")";
        }
        lines.push_back(line);
        kinds.push_back({{"kind", kind.kind},
                         {"status", status},
                         {"value", reading.status},
                         {"text", reading.text},
                         {"wakeupdate", reading.wakeUpText.empty() ? Json(nullptr) : Json(reading.wakeUpText)},
                         {"rewrite", repair != nullptr},
                         {"finding", repair ? Json(repair) : Json(nullptr)}});
    }
}

}  // namespace quorvel::qvctl
