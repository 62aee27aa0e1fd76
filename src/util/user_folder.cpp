#include "util/user_folder.h"

namespace quorvel {

bool UserFolderInto(platform::WideChar* buffer, bool createRoaming) {
    return platform::RoamingAppDataFolder(buffer, createRoaming) && platform::AppendPath(buffer, u"\\Norvane\\Quorvel");
}

}  // namespace quorvel
