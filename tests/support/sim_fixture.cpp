#include "support/sim_fixture.h"

#include "agent/agent_path_cache.h"
#include "status/settings_lock.h"

namespace quorvel::test {

void SimTest::SetUp() {
    CloseIdleSettingsLock();  // a handle of the machine before
    sim::Reset();
    HoldAgentPath("");
}

void SimTest::TearDown() {
    HoldAgentPath("");
}

}  // namespace quorvel::test
