#include "qvctl/commands.h"

#include <optional>

#include "diagnosis/diagnosis.h"
#include "quorvel/quorvel.h"
#include "qvctl/agent_words.h"
#include "qvctl/check.h"
#include "qvctl/refusal_words.h"
#include "qvctl/doctor.h"
#include "qvctl/help.h"
#include "qvctl/json.h"
#include "qvctl/lock_words.h"
#include "qvctl/result_names.h"
#include "qvctl/settings_words.h"

namespace quorvel::qvctl {

namespace {

std::string StatusName(std::int32_t value) {
    const std::string_view text = diagnosis::StatusName(value);
    if (!text.empty()) return std::string(text);
    return "unknown status " + std::to_string(value);
}

Json Head(const char* command, std::int32_t result) {
    Json json = {{"command", command}, {"result", result}};
    if (result != 0) {
        json["error"] = NameOf(result).name;
        json["meaning"] = NameOf(result).meaning;
    }
    return json;
}

// A result's meaning, followed by why when that can be told.
std::string Because(std::int32_t result, const std::string& reason) {
    return std::string(NameOf(result).meaning) + (reason.empty() ? "" : ": " + reason);
}

// Why the settings file gave 5, in words; empty when nothing explains it.
std::string UnavailableText(const diagnosis::UnavailableReason& reason) {
    using Why = diagnosis::UnavailableReason::Why;
    const std::string name = reason.file.Utf8();
    switch (reason.why) {
        case Why::Unexplained:
            return {};
        case Why::NoSettingsPath:
            return "the roaming application-data folder gives no valid settings path";
        case Why::Refused:
            return RefusalLine(reason.refusal, "the settings are refused");
        case Why::LockHeld:
            return LockHolderText(reason.lock);
        case Why::LockUnusable:
            return "the settings lock can't be taken: " + LockBlockText(reason.lock);
        case Why::FileMissing:
            return name + " is not there and could not be made";
        case Why::FileUnreadable:
            return name + (reason.read == ReadResult::TooLarge ? " is " : " can't be read: ") + UnreadableText(reason.read);
        case Why::OtherFormat:
            switch (reason.problem) {
                case TextProblem::None:
                    break;
                case TextProblem::Utf16ByteOrderMark:
                    return name + " is in UTF-16 (it begins with a UTF-16 byte-order mark): save it as UTF-8";
                case TextProblem::NulByte:
                    return name + " holds a NUL byte (UTF-16 without a byte-order mark, or no text): save it as UTF-8";
                case TextProblem::LoneCarriageReturn:
                    return name + " has lines ended by a carriage return alone: save it with CR LF line ends";
            }
            break;
        case Why::SaveTooLarge:
            return name + " reads, but no save of it fits: written with CR LF line ends it would be " +
                   std::to_string(reason.save.savedSize) + " bytes, more than the " + std::to_string(kLargestSettingsFile) +
                   " a settings file may hold";
    }
    return {};
}

// Result 1 for a kind says which argument was refused; result 5 why the file is unavailable,
// when that can be told.
std::string RefusalMeaning(const std::string& kind, std::int32_t result) {
    if (result == QuorvelSettingsFileUnavailable) {
        return Because(result, UnavailableText(diagnosis::SettingsUnavailableReason())) + " (qvctl doctor tells more)";
    }
    if (result != QuorvelInvalidArgument) return NameOf(result).meaning;
    if (!diagnosis::KindCanBeHeld(kind)) {
        return "the kind \"" + kind + "\" can't be held by the settings file: a kind may not be empty or only "
               "blanks, nor hold \"/\", a line break, \"]\" or control-Z";
    }
    return "DAYS put the wake-up date outside the years 1400 to 10000";
}

void NoteFailure(Report& report, Json& json, const std::string& subject, std::int32_t result, const std::string& meaning) {
    json["error"] = NameOf(result).name;
    json["meaning"] = meaning;
    report.errors.push_back("qvctl: " + subject + ": " + Describe(result) + ": " + meaning);
}

// The first result that is not 0 decides the exit code.
void Note(Report& report, std::int32_t result) {
    if (report.result == 0) report.result = result;
}

// Before a call that takes the settings lock: a lock that another process holds makes it wait,
// which is said at once rather than after the wait.
void SayWhenTheLockIsHeld(const Notify& notify, const std::string& kind, const char* then) {
    const diagnosis::LockFindings lock = diagnosis::UserSettingsLock();
    if (!lock.Held()) return;
    notify("qvctl: " + kind + ": " + LockHolderText(lock) + ": waiting for it, " + LockWaitText() + " (" + then + ")");
}

// agent, upload and logdir: a path, or what went wrong and why.
Report PathReport(const char* command, std::int32_t result, const std::string& path, const std::string& line,
                  const std::string& reason) {
    Report report;
    report.result = result;
    Json json = Head(command, result);
    json["path"] = path;
    if (result == 0) {
        report.lines.push_back(line);
    } else {
        NoteFailure(report, json, command, result, Because(result, reason));
    }
    report.json = Dump(json);
    return report;
}

// AgentExists answers yes or no; no is reported as agent not found, with the locator's reason.
// GetAgentPath is asked only after a yes: with nothing held it would search a second time.
std::int32_t LocateAgent(const Library& library, std::string& path, std::string& reason) {
    if (library.AgentExists() != 1) {
        reason = AgentRefusal(diagnosis::DiagnoseAgent(std::nullopt));
        return QuorvelAgentNotFound;
    }
    path = library.GetAgentPath();
    return QuorvelSuccess;
}

Report Agent(const Library& library) {
    std::string path, reason;
    const std::int32_t result = LocateAgent(library, path, reason);
    return PathReport("agent", result, path, "agent " + path, reason);
}

Report Upload(const Library& library) {
    std::string path, reason;
    std::int32_t result = LocateAgent(library, path, reason);
    if (result == 0) {
        result = library.UploadLog();
        if (result == QuorvelAgentNotStarted) {
            const WideString wide = WideFromUtf8(path);
            const LibraryFile agent = InspectLibraryFile(std::wstring(wide.begin(), wide.end()));
            reason = "Windows refused to start " + path + " (" +
                     (agent.present ? agent.architecture : std::string("no longer there")) + ", qvctl is " +
                     OwnArchitecture() + "): an agent for an architecture this Windows can't run, one that lacks a DLL it "
                     "imports, or one that a policy blocks";
        }
    }
    return PathReport("upload", result, path, "agent started: " + path, reason);
}

// "ulog Hibernate until 2030-Mar-07", with the date as the file holds it.
void DescribeStatus(const std::string& kind, std::int32_t value, Json& json, std::string& line) {
    json["status"] = StatusName(value);
    json["value"] = value;
    line = kind + " " + StatusName(value);
    if (value != QuorvelStatusHibernate) return;
    const diagnosis::StoredKind stored = diagnosis::ReadStoredKind(kind);
    json["wakeupdate"] = stored.wakeUp.empty() ? Json(nullptr) : Json(stored.wakeUp);
    if (!stored.wakeUp.empty()) {
        line += " until " + stored.wakeUp;
    } else {
        line += stored.lockHeld   ? " (the wake-up date can't be read now: another process holds the settings lock)"
                : stored.readable ? " (no wake-up date in the settings file)"
                                  : " (the wake-up date can't be read now)";
    }
}

Report Status(const Library& library, const std::vector<std::string>& kinds, const Notify& notify) {
    Report report;
    Json entries = Json::array();
    for (const std::string& kind : kinds) {
        // GetStatus stores Active for a kind that has no status yet: said, as a typing error
        // would otherwise leave a section in the user's file unnoticed.
        const diagnosis::StoredKind before = diagnosis::KindCanBeHeld(kind) ? diagnosis::ReadStoredKind(kind)
                                                                             : diagnosis::StoredKind{};
        SayWhenTheLockIsHeld(notify, kind, "then GetStatus reads the file as it stands");
        std::int32_t value = -1;
        const std::int32_t result = library.GetStatus(kind.c_str(), &value);
        Note(report, result);
        Json entry = {{"kind", kind}, {"result", result}};
        if (result != 0) {
            NoteFailure(report, entry, kind, result, RefusalMeaning(kind, result));
        } else {
            std::string line;
            DescribeStatus(kind, value, entry, line);
            report.lines.push_back(line);
            const bool added = before.readable && before.status.empty() && !diagnosis::ReadStoredKind(kind).status.empty();
            entry["added"] = added;
            if (added) {
                report.errors.push_back("qvctl: note: " + kind + " had no status in the settings file: GetStatus stored it "
                                        "Active, as it does for any kind a host asks for (a typing error leaves such a section)");
            }
        }
        entries.push_back(entry);
    }
    Json json = Head("status", report.result);
    json["kinds"] = entries;
    report.json = Dump(json);
    return report;
}

// The three counts of days that stand for special durations store a text that no reader takes
// as a date: the kind is stored as hibernating, but reads Active at the next GetStatus.
std::string SpecialDurationWarning(const std::string& kind, std::int32_t days) {
    const std::optional<std::string> text = diagnosis::SpecialWakeUpText(days);
    if (!text) return {};
    return "DAYS " + std::to_string(days) + " is a special duration: the wake-up date is stored as \"" + *text +
           "\", which is no date, so " + kind + " will read Active at the next status";
}

Report Set(const Library& library, const std::string& kind, std::int32_t status, std::int32_t days, const Notify& notify) {
    Report report;
    if (diagnosis::KindCanBeHeld(kind)) SayWhenTheLockIsHeld(notify, kind, "SetStatus returns 5 if it stays held");
    report.result = library.SetStatus(kind.c_str(), status, days);
    Json json = {{"command", "set"}, {"result", report.result}};
    if (report.result != 0) {
        NoteFailure(report, json, kind, report.result, RefusalMeaning(kind, report.result));
        json["kind"] = kind;
    } else {
        json["kind"] = kind;
        if (status == QuorvelStatusHibernate) json["days"] = days;
        std::string line;
        DescribeStatus(kind, status, json, line);
        report.lines.push_back(line);
        if (status == QuorvelStatusHibernate) {
            const std::string warning = SpecialDurationWarning(kind, days);
            if (!warning.empty()) {
                json["warning"] = warning;
                report.errors.push_back("qvctl: warning: " + warning);
            }
        }
    }
    report.json = Dump(json);
    return report;
}

// Why GetLogDirectory gave 6, as the diagnosis sees the folder now.
std::string LogsFolderReason() {
    const diagnosis::LogsFindings logs = diagnosis::DiagnoseLogs();
    switch (logs.state) {
        case diagnosis::LogsFindings::State::Blocked:
            return "a plain file stands where a folder belongs: " + logs.blockingFile.Utf8() + " (it is left alone)";
        case diagnosis::LogsFindings::State::Unknown:
            return "the roaming application-data folder gives no valid path for it";
        default:
            return {};
    }
}

// The two-call size protocol; a folder whose path grew between the calls is asked for again.
Report LogDir(const Library& library) {
    std::string path;
    std::uint32_t size = 0;
    std::int32_t result = library.GetLogDirectory(nullptr, &size);
    for (int attempt = 0; result == QuorvelBufferTooSmall && attempt < 3; ++attempt) {
        std::string buffer(size, '\0');
        result = library.GetLogDirectory(buffer.data(), &size);
        if (result == 0) path.assign(buffer.data(), size - 1);
    }
    return PathReport("logdir", result, path, path, result == QuorvelLogsFolderUnavailable ? LogsFolderReason() : "");
}

// qvctl's version, and that of the DLL it loaded with the DLL's path.
Report Version(const Library& library) {
    Report report;
    report.result = library.loaded ? 0 : kLibraryUnavailableExitCode;
    const std::string version(diagnosis::LibraryVersion());
    report.lines.push_back("qvctl " + version);
    Json json = {{"command", "version"}, {"result", report.result}, {"version", version}};
    if (library.loaded) {
        report.lines.push_back("Quorvel.dll " + library.version + " (" + library.architecture + ") " + library.path);
        json["dll"] = {{"path", library.path}, {"version", library.version}, {"architecture", library.architecture}};
    } else {
        report.errors.push_back("qvctl: " + library.failure);
        json["error"] = "library unavailable";
        json["meaning"] = library.failure;
    }
    report.json = Dump(json);
    return report;
}

Report LibraryUnavailable(const Library& library) {
    Report report;
    report.result = kLibraryUnavailableExitCode;
    report.errors.push_back("qvctl: " + library.failure);
    report.json = Dump({{"command", "library"},
                        {"result", kLibraryUnavailableExitCode},
                        {"error", "library unavailable"},
                        {"meaning", library.failure},
                        {"path", library.path}});
    return report;
}

Report Help() {
    Report report;
    report.lines.push_back(HelpText());
    report.json = Dump({{"command", "help"}, {"result", 0}, {"text", HelpText()}});
    return report;
}

}  // namespace

Report RunCommand(const Arguments& arguments, const Library& library, const Notify& notify) {
    switch (arguments.command) {
        case Command::Help: return Help();
        case Command::Version: return Version(library);
        case Command::Doctor: return Doctor(arguments.host, library);
        case Command::Check: return Check(arguments.file);
        default: break;
    }
    if (!library.loaded) return LibraryUnavailable(library);
    switch (arguments.command) {
        case Command::Agent: return Agent(library);
        case Command::Upload: return Upload(library);
        case Command::Status: return Status(library, arguments.kinds, notify);
        case Command::Set: return Set(library, arguments.kinds.at(0), arguments.status, arguments.days, notify);
        case Command::LogDir: return LogDir(library);
        default: break;
    }
    return Help();
}

Report UsageReport(const std::string& error) {
    Report report;
    report.result = kUsageExitCode;
    report.errors.push_back("qvctl: " + error);
    report.errors.push_back(UsageText() + "Try qvctl --help.");
    report.json = Dump({{"command", "usage"}, {"result", kUsageExitCode}, {"error", "usage"}, {"meaning", error}});
    return report;
}

}  // namespace quorvel::qvctl
