// What a call reads from the per-user settings: the file after the provisioning step, or the file
// as it stands when no step may be carried out. The exports and a diagnosis both ask here, so
// that they can't tell different stories.
#pragma once

#include "settings/provisioning.h"
#include "settings/settings_file.h"
#include "settings/settings_store.h"
#include "util/export_values.h"

namespace quorvel {

enum class SettingsAccess {
    Provision,   // under the settings lock: the step is carried out, then the user's file read
    AsItStands,  // the lock could not be had: the user's file as it is, nothing written
    Foresee,     // what Provision would read, worked out from the files as they are now, nothing
                 // written: the defaults, the refreshed seed, the seed's bytes for a copy
};

struct SettingsRead {
    // 0: `store` is what the call works on; SettingsFileUnavailable: no file to be had, a step
    // that failed (foreseeing, a save's failure is not foreseen), or a file that can't be read or
    // is gone.
    ResultCode result = SettingsFileUnavailable;
    SettingsStore store;
    ProvisionPlan plan;  // the step decided (Nothing for AsItStands)
    // The file whose bytes gave the store: the user's, or the seed when a copy is foreseen; empty
    // when the store is the step's own (the defaults, a refresh from the seed foreseen).
    Path source;
    LoadOutcome loaded = LoadOutcome::Missing;  // what the load of `source` met
    SettingsFileBytes file;                     // what its read met (the bytes: store.Bytes())
};

// For GetStatus and SetStatus (Provision, or AsItStands when their lock's wait ran out) and for
// diagnosis (Foresee).
SettingsRead ReadSettings(const SettingsLocation& location, SettingsAccess access);

}  // namespace quorvel
