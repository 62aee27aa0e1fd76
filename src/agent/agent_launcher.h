// Starting the located agent without a window.
#pragma once

#include "util/export_values.h"
#include "util/text.h"

namespace quorvel {

// The body of UploadLog: 0 started, 3 the process could not be created, 4 nothing cached, or
// (elevated hosts, for an agent outside the host's folder) the held agent refused now: it is
// checked again as it is located, and started while it is held open.
ResultCode UploadAgent();

// Starts the command line as a process without a window; false when that failed.
bool LaunchAgent(WideString commandLine);

}  // namespace quorvel
