// Where the per-user settings file lives, and how it is seeded, refreshed or made with defaults.
#pragma once

#include <optional>

#include "settings/seed_record.h"
#include "settings/settings_file.h"
#include "settings/settings_store.h"
#include "userfolder/file_at.h"
#include "util/export_values.h"
#include "util/file_system.h"
#include "util/path.h"
#include "util/platform.h"
#include "util/text.h"

namespace quorvel {

class UserFolder;

// The per-user settings file, and the seed file beside the host (empty when there is none).
struct SettingsLocation {
    FileAt userFile;
    Path seedPath;
};

// The seed file beside the host at `hostExecutable` (none without one) and the user's file in
// `folder`, found (and, as the folder was asked, made): 0, or SettingsFileUnavailable with
// `location` unchanged. Writes no settings file.
ResultCode LocateSettings(const UserFolder& folder, const Path* hostExecutable, SettingsLocation& location);
// The per-user settings file's path alone, found without making anything: 0, or
// SettingsFileUnavailable with `path` unchanged.
ResultCode FindUserSettingsPath(Path& path);

// What provisioning does on the next call, decided from the files as they are now.
enum class ProvisionStep {
    Nothing,        // the user's file stays as it is
    CopySeed,       // no user's file yet: a copy of the seed
    Reseed,         // the seed or the host folder changed since the user's file came from it (or,
                    // without a record, is newer than it): refreshed from the seed
    WriteDefaults,  // no user's file and no seed that can serve: the defaults
    Unavailable,    // the user's path is no valid path: 5
};
struct ProvisionPlan {
    ProvisionStep step = ProvisionStep::Nothing;
    // Absent also for a file of NUL bytes only (userNulBytesOnly), which is made anew as a
    // missing one is: what a power loss left of it holds nothing to keep.
    PathState user = PathState::Absent;
    bool userNulBytesOnly = false;
    // With a seed: the times that decide a refresh (the user's file's only when it is there), read
    // before the seed itself. The host folder is the seed's parent.
    Path hostFolder;
    bool timesRead = false;
    platform::FileTimes hostFolderTimes, seedTimes, userTimes;
    // The record file, read once the times are: what the user's file was last copied or
    // refreshed from, when that is known for this seed (a refresh is then due when either time
    // differs from it), and the other seeds' lines, which the step's record keeps.
    SeedRecords records;
    // A seed that was to be copied or refreshed from but can't serve (it can't be read, is no
    // file, or is no text of this format): it counts as no seed. The read and what it met.
    bool seedRefused = false;
    SettingsFileBytes seedFile;
    // What the step saves as the user's file: the defaults, or the seed as read with "ulog" set
    // back to Active. None for a refresh from a seed that did not read whole or changed while it
    // was read: the refresh then waits for a later call.
    std::optional<SettingsStore> store;
};
// `userRead`: what a Load of the user's file just met, under the same lock, when the caller made
// one; without it the plan reads the file itself where it is there.
ProvisionPlan PlanProvisioning(const SettingsLocation& location, const SettingsFileBytes* userRead = nullptr);

// Where the user's file has its content from once a plan's step is done.
enum class ProvisionedFrom {
    NoFile,     // no file can be had: 5
    StepStore,  // the store the step saves (plan.store)
    Seed,       // the seed's bytes, copied
    UserFile,   // the user's file as it stands
};
ProvisionedFrom ContentAfterStep(const ProvisionPlan& plan);

// Carries out a plan's step: makes sure the per-user file exists (a copy of the seed, or the
// defaults) and refreshes it from a newer seed. Its callers hold the settings lock of
// location.userFile around the plan, this and what they read and save after it, so that no other
// process's save falls between a decision and its write. 0, or SettingsFileUnavailable when no
// file can be had or the step's save fails.
ResultCode ProvisionSettings(const SettingsLocation& location, const ProvisionPlan& plan);

// The seed file "Quorvel.cfg" beside the host executable at `hostExecutable`: 0 with its path
// when present, 5 otherwise.
ResultCode FindSeedBeside(const Path& hostExecutable, Path& path);

// The built-in defaults.
SettingsStore DefaultSettingsStore();

}  // namespace quorvel
