// A settings session: the per-user settings file found, its lock held and, under it, the file
// provisioned and loaded, its store changed and saved; the lock is let go when the session ends,
// on every way out. GetStatus and SetStatus each work in one; diagnosis reads in one that never
// writes.
#pragma once

#include <optional>

#include "settings/settings_file.h"
#include "settings/settings_lock.h"
#include "settings/settings_store.h"
#include "userfolder/user_folder.h"
#include "util/export_values.h"
#include "util/path.h"

namespace quorvel {

struct SettingsLocation;

enum class SessionAccess {
    Change,  // the lock must be had within its wait: without it the session does not open
    Read,    // without the lock within its wait, the file as it stands, and nothing written
    AsFound, // the agent's: the lock must be had; the file is loaded as it stands and never
             // provisioned, nor made: first use and refresh stay the hosts' (a missing file is
             // an empty store that is not saved)
};

class SettingsSession {
public:
    // Finds the user's settings file (making its folder) and takes its lock; under it, the file
    // is provisioned (but for AsFound) and loaded. A Read session that can't have the lock loads
    // the file as it stands, without provisioning, and may not write.
    explicit SettingsSession(SessionAccess access);
    // The settings file at `userFile`, under its lock, as it stands: nothing is made, provisioned
    // or written (for diagnosis, which finds the file itself).
    explicit SettingsSession(const FileAt& userFile);
    SettingsSession(const SettingsSession&) = delete;
    SettingsSession& operator=(const SettingsSession&) = delete;

    // The store is what the call works on: the file was loaded whole. Not open: no file to be had
    // (no settings path, an elevated host's refusal in the user's folder), no lock for a Change, a provisioning step that failed,
    // or a file that can't be read or is gone; the store is then not to be saved over it.
    bool Open() const { return loaded_ == LoadOutcome::Loaded; }
    // Both parts of the settings lock are held.
    bool Locked() const { return lock_ && lock_->Held(); }
    // Save may write: the session is open, under the lock, and no inspection.
    bool Writable() const { return writable_; }

    SettingsStore& Store() { return store_; }
    const SettingsStore& Store() const { return store_; }
    // What the load of the user's file met (the bytes read: Store().Bytes()).
    LoadOutcome Loaded() const { return loaded_; }
    const SettingsFileBytes& File() const { return file_; }
    // What an elevated host refused in the user's folder, if anything (none for an inspection).
    UserFolderRefusal Refusal() const { return folder_ ? folder_->Refusal() : UserFolderRefusal{}; }

    // Saves the store over the user's file: 0, or SettingsFileUnavailable when the save failed
    // (the file is as it was) or the session may not write (nothing is written).
    ResultCode Save() const;

private:
    // Loads the user's file; with `mayWrite` (under the lock, for GetStatus and SetStatus) it is
    // provisioned first, and may be saved.
    void Read(const SettingsLocation& location, bool mayWrite);

    // Declared before the lock: the folders stay held until the lock is let go.
    std::optional<UserFolder> folder_;
    std::optional<SettingsFileLock> lock_;
    FileAt userFile_;
    bool writable_ = false;
    SettingsStore store_;
    LoadOutcome loaded_ = LoadOutcome::Missing;
    SettingsFileBytes file_;
};

}  // namespace quorvel
