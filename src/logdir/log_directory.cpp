#include "logdir/log_directory.h"

#include "util/file_system.h"
#include "util/platform.h"
#include "util/text.h"

namespace quorvel {

ResultCode ResolveLogDirectory(std::string& path) {
    platform::WideChar buffer[platform::kMaxPath] = {};
    if (!platform::RoamingAppDataFolder(buffer)) return LogsFolderUnavailable;
    // A roaming folder too long for the three names would leave a cut-off path.
    if (!platform::AppendPath(buffer, u"\\Norvane\\Quorvel\\Logs")) return LogsFolderUnavailable;
    std::string text = Utf8FromWide(buffer);
    if (text.empty() || !EnsureFolder(text, buffer)) return LogsFolderUnavailable;
    path = std::move(text);
    return Success;
}

}  // namespace quorvel
