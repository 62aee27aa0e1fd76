// Base fixture of the tests that run on the simulated Windows: each test starts from Reset().
#pragma once

#include <gtest/gtest.h>

#include "sim/platform_sim.h"

namespace quorvel::test {

class SimTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

}  // namespace quorvel::test
