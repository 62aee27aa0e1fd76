#include "qvctl/doctor.h"

#include <windows.h>

#include <cstdio>
#include <optional>
#include <set>
#include <vector>

#include "agent/agent_locator.h"
#include "build_config.h"
#include "logdir/log_directory.h"
#include "quorvel/quorvel.h"
#include "qvctl/json.h"
#include "qvctl/result_names.h"
#include "settings/provisioning.h"
#include "settings/settings_file.h"
#include "settings/settings_lock.h"
#include "settings/settings_read.h"
#include "status/status.h"
#include "util/file_system.h"
#include "util/links.h"
#include "util/text.h"

namespace quorvel::qvctl {

namespace {

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

std::string CandidateStateName(CandidateState state) {
    switch (state) {
        case CandidateState::Absent: return "absent";
        case CandidateState::TooLong: return "beyond the path limit";
        case CandidateState::CannotOpen: return "cannot open";
        case CandidateState::NotAnImage: return "not an executable image";
        case CandidateState::NoMakerString: return "no string 103";
        case CandidateState::WrongMaker: return "wrong maker tag";
        case CandidateState::Genuine: return "genuine";
    }
    return "unknown";
}

std::string ValueTypeName(std::uint32_t type) {
    switch (type) {
        case REG_NONE: return "REG_NONE";
        case REG_SZ: return "REG_SZ";
        case REG_EXPAND_SZ: return "REG_EXPAND_SZ";
        case REG_BINARY: return "REG_BINARY";
        case REG_DWORD: return "REG_DWORD";
        case REG_MULTI_SZ: return "REG_MULTI_SZ";
        case REG_QWORD: return "REG_QWORD";
        default: return "type " + std::to_string(type);
    }
}

std::string Hex(const std::vector<std::uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const std::uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// "2026-03-10 12:00:00 UTC" of a FILETIME count.
std::string TimeText(std::uint64_t time) {
    FILETIME file;
    file.dwLowDateTime = static_cast<DWORD>(time & 0xFFFFFFFFu);
    file.dwHighDateTime = static_cast<DWORD>(time >> 32);
    SYSTEMTIME system;
    if (!FileTimeToSystemTime(&file, &system)) return "unknown";
    char text[40];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u UTC", system.wYear, system.wMonth, system.wDay,
                  system.wHour, system.wMinute, system.wSecond, system.wMilliseconds);
    return text;
}

// Whether a Quorvel.dll's file version is the one of the library code built into qvctl (its
// first three numbers): doctor's answers are that code's.
bool SameVersionAsCore(const std::string& version) {
    return version.rfind(QUORVEL_VERSION ".", 0) == 0;
}

std::string OtherVersionWarning(const std::string& version) {
    return "warning: this Quorvel.dll (" + version + ") is another version than the library built into qvctl (" +
           QUORVEL_VERSION + "): its exports may decide otherwise than this diagnosis";
}

struct Section {
    std::vector<std::string> lines;
    JsonMembers json;
};

std::string Indented(const std::string& line) {
    return "  " + line;
}

// --- Agent
std::string HexWord(std::uint32_t value) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (int shift = 28; shift >= 0; shift -= 4) text += digits[(value >> shift) & 0xF];
    return text;
}

const char* VerdictName(UnelevatedChange::Verdict verdict) {
    switch (verdict) {
        case UnelevatedChange::Verdict::Protected: return "protected";
        case UnelevatedChange::Verdict::Changeable: return "changeable";
        case UnelevatedChange::Verdict::NotPlacedByAdministrators: return "notPlacedByAdministrators";
        case UnelevatedChange::Verdict::Link: return "link";
        case UnelevatedChange::Verdict::Unchecked: return "unchecked";
    }
    return "unknown";
}

// What an elevated host found out about the registry's candidate, in one sentence.
std::string UnelevatedLine(const UnelevatedChange& change) {
    const std::string object = std::string(change.objectIsFolder ? "the folder " : "the file ") + change.object.Utf8();
    switch (change.verdict) {
        case UnelevatedChange::Verdict::Protected:
            return "elevated host: administrators own the file and every folder above it, none is a link, and the "
                   "user's unelevated programs can change none of them; it is checked again when UploadLog starts "
                   "it, as " + change.checkedPath.Utf8();
        case UnelevatedChange::Verdict::Changeable:
            return "elevated host: " + object + " can be changed by the user's unelevated programs, so the candidate is refused";
        case UnelevatedChange::Verdict::NotPlacedByAdministrators:
            return "elevated host: " + object + " is owned by neither Administrators, SYSTEM nor TrustedInstaller: "
                   "whoever owns it may have placed it and may set its permissions, so the candidate is refused";
        case UnelevatedChange::Verdict::Link:
            return "elevated host: " + object + " is a link (" +
                   (change.reparseTag != 0 ? "reparse tag 0x" + HexWord(change.reparseTag) : std::string("its final path is elsewhere")) +
                   "), which its maker may point anywhere, so the candidate is refused";
        case UnelevatedChange::Verdict::Unchecked:
            return "elevated host: whether the user's unelevated programs can change " + object + " can't be asked (Windows error " +
                   std::to_string(change.error) + "), so the candidate is refused";
    }
    return {};
}

JsonMembers CandidateJson(const char* source, const AgentCandidate& candidate) {
    JsonMembers members = {{"source", JsonString(source)},
                           {"path", JsonString(candidate.path.Utf8())},
                           {"state", JsonString(CandidateStateName(candidate.state))},
                           {"openError", JsonNumber(candidate.openError)}};
    if (candidate.state == CandidateState::WrongMaker || candidate.state == CandidateState::Genuine) {
        members.emplace_back("makerTag", JsonString(Utf8FromWide(candidate.makerText)));
    }
    if (candidate.state == CandidateState::WrongMaker) {
        members.emplace_back("expectedMakerTag", JsonString(Utf8FromWide(QUORVEL_MAKER_TAG)));
    }
    if (candidate.state == CandidateState::TooLong) {
        members.emplace_back("pathLength", JsonNumber(static_cast<std::int64_t>(candidate.path.Length())));
    }
    if (const auto& change = candidate.unelevated) {
        members.emplace_back("elevatedCheck",
                             JsonObject({{"verdict", JsonString(VerdictName(change->verdict))},
                                         {"object", change->object.Empty() ? "null" : JsonString(change->object.Utf8())},
                                         {"objectKind", change->object.Empty() ? "null" : JsonString(change->objectIsFolder ? "folder" : "file")},
                                         {"rights", JsonNumber(change->rights)},
                                         {"error", JsonNumber(change->error)},
                                         {"reparseTag", JsonNumber(change->reparseTag)},
                                         {"checkedPath", change->checkedPath.Empty() ? "null" : JsonString(change->checkedPath.Utf8())},
                                         {"refused", change->Trusted() ? "false" : "true"}}));
    }
    return members;
}

std::string CandidateLine(const AgentCandidate& candidate) {
    std::string line = candidate.path.Utf8() + ": " + CandidateStateName(candidate.state);
    switch (candidate.state) {
        case CandidateState::Absent:
        case CandidateState::CannotOpen:
            line += " (Windows error " + std::to_string(candidate.openError) + ")";
            break;
        case CandidateState::TooLong:
            line += " (" + std::to_string(candidate.path.Length()) + " characters; Windows takes paths of at most " +
                    std::to_string(platform::kMaxPath - 1) + " here): not found";
            break;
        case CandidateState::WrongMaker:
            line += ": string 103 is " + Quoted(Utf8FromWide(candidate.makerText)) + " but the build expects " +
                    Quoted(Utf8FromWide(QUORVEL_MAKER_TAG));
            break;
        default:
            break;
    }
    return line;
}

Section AgentSection(const AgentSearch& search) {
    Section section;
    std::vector<std::string> candidates;
    if (search.beside) {
        section.lines.push_back("beside the host: " + CandidateLine(*search.beside));
        candidates.push_back(JsonObject(CandidateJson("beside host", *search.beside)));
    } else {
        section.lines.push_back("beside the host: the host's name can't be had");
    }
    const AgentValue& value = search.value;
    JsonMembers registry = {{"status", JsonNumber(value.status)}, {"read", value.Read() ? "true" : "false"},
                            {"consulted", search.valueConsulted ? "true" : "false"}};
    std::string valueLine = "registry value \"Agent\": ";
    if (value.Read()) {
        const std::string text = Utf8FromWide(value.folder);
        const bool backslash = !value.folder.empty() && (value.folder.back() == u'\\' || value.folder.back() == u'/');
        registry.emplace_back("type", JsonString(ValueTypeName(value.type)));
        registry.emplace_back("length", JsonNumber(value.size));
        registry.emplace_back("raw", JsonString(Hex(value.data)));
        registry.emplace_back("text", JsonString(text));
        registry.emplace_back("trailingSeparator", backslash ? "true" : "false");
        valueLine += ValueTypeName(value.type) + ", " + std::to_string(value.size) + " bytes, " + Quoted(text);
        if (!backslash) valueLine += " (no trailing backslash: \"Quorvel.exe\" is joined straight on)";
        if (!IsAbsoluteFolder(value.folder)) valueLine += " (no absolute folder)";
    } else if (value.status == 234) {
        valueLine += std::to_string(value.size) + " bytes, more than 1,024: ignored";
        registry.emplace_back("length", JsonNumber(value.size));
    } else {
        valueLine += "not set (status " + std::to_string(value.status) + ")";
    }
    if (!search.valueConsulted) valueLine += "; not consulted: an agent beside the host opens first";
    section.lines.push_back(valueLine);
    if (search.registered) {
        section.lines.push_back("  in its folder: " + CandidateLine(*search.registered));
        if (search.registered->unelevated) section.lines.push_back("  " + UnelevatedLine(*search.registered->unelevated));
        candidates.push_back(JsonObject(CandidateJson("registry", *search.registered)));
    }
    const AgentCandidate* picked = search.Picked();
    std::string verdict = "AgentExists would return " + std::string(search.result == Success ? "1" : "0");
    if (picked != nullptr) {
        verdict += ", picking " + picked->path.Utf8() +
                   (search.result == Success                          ? ""
                    : picked->state != CandidateState::Genuine ? ", which fails the maker check"
                                                               : ", which an elevated host refuses");
    } else {
        verdict += ": no candidate opens";
    }
    section.lines.push_back(verdict);
    const char* forget = search.forget == ForgetReason::NotAbsolute      ? "the value names no absolute folder"
                         : search.forget == ForgetReason::CandidateAbsent ? "its Quorvel.exe is not there at all"
                                                                          : nullptr;
    section.lines.push_back(forget ? std::string("it would remove the registry value: ") + forget
                                   : "it would keep the registry value");
    section.json = {{"candidates", JsonArray(candidates)},
                    {"registry", JsonObject(registry)},
                    {"picked", picked ? JsonString(picked->path.Utf8()) : "null"},
                    {"agentExists", JsonNumber(search.result == Success ? 1 : 0)},
                    {"locatorResult", JsonNumber(search.result)},
                    {"removesValue", forget ? "true" : "false"},
                    {"removeReason", forget ? JsonString(forget) : "null"}};
    return section;
}

// --- Settings file
const char* StepName(ProvisionStep step) {
    switch (step) {
        case ProvisionStep::Nothing: return "nothing";
        case ProvisionStep::CopySeed: return "copy the seed";
        case ProvisionStep::Reseed: return "reseed";
        case ProvisionStep::WriteDefaults: return "write defaults";
        case ProvisionStep::Unavailable: return "unavailable";
    }
    return "unknown";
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

// Why a seed beside the host can't serve, which makes it count as none.
std::string SeedRefusal(const SettingsFileBytes& seed) {
    switch (seed.read) {
        case ReadResult::Missing: return "it is gone";
        case ReadResult::Unreadable: return "it can't be opened (a folder, or access is denied)";
        case ReadResult::Held: return "another program holds it";
        case ReadResult::TooLarge: return "it is larger than " + std::to_string(kLargestSettingsFile) + " bytes";
        case ReadResult::Read: break;
    }
    switch (seed.problem.problem) {
        case TextProblem::Utf16ByteOrderMark: return "it is in UTF-16 (a UTF-16 byte-order mark in front)";
        case TextProblem::NulByte: return "it holds a NUL byte (UTF-16 without a byte-order mark, or no text)";
        case TextProblem::LoneCarriageReturn: return "its lines end in a carriage return alone";
        case TextProblem::None: break;
    }
    return "it can't be read";
}

struct SettingsFacts {
    Section section;
    ResultCode result = SettingsFileUnavailable;  // what GetStatus would return
    Path userPath;
};

void AddFinding(SettingsFacts& facts, std::vector<std::string>& findings, const std::string& kind, const std::string& text) {
    facts.section.lines.push_back("finding: " + text);
    findings.push_back(JsonObject({{"kind", JsonString(kind)}, {"text", JsonString(text)}}));
}

// A link in the user's folders, as an elevated host sees it.
std::string UserLinkLine(const Path& link, const char* outcome) {
    return std::string("elevated host: ") + link.Utf8() +
           " is a link (a junction or symbolic link, which the user's unelevated programs may point anywhere): " +
           outcome + ", and nothing is read, written, made or deleted through it";
}

SettingsFacts SettingsSection(const Path& host) {
    SettingsFacts facts;
    Section& section = facts.section;
    SettingsLocation location;
    Path folder;
    if (FindSettingsLocation(host, location, folder) != Success) {
        section.lines.push_back("the settings file's path can't be had (no roaming folder, or a path too long)");
        section.json = {{"path", "null"}, {"result", JsonNumber(SettingsFileUnavailable)}};
        return facts;
    }
    facts.userPath = location.userPath;
    // An elevated host refuses the settings where a link is on their way, and reads nothing
    // through it; neither does doctor.
    if (const Path link = LinkInUserFiles(folder, location.userPath.Name()); !link.Empty()) {
        section.lines.push_back("path: " + location.userPath.Utf8());
        section.lines.push_back(UserLinkLine(link, "GetStatus and SetStatus return 5"));
        section.json = {{"path", JsonString(location.userPath.Utf8())},
                        {"link", JsonString(link.Utf8())},
                        {"result", JsonNumber(SettingsFileUnavailable)}};
        return facts;
    }
    // What GetStatus would read, as the library foresees it; the findings are the user's file's.
    const SettingsRead read = ReadSettings(location, SettingsAccess::Foresee);
    const ProvisionPlan& plan = read.plan;
    const std::string blocking = BlockingFile(folder).Utf8();
    const std::string userPath = location.userPath.Utf8();
    const std::string seedPath = location.seedPath.Utf8();
    const bool present = plan.user == PathState::Present;
    section.lines.push_back("path: " + userPath + ": " + (present ? "present" : "absent"));
    section.lines.push_back("seed: " + (seedPath.empty() ? std::string("none beside the host") : seedPath));
    const std::string refusal = plan.seedRefused ? SeedRefusal(plan.seedFile) : std::string();
    if (plan.seedRefused) section.lines.push_back("the seed can't serve, so it counts as none: " + refusal);
    std::string step = std::string("provisioning on the next call: ") + StepName(plan.step);
    JsonMembers times;
    if (plan.timesRead) {
        step += " (host folder made " + TimeText(plan.hostFolderTimes.creation) + ", seed written " +
                TimeText(plan.seedTimes.lastWrite) + ", user's file written " + TimeText(plan.userTimes.lastWrite) + ")";
        times = {{"hostFolderCreated", JsonString(TimeText(plan.hostFolderTimes.creation))},
                 {"seedWritten", JsonString(TimeText(plan.seedTimes.lastWrite))},
                 {"userWritten", JsonString(TimeText(plan.userTimes.lastWrite))}};
        if (plan.record) {
            const std::string made = plan.record->hostFolderCreated == 0 ? std::string("unknown")
                                                                          : TimeText(plan.record->hostFolderCreated);
            step += "; the user's file was last copied or refreshed from the seed written " +
                    TimeText(plan.record->seedWritten) + ", its folder made " + made +
                    ": a refresh is due when either time differs";
            times.emplace_back("recordedSeedWritten", JsonString(TimeText(plan.record->seedWritten)));
            times.emplace_back("recordedHostFolderCreated",
                               plan.record->hostFolderCreated == 0 ? "null" : JsonString(made));
        }
    }
    section.lines.push_back(step);
    if (!blocking.empty()) section.lines.push_back("a plain file stands where the settings folder belongs: " + blocking);

    std::vector<std::string> findings;
    SettingsTextFindings found;
    std::size_t size = 0;
    bool sizeKnown = false;
    if (present) {
        const SettingsStore* own = &read.store;
        const SettingsFileBytes* ownFile = &read.file;
        LoadOutcome loaded = read.loaded;
        SettingsStore reread;
        SettingsFileBytes rereadFile;
        if (read.source != location.userPath) {  // a refresh from the seed: the user's file unread so far
            loaded = Load(reread, location.userPath, rereadFile);
            own = &reread;
            ownFile = &rereadFile;
        }
        found = InspectSettingsText(own->Bytes());
        size = own->Bytes().size();
        sizeKnown = ownFile->read != ReadResult::TooLarge;
        std::string line;
        if (loaded == LoadOutcome::Loaded) {
            line = "readable: " + std::to_string(size) + " bytes, " + std::to_string(found.lines) + " lines";
        } else {
            line = read.source.Empty() ? "unreadable: the refresh from the seed replaces it"
                                       : "unreadable: GetStatus and SetStatus return 5 and never save over it";
            if (ownFile->read == ReadResult::TooLarge) {
                line += " (larger than " + std::to_string(kLargestSettingsFile) + " bytes, the most a settings file may hold)";
            } else if (ownFile->read != ReadResult::Read) {
                line += " (it can't be read now: another program holds it, or access is denied)";
            }
        }
        section.lines.push_back(line);
    }
    const SettingsStore& store = read.store;
    // Without its folder no call gets as far as the file.
    const bool readable = read.result == Success && blocking.empty();
    if (found.utf8ByteOrderMark) AddFinding(facts, findings, "utf8-bom", "a UTF-8 byte-order mark (EF BB BF) in front: the reader skips it, a save drops it");
    switch (found.problem.problem) {
        case TextProblem::None: break;
        case TextProblem::Utf16ByteOrderMark:
            AddFinding(facts, findings, "utf16-bom", "a UTF-16 byte-order mark in front: the file can't be read as this format (save it as UTF-8)");
            break;
        case TextProblem::NulByte:
            AddFinding(facts, findings, "nul-byte",
                       "a NUL byte at byte " + std::to_string(found.problem.offset) +
                           ": UTF-16 without a byte-order mark, or no text at all; the file can't be read as this format (save it as UTF-8)");
            break;
        case TextProblem::LoneCarriageReturn:
            AddFinding(facts, findings, "lone-cr",
                       "line " + std::to_string(found.problemLine) + " holds a carriage return not followed by a line feed (byte " +
                           std::to_string(found.problem.offset) +
                           "): lines ended by CR alone read as one line, so the file can't be read as this format (save it with CR LF line ends)");
            break;
    }
    if (found.controlZ) {
        AddFinding(facts, findings, "control-z",
                   "a control-Z at byte " + std::to_string(found.controlZOffset) + " ends the file early: " +
                       std::to_string(found.bytesAfterControlZ) + " bytes after it are never read");
    }
    for (const auto& line : found.plainLines) {
        AddFinding(facts, findings, "plain-line", "line " + std::to_string(line.number) + " is neither a section nor a key: " + Quoted(line.text));
    }
    for (const auto& line : found.unstorableSections) {
        AddFinding(facts, findings, "unstorable-section", "line " + std::to_string(line.number) + ": a section whose name can't be written back: " + Quoted(line.text));
    }

    // Every kind, as GetStatus would report it today.
    std::vector<std::string> kinds;
    std::set<std::string> seen;
    for (const auto& [composite, value] : store.Entries()) {
        const std::string kind = composite.substr(0, composite.find('/'));
        if (kind == "settings" || !seen.insert(kind).second) continue;
        const StatusReading reading = PeekStatus(store, kind);
        std::string line = kind + " " + std::string(StatusText(reading.status));
        if (reading.status == Hibernate) line += " until " + reading.wakeUpText;
        JsonMembers entry = {{"kind", JsonString(kind)},
                             {"status", JsonString(StatusText(reading.status))},
                             {"value", JsonNumber(reading.status)},
                             {"text", JsonString(reading.text)},
                             {"wakeupdate", reading.wakeUpText.empty() ? "null" : JsonString(reading.wakeUpText)},
                             {"rewrite", reading.repair != StatusRepair::None ? "true" : "false"}};
        if (const char* repair = RepairName(reading.repair)) {
            line += " (stored " + Quoted(reading.text) + (reading.wakeUpText.empty() ? "" : ", wake-up " + Quoted(reading.wakeUpText)) + ": " + repair + ")";
            entry.emplace_back("finding", JsonString(repair));
        }
        section.lines.push_back(line);
        kinds.push_back(JsonObject(entry));
    }
    facts.result = readable ? Success : SettingsFileUnavailable;
    section.json = {{"path", JsonString(userPath)},
                    {"folder", JsonString(folder.Utf8())},
                    {"present", present ? "true" : "false"},
                    {"seed", seedPath.empty() ? "null" : JsonString(seedPath)},
                    {"seedRefused", plan.seedRefused ? JsonString(refusal) : "null"},
                    {"provisioning", JsonString(StepName(plan.step))},
                    {"times", plan.timesRead ? JsonObject(times) : "null"},
                    {"blockingFile", blocking.empty() ? "null" : JsonString(blocking)},
                    {"readable", readable ? "true" : "false"},
                    {"size", sizeKnown ? JsonNumber(static_cast<std::int64_t>(size)) : "null"},
                    {"lines", present ? JsonNumber(static_cast<std::int64_t>(found.lines)) : "null"},
                    {"findings", JsonArray(findings)},
                    {"kinds", JsonArray(kinds)},
                    {"result", JsonNumber(facts.result)}};
    return facts;
}

// --- Lock
Section LockSection(const Path& userPath) {
    Section section;
    if (userPath.Empty()) {
        section.lines.push_back("no settings path, so no lock name");
        section.json = {{"name", "null"}, {"state", JsonString("unknown")}};
        return section;
    }
    const std::string name = Utf8FromWide(SettingsLockName(userPath));
    std::uint32_t error = 0;
    const platform::NamedLockState state = ProbeSettingsLock(userPath, error);
    const char* text = "unknown";
    switch (state) {
        case platform::NamedLockState::NotOpen: text = "free"; break;
        case platform::NamedLockState::Free: text = "free"; break;
        case platform::NamedLockState::Abandoned: text = "abandoned"; break;
        case platform::NamedLockState::Held: text = "held"; break;
        case platform::NamedLockState::Unknown: text = "unknown"; break;
    }
    std::string line = name + ": ";
    if (state == platform::NamedLockState::Held) {
        line += "held by another process now: GetStatus and SetStatus wait for it, up to ten seconds (then SetStatus returns 5 and GetStatus only reads)";
    } else if (state == platform::NamedLockState::Abandoned) {
        line += "abandoned by a process that ended while holding it: the next call takes it";
    } else if (state == platform::NamedLockState::Unknown) {
        line += "can't be asked about (Windows error " + std::to_string(error) + ")";
    } else {
        line += "free";
    }
    section.lines.push_back(line);
    section.json = {{"name", JsonString(name)},
                    {"state", JsonString(text)},
                    {"held", state == platform::NamedLockState::Held ? "true" : "false"}};
    return section;
}

// --- Logs folder
struct LogsFacts {
    Section section;
    ResultCode result = LogsFolderUnavailable;
};

LogsFacts LogsSection() {
    LogsFacts facts;
    const LogDirectoryView view = InspectLogDirectory();
    facts.result = view.result;
    if (const Path link = view.path.Empty() ? Path() : LinkInUserFiles(view.path.Parent(), view.path.Name());
        !link.Empty()) {
        facts.result = LogsFolderUnavailable;
        facts.section.lines.push_back(view.path.Utf8() + ": " + UserLinkLine(link, "GetLogDirectory returns 6"));
        facts.section.json = {{"path", JsonString(view.path.Utf8())},
                              {"link", JsonString(link.Utf8())},
                              {"result", JsonNumber(LogsFolderUnavailable)}};
        return facts;
    }
    const char* state = "unknown";
    const std::string path = view.path.Utf8();
    const std::string blockingFile = view.blockingFile.Utf8();
    std::string line = (path.empty() ? std::string("(no path)") : path) + ": ";
    switch (view.state) {
        case LogDirectoryView::State::Present:
            state = "present";
            line += "present, " + std::to_string(view.files.count) + " files, " + std::to_string(view.files.bytes) + " bytes";
            break;
        case LogDirectoryView::State::Absent:
            state = "absent";
            line += "absent: GetLogDirectory would make it";
            break;
        case LogDirectoryView::State::Blocked:
            state = "blocked";
            line += "blocked: a plain file stands where a folder belongs (" + blockingFile + ")";
            line += view.result == Success ? "; GetLogDirectory still reports this path, but no log can be written into it"
                                           : "; GetLogDirectory returns 6";
            break;
        case LogDirectoryView::State::Unknown:
            line += "the path can't be had: GetLogDirectory returns 6";
            break;
    }
    facts.section.lines.push_back(line);
    facts.section.json = {{"path", path.empty() ? "null" : JsonString(path)},
                          {"state", JsonString(state)},
                          {"blockingFile", blockingFile.empty() ? "null" : JsonString(blockingFile)},
                          {"files", view.listed ? JsonNumber(static_cast<std::int64_t>(view.files.count)) : "null"},
                          {"bytes", view.listed ? JsonNumber(static_cast<std::int64_t>(view.files.bytes)) : "null"},
                          {"result", JsonNumber(view.result)}};
    return facts;
}

// --- Process
Section ProcessSection(const Library& library) {
    Section section;
    const bool elevated = RunsElevated();
    section.lines.push_back("qvctl " + std::string(QUORVEL_VERSION) + " (" + OwnArchitecture() + ") " + OwnPath());
    JsonMembers dll = {{"path", JsonString(library.path)}, {"loaded", library.loaded ? "true" : "false"}};
    if (library.loaded) {
        section.lines.push_back("Quorvel.dll " + library.version + " (" + library.architecture + ") " + library.path);
        dll.emplace_back("architecture", JsonString(library.architecture));
        dll.emplace_back("version", JsonString(library.version));
        const bool same = SameVersionAsCore(library.version);
        if (!same) section.lines.push_back(OtherVersionWarning(library.version));
        dll.emplace_back("sameVersion", same ? "true" : "false");
    } else {
        section.lines.push_back("Quorvel.dll not loaded: " + library.failure);
        dll.emplace_back("error", JsonString(library.failure));
    }
    section.lines.push_back(elevated ? "elevated: the registry value \"Agent\" that this process reads is writable by the "
                                       "user's unelevated processes; an agent it names starts only when administrators "
                                       "placed it, no link is on its way, and nothing of it can be changed unelevated; "
                                       "the user's folders are used only when none of them is a link"
                                     : "not elevated");
    section.json = {{"qvctl", JsonObject({{"path", JsonString(OwnPath())},
                                          {"architecture", JsonString(OwnArchitecture())},
                                          {"version", JsonString(QUORVEL_VERSION)}})},
                    {"dll", JsonObject(dll)},
                    {"elevated", elevated ? "true" : "false"}};
    return section;
}

// --- The library beside the host that --host names
Section HostLibrarySection(const WideString& host) {
    const WideString path = host.substr(0, host.rfind(u'\\') + 1) + u"Quorvel.dll";
    const LibraryFile file = InspectLibraryFile(std::wstring(path.begin(), path.end()));
    Section section;
    JsonMembers json = {{"path", JsonString(file.path)}, {"present", file.present ? "true" : "false"},
                        {"error", JsonNumber(file.error)}};
    if (!file.present) {
        section.lines.push_back(file.path + ": " + (IsAbsenceError(file.error) ? "absent" : "can't be looked at") +
                                " (Windows error " + std::to_string(file.error) + ")");
    } else {
        const bool same = SameVersionAsCore(file.version);
        section.lines.push_back("Quorvel.dll " + file.version + " (" + file.architecture + ") " + file.path);
        if (!same) section.lines.push_back(OtherVersionWarning(file.version));
        json.emplace_back("architecture", JsonString(file.architecture));
        json.emplace_back("version", JsonString(file.version));
        json.emplace_back("sameVersion", same ? "true" : "false");
    }
    section.json = std::move(json);
    return section;
}

// A relative --host names a file against the working folder, as a shell starting it would.
WideString HostPathOf(const std::string& host) {
    const WideString wide = WideFromUtf8(host);
    std::vector<wchar_t> full(32768);
    const std::wstring given(wide.begin(), wide.end());
    const DWORD length = GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0 || length >= full.size()) return wide;
    return WideString(full.begin(), full.begin() + length);
}

void Append(Report& report, const char* title, const Section& section) {
    report.lines.push_back(title);
    for (const std::string& line : section.lines) report.lines.push_back(Indented(line));
}

}  // namespace

Report Doctor(const std::string& host, const Library& library) {
    const Path wideHost(HostPathOf(host.empty() ? OwnPath() : host));
    const std::string hostPath = wideHost.Utf8();

    const AgentSearch search = SearchAgent(wideHost, true);
    const Section agent = AgentSection(search);
    const SettingsFacts settings = SettingsSection(wideHost);
    const Section lock = LockSection(settings.userPath);
    const LogsFacts logs = LogsSection();
    const Section process = ProcessSection(library);
    const std::optional<Section> hostLibrary = host.empty() ? std::nullopt : std::optional(HostLibrarySection(wideHost.Wide()));

    Report report;
    if (search.result != Success) {
        report.result = AgentNotFound;
    } else if (settings.result != Success) {
        report.result = SettingsFileUnavailable;
    } else if (logs.result != Success) {
        report.result = LogsFolderUnavailable;
    }
    report.lines.push_back("host: " + hostPath);
    Append(report, "agent", agent);
    Append(report, "settings file", settings.section);
    Append(report, "settings lock", lock);
    Append(report, "logs folder", logs.section);
    Append(report, "process", process);
    if (hostLibrary) Append(report, "library beside the host", *hostLibrary);
    report.lines.push_back(report.result == 0 ? "verdict: 0 (an agent would be found and the settings file is readable)"
                                              : "verdict: " + Describe(report.result) + ": " + NameOf(report.result).meaning);
    JsonMembers members = {{"command", JsonString("doctor")}, {"result", JsonNumber(report.result)}};
    if (report.result != 0) {
        members.emplace_back("error", JsonString(NameOf(report.result).name));
        members.emplace_back("meaning", JsonString(NameOf(report.result).meaning));
    }
    members.emplace_back("host", JsonString(hostPath));
    members.emplace_back("agent", JsonObject(agent.json));
    members.emplace_back("settings", JsonObject(settings.section.json));
    members.emplace_back("lock", JsonObject(lock.json));
    members.emplace_back("logs", JsonObject(logs.section.json));
    members.emplace_back("process", JsonObject(process.json));
    members.emplace_back("hostLibrary", hostLibrary ? JsonObject(hostLibrary->json) : "null");
    report.json = JsonObject(members);
    return report;
}

}  // namespace quorvel::qvctl
