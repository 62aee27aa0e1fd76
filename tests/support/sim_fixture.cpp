#include "support/sim_fixture.h"

#include "agent/agent_locator.h"

namespace quorvel::test {

void SimTest::SetUp() {
    sim::Reset();
    AgentPathCache().clear();
}

void SimTest::TearDown() {
    AgentPathCache().clear();
}

}  // namespace quorvel::test
