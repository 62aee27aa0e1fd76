// qvctl doctor: why nothing is uploaded for one host, from the library's own decisions, changing
// nothing at all.
#pragma once

#include <string>

#include "qvctl/commands.h"
#include "qvctl/library.h"

namespace quorvel::qvctl {

// The diagnosis as if the host executable were `host` (UTF-8, a relative path taken against the
// working folder; empty: qvctl itself). Exit code 0 when an agent would be found, the settings
// file is readable and the logs folder can be had; otherwise the result that the first failing
// export would return (4, 5, 6).
Report Doctor(const std::string& host, const Library& library);

}  // namespace quorvel::qvctl
