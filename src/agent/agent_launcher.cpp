#include "agent/agent_launcher.h"

#include "agent/agent_path_cache.h"
#include "util/platform.h"

namespace quorvel {

ResultCode UploadAgent() {
    // Only an agent located earlier in this process is started, by the very path that was
    // checked; no search happens here.
    WideString command = HeldAgent().Wide();
    if (command.empty()) return AgentNotFound;
    if (command.front() != u'"') command.insert(command.begin(), u'"');
    if (command.back() != u'"') command.push_back(u'"');
    return LaunchAgent(std::move(command)) ? Success : AgentNotStarted;
}

bool LaunchAgent(WideString commandLine) {
    // CreateProcessW may write into the command line: a buffer of our own, NUL-terminated.
    if (commandLine.empty()) return false;
    return platform::StartProcessWithoutWindow(commandLine.data());
}

}  // namespace quorvel
