#include "logdir/log_directory.h"

namespace quorvel {

// Placeholder until the logs folder is built: no invented success.
ResultCode ResolveLogDirectory(std::string&) { return LogsFolderUnavailable; }

}  // namespace quorvel
