#include "settings/provisioning.h"

#include "build_config.h"
#include "settings/schema.h"
#include "settings/settings_file.h"
#include "settings/settings_store.h"
#include "settings/whole_file.h"
#include "util/file_system.h"
#include "util/links.h"
#include "util/platform.h"
#include "util/user_folder.h"

namespace quorvel {

namespace {

const platform::WideChar kSettingsFileName[] = u"Quorvel.cfg";

bool QueryTimes(const Path& path, platform::FileTimes& times) {
    return !path.Empty() && !path.Broken() && platform::QueryFileTimes(path.c_str(), times);
}

// The host folder's, the user's file's (when `user`) and the seed's times, in that order.
bool QuerySeedTimes(const SettingsLocation& location, bool user, ProvisionPlan& plan) {
    plan.hostFolder = location.seedPath.Parent();
    plan.timesRead = QueryTimes(plan.hostFolder, plan.hostFolderTimes) &&
                     (!user || QueryTimes(location.userPath, plan.userTimes)) &&
                     QueryTimes(location.seedPath, plan.seedTimes);
    return plan.timesRead;
}

// With a record of what the user's file was last copied or refreshed from, a refresh is due when
// the seed's last write or the host folder's creation is another time now, whichever way (a seed
// or folder dated in the future then refreshes once, not after every save); a copy of a seed older
// than its folder is refreshed while it is unchanged since (it still has the seed's time).
// Without one, it is due when the host folder was made, or the seed written, after the user's file
// was last written. A time that could not be read decides nothing.
bool RefreshDue(const SettingsLocation& location, ProvisionPlan& plan) {
    if (!QuerySeedTimes(location, true, plan)) return false;
    plan.record = FindSeedRecord(SeedRecordPathFor(location.userPath), location.seedPath);
    if (plan.record) {
        if (plan.seedTimes.lastWrite != plan.record->seedWritten) return true;
        if (plan.record->hostFolderCreated == 0) return plan.userTimes.lastWrite == plan.record->seedWritten;
        return plan.hostFolderTimes.creation != plan.record->hostFolderCreated;
    }
    return platform::CompareFileTimes(plan.hostFolderTimes.creation, plan.userTimes.lastWrite) == 1 ||
           platform::CompareFileTimes(plan.seedTimes.lastWrite, plan.userTimes.lastWrite) == 1;
}

// A folder, or a file the user may not read, refuses the open with access denied.
bool OpensForReading(const Path& path) {
    std::uint32_t error = 0;
    return platform::CanOpenForReading(path.c_str(), error) || error != platform::kErrorAccessDenied;
}

// Whether the seed can serve as what the user's file is copied or refreshed from: a file that
// reads whole as this format. One that can't for good (a folder, access denied, gone, no text of
// this format, too large) counts as no seed; one that another program holds throughout the wait,
// or whose read failed part-way, may serve a moment later, and is tried.
bool SeedServes(const SettingsLocation& location, ProvisionPlan& plan) {
    SettingsStore unused;
    if (Load(unused, location.seedPath, plan.seedFile) == LoadOutcome::Loaded) return true;
    const SettingsFileBytes& seed = plan.seedFile;
    plan.seedRefused = seed.read == ReadResult::Read || seed.read == ReadResult::TooLarge ||
                       seed.read == ReadResult::Missing ||
                       (seed.read == ReadResult::Unreadable && !OpensForReading(location.seedPath));
    return !plan.seedRefused;
}

// For a new user's copy: the seed's times first, then the seed itself, which must serve.
bool SeedCanBeCopied(const SettingsLocation& location, ProvisionPlan& plan) {
    QuerySeedTimes(location, false, plan);
    return SeedServes(location, plan);
}

// The seed's last write is the one read before it was: it did not change while it was read.
bool SeedUnchanged(const SettingsLocation& location, const ProvisionPlan& plan) {
    platform::FileTimes now;
    return plan.timesRead && QueryTimes(location.seedPath, now) && now.lastWrite == plan.seedTimes.lastWrite;
}

// The folder in `buffer` followed by the file's name (PathAppendW: false when it does not fit).
bool SettingsFileInto(platform::WideChar* buffer, Path& userPath) {
    if (!platform::AppendPath(buffer, kSettingsFileName)) return false;
    userPath = Path(buffer);
    return !userPath.Empty();
}

// A copy of the seed as the user's new file, never a part of one, nor of a seed that changed
// since its times were read; recorded as what the user's file holds. A copy of a seed written
// before its host folder was made records no folder time, so that the next call refreshes it
// while nothing was saved into it (the seed's time then is from before the installation).
void CopySeed(const SettingsLocation& location, const ProvisionPlan& plan) {
    const std::optional<std::uint64_t> written =
        plan.timesRead ? std::optional(plan.seedTimes.lastWrite) : std::nullopt;
    if (!CopyToNewFile(location.seedPath, location.userPath, written) || !written) return;
    const bool folderLater =
        platform::CompareFileTimes(plan.hostFolderTimes.creation, plan.seedTimes.lastWrite) == 1;
    StoreSeedRecord(SeedRecordPathFor(location.userPath), location.seedPath,
                    {plan.seedTimes.lastWrite, folderLater ? 0 : plan.hostFolderTimes.creation});
}

// The user's file refreshed from the seed, when the seed reads whole and did not change while it
// was read (else the refresh waits for a later call); recorded as what the user's file holds.
ResultCode RefreshFromSeed(const SettingsLocation& location, const ProvisionPlan& plan) {
    SettingsStore store;
    if (!ReseededStore(location.seedPath, store) || !SeedUnchanged(location, plan)) return Success;
    if (Save(store, location.userPath) == WriteResult::Failed) return SettingsFileUnavailable;
    StoreSeedRecord(SeedRecordPathFor(location.userPath), location.seedPath,
                    {plan.seedTimes.lastWrite, plan.hostFolderTimes.creation});
    return Success;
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
    for (const auto& [key, value] : kDefaultSettingsValues) store.SetValue(kSettingsSection, key, value);
    store.SetValue(kSettingsSection, kUrlKey, QUORVEL_DEFAULT_URL);
    for (const std::string_view kind : kDefaultKinds) store.SetValue(kind, kStatusKey, kActiveText);
    return store;
}

bool ReseededStore(const Path& seedPath, SettingsStore& store) {
    if (Load(store, seedPath) != LoadOutcome::Loaded) return false;
    store.SetValue(kKindWokenByReseed, kStatusKey, kActiveText);
    store.SetValue(kKindWokenByReseed, kWakeUpKey, "");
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
    // An elevated host makes no folder through a link in the user's folders.
    if (make && (!UserFilesWithoutLinks(folderPath, kSettingsFileName) || !EnsureFolder(folderPath))) {
        return SettingsFileUnavailable;
    }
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
        if (RefreshDue(location, plan) && SeedServes(location, plan)) plan.step = ProvisionStep::Reseed;
    } else if (plan.user == PathState::Absent) {
        // A seed that can't serve counts as none.
        plan.step = seedFound && SeedCanBeCopied(location, plan) ? ProvisionStep::CopySeed : ProvisionStep::WriteDefaults;
    }
    return plan;
}

ResultCode ProvisionSettings(const SettingsLocation& location) {
    return CarryOutProvisionStep(location, PlanProvisioning(location));
}

ResultCode CarryOutProvisionStep(const SettingsLocation& location, const ProvisionPlan& plan) {
    const Path& userPath = location.userPath;
    switch (plan.step) {
        case ProvisionStep::Unavailable:
            return SettingsFileUnavailable;
        case ProvisionStep::Reseed:
            return RefreshFromSeed(location, plan);
        case ProvisionStep::CopySeed:
            // A copy of the seed as the user's new file, never a part of one. It may fail because
            // a program outside the lock made the file meanwhile: what counts is that a file is
            // there now.
            CopySeed(location, plan);
            if (PathExists(userPath) != PathState::Present) return SettingsFileUnavailable;
            break;
        case ProvisionStep::WriteDefaults:
            return WriteDefaultSettings(userPath);
        case ProvisionStep::Nothing: {
            // What no refresh was due from is recorded, so that a seed or folder dated in the
            // future later refreshes only when it changes (failure: the times decide again); so is
            // the folder of a copy that was saved before its refresh came.
            const bool unrecorded = !plan.record || plan.record->hostFolderCreated == 0;
            if (plan.timesRead && unrecorded && !plan.seedRefused && !location.seedPath.Empty()) {
                StoreSeedRecord(SeedRecordPathFor(userPath), location.seedPath,
                                {plan.seedTimes.lastWrite, plan.hostFolderTimes.creation});
            }
            break;
        }
    }
    return Success;
}

}  // namespace quorvel
