#include "settings/provisioning.h"

#include "build_config.h"
#include "settings/settings_file.h"
#include "settings/settings_store.h"
#include "settings/whole_file.h"
#include "util/file_system.h"
#include "util/platform.h"
#include "util/user_folder.h"

namespace quorvel {

namespace {

const platform::WideChar kSettingsFileName[] = u"Quorvel.cfg";

bool QueryTimes(const Path& path, platform::FileTimes& times) {
    return !path.Empty() && !path.Broken() && platform::QueryFileTimes(path.c_str(), times);
}

// The user's file is refreshed when the host folder was made, or the seed written, after the
// user's file was last written. A time that could not be read decides nothing.
bool SeedIsNewer(const Path& seedPath, const Path& userPath, ProvisionPlan& plan) {
    plan.hostFolder = seedPath.Parent();
    plan.timesRead = QueryTimes(plan.hostFolder, plan.hostFolderTimes) && QueryTimes(userPath, plan.userTimes) &&
                     QueryTimes(seedPath, plan.seedTimes);
    if (!plan.timesRead) return false;
    return platform::CompareFileTimes(plan.hostFolderTimes.creation, plan.userTimes.lastWrite) == 1 ||
           platform::CompareFileTimes(plan.seedTimes.lastWrite, plan.userTimes.lastWrite) == 1;
}

// The folder in `buffer` followed by the file's name (PathAppendW: false when it does not fit).
bool SettingsFileInto(platform::WideChar* buffer, Path& userPath) {
    if (!platform::AppendPath(buffer, kSettingsFileName)) return false;
    userPath = Path(buffer);
    return !userPath.Empty();
}

}  // namespace

ResultCode FindSeedSettings(Path& path) {
    const std::optional<Path> host = HostExecutable();
    if (!host) return SettingsFileUnavailable;
    return FindSeedBeside(*host, path);
}

ResultCode FindSeedBeside(const Path& hostExecutable, Path& path) {
    if (hostExecutable.Empty() || hostExecutable.Broken()) return SettingsFileUnavailable;
    Path seed = BesideExecutable(hostExecutable, kSettingsFileName);
    if (PathExists(seed) != PathState::Present) return SettingsFileUnavailable;
    path = std::move(seed);
    return Success;
}

SettingsStore DefaultSettingsStore() {
    SettingsStore store;
    store.SetValue("settings", "maxdiskspace", "10");
    store.SetValue("settings", "maxnumfiles", "100");
    store.SetValue("settings", "retryinterval", "10");
    store.SetValue("settings", "maxretries", "3");
    store.SetValue("settings", "url", QUORVEL_DEFAULT_URL);
    store.SetValue("crlog", "status", "Active");
    store.SetValue("ulog", "status", "Active");
    return store;
}

bool ReseededStore(const Path& seedPath, SettingsStore& store) {
    if (Load(store, seedPath) != LoadOutcome::Loaded) return false;
    store.SetValue("ulog", "status", "Active");
    store.SetValue("ulog", "wakeupdate", "");
    return true;
}

ResultCode WriteDefaultSettings(const Path& path) {
    if (path.Empty()) return InvalidArgument;
    return Save(DefaultSettingsStore(), path) != WriteResult::Failed ? Success : SettingsFileUnavailable;
}

ResultCode ReseedSettings(const Path& seedPath, const Path& userPath) {
    SettingsStore store;
    // A seed that could not be read whole would replace the user's file with the two reseed
    // entries alone; the user's own file is the better copy then.
    if (!ReseededStore(seedPath, store)) return Success;
    return Save(store, userPath) != WriteResult::Failed ? Success : SettingsFileUnavailable;
}

namespace {

// The seed beside the host (none without a host path) and the user's file in the settings
// folder. `make`: the roaming and settings folders are made when they are missing.
ResultCode SettingsLocationBeside(const Path* hostExecutable, bool make, SettingsLocation& location, Path& folder) {
    Path seedPath;
    if (hostExecutable != nullptr) FindSeedBeside(*hostExecutable, seedPath);  // stays empty without a seed
    platform::WideChar buffer[platform::kMaxPath] = {};
    if (!UserFolderInto(buffer, make)) return SettingsFileUnavailable;
    Path folderPath(buffer);
    if (make && !EnsureFolder(folderPath)) return SettingsFileUnavailable;
    Path userPath;
    if (!SettingsFileInto(buffer, userPath)) return SettingsFileUnavailable;
    folder = std::move(folderPath);
    location.userPath = std::move(userPath);
    location.seedPath = std::move(seedPath);
    return Success;
}

}  // namespace

ResultCode LocateSettings(SettingsLocation& location) {
    const std::optional<Path> host = HostExecutable();
    Path folder;
    return SettingsLocationBeside(host ? &*host : nullptr, true, location, folder);
}

ResultCode FindSettingsLocation(const Path& hostExecutable, SettingsLocation& location, Path& folder) {
    return SettingsLocationBeside(&hostExecutable, false, location, folder);
}

ResultCode FindUserSettingsPath(Path& path) {
    SettingsLocation location;
    Path folder;
    const ResultCode result = SettingsLocationBeside(nullptr, false, location, folder);
    if (result == Success) path = std::move(location.userPath);
    return result;
}

ProvisionPlan PlanProvisioning(const SettingsLocation& location) {
    ProvisionPlan plan;
    const Path& userPath = location.userPath;
    const bool seedFound = !location.seedPath.Empty();
    plan.user = PathExists(userPath);
    if (plan.user == PathState::InvalidPath) {
        plan.step = ProvisionStep::Unavailable;
    } else if (seedFound && plan.user == PathState::Present) {
        if (SeedIsNewer(location.seedPath, userPath, plan)) plan.step = ProvisionStep::Reseed;
    } else if (seedFound) {
        plan.step = ProvisionStep::CopySeed;
    } else if (plan.user == PathState::Absent) {
        plan.step = ProvisionStep::WriteDefaults;
    }
    return plan;
}

ResultCode ProvisionSettings(const SettingsLocation& location) {
    return CarryOutProvisionStep(location, PlanProvisioning(location).step);
}

ResultCode CarryOutProvisionStep(const SettingsLocation& location, ProvisionStep step) {
    const Path& userPath = location.userPath;
    switch (step) {
        case ProvisionStep::Unavailable:
            return SettingsFileUnavailable;
        case ProvisionStep::Reseed:
            return ReseedSettings(location.seedPath, userPath);
        case ProvisionStep::CopySeed:
            // A copy of the seed as the user's new file, never a part of one. It may fail because
            // a program outside the lock made the file meanwhile: what counts is that a file is
            // there now.
            CopyToNewFile(location.seedPath, userPath);
            if (PathExists(userPath) != PathState::Present) return SettingsFileUnavailable;
            break;
        case ProvisionStep::WriteDefaults:
            return WriteDefaultSettings(userPath);
        case ProvisionStep::Nothing:
            break;
    }
    return Success;
}

}  // namespace quorvel
