// Per-kind status (Active, Disabled, Hibernate until a wake-up date) in the settings file.
#pragma once

#include <cstdint>
#include <string_view>

#include "api/result_code.h"

namespace quorvel {

enum StatusValue : std::int32_t { Active = 0, Disabled = 1, Hibernate = 2 };

// The bodies of the exports GetStatus and SetStatus, for a kind that is not null.
ResultCode ReadStatus(std::string_view kind, std::int32_t& status);
ResultCode ChangeStatus(std::string_view kind, std::int32_t status, std::int32_t days);

}  // namespace quorvel
