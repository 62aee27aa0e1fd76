#include "status/status.h"

#include <optional>
#include <string>

#include "settings/faithful_entry.h"
#include "settings/schema.h"
#include "settings/settings_session.h"
#include "status/calendar.h"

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
    SettingsSession session(SessionAccess::Read);
    if (!session.Open()) return SettingsFileUnavailable;
    if (!session.Writable()) {
        // Without the lock the file is reported as it stands: an ended hibernation or an unknown
        // text reads as Active, and is not rewritten.
        status = PeekStatus(session.Store(), kind).status;
        return Success;
    }
    if (!ReadOrRepair(session.Store(), kind, status)) return Success;
    // A repair that could not be stored is reported; the status read (Active) stays written.
    return session.Save();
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
    SettingsSession session(SessionAccess::Change);
    if (!session.Open()) return SettingsFileUnavailable;
    SettingsStore& store = session.Store();

    std::string_view text = kActiveText;
    if (status == Disabled) text = kDisabledText;
    if (wakeUp) {
        text = kHibernateText;
        store.SetValue(kind, kWakeUpKey, FormatDate(*wakeUp));
    }
    store.SetValue(kind, kStatusKey, text);
    return session.Save();
}

}  // namespace quorvel
