#include "settings/settings_session.h"

#include "settings/provisioning.h"
#include "util/links.h"

namespace quorvel {

SettingsSession::SettingsSession(SessionAccess access) {
    SettingsLocation location;
    if (LocateSettings(location) != Success) return;
    // An elevated host reads and writes nothing through a link in the user's folders (a link
    // that came after LocateSettings looked).
    if (!UserFilesWithoutLinks(location.userPath.Parent(), location.userPath.Name())) return;
    lock_.emplace(location.userPath);
    // Without the lock nothing may be written: a read gets the file as it stands.
    if (lock_->Held() || access == SessionAccess::Read) Read(location, lock_->Held());
}

SettingsSession::SettingsSession(const Path& userPath) {
    lock_.emplace(userPath);
    if (lock_->Held()) Read(SettingsLocation{userPath, {}}, false);
}

void SettingsSession::Read(const SettingsLocation& location, bool mayWrite) {
    if (mayWrite && ProvisionSettings(location) != Success) return;
    path_ = location.userPath;
    loaded_ = Load(store_, location.userPath, file_);
    // A file that could not be read must not be saved over, as that would leave it holding one
    // kind alone; nor one that is missing after provisioning (removed meanwhile, or its
    // attributes refused so that it looked present).
    writable_ = mayWrite && loaded_ == LoadOutcome::Loaded;
}

ResultCode SettingsSession::Save() const {
    if (!Writable()) return SettingsFileUnavailable;
    return quorvel::Save(store_, path_) != WriteResult::Failed ? Success : SettingsFileUnavailable;
}

}  // namespace quorvel
