#include "status/status.h"

namespace quorvel {

// Placeholder until status and hibernation are built: no invented success.
ResultCode ReadStatus(std::string_view, std::int32_t&) { return SettingsFileUnavailable; }
ResultCode ChangeStatus(std::string_view, std::int32_t, std::int32_t) { return SettingsFileUnavailable; }

}  // namespace quorvel
