// The header's version macros are the project's version, as CMake has it.
#include <gtest/gtest.h>

#include <string>

#include <quorvel/quorvel.h>

#include "build_config.h"

namespace {

TEST(Version, HeaderMacrosAreTheProjectVersion) {
    EXPECT_EQ(QUORVEL_VERSION_MAJOR, QUORVEL_PROJECT_VERSION_MAJOR);
    EXPECT_EQ(QUORVEL_VERSION_MINOR, QUORVEL_PROJECT_VERSION_MINOR);
    EXPECT_EQ(QUORVEL_VERSION_PATCH, QUORVEL_PROJECT_VERSION_PATCH);
    EXPECT_EQ(std::string(QUORVEL_VERSION_STRING), QUORVEL_VERSION);
    EXPECT_EQ(std::string(QUORVEL_VERSION_STRING),
              std::to_string(QUORVEL_VERSION_MAJOR) + "." + std::to_string(QUORVEL_VERSION_MINOR) +
                  "." + std::to_string(QUORVEL_VERSION_PATCH));
}

}  // namespace
