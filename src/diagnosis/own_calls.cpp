#include "diagnosis/diagnosis.h"

#include "settings/faithful_entry.h"
#include "settings/settings_session.h"
#include "status/calendar.h"
#include "util/file_system.h"

namespace quorvel::diagnosis {

LockFindings UserSettingsLock() {
    Path path;
    if (FindUserSettingsPath(path) != Success) return {};
    return DiagnoseLock(path);
}

UnavailableReason SettingsUnavailableReason() {
    using Why = UnavailableReason::Why;
    UnavailableReason reason;
    if (FindUserSettingsPath(reason.file) != Success) {
        reason.why = Why::NoSettingsPath;
        return reason;
    }
    const auto because = [&reason](Why why) {
        reason.why = why;
        return reason;
    };
    reason.lock = DiagnoseLock(reason.file);
    if (reason.lock.Held()) return because(Why::LockHeld);
    if (PathExists(reason.file) == PathState::Absent) return because(Why::FileMissing);
    const SettingsSession session(reason.file);
    if (!session.Locked()) {
        reason.lock = DiagnoseLock(reason.file);
        return because(reason.lock.Held() ? Why::LockHeld : Why::LockFileUnusable);
    }
    const SettingsFileBytes& file = session.File();
    reason.read = file.read;
    reason.problem = file.problem.problem;
    switch (file.read) {
        case ReadResult::Missing:
            return because(Why::FileMissing);
        case ReadResult::Unreadable:
        case ReadResult::Held:
        case ReadResult::TooLarge:
            return because(Why::FileUnreadable);
        case ReadResult::Read:
            break;
    }
    if (!session.Open() && reason.problem != TextProblem::None) return because(Why::OtherFormat);
    return reason;
}

StoredKind ReadStoredKind(std::string_view kind) {
    StoredKind stored;
    Path path;
    if (FindUserSettingsPath(path) != Success) return stored;
    stored.lockHeld = DiagnoseLock(path).Held();
    if (stored.lockHeld) return stored;
    const SettingsSession session(path);
    stored.lockHeld = !session.Locked();
    if (stored.lockHeld || !session.Open()) return stored;
    stored.readable = true;
    const StatusReading reading = PeekStatus(session.Store(), kind);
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
