// The result codes that every part of the library yields and the status values that GetStatus
// and SetStatus carry, named as the public header numbers them for hosts.
#pragma once

#include <cstdint>

#include "quorvel/quorvel.h"

namespace quorvel {

enum ResultCode : std::int32_t {
    Success = QuorvelSuccess,
    InvalidArgument = QuorvelInvalidArgument,
    AgentNotStarted = QuorvelAgentNotStarted,
    AgentNotFound = QuorvelAgentNotFound,
    SettingsFileUnavailable = QuorvelSettingsFileUnavailable,
    LogsFolderUnavailable = QuorvelLogsFolderUnavailable,
    BufferTooSmall = QuorvelBufferTooSmall,
    AgentRejected = QuorvelAgentRejected,
};

enum StatusValue : std::int32_t {
    Active = QuorvelStatusActive,
    Disabled = QuorvelStatusDisabled,
    Hibernate = QuorvelStatusHibernate,
};

// Hosts built against any 1.x header pass and compare these numbers: they never change.
static_assert(Success == 0 && InvalidArgument == 1 && AgentNotStarted == 3 && AgentNotFound == 4 &&
              SettingsFileUnavailable == 5 && LogsFolderUnavailable == 6 && BufferTooSmall == 7 &&
              AgentRejected == 9);
static_assert(Active == 0 && Disabled == 1 && Hibernate == 2);

}  // namespace quorvel
