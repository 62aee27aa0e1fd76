// Starting the located agent without a window.
#pragma once

#include <string>

#include "util/export_values.h"

namespace quorvel {

// The body of UploadLog: 0 started, 3 the process could not be created, 4 nothing cached, or
// (elevated hosts, for an agent outside the host's folder) the held agent refused now: it is
// checked again as it is located, and started while it is held open.
ResultCode UploadAgent();

// Starts the command text (UTF-8) as a process without a window; false when that failed.
bool LaunchAgent(const std::string& command);

}  // namespace quorvel
