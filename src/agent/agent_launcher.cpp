#include "agent/agent_launcher.h"

#include "agent/agent_path_cache.h"
#include "util/platform.h"
#include "util/text.h"

namespace quorvel {

ResultCode UploadAgent() {
    // Only an agent located earlier in this process is started; no search happens here.
    std::string command = HeldAgentPath();
    if (command.empty()) return AgentNotFound;
    if (command.front() != '"') command.insert(command.begin(), '"');
    if (command.back() != '"') command.push_back('"');
    return LaunchAgent(command) ? Success : AgentNotStarted;
}

bool LaunchAgent(const std::string& command) {
    // CreateProcessW may write into the command line: a buffer of our own, NUL-terminated.
    WideString commandLine = WideFromUtf8(command);
    if (commandLine.empty()) return false;
    return platform::StartProcessWithoutWindow(commandLine.data());
}

}  // namespace quorvel
