// What a call reads from the per-user settings: the file after the provisioning step, or the file
// as it stands when no step may be carried out.
#pragma once

#include "settings/provisioning.h"
#include "settings/settings_file.h"
#include "settings/settings_store.h"
#include "util/export_values.h"

namespace quorvel {

enum class SettingsAccess {
    Provision,   // under the settings lock: the step is carried out, then the user's file read
    AsItStands,  // the lock could not be had: the user's file as it is, nothing written
};

struct SettingsRead {
    // 0: `store` is what the call works on; SettingsFileUnavailable: no file to be had, a step
    // that failed, or a file that can't be read or is gone.
    ResultCode result = SettingsFileUnavailable;
    SettingsStore store;
    LoadOutcome loaded = LoadOutcome::Missing;  // what the load of the user's file met
    SettingsFileBytes file;                     // what its read met (the bytes: store.Bytes())
};

// For GetStatus and SetStatus: Provision, or AsItStands when their lock's wait ran out.
SettingsRead ReadSettings(const SettingsLocation& location, SettingsAccess access);

}  // namespace quorvel
