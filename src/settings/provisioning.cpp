#include "settings/provisioning.h"

#include "build_config.h"
#include "settings/settings_file.h"
#include "settings/settings_store.h"
#include "settings/whole_file.h"
#include "util/file_system.h"
#include "util/path_root.h"
#include "util/platform.h"
#include "util/text.h"
#include "util/user_folder.h"

namespace quorvel {

namespace {

const platform::WideChar kSettingsFileName[] = u"Quorvel.cfg";

bool QueryTimes(const std::string& path, platform::FileTimes& times) {
    const WideString wide = WideFromUtf8(path);
    return !wide.empty() && platform::QueryFileTimes(wide.c_str(), times);
}

// The user's file is refreshed when the host folder was made, or the seed written, after the
// user's file was last written. A time that could not be read decides nothing.
bool SeedIsNewer(const std::string& seedPath, const std::string& userPath, ProvisionPlan& plan) {
    plan.hostFolder = HostFolderOf(seedPath);
    plan.timesRead = QueryTimes(plan.hostFolder, plan.hostFolderTimes) && QueryTimes(userPath, plan.userTimes) &&
                     QueryTimes(seedPath, plan.seedTimes);
    if (!plan.timesRead) return false;
    return platform::CompareFileTimes(plan.hostFolderTimes.creation, plan.userTimes.lastWrite) == 1 ||
           platform::CompareFileTimes(plan.seedTimes.lastWrite, plan.userTimes.lastWrite) == 1;
}

// The folder in `buffer` followed by the file's name, as UTF-8.
bool SettingsFileInto(platform::WideChar* buffer, std::string& userPath) {
    if (!platform::AppendPath(buffer, kSettingsFileName)) return false;
    userPath = Utf8FromWide(buffer);
    return !userPath.empty();
}

// A copy of the seed as the user's new file, never a part of one.
void CopySeed(const std::string& seedPath, const std::string& userPath) {
    const WideString seed = WideFromUtf8(seedPath);
    const WideString user = WideFromUtf8(userPath);
    if (!seed.empty() && !user.empty()) CopyToNewFile(seed.c_str(), user.c_str());
}

}  // namespace

std::string HostFolderOf(std::string_view seedPath) {
    const std::size_t lastBackslash = seedPath.rfind('\\');
    if (lastBackslash == std::string_view::npos) return std::string(seedPath);
    // The backslash that may follow the root name is the root folder itself.
    const bool atRoot = ParsePathRoot(seedPath).end == lastBackslash;
    return std::string(seedPath.substr(0, atRoot ? lastBackslash + 1 : lastBackslash));
}

ResultCode FindSeedSettings(std::string& path) {
    WideString host;
    if (!HostExecutablePath(host)) return SettingsFileUnavailable;
    return FindSeedBeside(host, path);
}

ResultCode FindSeedBeside(const WideString& hostExecutable, std::string& path) {
    std::string seed = Utf8FromWide(hostExecutable);
    if (seed.empty()) return SettingsFileUnavailable;
    const std::size_t lastBackslash = seed.rfind('\\');
    if (lastBackslash != std::string::npos) seed.resize(lastBackslash);
    seed += '\\';
    seed += Utf8FromWide(kSettingsFileName);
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

bool ReseededStore(const std::string& seedPath, SettingsStore& store) {
    if (Load(store, seedPath) != LoadOutcome::Loaded) return false;
    store.SetValue("ulog", "status", "Active");
    store.SetValue("ulog", "wakeupdate", "");
    return true;
}

ResultCode WriteDefaultSettings(const std::string& path) {
    if (path.empty()) return InvalidArgument;
    return Save(DefaultSettingsStore(), path) != WriteResult::Failed ? Success : SettingsFileUnavailable;
}

ResultCode ReseedSettings(const std::string& seedPath, const std::string& userPath) {
    SettingsStore store;
    // A seed that could not be read whole would replace the user's file with the two reseed
    // entries alone; the user's own file is the better copy then.
    if (!ReseededStore(seedPath, store)) return Success;
    return Save(store, userPath) != WriteResult::Failed ? Success : SettingsFileUnavailable;
}

namespace {

// The seed beside the host (none without a host path) and the user's file in the settings
// folder. `make`: the roaming and settings folders are made when they are missing.
ResultCode SettingsLocationBeside(const WideString* hostExecutable, bool make, SettingsLocation& location,
                                  std::string& folder) {
    std::string seedPath;
    if (hostExecutable != nullptr) FindSeedBeside(*hostExecutable, seedPath);  // stays empty without a seed
    platform::WideChar buffer[platform::kMaxPath] = {};
    if (!UserFolderInto(buffer, make)) return SettingsFileUnavailable;
    std::string folderPath = Utf8FromWide(buffer);
    if (make && !EnsureFolder(folderPath, buffer)) return SettingsFileUnavailable;
    std::string userPath;
    if (!SettingsFileInto(buffer, userPath)) return SettingsFileUnavailable;
    folder = std::move(folderPath);
    location.userPath = std::move(userPath);
    location.seedPath = std::move(seedPath);
    return Success;
}

}  // namespace

ResultCode LocateSettings(SettingsLocation& location) {
    WideString host;
    const bool hostKnown = HostExecutablePath(host);
    std::string folder;
    return SettingsLocationBeside(hostKnown ? &host : nullptr, true, location, folder);
}

ResultCode FindSettingsLocation(const WideString& hostExecutable, SettingsLocation& location, std::string& folder) {
    return SettingsLocationBeside(&hostExecutable, false, location, folder);
}

ResultCode FindUserSettingsPath(std::string& path) {
    SettingsLocation location;
    std::string folder;
    const ResultCode result = SettingsLocationBeside(nullptr, false, location, folder);
    if (result == Success) path = std::move(location.userPath);
    return result;
}

ProvisionPlan PlanProvisioning(const SettingsLocation& location) {
    ProvisionPlan plan;
    const std::string& userPath = location.userPath;
    const bool seedFound = !location.seedPath.empty();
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
    const std::string& userPath = location.userPath;
    switch (step) {
        case ProvisionStep::Unavailable:
            return SettingsFileUnavailable;
        case ProvisionStep::Reseed:
            return ReseedSettings(location.seedPath, userPath);
        case ProvisionStep::CopySeed:
            // The copy may fail because a program outside the lock made the file meanwhile: what
            // counts is that a file is there now.
            CopySeed(location.seedPath, userPath);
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
