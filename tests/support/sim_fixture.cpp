#include "support/sim_fixture.h"

#include "agent/agent_locator.h"
#include "status/settings_lock.h"

namespace quorvel::test {

void SimTest::SetUp() {
    CloseIdleSettingsLock();  // a handle of the machine before
    sim::Reset();
    AgentPathCache().clear();
}

void SimTest::TearDown() {
    AgentPathCache().clear();
}

}  // namespace quorvel::test
