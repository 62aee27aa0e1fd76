#include "support/sim_fixture.h"

#include "agent/agent_path_cache.h"

namespace quorvel::test {

void SimTest::SetUp() {
    sim::Reset();
    HoldAgentPath("");
}

void SimTest::TearDown() {
    HoldAgentPath("");
}

}  // namespace quorvel::test
