// Why the settings file gave result 5, as far as qvctl can tell from outside.
#pragma once

#include <string>

namespace quorvel::qvctl {

// The user's settings file read as the library reads it, changing nothing: it is in UTF-16,
// can't be read now (held without read sharing, access denied), or is missing and was not made.
// Empty when nothing explains it from here.
std::string SettingsUnavailableReason();

}  // namespace quorvel::qvctl
