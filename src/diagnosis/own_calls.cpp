#include "diagnosis/diagnosis.h"

#include "settings/faithful_entry.h"
#include "settings/settings_lock.h"
#include "settings/settings_store.h"
#include "status/calendar.h"
#include "util/file_system.h"

namespace quorvel::diagnosis {

namespace {

std::string HeldLockText(const LockFindings& lock) {
    return "another process holds the settings lock " + lock.name + " (qvctl doctor names the file)";
}

}  // namespace

LockFindings UserSettingsLock() {
    Path path;
    if (FindUserSettingsPath(path) != Success) return {};
    return DiagnoseLock(path);
}

std::string SettingsUnavailableReason() {
    Path path;
    if (FindUserSettingsPath(path) != Success) return "the roaming application-data folder gives no valid settings path";
    const std::string name = path.Utf8();
    const LockFindings probe = DiagnoseLock(path);
    if (probe.Held()) return HeldLockText(probe);
    if (PathExists(path) == PathState::Absent) return name + " is not there and could not be made";
    const SettingsFileLock lock(path);
    if (!lock.Held()) {
        const LockFindings again = DiagnoseLock(path);
        if (again.Held()) return HeldLockText(again);
        return "the settings lock can't be taken: its lock file " + again.file.Utf8() + " can't be opened or locked";
    }
    SettingsStore store;
    SettingsFileBytes file;
    const LoadOutcome loaded = Load(store, path, file);
    switch (file.read) {
        case ReadResult::Missing:
            return name + " is not there and could not be made";
        case ReadResult::Unreadable:
            return name + " can't be read: access is denied, or it is no file";
        case ReadResult::Held:
            return name + " can't be read: another program holds it without read sharing";
        case ReadResult::TooLarge:
            return name + " is larger than " + std::to_string(kLargestSettingsFile) + " bytes, the most a settings file may hold";
        case ReadResult::Read:
            break;
    }
    if (loaded == LoadOutcome::Loaded) return {};
    switch (file.problem.problem) {
        case TextProblem::None:
            break;
        case TextProblem::Utf16ByteOrderMark:
            return name + " is in UTF-16 (it begins with a UTF-16 byte-order mark): save it as UTF-8";
        case TextProblem::NulByte:
            return name + " holds a NUL byte (UTF-16 without a byte-order mark, or no text): save it as UTF-8";
        case TextProblem::LoneCarriageReturn:
            return name + " has lines ended by a carriage return alone: save it with CR LF line ends";
    }
    return {};
}

StoredKind ReadStoredKind(std::string_view kind) {
    StoredKind stored;
    Path path;
    if (FindUserSettingsPath(path) != Success) return stored;
    stored.lockHeld = DiagnoseLock(path).Held();
    if (stored.lockHeld) return stored;
    const SettingsFileLock lock(path);
    stored.lockHeld = !lock.Held();
    if (stored.lockHeld) return stored;
    SettingsStore store;
    if (Load(store, path) != LoadOutcome::Loaded) return stored;
    stored.readable = true;
    const StatusReading reading = PeekStatus(store, kind);
    stored.status = reading.text;
    stored.wakeUp = reading.wakeUpText;
    return stored;
}

bool KindCanBeHeld(std::string_view kind) {
    return FileCanHoldKind(kind);
}

std::string_view StatusName(std::int32_t status) {
    return StatusText(status);
}

std::optional<std::string> SpecialWakeUpText(std::int32_t days) {
    // The special counts give the same text from any day.
    const std::optional<CalendarDate> wakeUp = AddDays(CalendarDate::Of(2000, 1, 1), days);
    if (!wakeUp || wakeUp->kind == CalendarDate::Kind::Day) return std::nullopt;
    return FormatDate(*wakeUp);
}

}  // namespace quorvel::diagnosis
