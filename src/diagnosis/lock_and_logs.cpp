#include "diagnosis/diagnosis.h"

#include "logdir/log_directory.h"
#include "settings/settings_lock.h"
#include "util/file_system.h"
#include "util/text.h"

namespace quorvel::diagnosis {

LockFindings DiagnoseLock(const Path& settingsPath) {
    LockFindings found;
    const WideString name = SettingsLockName(settingsPath);
    if (name.empty()) return found;
    found.name = Utf8FromWide(name);
    found.state = platform::ProbeNamedLock(name.c_str(), found.error);
    return found;
}

LogsFindings DiagnoseLogs() {
    LogsFindings found;
    if (!FindLogDirectory(found.path)) return found;
    switch (PathExists(found.path)) {
        case PathState::InvalidPath:
            return found;
        case PathState::Present:
            found.result = PlainFileAt(found.path) ? LogsFolderUnavailable : Success;
            found.blockingFile = BlockingFile(found.path);
            found.state = found.blockingFile.Empty() ? LogsFindings::State::Present : LogsFindings::State::Blocked;
            break;
        case PathState::Absent:
            // A file above it makes the creation fail.
            found.blockingFile = BlockingFile(found.path);
            found.state = found.blockingFile.Empty() ? LogsFindings::State::Absent : LogsFindings::State::Blocked;
            found.result = found.blockingFile.Empty() ? Success : LogsFolderUnavailable;
            break;
    }
    if (found.state == LogsFindings::State::Present) {
        std::uint32_t error = 0;
        found.listed = platform::CountFolderFiles(found.path.c_str(), found.files, error);
    }
    return found;
}

}  // namespace quorvel::diagnosis
