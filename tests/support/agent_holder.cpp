// A test agent that keeps a QuorvelAgent.dll session open: it opens one, sets [KIND]
// status=Disabled, stands at the parent's starting line (dll_harness StartingLine) while the
// parent runs hosts against the held lock, then saves and closes. Prints "open N", "await N"
// and "save N".
//   agent_holder KIND LINE_NAME TIMEOUT_MS
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "quorvel/agent.h"
#include "starting_line.h"

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    QuorvelAgentSession* session = nullptr;
    const int32_t opened = QuorvelAgentOpen(&session);
    std::printf("open %d\n", static_cast<int>(opened));
    if (opened == 0) QuorvelAgentSet(session, argv[1], "status", "Disabled");
    std::fflush(stdout);
    const bool released = StandAtStartingLine(argv[2], std::strtoul(argv[3], nullptr, 10));
    std::printf("await %d\n", released ? 0 : 1);
    if (opened == 0) std::printf("save %d\n", static_cast<int>(QuorvelAgentSave(session)));
    QuorvelAgentClose(session);
    return 0;
}
