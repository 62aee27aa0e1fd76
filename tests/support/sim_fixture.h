// Base fixture of the tests that run on the simulated Windows: each test starts from Reset().
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "sim/platform_sim.h"

namespace quorvel::test {

// Every file and folder with its bytes and times, and the registry value "Agent": equal before
// and after a call that changes nothing.
std::string MachineSnapshot();

class SimTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

}  // namespace quorvel::test
