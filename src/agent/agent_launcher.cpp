#include "agent/agent_launcher.h"

#include "agent/agent_locator.h"
#include "agent/agent_path_cache.h"
#include "agent/agent_trust.h"
#include "util/platform.h"
#include "util/text.h"

namespace quorvel {
namespace {

std::string Quoted(std::string command) {
    if (command.front() != '"') command.insert(command.begin(), '"');
    if (command.back() != '"') command.push_back('"');
    return command;
}

// An elevated host starts an agent from outside its own folder only as it is now: checked again
// and held open, sharing nothing but reading, until the process has started. Refused now, it is
// held no longer.
ResultCode UploadCheckedAgent(const std::string& held) {
    platform::FileHandle image = nullptr;
    const UnelevatedChange now = CheckAndHoldAgentImage(WideFromUtf8(held), image);
    if (!now.Trusted()) {
        HoldAgentPath(std::string());
        return AgentNotFound;
    }
    const std::string path = Utf8FromWide(now.checkedPath);
    ResultCode result = AgentNotFound;
    if (CheckAgentMaker(path) == Success) {
        result = LaunchAgent(Quoted(path)) ? Success : AgentNotStarted;
    } else {
        HoldAgentPath(std::string());
    }
    platform::CloseFile(image);
    return result;
}

}  // namespace

ResultCode UploadAgent() {
    // Only an agent located earlier in this process is started; no search happens here.
    const std::string held = HeldAgentPath();
    if (held.empty()) return AgentNotFound;
    if (RunsElevatedOverSplitToken() && held != Utf8FromWide(AgentBesideHost())) return UploadCheckedAgent(held);
    return LaunchAgent(Quoted(held)) ? Success : AgentNotStarted;
}

bool LaunchAgent(const std::string& command) {
    // CreateProcessW may write into the command line: a buffer of our own, NUL-terminated.
    WideString commandLine = WideFromUtf8(command);
    if (commandLine.empty()) return false;
    return platform::StartProcessWithoutWindow(commandLine.data());
}

}  // namespace quorvel
