#include "settings/settings_session.h"

#include "settings/provisioning.h"

namespace quorvel {

SettingsSession::SettingsSession(SessionAccess access) {
    folder_.emplace(UserFolder::Make::Folders);
    // Without a host there is no seed to look for.
    const std::optional<Path> host = access == SessionAccess::AsFound ? std::nullopt : HostExecutable();
    SettingsLocation location;
    if (LocateSettings(*folder_, host ? &*host : nullptr, location) != Success) return;
    // The folder is made on the user's first call, when the lock file can't be opened without it.
    lock_.emplace(location.userFile, &*folder_);
    if (access == SessionAccess::AsFound) {
        if (!lock_->Held()) return;
        userFile_ = location.userFile;
        loaded_ = Load(store_, userFile_, file_);
        writable_ = loaded_ == LoadOutcome::Loaded;
        return;
    }
    // Without the lock nothing may be written: a read gets the file as it stands.
    if (lock_->Held() || access == SessionAccess::Read) Read(location, lock_->Held());
}

SettingsSession::SettingsSession(const FileAt& userFile) {
    lock_.emplace(userFile);
    if (lock_->Held()) Read(SettingsLocation{userFile, {}}, false);
}

void SettingsSession::Read(const SettingsLocation& location, bool mayWrite) {
    userFile_ = location.userFile;
    loaded_ = Load(store_, location.userFile, file_);
    // Without a seed, provisioning has nothing to do for a file that is there: it is read once;
    // so it is when the plan leaves the file as it stands.
    if (mayWrite && (!location.seedPath.Empty() || loaded_ == LoadOutcome::Missing)) {
        const ProvisionPlan plan = PlanProvisioning(location, &file_);
        if (ProvisionSettings(location, plan) != Success) {
            store_.Clear();
            loaded_ = LoadOutcome::Missing;
            file_ = {};
            return;
        }
        if (loaded_ == LoadOutcome::Missing || ContentAfterStep(plan) != ProvisionedFrom::UserFile) {
            loaded_ = Load(store_, location.userFile, file_);
        }
    }
    // A file that could not be read must not be saved over, as that would leave it holding one
    // kind alone; nor one that is missing after provisioning (removed meanwhile, or its
    // attributes refused so that it looked present).
    writable_ = mayWrite && loaded_ == LoadOutcome::Loaded;
}

ResultCode SettingsSession::Save() const {
    if (!Writable()) return SettingsFileUnavailable;
    return quorvel::Save(store_, userFile_) != WriteResult::Failed ? Success : SettingsFileUnavailable;
}

}  // namespace quorvel
