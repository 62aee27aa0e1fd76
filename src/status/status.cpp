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

// Loads the user's settings file. A file that could not be read must not be saved over: that
// would leave it holding one kind alone.
bool LoadReadable(const std::string& path, SettingsStore& store) {
    LoadOutcome outcome = LoadOutcome::Missing;
    Load(store, path, &outcome);
    return outcome != LoadOutcome::Unreadable;
}

// Reads the kind's status into `status`, turning an unknown status or an ended hibernation back
// into Active in the store. True when the store was changed and is to be saved.
bool ReadOrRepair(SettingsStore& store, std::string_view kind, std::int32_t& status) {
    status = Active;
    const std::string text = store.GetValue(kind, kStatusKey);
    if (text == kActiveText) return false;
    if (text == kDisabledText) {
        status = Disabled;
        return false;
    }
    if (text == kHibernateText) {
        if (StillHibernating(store.GetValue(kind, kWakeUpKey))) {
            status = Hibernate;
            return false;
        }
        store.SetValue(kind, kWakeUpKey, "");
    }
    store.SetValue(kind, kStatusKey, kActiveText);
    return true;
}

// A kind is a section name written between "[" and "]" on a line of its own, without quoting:
// one holding a line break, "]" or control-Z (which ends the file for its readers) would be read
// back as other lines, other sections or the end of the file, and could rewrite the agent's
// settings or drop every section after it. Such kinds are refused.
bool FileCanHoldKind(std::string_view kind) {
    const std::string name = Trim(kind);
    return name.find_first_of(std::string_view("\r\n]\x1A", 4)) == std::string::npos;
}

}  // namespace

ResultCode ReadStatus(std::string_view kind, std::int32_t& status) {
    if (!FileCanHoldKind(kind)) return InvalidArgument;
    // Written first, so that a caller that ignores a failure still reads the default.
    status = Active;
    std::string path;
    if (ResolveSettingsPath(path) != Success) return SettingsFileUnavailable;
    SettingsStore store;
    // Most reads change nothing and take no lock: saves replace the file whole by a rename
    // (rewriting it in place only while another process holds it), so a read meets a whole file.
    if (!LoadReadable(path, store)) return Success;  // read as an empty file would be
    if (!ReadOrRepair(store, kind, status)) return Success;

    // A save is due: decide again under the lock, from the file as it is now, so that a change
    // another process saved since the first read is kept.
    const SettingsFileLock lock(path);
    if (!LoadReadable(path, store)) {
        status = Active;
        return Success;
    }
    if (ReadOrRepair(store, kind, status)) Save(store, path);
    return Success;
}

ResultCode ChangeStatus(std::string_view kind, std::int32_t status, std::int32_t days) {
    if (!FileCanHoldKind(kind)) return InvalidArgument;
    std::string path;
    if (ResolveSettingsPath(path) != Success) return SettingsFileUnavailable;
    const SettingsFileLock lock(path);
    SettingsStore store;
    if (!LoadReadable(path, store)) return SettingsFileUnavailable;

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
