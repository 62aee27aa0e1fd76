#include "agent/agent_launcher.h"

#include "agent/agent_locator.h"
#include "agent/agent_path_cache.h"
#include "agent/agent_trust.h"
#include "util/platform.h"

namespace quorvel {
namespace {

WideString Quoted(WideString command) {
    if (command.front() != u'"') command.insert(command.begin(), u'"');
    if (command.back() != u'"') command.push_back(u'"');
    return command;
}

// An elevated host starts an agent from outside its own folder only as it is now: checked again
// and held open, sharing nothing but reading, until the process has started. Refused now, it is
// held no longer.
ResultCode UploadCheckedAgent(const Path& held) {
    platform::FileHandle image = nullptr;
    const UnelevatedChange now = CheckAndHoldAgentImage(held, image);
    if (!now.Trusted()) {
        HoldAgentPath(Path());
        return AgentNotFound;
    }
    ResultCode result = AgentNotFound;
    if (CheckAgentMaker(now.checkedPath) == Success) {
        result = LaunchAgent(Quoted(now.checkedPath.Wide())) ? Success : AgentNotStarted;
    } else {
        HoldAgentPath(Path());
    }
    platform::CloseFile(image);
    return result;
}

}  // namespace

ResultCode UploadAgent() {
    // Only an agent located earlier in this process is started, by the very path that was
    // checked; no search happens here.
    const Path held = HeldAgent();
    if (held.Empty()) return AgentNotFound;
    if (RunsElevatedOverSplitToken() && !(held == AgentBesideHost())) return UploadCheckedAgent(held);
    return LaunchAgent(Quoted(held.Wide())) ? Success : AgentNotStarted;
}

bool LaunchAgent(WideString commandLine) {
    // CreateProcessW may write into the command line: a buffer of our own, NUL-terminated.
    if (commandLine.empty()) return false;
    return platform::StartProcessWithoutWindow(commandLine.data());
}

}  // namespace quorvel
