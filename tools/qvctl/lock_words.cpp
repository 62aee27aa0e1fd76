#include "qvctl/lock_words.h"

#include <windows.h>

#include "settings/settings_lock.h"

namespace quorvel::qvctl {

std::string LockWaitText() {
    static_assert(kSettingsLockTimeoutMs % 1000 == 0, "the wait is said in whole seconds");
    return "up to " + std::to_string(kSettingsLockTimeoutMs / 1000) + " seconds";
}

std::string LockHolderText(const diagnosis::LockFindings& lock) {
    using FileState = diagnosis::LockFindings::FileState;
    if (lock.state == platform::NamedLockState::Held) {
        return "another process holds the settings lock's mutex " + Utf8FromWide(lock.name);
    }
    if (lock.fileState == FileState::Held) {
        return "another process, of this or another session, holds the settings lock's lock file " + lock.file.Utf8();
    }
    return {};
}

bool MutexNameTakenByOtherObject(const diagnosis::LockFindings& lock) {
    return lock.state == platform::NamedLockState::Unknown && lock.error == ERROR_INVALID_HANDLE;
}

std::string LockBlockText(const diagnosis::LockFindings& lock) {
    using FileState = diagnosis::LockFindings::FileState;
    const std::string name = Utf8FromWide(lock.name);
    if (MutexNameTakenByOtherObject(lock)) return "an object of another kind than a mutex holds its name " + name;
    if (lock.state == platform::NamedLockState::Unknown) {
        return "its mutex " + name + " can't be opened (Windows error " + std::to_string(lock.error) + ")";
    }
    if (lock.fileState == FileState::Folder) return lock.file.Utf8() + " is a folder, where its lock file belongs";
    return "its lock file " + lock.file.Utf8() + " can't be opened or locked (Windows error " + std::to_string(lock.fileError) + ")";
}

}  // namespace quorvel::qvctl
