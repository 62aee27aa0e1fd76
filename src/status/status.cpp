#include "status/status.h"

#include <string>

#include "settings/provisioning.h"
#include "settings/settings_file.h"
#include "settings/settings_store.h"
#include "status/calendar.h"
#include "status/settings_lock.h"

namespace quorvel {

namespace {

constexpr std::string_view kStatusKey = "status";
constexpr std::string_view kWakeUpKey = "wakeupdate";
constexpr std::string_view kActiveText = "Active";
constexpr std::string_view kDisabledText = "Disabled";
constexpr std::string_view kHibernateText = "Hibernate";

// Whether a hibernation with this wake-up text goes on today. A text that gives no date ends
// it; a day that the clock can't tell ends nothing, since nothing says the date was reached.
bool StillHibernating(std::string_view wakeUpText) {
    const std::optional<CalendarDate> wakeUp = ParseDate(wakeUpText);
    if (!wakeUp) return false;
    const CalendarDate today = LocalToday();
    if (today.kind != CalendarDate::Kind::Day) return true;
    return IsLater(*wakeUp, today);
}

enum class UserSettings { Loaded, Unavailable, Unreadable };

// Provisions the user's settings file and loads it; the caller holds the settings lock. A file
// that could not be read must not be saved over: that would leave it holding one kind alone.
UserSettings LoadUserSettings(std::string& path, SettingsStore& store) {
    if (ResolveSettingsPath(path) != Success) return UserSettings::Unavailable;
    LoadOutcome outcome = LoadOutcome::Missing;
    Load(store, path, &outcome);
    return outcome == LoadOutcome::Unreadable ? UserSettings::Unreadable : UserSettings::Loaded;
}

}  // namespace

ResultCode ReadStatus(std::string_view kind, std::int32_t& status) {
    // Written first, so that a caller that ignores a failure still reads the default.
    status = Active;
    const SettingsFileLock lock;
    std::string path;
    SettingsStore store;
    switch (LoadUserSettings(path, store)) {
        case UserSettings::Loaded: break;
        case UserSettings::Unavailable: return SettingsFileUnavailable;
        case UserSettings::Unreadable: return Success;  // read as an empty file would be
    }

    const std::string text = store.GetValue(kind, kStatusKey);
    if (text == kActiveText) return Success;
    if (text == kDisabledText) {
        status = Disabled;
        return Success;
    }
    if (text == kHibernateText) {
        if (StillHibernating(store.GetValue(kind, kWakeUpKey))) {
            status = Hibernate;
            return Success;
        }
        store.SetValue(kind, kWakeUpKey, "");
    }
    store.SetValue(kind, kStatusKey, kActiveText);
    Save(store, path);
    return Success;
}

ResultCode ChangeStatus(std::string_view kind, std::int32_t status, std::int32_t days) {
    const SettingsFileLock lock;
    std::string path;
    SettingsStore store;
    if (LoadUserSettings(path, store) != UserSettings::Loaded) return SettingsFileUnavailable;

    std::string_view text = kActiveText;
    if (status == Disabled) text = kDisabledText;
    if (status == Hibernate) {
        text = kHibernateText;
        const std::optional<CalendarDate> wakeUp = AddDays(LocalToday(), days);
        if (!wakeUp) return InvalidArgument;  // no date can be written; nothing is changed
        store.SetValue(kind, kWakeUpKey, FormatDate(*wakeUp));
    }
    store.SetValue(kind, kStatusKey, text);

    bool written = false;
    Save(store, path, &written);
    return written ? Success : SettingsFileUnavailable;
}

}  // namespace quorvel
