#include "settings/settings_session.h"

#include "settings/provisioning.h"
#include "util/links.h"

namespace quorvel {

SettingsSession::SettingsSession(SessionAccess access) {
    SettingsLocation location;
    if (LocateSettings(location) != Success) return;
    OpenAt(location, access);
}

SettingsSession::SettingsSession(const Path& userPath) : path_(userPath) {
    lock_.emplace(path_);
    if (lock_->Held()) LoadFile(false);
}

void SettingsSession::OpenAt(const SettingsLocation& location, SessionAccess access) {
    // An elevated host reads and writes nothing through a link in the user's folders (a link
    // that came after LocateSettings looked).
    if (!UserFilesWithoutLinks(location.userPath.Parent(), location.userPath.Name())) return;
    path_ = location.userPath;
    lock_.emplace(path_);
    if (!lock_->Held()) {
        // Without the lock nothing may be written: a read gets the file as it stands.
        if (access == SessionAccess::Read) LoadFile(false);
        return;
    }
    if (ProvisionSettings(location) != Success) return;
    LoadFile(true);
}

void SettingsSession::LoadFile(bool mayWrite) {
    loaded_ = quorvel::Load(store_, path_, file_);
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
