#include "qvctl/wakeup_date.h"

#include "settings/provisioning.h"
#include "settings/settings_file.h"
#include "settings/settings_store.h"

namespace quorvel::qvctl {

std::optional<std::string> ReadWakeUpDate(const std::string& kind) {
    Path path;
    if (FindUserSettingsPath(path) != Success) return std::nullopt;
    SettingsStore store;
    Load(store, path);  // a file that is missing or unreadable gives no date
    const std::string_view date = store.GetValue(kind, "wakeupdate");
    if (date.empty()) return std::nullopt;
    return std::string(date);
}

}  // namespace quorvel::qvctl
