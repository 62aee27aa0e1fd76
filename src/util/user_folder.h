// The per-user folder that holds the settings file and the logs folder.
#pragma once

#include "util/platform.h"

namespace quorvel {

// The roaming application-data folder followed by "\Norvane\Quorvel", in `buffer` (kMaxPath
// units): false when the roaming folder is not reported or the names don't fit (a cut-off path
// would name another folder). `createRoaming`: the roaming folder itself is made when missing.
bool UserFolderInto(platform::WideChar* buffer, bool createRoaming);

}  // namespace quorvel
