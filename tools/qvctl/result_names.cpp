#include "qvctl/result_names.h"

#include "quorvel/quorvel.h"

namespace quorvel::qvctl {

namespace {

struct Row {
    std::int32_t code;
    ResultName name;
};

constexpr Row kNames[] = {
    {QuorvelSuccess, {"success", "the operation did what was asked"}},
    {QuorvelInvalidArgument, {"invalid argument",
         "an argument was refused: a null pointer, a kind that the settings file can't hold, or "
         "DAYS that put the wake-up date outside the years 1400 to 10000"}},
    {QuorvelAgentNotStarted, {"agent not started", "creating the agent process failed"}},
    {QuorvelAgentNotFound, {"agent not found",
         "no genuine Quorvel.exe beside the host or in the folder named by the registry value "
         "\"Agent\""}},
    {QuorvelSettingsFileUnavailable, {"settings file unavailable", "the per-user settings file can't be found, made, read or written"}},
    {QuorvelLogsFolderUnavailable, {"logs folder unavailable", "the per-user logs folder could not be found or made"}},
    {QuorvelBufferTooSmall, {"buffer too small", "the buffer cannot hold the text and its NUL"}},
    {QuorvelAgentRejected, {"agent rejected", "an agent executable was found but is not genuine"}},
};

}  // namespace

ResultName NameOf(std::int32_t code) {
    for (const Row& row : kNames) {
        if (row.code == code) return row.name;
    }
    return {"unknown result", "the library defines no such result code"};
}

std::string Describe(std::int32_t code) {
    return std::string(NameOf(code).name) + " (" + std::to_string(code) + ")";
}

}  // namespace quorvel::qvctl
