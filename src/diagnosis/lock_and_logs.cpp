#include "diagnosis/diagnosis.h"

#include <algorithm>

#include "logdir/log_directory.h"
#include "settings/settings_lock.h"
#include "util/file_errors.h"
#include "util/file_system.h"
#include "util/text.h"

namespace quorvel::diagnosis {

namespace {

// Whether what stands at the lock file's name, which the lock can't open, is a folder.
bool FolderAt(const FileAt& file) {
    std::vector<platform::FolderEntry> entries;
    std::uint32_t error = 0;
    if (!ListFolderOf(file, entries, error)) return false;
    const std::string name = Lowercase(Utf8FromWide(WideString(file.Name())));
    return std::any_of(entries.begin(), entries.end(), [&name](const platform::FolderEntry& entry) {
        return entry.folder && Lowercase(Utf8FromWide(WideString(entry.name))) == name;
    });
}

}  // namespace

bool LockFindings::BlocksSaves() const {
    if (name.empty()) return false;  // no settings path: nothing was asked
    if (state == platform::NamedLockState::Unknown || fileState == FileState::Folder) return true;
    // A file that was not asked about (an elevated host's refused folder) has no error.
    return fileState == FileState::Unknown && fileError != 0 && ClassifyFileError(fileError) != FileErrorClass::Held;
}

LockFindings DiagnoseLock(const FileAt& settingsFile) {
    LockFindings found;
    found.name = SettingsLockName(settingsFile.path);
    if (found.name.empty()) return found;
    found.state = platform::ProbeNamedLock(found.name.c_str(), found.error);
    const FileAt lockFile = SettingsLockFileFor(settingsFile);
    found.file = lockFile.path;
    if (found.file.Empty() || found.file.Broken()) return found;
    platform::FileHandle file = nullptr;
    std::uint32_t error = 0;
    if (!OpenSettingsLockFile(lockFile, platform::kOpenExisting, file, error)) {
        if (IsAbsenceError(error)) {
            found.fileState = LockFindings::FileState::Absent;
        } else if (ClassifyFileError(error) == FileErrorClass::Denied && FolderAt(lockFile)) {
            found.fileState = LockFindings::FileState::Folder;  // a folder opens as denied
        } else {
            found.fileState = LockFindings::FileState::Unknown;
        }
        found.fileError = error;
        // A missing lock file is made by the next call where the user could make it.
        if (settingsFile.folder != nullptr) {
            if (found.fileState == LockFindings::FileState::Absent) settingsFile.folder->MayAddFiles();
            found.refusal = settingsFile.folder->Refusal();
        }
        return found;
    }
    if (platform::LockFileRange(file, kLockFileOffset, kLockFileLength, error)) {
        found.fileState = LockFindings::FileState::Free;
        platform::UnlockFileRange(file, kLockFileOffset, kLockFileLength, error);
    } else {
        found.fileState = error == platform::kErrorLockViolation ? LockFindings::FileState::Held : LockFindings::FileState::Unknown;
        found.fileError = error;
    }
    platform::CloseFile(file);
    return found;
}

LogsFindings DiagnoseLogs() {
    LogsFindings found;
    if (!FindLogDirectory(found.path)) return found;
    // An elevated host makes and reports nothing that its rules refuse.
    UserFolder folder(UserFolder::Make::Nothing);
    if (folder.Found()) folder.SubfolderPasses(found.path.Name());
    found.refusal = folder.Refusal();
    if (found.refusal.reason != UserFolderRefusal::Reason::None) return found;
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
