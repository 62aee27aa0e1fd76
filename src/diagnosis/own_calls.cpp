#include "diagnosis/diagnosis.h"

#include "diagnosis/user_settings_file.h"
#include "settings/faithful_entry.h"
#include "settings/settings_session.h"
#include "status/calendar.h"
#include "util/file_system.h"
#include "util/text.h"

namespace quorvel::diagnosis {

LockFindings UserSettingsLock() {
    const UserFolder folder(UserFolder::Make::Nothing);
    FileAt settings;
    if (!UserSettingsFile(folder, settings)) return {};
    if (!Refused(folder)) return DiagnoseLock(settings);
    // Nothing is opened through a folder an elevated host refuses: the mutex alone is asked.
    LockFindings found;
    found.name = SettingsLockName(settings.path);
    if (!found.name.empty()) found.state = platform::ProbeNamedLock(found.name.c_str(), found.error);
    found.file = SettingsLockFileFor(settings).path;
    found.refusal = folder.Refusal();
    return found;
}

UnavailableReason SettingsUnavailableReason() {
    using Why = UnavailableReason::Why;
    UnavailableReason reason;
    const UserFolder folder(UserFolder::Make::Nothing);
    FileAt settings;
    const auto because = [&reason, &folder](Why why) {
        reason.why = Refused(folder) ? Why::Refused : why;
        reason.refusal = folder.Refusal();
        return reason;
    };
    if (!UserSettingsFile(folder, settings)) return because(Why::NoSettingsPath);
    reason.file = settings.path;
    if (Refused(folder)) return because(Why::Refused);
    reason.lock = DiagnoseLock(settings);
    if (reason.lock.Held()) return because(Why::LockHeld);
    if (FileState(settings) == PathState::Absent) return because(Why::FileMissing);
    const SettingsSession session(settings);
    if (!session.Locked()) {
        reason.lock = DiagnoseLock(settings);
        return because(reason.lock.Held() ? Why::LockHeld : Why::LockUnusable);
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
    reason.save = DiagnoseSave();
    if (reason.save.known && !reason.save.fits) return because(Why::SaveTooLarge);
    return because(Why::Unexplained);
}

StoredKind ReadStoredKind(std::string_view kind) {
    StoredKind stored;
    const UserFolder folder(UserFolder::Make::Nothing);
    FileAt settings;
    if (!UserSettingsFile(folder, settings) || Refused(folder)) return stored;
    stored.lockHeld = DiagnoseLock(settings).Held();
    if (stored.lockHeld) return stored;
    if (FileState(settings) != PathState::Absent) {
        const SettingsSession session(settings);
        stored.lockHeld = !session.Locked();
        if (stored.lockHeld || !session.Open()) return stored;
        stored.readable = true;
        const StatusReading reading = PeekStatus(session.Store(), kind);
        stored.status = reading.text;
        stored.wakeUp = reading.wakeUpText;
        return stored;
    }
    // No file yet: the next call makes it from the seed or the defaults, and that is what it reads.
    const std::optional<Path> host = HostExecutable();
    if (!host) return stored;
    const SettingsFindings made = DiagnoseSettings(*host);
    if (made.result != Success) return stored;
    stored.readable = true;
    const std::string section = Lowercase(TrimView(kind));
    for (const KindReading& found : made.kinds) {
        if (found.kind != section) continue;
        stored.status = found.reading.text;
        stored.wakeUp = found.reading.wakeUpText;
    }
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
