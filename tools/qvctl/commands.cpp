#include "qvctl/commands.h"

#include <optional>

#include "build_config.h"
#include "quorvel/quorvel.h"
#include "qvctl/help.h"
#include "qvctl/json.h"
#include "qvctl/result_names.h"
#include "qvctl/wakeup_date.h"

namespace quorvel::qvctl {

namespace {

const char* const kStatusNames[] = {"Active", "Disabled", "Hibernate"};

std::string StatusName(std::int32_t value) {
    if (value >= 0 && value <= 2) return kStatusNames[value];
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
std::int32_t LocateAgent(std::string& path) {
    if (AgentExists() != 1) return QuorvelAgentNotFound;
    path = GetAgentPath();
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

Report Agent() {
    std::string path;
    const std::int32_t result = LocateAgent(path);
    return PathReport("agent", result, path, "agent " + path);
}

Report Upload() {
    std::string path;
    std::int32_t result = LocateAgent(path);
    if (result == 0) result = UploadLog();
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

Report Status(const std::vector<std::string>& kinds) {
    Report report;
    std::vector<std::string> entries;
    for (const std::string& kind : kinds) {
        std::int32_t value = -1;
        const std::int32_t result = GetStatus(kind.c_str(), &value);
        Note(report, result);
        JsonMembers members = {{"kind", JsonString(kind)}, {"result", JsonNumber(result)}};
        if (result != 0) {
            AddFailure(members, result);
            report.errors.push_back(FailureLine(kind, result));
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

Report Set(const std::string& kind, std::int32_t status, std::int32_t days) {
    Report report;
    report.result = SetStatus(kind.c_str(), status, days);
    JsonMembers members = Head("set", report.result);
    members.emplace_back("kind", JsonString(kind));
    if (report.result != 0) {
        report.errors.push_back(FailureLine(kind, report.result));
    } else {
        if (status == QuorvelStatusHibernate) members.emplace_back("days", JsonNumber(days));
        std::string line;
        DescribeStatus(kind, status, members, line);
        report.lines.push_back(line);
    }
    report.json = JsonObject(members);
    return report;
}

// The two-call size protocol; a folder whose path grew between the calls is asked for again.
Report LogDir() {
    std::string path;
    std::uint32_t size = 0;
    std::int32_t result = GetLogDirectory(nullptr, &size);
    for (int attempt = 0; result == QuorvelBufferTooSmall && attempt < 3; ++attempt) {
        std::string buffer(size, '\0');
        result = GetLogDirectory(buffer.data(), &size);
        if (result == 0) path.assign(buffer.data(), size - 1);
    }
    return PathReport("logdir", result, path, path);
}

Report Version() {
    Report report;
    report.lines.push_back(std::string("qvctl ") + QUORVEL_VERSION);
    report.json = JsonObject({{"command", JsonString("version")}, {"result", "0"},
                              {"version", JsonString(QUORVEL_VERSION)}});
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

Report RunCommand(const Arguments& arguments) {
    switch (arguments.command) {
        case Command::Help: return Help();
        case Command::Version: return Version();
        case Command::Agent: return Agent();
        case Command::Upload: return Upload();
        case Command::Status: return Status(arguments.kinds);
        case Command::Set: return Set(arguments.kinds.at(0), arguments.status, arguments.days);
        case Command::LogDir: return LogDir();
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
