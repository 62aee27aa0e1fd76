#include "qvctl/doctor.h"

#include <windows.h>

#include <cstdio>
#include <optional>
#include <vector>

#include "diagnosis/diagnosis.h"
#include "quorvel/quorvel.h"
#include "qvctl/agent_words.h"
#include "qvctl/json.h"
#include "qvctl/lock_words.h"
#include "qvctl/refusal_words.h"
#include "qvctl/result_names.h"
#include "qvctl/settings_words.h"

namespace quorvel::qvctl {

namespace {

// A JSON string, or null for an empty text.
Json TextOrNull(const std::string& text) {
    return text.empty() ? Json(nullptr) : Json(text);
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
    std::string out;
    for (const std::uint8_t b : bytes) AppendHexDigits(out, b, 2);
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
    return version.rfind(std::string(diagnosis::LibraryVersion()) + ".", 0) == 0;
}

std::string OtherVersionWarning(const std::string& version) {
    return "warning: this Quorvel.dll (" + version + ") is another version than the library built into qvctl (" +
           std::string(diagnosis::LibraryVersion()) + "): its exports may decide otherwise than this diagnosis";
}

struct Section {
    std::vector<std::string> lines;
    Json json = Json::object();
    std::int32_t result = 0;  // the exit code this section asks for
    std::string reason;       // why, for the verdict, when result is not 0
};

// --- Agent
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

Json CandidateJson(const char* source, const AgentCandidate& candidate) {
    Json json = {{"source", source},
                 {"path", candidate.path.Utf8()},
                 {"state", CandidateStateName(candidate.state)},
                 {"openError", candidate.openError}};
    if (candidate.state == CandidateState::WrongMaker || candidate.state == CandidateState::Genuine) {
        json["makerTag"] = Utf8FromWide(candidate.makerText);
    }
    if (candidate.state == CandidateState::WrongMaker) json["expectedMakerTag"] = Utf8FromWide(diagnosis::ExpectedMakerTag());
    if (candidate.state == CandidateState::TooLong) json["pathLength"] = candidate.path.Length();
    if (const auto& change = candidate.unelevated) {
        const bool named = !change->object.Empty();
        json["elevatedCheck"] = {{"verdict", VerdictName(change->verdict)},
                                 {"object", named ? Json(change->object.Utf8()) : Json(nullptr)},
                                 {"objectKind", named ? Json(change->objectIsFolder ? "folder" : "file") : Json(nullptr)},
                                 {"rights", diagnosis::RightNames(change->rights, change->objectIsFolder)},
                                 {"rightsMask", change->rights},
                                 {"error", change->error},
                                 {"refused", !change->Trusted()}};
    }
    return json;
}

Section AgentSection(const AgentSearch& search) {
    Section section;
    Json candidates = Json::array();
    if (search.beside) {
        section.lines.push_back("beside the host: " + CandidateLine(*search.beside));
        candidates.push_back(CandidateJson("beside host", *search.beside));
    } else {
        section.lines.push_back("beside the host: the host's name can't be had");
    }
    const AgentValue& value = search.value;
    Json registry = {{"status", value.status}, {"read", value.Read()}, {"consulted", search.valueConsulted}};
    std::string valueLine = "registry value \"Agent\": ";
    if (value.Read()) {
        const std::string text = Utf8FromWide(value.folder);
        const bool backslash = !value.folder.empty() && (value.folder.back() == u'\\' || value.folder.back() == u'/');
        registry["type"] = ValueTypeName(value.type);
        registry["length"] = value.size;
        registry["raw"] = Hex(value.data);
        registry["text"] = text;
        registry["trailingSeparator"] = backslash;
        valueLine += ValueTypeName(value.type) + ", " + std::to_string(value.size) + " bytes, " + Quoted(text);
        if (!backslash) valueLine += " (no trailing backslash: \"Quorvel.exe\" is joined straight on)";
        if (!IsAbsoluteFolder(value.folder)) valueLine += " (no absolute folder)";
    } else if (value.status == ERROR_MORE_DATA) {
        valueLine += std::to_string(value.size) + " bytes, more than " + std::to_string(kAgentValueBytes) + ": ignored";
        registry["length"] = value.size;
    } else {
        valueLine += "not set (status " + std::to_string(value.status) + ")";
    }
    if (!search.valueConsulted) valueLine += "; not consulted: an agent beside the host opens first";
    section.lines.push_back(valueLine);
    if (search.registered) {
        section.lines.push_back("  in its folder: " + CandidateLine(*search.registered));
        if (search.registered->unelevated) section.lines.push_back("  " + UnelevatedLine(*search.registered->unelevated));
        candidates.push_back(CandidateJson("registry", *search.registered));
    }
    const AgentCandidate* picked = search.Picked();
    const bool found = search.result == Success;
    std::string verdict = "AgentExists would return " + std::string(found ? "1" : "0");
    if (picked != nullptr) {
        verdict += ", picking " + picked->path.Utf8() +
                   (found                                      ? ""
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
    // "picked" is the agent AgentExists answers 1 for; the candidate that was examined and refused
    // is "examined".
    section.json = {{"candidates", candidates},
                    {"registry", registry},
                    {"picked", found ? Json(picked->path.Utf8()) : Json(nullptr)},
                    {"examined", picked ? Json(picked->path.Utf8()) : Json(nullptr)},
                    {"agentExists", found ? 1 : 0},
                    {"locatorResult", search.result},
                    {"removesValue", forget != nullptr},
                    {"removeReason", forget ? Json(forget) : Json(nullptr)}};
    section.result = found ? Success : AgentNotFound;
    if (!found) section.reason = AgentRefusal(search);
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

// Why a seed beside the host can't serve, which makes it count as none.
std::string SeedRefusal(const diagnosis::SettingsFindings& found) {
    switch (found.plan.seedFile.read) {
        case ReadResult::Missing: return "it is gone";
        case ReadResult::Unreadable: return "it can't be opened (a folder, or access is denied)";
        case ReadResult::Held: return "another program holds it";
        case ReadResult::TooLarge: return "it is larger than " + std::to_string(kLargestSettingsFile) + " bytes";
        case ReadResult::Read: break;
    }
    switch (found.plan.seedFile.problem.problem) {
        case TextProblem::Utf16ByteOrderMark: return "it is in UTF-16 (a UTF-16 byte-order mark in front)";
        case TextProblem::NulByte: return "it holds a NUL byte (UTF-16 without a byte-order mark, or no text)";
        case TextProblem::LoneCarriageReturn: return "its lines end in a carriage return alone";
        case TextProblem::None: break;
    }
    return "it can't be read";
}

Section SettingsSection(const diagnosis::SettingsFindings& found) {
    Section section;
    section.result = SettingsFileUnavailable;
    if (!found.located) {
        section.reason = "the settings file's path can't be had (no roaming folder, or a path too long)";
        section.lines.push_back(section.reason);
        section.json = {{"path", nullptr}, {"result", SettingsFileUnavailable}};
        return section;
    }
    // An elevated host refuses the settings where its rules refuse an object in the user's folder,
    // and reads nothing further through it; neither does doctor.
    if (found.refusal.reason != UserFolderRefusal::Reason::None) {
        section.lines.push_back("path: " + found.location.userFile.path.Utf8());
        section.reason = RefusalLine(found.refusal, "GetStatus and SetStatus return 5");
        section.lines.push_back(section.reason);
        section.json = {{"path", found.location.userFile.path.Utf8()},
                        {"refusal", RefusalJson(found.refusal)},
                        {"result", SettingsFileUnavailable}};
        return section;
    }
    const std::string userPath = found.location.userFile.path.Utf8();
    const std::string seedPath = found.location.seedPath.Utf8();
    const std::string blocking = found.blockingFile.Utf8();
    const bool present = found.plan.user == PathState::Present;
    section.lines.push_back("path: " + userPath + ": " +
                            (present                       ? "present"
                             : found.plan.userNulBytesOnly ? "NUL bytes only, which count as no file"
                                                           : "absent"));
    section.lines.push_back("seed: " + (seedPath.empty() ? std::string("none beside the host") : seedPath));
    const ProvisionPlan& plan = found.plan;
    const std::string refusal = plan.seedRefused ? SeedRefusal(found) : std::string();
    if (plan.seedRefused) section.lines.push_back("the seed can't serve, so it counts as none: " + refusal);
    std::string step = std::string("provisioning on the next call: ") + StepName(plan.step);
    Json times = nullptr;
    if (plan.timesRead) {
        // The user's file has a time only when it is there.
        step += " (host folder made " + TimeText(plan.hostFolderTimes.creation) + ", seed written " +
                TimeText(plan.seedTimes.lastWrite) + ", " +
                (present ? "user's file written " + TimeText(plan.userTimes.lastWrite) : std::string("no user's file yet")) + ")";
        times = {{"hostFolderCreated", TimeText(plan.hostFolderTimes.creation)},
                 {"seedWritten", TimeText(plan.seedTimes.lastWrite)},
                 {"userWritten", present ? Json(TimeText(plan.userTimes.lastWrite)) : Json(nullptr)}};
        if (plan.records.record) {
            const std::string made = plan.records.record->hostFolderCreated == 0 ? std::string("unknown")
                                                                          : TimeText(plan.records.record->hostFolderCreated);
            step += "; the user's file was last copied or refreshed from the seed written " +
                    TimeText(plan.records.record->seedWritten) + ", its folder made " + made +
                    ": a refresh is due when either time differs";
            times["recordedSeedWritten"] = TimeText(plan.records.record->seedWritten);
            times["recordedHostFolderCreated"] = plan.records.record->hostFolderCreated == 0 ? Json(nullptr) : Json(made);
        }
    }
    section.lines.push_back(step);
    if (!blocking.empty()) section.lines.push_back("a plain file stands where the settings folder belongs: " + blocking);

    const SettingsTextFindings& text = found.text;
    // Why the user's file can't be read, as the commands say it; empty when its bytes were read.
    const std::string unreadable = present ? UnreadableText(found.userRead) : std::string();
    const bool loaded = found.userLoaded == LoadOutcome::Loaded;
    // A file that reads may still be one that no save can write: every SetStatus then gives 5.
    const diagnosis::SaveFindings save = present && loaded && plan.step == ProvisionStep::Nothing ? diagnosis::DiagnoseSave()
                                                                                                 : diagnosis::SaveFindings{};
    std::string saveLine;
    if (save.known && !save.fits) {
        saveLine = "no save can be made: the file as a save writes it (CR LF line ends) would be " +
                   std::to_string(save.savedSize) + " bytes, more than the " + std::to_string(kLargestSettingsFile) +
                   " bytes a settings file may hold, so SetStatus returns 5 (GetStatus reads it, but keeps no change it makes)";
    }
    if (present) {
        std::string line;
        if (loaded) {
            line = "readable: " + std::to_string(found.size) + " bytes, " + std::to_string(text.lines) + " lines";
        } else {
            line = found.storeFromStep ? "unreadable: the refresh from the seed replaces it"
                                       : "unreadable: GetStatus and SetStatus return 5 and never save over it";
            if (!unreadable.empty()) line += " (" + unreadable + ")";
        }
        section.lines.push_back(line);
        if (!saveLine.empty()) section.lines.push_back(saveLine);
    }
    Json findings = Json::array();
    AddTextFindings(text, section.lines, findings);
    // Every kind, as GetStatus would report it today.
    Json kinds = Json::array();
    AddKinds(found.kinds, section.lines, kinds);
    const bool readable = found.result == Success;
    section.result = saveLine.empty() ? found.result : SettingsFileUnavailable;
    if (!saveLine.empty()) {
        section.reason = saveLine;
    } else if (!readable) {
        section.reason = !unreadable.empty()        ? unreadable
                         : !findings.empty()        ? findings[0]["text"].get<std::string>()
                         : !blocking.empty()        ? "a plain file stands where the settings folder belongs: " + blocking
                                                    : "the settings file can't be had";
    }
    section.json = {{"path", userPath},
                    {"folder", found.folder.Utf8()},
                    {"present", present},
                    {"seed", TextOrNull(seedPath)},
                    {"seedRefused", plan.seedRefused ? Json(refusal) : Json(nullptr)},
                    {"provisioning", StepName(plan.step)},
                    {"times", times},
                    {"blockingFile", TextOrNull(blocking)},
                    {"readable", readable},
                    {"unreadable", TextOrNull(unreadable)},
                    {"size", present && unreadable.empty() ? Json(found.size) : Json(nullptr)},
                    {"lines", present && unreadable.empty() ? Json(text.lines) : Json(nullptr)},
                    {"savedSize", save.known ? Json(save.savedSize) : Json(nullptr)},
                    {"saveFits", save.known ? Json(save.fits) : Json(nullptr)},
                    {"findings", findings},
                    {"kinds", kinds},
                    {"result", found.result}};
    return section;
}

// --- Lock
constexpr const char* kNoLock = "the settings lock can't be taken, so every SetStatus returns 5 (and GetStatus only reads)";

Section LockSection() {
    Section section;
    const diagnosis::LockFindings lock = diagnosis::UserSettingsLock();
    if (lock.name.empty()) {
        section.lines.push_back("no settings path, so no lock name");
        section.json = {{"name", nullptr}, {"state", "unknown"}, {"held", false}};
        return section;
    }
    const char* state = "unknown";
    const std::string name = Utf8FromWide(lock.name);
    std::string line = name + ": ";
    switch (lock.state) {
        case platform::NamedLockState::NotOpen:
        case platform::NamedLockState::Free:
            state = "free";
            line += "free";
            break;
        case platform::NamedLockState::Abandoned:
            state = "abandoned";
            line += "abandoned by a process that ended while holding it: the next call takes it";
            break;
        case platform::NamedLockState::Held:
            state = "held";
            line += "held by another process now: GetStatus and SetStatus wait for it, " + LockWaitText() +
                    " (then SetStatus returns 5 and GetStatus only reads)";
            break;
        case platform::NamedLockState::Unknown:
            if (MutexNameTakenByOtherObject(lock)) {
                state = "otherObject";
                line += "an object of another kind than a mutex holds this name";
            } else {
                line += "can't be opened (Windows error " + std::to_string(lock.error) + ")";
            }
            line += ": " + std::string(kNoLock);
            break;
    }
    section.lines.push_back(line);
    using FileState = diagnosis::LockFindings::FileState;
    const char* fileState = "unknown";
    std::string fileLine = lock.file.Utf8() + ": ";
    switch (lock.fileState) {
        case FileState::Absent:
            fileState = "absent";
            fileLine += "not there yet (the first call makes it)";
            break;
        case FileState::Free:
            fileState = "free";
            fileLine += "free";
            break;
        case FileState::Held:
            fileState = "held";
            fileLine += "its range is locked by another process, of this or another session: GetStatus and SetStatus wait for it, " +
                        LockWaitText();
            break;
        case FileState::Folder:
            fileState = "folder";
            fileLine += "a folder stands where the lock file belongs: " + std::string(kNoLock);
            break;
        case FileState::Unknown:
            fileLine += "can't be opened or locked (Windows error " + std::to_string(lock.fileError) + ")";
            if (lock.BlocksSaves()) fileLine += ": " + std::string(kNoLock);
            break;
    }
    if (!lock.file.Empty()) section.lines.push_back(fileLine);
    section.json = {{"name", name},
                    {"state", state},
                    {"file", TextOrNull(lock.file.Utf8())},
                    {"fileState", fileState},
                    {"held", lock.Held()},
                    {"blocksSaves", lock.BlocksSaves()}};
    // Not a holder that lets go: no call can take the lock, which is what is wrong with the settings.
    if (lock.BlocksSaves()) {
        section.result = SettingsFileUnavailable;
        section.reason = "the settings lock can't be taken: " + LockBlockText(lock);
    }
    if (lock.refusal.reason != UserFolderRefusal::Reason::None) {
        section.lines.push_back(RefusalLine(lock.refusal, "the settings lock can't be taken, so SetStatus returns 5 and "
                                                          "GetStatus reads the file as it stands"));
        section.json["refusal"] = RefusalJson(lock.refusal);
    }
    return section;
}

// --- Logs folder
Section LogsSection() {
    using State = diagnosis::LogsFindings::State;
    Section section;
    const diagnosis::LogsFindings logs = diagnosis::DiagnoseLogs();
    section.result = logs.result;
    if (logs.refusal.reason != UserFolderRefusal::Reason::None) {
        section.reason = logs.path.Utf8() + ": " + RefusalLine(logs.refusal, "GetLogDirectory returns 6");
        section.lines.push_back(section.reason);
        section.json = {{"path", logs.path.Utf8()}, {"refusal", RefusalJson(logs.refusal)}, {"result", LogsFolderUnavailable}};
        return section;
    }
    const char* state = "unknown";
    const std::string path = logs.path.Utf8();
    const std::string blockingFile = logs.blockingFile.Utf8();
    std::string line = (path.empty() ? std::string("(no path)") : path) + ": ";
    switch (logs.state) {
        case State::Present:
            state = "present";
            line += "present, " + std::to_string(logs.files.count) + " files, " + std::to_string(logs.files.bytes) + " bytes";
            break;
        case State::Absent:
            state = "absent";
            line += "absent: GetLogDirectory would make it";
            break;
        case State::Blocked:
            state = "blocked";
            line += "blocked: a plain file stands where a folder belongs (" + blockingFile + ")";
            line += logs.result == Success ? "; GetLogDirectory still reports this path, but no log can be written into it"
                                           : "; GetLogDirectory returns 6";
            break;
        case State::Unknown:
            line += "the path can't be had: GetLogDirectory returns 6";
            break;
    }
    section.lines.push_back(line);
    if (logs.result != Success) section.reason = line;
    section.json = {{"path", TextOrNull(path)},
                    {"state", state},
                    {"blockingFile", TextOrNull(blockingFile)},
                    {"files", logs.listed ? Json(logs.files.count) : Json(nullptr)},
                    {"bytes", logs.listed ? Json(logs.files.bytes) : Json(nullptr)},
                    {"result", logs.result}};
    return section;
}

// --- Process
Section ProcessSection(const Library& library) {
    Section section;
    const bool elevated = RunsElevated();
    const std::string version(diagnosis::LibraryVersion());
    section.lines.push_back("qvctl " + version + " (" + OwnArchitecture() + ") " + OwnPath());
    Json dll = {{"path", library.path}, {"loaded", library.loaded}};
    if (library.loaded) {
        section.lines.push_back("Quorvel.dll " + library.version + " (" + library.architecture + ") " + library.path);
        dll["architecture"] = library.architecture;
        dll["version"] = library.version;
        const bool same = SameVersionAsCore(library.version);
        if (!same) section.lines.push_back(OtherVersionWarning(library.version));
        dll["sameVersion"] = same;
    } else {
        section.lines.push_back("Quorvel.dll not loaded: " + library.failure);
        dll["error"] = library.failure;
    }
    section.lines.push_back(elevated ? "elevated: the registry value \"Agent\" that this process reads is writable by the "
                                       "user's unelevated processes; an agent it names starts only when administrators "
                                       "placed it, no link is on its way, and nothing of it can be changed unelevated; "
                                       "in the user's folders it does only what the user's own unelevated token could, through no "
                                       "link and no second name"
                                     : "not elevated");
    section.json = {{"qvctl", {{"path", OwnPath()}, {"architecture", OwnArchitecture()}, {"version", version}}},
                    {"dll", dll},
                    {"elevated", elevated}};
    return section;
}

// --- The library beside the host that --host names: present, an image of the host's
// architecture, or the host can't load it (exit 10, as for qvctl's own).
std::wstring WindowsPath(const Path& path);

Section HostLibrarySection(const Path& host, const LibraryFile& hostFile) {
    const LibraryFile file = InspectLibraryFile(WindowsPath(host.Parent().Join(u"Quorvel.dll")));
    Section section;
    Json json = {{"path", file.path}, {"present", file.present}, {"error", file.error}};
    std::string finding;
    if (!file.present) {
        section.lines.push_back(file.path + ": " + (file.absent ? "absent" : "can't be looked at") + " (Windows error " +
                                std::to_string(file.error) + ")");
        finding = file.absent ? "no Quorvel.dll beside the host: the host can't load the library"
                              : "the Quorvel.dll beside the host can't be looked at: the host may not load it";
    } else if (file.folder) {
        section.lines.push_back(file.path + ": a folder");
        finding = "a folder named Quorvel.dll stands beside the host: the host can't load the library";
    } else {
        const bool same = SameVersionAsCore(file.version);
        section.lines.push_back("Quorvel.dll " + file.version + " (" + file.architecture + ") " + file.path);
        if (!same) section.lines.push_back(OtherVersionWarning(file.version));
        json["architecture"] = file.architecture;
        json["version"] = file.version;
        json["sameVersion"] = same;
        if (!file.image) {
            finding = "the Quorvel.dll beside the host is no executable image: the host can't load it";
        } else if (file.architecture != hostFile.architecture) {
            finding = "the Quorvel.dll beside the host is for " + file.architecture + " and the host is for " +
                      hostFile.architecture + ": the host can't load it";
        }
    }
    json["hostArchitecture"] = hostFile.architecture;
    json["finding"] = TextOrNull(finding);
    if (!finding.empty()) {
        section.lines.push_back("finding: " + finding);
        section.result = kLibraryUnavailableExitCode;
        section.reason = finding;
    }
    section.json = std::move(json);
    return section;
}

std::wstring WindowsPath(const Path& path) {
    return std::wstring(path.Wide().begin(), path.Wide().end());
}

void Append(Report& report, const char* title, const Section& section) {
    report.lines.push_back(title);
    for (const std::string& line : section.lines) report.lines.push_back("  " + line);
}

}  // namespace

Report Doctor(const std::string& host, const Library& library) {
    const std::wstring hostPath = host.empty() ? WindowsPath(Path::FromUtf8(OwnPath())) : FullPathOf(host);
    const Path wideHost(WideString(hostPath.begin(), hostPath.end()));
    // A --host that names no executable file is refused: its folder would be diagnosed in its stead.
    std::optional<LibraryFile> hostFile;
    if (!host.empty()) {
        hostFile = InspectLibraryFile(hostPath);
        std::string refusal;
        if (!hostFile->present) {
            refusal = hostFile->absent ? "is not there" : "can't be looked at (Windows error " + std::to_string(hostFile->error) + ")";
        } else if (hostFile->folder) {
            refusal = "is a folder";
        } else if (!hostFile->image) {
            refusal = "is no executable image";
        }
        if (!refusal.empty()) {
            return UsageReport("--host " + hostFile->path + " " + refusal + ": name the host's executable file");
        }
    }

    const AgentSearch search = diagnosis::DiagnoseAgent(wideHost);
    const Section agent = AgentSection(search);
    const diagnosis::SettingsFindings settingsFound = diagnosis::DiagnoseSettings(wideHost);
    const Section settings = SettingsSection(settingsFound);
    const Section lock = LockSection();
    const Section logs = LogsSection();
    const Section process = ProcessSection(library);
    const std::optional<Section> hostLibrary = hostFile ? std::optional(HostLibrarySection(wideHost, *hostFile)) : std::nullopt;

    Report report;
    // A host that can't load the library comes first; then the settings (every host's calls meet
    // them), the agent and the logs folder. The first failure decides; the others follow it.
    Section ownLibrary;
    if (hostLibrary) {
        ownLibrary = *hostLibrary;
    } else if (!library.loaded) {
        ownLibrary.result = kLibraryUnavailableExitCode;
        ownLibrary.reason = library.failure;
    }
    std::vector<const Section*> failed;
    for (const Section* section : {static_cast<const Section*>(&ownLibrary), &settings, &lock, &agent, &logs}) {
        if (section->result != 0) failed.push_back(section);
    }
    if (!failed.empty()) report.result = failed.front()->result;
    const std::string hostText = wideHost.Utf8();
    report.lines.push_back("host: " + hostText);
    Append(report, "agent", agent);
    Append(report, "settings file", settings);
    Append(report, "settings lock", lock);
    Append(report, "logs folder", logs);
    Append(report, "process", process);
    if (hostLibrary) Append(report, "library beside the host", *hostLibrary);
    const ResultName name = report.result == kLibraryUnavailableExitCode
                                ? ResultName{"library unavailable", "the host can't load the Quorvel.dll beside it"}
                                : NameOf(report.result);
    const auto why = [](const Section& section) {
        const ResultName named = section.result == kLibraryUnavailableExitCode
                                     ? ResultName{"library unavailable", "the host can't load the Quorvel.dll beside it"}
                                     : NameOf(section.result);
        return std::string(named.name) + " (" + std::to_string(section.result) + "): " +
               (section.reason.empty() ? std::string(named.meaning) : section.reason);
    };
    if (failed.empty()) {
        report.lines.push_back("verdict: 0 (an agent would be found and the settings file is readable)");
    } else {
        report.lines.push_back("verdict: " + why(*failed.front()));
        for (std::size_t i = 1; i < failed.size(); ++i) report.lines.push_back("also: " + why(*failed[i]));
    }
    Json json = {{"command", "doctor"}, {"result", report.result}};
    if (report.result != 0) {
        json["error"] = name.name;
        json["meaning"] = name.meaning;
        json["reason"] = failed.front()->reason.empty() ? Json(name.meaning) : Json(failed.front()->reason);
        Json also = Json::array();
        for (std::size_t i = 1; i < failed.size(); ++i) also.push_back(why(*failed[i]));
        json["also"] = also;
    }
    json["host"] = hostText;
    json["agent"] = agent.json;
    json["settings"] = settings.json;
    json["lock"] = lock.json;
    json["logs"] = logs.json;
    json["process"] = process.json;
    json["hostLibrary"] = hostLibrary ? hostLibrary->json : Json(nullptr);
    report.json = Dump(json);
    return report;
}

}  // namespace quorvel::qvctl
