#include "qvctl/commands.h"

#include <optional>

#include "build_config.h"
#include "quorvel/quorvel.h"
#include "qvctl/doctor.h"
#include "qvctl/help.h"
#include "qvctl/json.h"
#include "qvctl/result_names.h"
#include "qvctl/settings_reason.h"
#include "qvctl/wakeup_date.h"
#include "status/calendar.h"
#include "status/status.h"

namespace quorvel::qvctl {

namespace {

std::string StatusName(std::int32_t value) {
    const std::string_view text = StatusText(value);
    if (!text.empty()) return std::string(text);
    return "unknown status " + std::to_string(value);
}

// The members that say what went wrong, for a result that is not 0.
void AddFailure(JsonMembers& members, std::int32_t result) {
    const ResultName name = NameOf(result);
    members.emplace_back("error", JsonString(name.name));
    members.emplace_back("meaning", JsonString(name.meaning));
}

std::string FailureLine(const std::string& subject, std::int32_t result) {
    return "qvctl: " + subject + ": " + Describe(result) + ": " + NameOf(result).meaning;
}

// Result 1 for a kind says which argument was refused; result 5 why the file is unavailable,
// when that can be told.
std::string RefusalMeaning(const std::string& kind, std::int32_t result) {
    if (result == QuorvelSettingsFileUnavailable) {
        const std::string reason = SettingsUnavailableReason();
        return std::string(NameOf(result).meaning) + (reason.empty() ? "" : ": " + reason) +
               " (qvctl doctor tells more)";
    }
    if (result != QuorvelInvalidArgument) return NameOf(result).meaning;
    if (!FileCanHoldKind(kind)) {
        return "the kind \"" + kind + "\" can't be held by the settings file: a kind may not be empty or only "
               "blanks, nor hold \"/\", a line break, \"]\" or control-Z";
    }
    return "DAYS put the wake-up date outside the years 1400 to 10000";
}

void AddKindFailure(JsonMembers& members, const std::string& kind, std::int32_t result) {
    members.emplace_back("error", JsonString(NameOf(result).name));
    members.emplace_back("meaning", JsonString(RefusalMeaning(kind, result)));
}

std::string KindFailureLine(const std::string& kind, std::int32_t result) {
    return "qvctl: " + kind + ": " + Describe(result) + ": " + RefusalMeaning(kind, result);
}

// The first result that is not 0 decides the exit code.
void Note(Report& report, std::int32_t result) {
    if (report.result == 0) report.result = result;
}

JsonMembers Head(const char* command, std::int32_t result) {
    JsonMembers members = {{"command", JsonString(command)}, {"result", JsonNumber(result)}};
    if (result != 0) AddFailure(members, result);
    return members;
}

// AgentExists answers yes or no; no is reported as agent not found. GetAgentPath is asked
// only after a yes: with nothing held it would search a second time.
std::int32_t LocateAgent(const Library& library, std::string& path) {
    if (library.AgentExists() != 1) return QuorvelAgentNotFound;
    path = library.GetAgentPath();
    return QuorvelSuccess;
}

// agent, upload and logdir: a path, or what went wrong.
Report PathReport(const char* command, std::int32_t result, const std::string& path,
                  const std::string& line) {
    Report report;
    report.result = result;
    JsonMembers members = Head(command, result);
    members.emplace_back("path", JsonString(path));
    report.json = JsonObject(members);
    if (result == 0) {
        report.lines.push_back(line);
    } else {
        report.errors.push_back(FailureLine(command, result));
    }
    return report;
}

Report Agent(const Library& library) {
    std::string path;
    const std::int32_t result = LocateAgent(library, path);
    return PathReport("agent", result, path, "agent " + path);
}

Report Upload(const Library& library) {
    std::string path;
    std::int32_t result = LocateAgent(library, path);
    if (result == 0) result = library.UploadLog();
    return PathReport("upload", result, path, "agent started: " + path);
}

// "ulog Hibernate until 2030-Mar-07", with the date as the file holds it.
void DescribeStatus(const std::string& kind, std::int32_t value, JsonMembers& members,
                    std::string& line) {
    members.emplace_back("status", JsonString(StatusName(value)));
    members.emplace_back("value", JsonNumber(value));
    line = kind + " " + StatusName(value);
    if (value != QuorvelStatusHibernate) return;
    const std::optional<std::string> date = ReadWakeUpDate(kind);
    members.emplace_back("wakeupdate", date ? JsonString(*date) : "null");
    line += date ? " until " + *date : " (no wake-up date in the settings file)";
}

Report Status(const Library& library, const std::vector<std::string>& kinds) {
    Report report;
    std::vector<std::string> entries;
    for (const std::string& kind : kinds) {
        std::int32_t value = -1;
        const std::int32_t result = library.GetStatus(kind.c_str(), &value);
        Note(report, result);
        JsonMembers members = {{"kind", JsonString(kind)}, {"result", JsonNumber(result)}};
        if (result != 0) {
            AddKindFailure(members, kind, result);
            report.errors.push_back(KindFailureLine(kind, result));
        } else {
            std::string line;
            DescribeStatus(kind, value, members, line);
            report.lines.push_back(line);
        }
        entries.push_back(JsonObject(members));
    }
    JsonMembers members = Head("status", report.result);
    members.emplace_back("kinds", JsonArray(entries));
    report.json = JsonObject(members);
    return report;
}

// The three counts of days that stand for special durations store a text that no reader takes
// as a date: the kind is stored as hibernating, but reads Active at the next GetStatus.
std::string SpecialDurationWarning(const std::string& kind, std::int32_t days) {
    const std::optional<CalendarDate> wakeUp = AddDays(CalendarDate::Of(2000, 1, 1), days);
    if (!wakeUp || wakeUp->kind == CalendarDate::Kind::Day) return {};
    return "DAYS " + std::to_string(days) + " is a special duration: the wake-up date is stored as \"" +
           FormatDate(*wakeUp) + "\", which is no date, so " + kind + " will read Active at the next status";
}

Report Set(const Library& library, const std::string& kind, std::int32_t status, std::int32_t days) {
    Report report;
    report.result = library.SetStatus(kind.c_str(), status, days);
    JsonMembers members = {{"command", JsonString("set")}, {"result", JsonNumber(report.result)}};
    if (report.result != 0) AddKindFailure(members, kind, report.result);
    members.emplace_back("kind", JsonString(kind));
    if (report.result != 0) {
        report.errors.push_back(KindFailureLine(kind, report.result));
    } else {
        if (status == QuorvelStatusHibernate) members.emplace_back("days", JsonNumber(days));
        std::string line;
        DescribeStatus(kind, status, members, line);
        report.lines.push_back(line);
        if (status == QuorvelStatusHibernate) {
            const std::string warning = SpecialDurationWarning(kind, days);
            if (!warning.empty()) {
                members.emplace_back("warning", JsonString(warning));
                report.errors.push_back("qvctl: warning: " + warning);
            }
        }
    }
    report.json = JsonObject(members);
    return report;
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
    return PathReport("logdir", result, path, path);
}

// qvctl's version, and that of the DLL it loaded with the DLL's path.
Report Version(const Library& library) {
    Report report;
    report.result = library.loaded ? 0 : kLibraryUnavailableExitCode;
    report.lines.push_back(std::string("qvctl ") + QUORVEL_VERSION);
    JsonMembers members = {{"command", JsonString("version")}, {"result", JsonNumber(report.result)},
                           {"version", JsonString(QUORVEL_VERSION)}};
    if (library.loaded) {
        report.lines.push_back("Quorvel.dll " + library.version + " (" + library.architecture + ") " + library.path);
        members.emplace_back("dll", JsonObject({{"path", JsonString(library.path)},
                                                {"version", JsonString(library.version)},
                                                {"architecture", JsonString(library.architecture)}}));
    } else {
        report.errors.push_back("qvctl: " + library.failure);
        members.emplace_back("error", JsonString("library unavailable"));
        members.emplace_back("meaning", JsonString(library.failure));
    }
    report.json = JsonObject(members);
    return report;
}

Report LibraryUnavailable(const Library& library) {
    Report report;
    report.result = kLibraryUnavailableExitCode;
    report.errors.push_back("qvctl: " + library.failure);
    report.json = JsonObject({{"command", JsonString("library")},
                              {"result", JsonNumber(kLibraryUnavailableExitCode)},
                              {"error", JsonString("library unavailable")},
                              {"meaning", JsonString(library.failure)},
                              {"path", JsonString(library.path)}});
    return report;
}

Report Help() {
    Report report;
    report.lines.push_back(HelpText());
    report.json = JsonObject({{"command", JsonString("help")}, {"result", "0"},
                              {"text", JsonString(HelpText())}});
    return report;
}

}  // namespace

Report RunCommand(const Arguments& arguments, const Library& library) {
    switch (arguments.command) {
        case Command::Help: return Help();
        case Command::Version: return Version(library);
        case Command::Doctor: return Doctor(arguments.host, library);
        default: break;
    }
    if (!library.loaded) return LibraryUnavailable(library);
    switch (arguments.command) {
        case Command::Agent: return Agent(library);
        case Command::Upload: return Upload(library);
        case Command::Status: return Status(library, arguments.kinds);
        case Command::Set: return Set(library, arguments.kinds.at(0), arguments.status, arguments.days);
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
    report.json = JsonObject({{"command", JsonString("usage")},
                              {"result", JsonNumber(kUsageExitCode)},
                              {"error", JsonString("usage")},
                              {"meaning", JsonString(error)}});
    return report;
}

}  // namespace quorvel::qvctl
