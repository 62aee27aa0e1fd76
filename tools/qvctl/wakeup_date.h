// The wake-up date of a hibernating kind, read straight from the user's settings file.
#pragma once

#include <optional>
#include <string>

namespace quorvel::qvctl {

// The "wakeupdate" text of the kind's section as the file holds it; nullopt when the file or
// the key is missing. Reads only: it never provisions or rewrites the file.
std::optional<std::string> ReadWakeUpDate(const std::string& kind);

}  // namespace quorvel::qvctl
