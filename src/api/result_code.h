// The result codes that every Part of the library yields and the exports hand to hosts.
#pragma once

#include <cstdint>

namespace quorvel {

enum ResultCode : std::int32_t {
    Success = 0,
    InvalidArgument = 1,
    AgentNotStarted = 3,
    AgentNotFound = 4,
    SettingsFileUnavailable = 5,
    LogsFolderUnavailable = 6,
    BufferTooSmall = 7,
    AgentRejected = 9,
};

}  // namespace quorvel
