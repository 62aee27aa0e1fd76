#include "util/elevation.h"

#include "util/platform.h"

namespace quorvel {

bool RunsElevatedOverSplitToken() {
    platform::ElevationType type = platform::ElevationType::Default;
    std::uint32_t error = 0;
    return !platform::QueryProcessElevationType(type, error) || type == platform::ElevationType::Full;
}

}  // namespace quorvel
