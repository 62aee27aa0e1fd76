#include "qvctl/wakeup_date.h"

#include "settings/settings_file.h"
#include "settings/settings_store.h"
#include "util/platform.h"
#include "util/text.h"

namespace quorvel::qvctl {

std::optional<std::string> ReadWakeUpDate(const std::string& kind) {
    platform::WideChar path[platform::kMaxPath] = {};
    if (!platform::RoamingAppDataFolder(path)) return std::nullopt;
    if (!platform::AppendPath(path, u"Norvane\\Quorvel\\Quorvel.cfg")) return std::nullopt;
    SettingsStore store;
    Load(store, Utf8FromWide(path));
    const std::string& date = store.GetValue(kind, "wakeupdate");
    if (date.empty()) return std::nullopt;
    return date;
}

}  // namespace quorvel::qvctl
