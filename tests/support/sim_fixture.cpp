#include "support/sim_fixture.h"

#include "agent/agent_path_cache.h"
#include "settings/settings_lock.h"

namespace quorvel::test {

std::string MachineSnapshot() {
    std::string out;
    for (const std::string& path : sim::ListTree()) {
        out += path + " " + std::to_string(sim::CreationTime(path)) + " " + std::to_string(sim::LastWriteTime(path));
        out += sim::IsFolder(path) ? " folder\n" : " [" + sim::ReadFile(path).value_or("") + "]\n";
    }
    const auto value = sim::RegistryValue("Software\\Norvane\\CommonFiles\\Usage", "Agent");
    out += value ? "Agent " + std::string(value->begin(), value->end()) : "no Agent";
    return out;
}

void SimTest::SetUp() {
    CloseIdleSettingsLock();  // a handle of the machine before
    sim::Reset();
    HoldAgentPath(Path());
}

void SimTest::TearDown() {
    HoldAgentPath(Path());
}

}  // namespace quorvel::test
