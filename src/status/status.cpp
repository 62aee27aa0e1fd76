#include "status/status.h"

#include <optional>
#include <string>

#include "settings/faithful_entry.h"
#include "settings/provisioning.h"
#include "settings/schema.h"
#include "settings/settings_file.h"
#include "settings/settings_lock.h"
#include "settings/settings_read.h"
#include "settings/settings_store.h"
#include "status/calendar.h"
#include "util/links.h"

namespace quorvel {

namespace {

// Whether a hibernation with this wake-up text goes on today. A text that gives no date ends
// it; a day that the clock can't tell ends nothing, since nothing says the date was reached.
bool StillHibernating(std::string_view wakeUpText) {
    const std::optional<CalendarDate> wakeUp = ParseDate(wakeUpText);
    if (!wakeUp) return false;
    const CalendarDate today = LocalToday();
    if (today.kind != CalendarDate::Kind::Day) return true;
    return IsLater(*wakeUp, today);
}

// Reads the kind's status into `status`, turning an unknown status or an ended hibernation back
// into Active in the store. True when the store was changed and is to be saved.
bool ReadOrRepair(SettingsStore& store, std::string_view kind, std::int32_t& status) {
    const StatusReading reading = PeekStatus(store, kind);
    status = reading.status;
    if (reading.repair == StatusRepair::None) return false;
    if (reading.repair != StatusRepair::UnknownText) store.SetValue(kind, kWakeUpKey, "");
    store.SetValue(kind, kStatusKey, kActiveText);
    return true;
}

// Finds the settings file and takes its lock; under it, provisions the file and loads it. False
// when there is no file to be had or it can't be read. When the lock can't be had within its
// wait, nothing may be written: with `readOnly` the file is loaded as it is, without
// provisioning, and `*readOnly` is set (false when there is no file to read); without it, false.
bool LoadUnderLock(std::optional<SettingsFileLock>& lock, Path& path, SettingsStore& store,
                   bool* readOnly = nullptr) {
    SettingsLocation location;
    if (LocateSettings(location) != Success) return false;
    // An elevated host reads and writes nothing through a link in the user's folders (a link
    // that came after LocateSettings looked).
    if (!UserFilesWithoutLinks(location.userPath.Parent(), location.userPath.Name())) return false;
    lock.emplace(location.userPath);
    const bool held = lock->Held();
    if (!held && readOnly == nullptr) return false;
    if (!held) *readOnly = true;
    SettingsRead read = ReadSettings(location, held ? SettingsAccess::Provision : SettingsAccess::AsItStands);
    if (read.result != Success) return false;
    path = std::move(location.userPath);
    store = std::move(read.store);
    return true;
}

}  // namespace

std::string_view StatusText(std::int32_t status) {
    switch (status) {
        case Active: return kActiveText;
        case Disabled: return kDisabledText;
        case Hibernate: return kHibernateText;
        default: return {};
    }
}

StatusReading PeekStatus(const SettingsStore& store, std::string_view kind) {
    StatusReading reading;
    reading.text = store.GetValue(kind, kStatusKey);
    reading.wakeUpText = store.GetValue(kind, kWakeUpKey);
    if (reading.text == kActiveText) return reading;
    if (reading.text == kDisabledText) {
        reading.status = Disabled;
        return reading;
    }
    if (reading.text == kHibernateText) {
        if (StillHibernating(reading.wakeUpText)) {
            reading.status = Hibernate;
            return reading;
        }
        reading.repair = ParseDate(reading.wakeUpText) ? StatusRepair::HibernationOver : StatusRepair::WakeUpUnreadable;
        return reading;
    }
    reading.repair = StatusRepair::UnknownText;
    return reading;
}

ResultCode ReadStatus(std::string_view kind, std::int32_t& status) {
    if (!FileCanHoldKind(kind)) return InvalidArgument;
    // Written first, so that a caller that ignores a failure still reads the default.
    status = Active;
    // Reads take the lock as saves do: a save then never meets one of our readers holding the
    // file, so it always replaces the file whole, and no reader sees it half written.
    std::optional<SettingsFileLock> lock;
    Path path;
    SettingsStore store;
    bool readOnly = false;
    if (!LoadUnderLock(lock, path, store, &readOnly)) return SettingsFileUnavailable;
    if (readOnly) {
        // Without the lock the file is reported as it stands: an ended hibernation or an unknown
        // text reads as Active, and is not rewritten.
        status = PeekStatus(store, kind).status;
        return Success;
    }
    if (!ReadOrRepair(store, kind, status)) return Success;
    // A repair that could not be stored is reported; the status read (Active) stays written.
    return Save(store, path) != WriteResult::Failed ? Success : SettingsFileUnavailable;
}

ResultCode ChangeStatus(std::string_view kind, std::int32_t status, std::int32_t days) {
    if (!FileCanHoldKind(kind)) return InvalidArgument;
    // Every argument is judged before any file is touched: a refused call neither makes the
    // user's first file nor refreshes it from a newer seed.
    std::optional<CalendarDate> wakeUp;
    if (status == Hibernate) {
        wakeUp = AddDays(LocalToday(), days);
        if (!wakeUp) return InvalidArgument;  // no date can be written
    }
    std::optional<SettingsFileLock> lock;
    Path path;
    SettingsStore store;
    if (!LoadUnderLock(lock, path, store)) return SettingsFileUnavailable;

    std::string_view text = kActiveText;
    if (status == Disabled) text = kDisabledText;
    if (wakeUp) {
        text = kHibernateText;
        store.SetValue(kind, kWakeUpKey, FormatDate(*wakeUp));
    }
    store.SetValue(kind, kStatusKey, text);

    return Save(store, path) != WriteResult::Failed ? Success : SettingsFileUnavailable;
}

}  // namespace quorvel
