// The user's settings file as the exports find it, for the diagnosis's own reads.
#pragma once

#include "settings/provisioning.h"
#include "userfolder/file_at.h"
#include "userfolder/user_folder.h"

namespace quorvel::diagnosis {

// Without making anything: relative to the held folder for an elevated host, by its path where
// the folder is not there yet. False when no path can be had.
inline bool UserSettingsFile(const UserFolder& folder, FileAt& file) {
    if (folder.Found()) {
        file = folder.File(kSettingsFileName);
        return true;
    }
    return FindUserSettingsPath(file.path) == Success;
}

inline bool Refused(const UserFolder& folder) {
    return folder.Refusal().reason != UserFolderRefusal::Reason::None;
}

}  // namespace quorvel::diagnosis
