#include "settings/provisioning.h"

#include "build_config.h"
#include "settings/schema.h"
#include "settings/settings_file.h"
#include "settings/settings_store.h"
#include "settings/whole_file.h"
#include "userfolder/user_folder.h"
#include "util/file_system.h"
#include "util/platform.h"

namespace quorvel {

namespace {

bool ReadsAsNulBytesOnly(const FileAt& file) {
    SettingsStore store;
    SettingsFileBytes bytes;
    Load(store, file, bytes);
    return bytes.nulBytesOnly;
}

bool QueryTimes(const FileAt& file, platform::FileTimes& times) {
    std::uint32_t error = 0;
    return FileTimesOf(file, times, error);
}

// With a record of what the user's file was last copied or refreshed from, a refresh is due when
// the seed's last write or the host folder's creation is another time now, whichever way (a seed
// or folder dated in the future then refreshes once, not after every save); a copy of a seed older
// than its folder is refreshed while it is unchanged since (it still has the seed's time).
// Without one, it is due when the host folder was made, or the seed written, after the user's file
// was last written. Decided from times that were read.
bool RefreshDue(const ProvisionPlan& plan) {
    if (const std::optional<SeedRecord>& record = plan.records.record) {
        if (plan.seedTimes.lastWrite != record->seedWritten) return true;
        if (record->hostFolderCreated == 0) return plan.userTimes.lastWrite == record->seedWritten;
        return plan.hostFolderTimes.creation != record->hostFolderCreated;
    }
    return platform::CompareFileTimes(plan.hostFolderTimes.creation, plan.userTimes.lastWrite) == 1 ||
           platform::CompareFileTimes(plan.seedTimes.lastWrite, plan.userTimes.lastWrite) == 1;
}

// A folder, or a file the user may not read, refuses the open with access denied.
bool OpensForReading(const Path& path) {
    std::uint32_t error = 0;
    return platform::CanOpenForReading(path.c_str(), error) || error != platform::kErrorAccessDenied;
}

// Whether a seed that did not read whole can't serve for good (a folder, access denied, gone, no
// text of this format, too large): it counts as no seed. One that another program held throughout
// the wait, or whose read failed part-way, may serve a moment later, and is tried.
bool SeedRefused(const SettingsFileBytes& seed, const Path& seedPath) {
    return seed.read == ReadResult::Read || seed.read == ReadResult::TooLarge || seed.read == ReadResult::Missing ||
           (seed.read == ReadResult::Unreadable && !OpensForReading(seedPath));
}

// The record of what the user's file holds after the step, when one is to be stored: after a copy
// or a refresh, the seed's times; with no step, the times no refresh was due from, so that a seed
// or folder dated in the future later refreshes only when it changes (failure: the times decide
// again), and so is the folder of a copy that was saved before its refresh came. A copy of a seed
// written before its host folder was made records no folder time, so that the next call
// refreshes it while nothing was saved into it (the seed's time then is from before the
// installation). Times are read only with a seed.
std::optional<SeedRecord> RecordAfter(const ProvisionPlan& plan) {
    if (!plan.timesRead) return std::nullopt;
    const SeedRecord now{plan.seedTimes.lastWrite, plan.hostFolderTimes.creation};
    switch (plan.step) {
        case ProvisionStep::CopySeed:
            if (platform::CompareFileTimes(plan.hostFolderTimes.creation, plan.seedTimes.lastWrite) == 1) {
                return SeedRecord{plan.seedTimes.lastWrite, 0};
            }
            return now;
        case ProvisionStep::Reseed:
            // A refresh that waits for a later call records nothing yet.
            if (!plan.store) return std::nullopt;
            return now;
        case ProvisionStep::Nothing:
            if (plan.seedRefused || (plan.records.record && plan.records.record->hostFolderCreated != 0)) {
                return std::nullopt;
            }
            return now;
        case ProvisionStep::WriteDefaults:
        case ProvisionStep::Unavailable:
            break;
    }
    return std::nullopt;
}

}  // namespace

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

namespace {

// What a refresh makes of the seed's store.
SettingsStore ReseededStore(SettingsStore seed) {
    seed.SetValue(kKindWokenByReseed, kStatusKey, kActiveText);
    seed.SetValue(kKindWokenByReseed, kWakeUpKey, "");
    return seed;
}

}  // namespace

ResultCode LocateSettings(const UserFolder& folder, const Path* hostExecutable, SettingsLocation& location) {
    if (!folder.Found()) return SettingsFileUnavailable;
    FileAt userFile = folder.File(kSettingsFileName);
    // The whole path fits the path limit, as every call by path needs (a cut-off one would name
    // another file).
    if (userFile.path.Empty() || userFile.path.Length() >= platform::kMaxPath) return SettingsFileUnavailable;
    Path seedPath;
    if (hostExecutable != nullptr) FindSeedBeside(*hostExecutable, seedPath);  // stays empty without a seed
    location.userFile = std::move(userFile);
    location.seedPath = std::move(seedPath);
    return Success;
}

ResultCode FindUserSettingsPath(Path& path) {
    Path folder;
    if (!FindUserFolderPath(folder)) return SettingsFileUnavailable;
    Path userPath = folder.Join(kSettingsFileName);
    if (userPath.Length() >= platform::kMaxPath) return SettingsFileUnavailable;
    path = std::move(userPath);
    return Success;
}

ProvisionPlan PlanProvisioning(const SettingsLocation& location, const SettingsFileBytes* userRead) {
    ProvisionPlan plan;
    const FileAt& userFile = location.userFile;
    const Path& seedPath = location.seedPath;
    // One query tells whether the user's file is there and, with a seed, its times.
    std::uint32_t error = 0;
    const bool userTimesRead = userFile.path.Valid() && FileTimesOf(userFile, plan.userTimes, error);
    plan.user = !userFile.path.Valid() ? PathState::InvalidPath
                : userTimesRead || !NamesNothing(error) ? PathState::Present
                                                         : PathState::Absent;
    if (plan.user == PathState::Present) {
        plan.userNulBytesOnly = userRead != nullptr ? userRead->nulBytesOnly : ReadsAsNulBytesOnly(userFile);
        if (plan.userNulBytesOnly) plan.user = PathState::Absent;
    }
    const bool user = plan.user == PathState::Present;
    if (plan.user == PathState::InvalidPath) {
        plan.step = ProvisionStep::Unavailable;
        return plan;
    }
    if (!user) {
        plan.step = ProvisionStep::WriteDefaults;
        plan.store = DefaultSettingsStore();
    }
    if (seedPath.Empty()) return plan;

    // The times that decide a refresh, read before the seed itself: the host folder's, the user's
    // file's (when it is there) and the seed's, in that order. For a refresh, a time that could
    // not be read decides nothing.
    plan.hostFolder = seedPath.Parent();
    plan.timesRead = QueryTimes(plan.hostFolder, plan.hostFolderTimes) &&
                     (!user || userTimesRead) && QueryTimes(seedPath, plan.seedTimes);
    if (plan.timesRead) plan.records = ReadSeedRecords(SeedRecordFileFor(userFile), seedPath);
    if (user && (!plan.timesRead || !RefreshDue(plan))) return plan;
    // The seed serves as what the user's file is copied or refreshed from when it reads whole as
    // this format; one that can't serve counts as none.
    SettingsStore seed;
    const bool seedRead = Load(seed, seedPath, plan.seedFile) == LoadOutcome::Loaded;
    plan.seedRefused = !seedRead && SeedRefused(plan.seedFile, seedPath);
    if (plan.seedRefused) return plan;
    plan.step = user ? ProvisionStep::Reseed : ProvisionStep::CopySeed;
    plan.store.reset();
    // A refresh writes the seed as read when it did not change while it was read (its last write
    // is the one read before it was); else the refresh waits for a later call.
    platform::FileTimes now;
    if (user && seedRead && QueryTimes(seedPath, now) && now.lastWrite == plan.seedTimes.lastWrite) {
        plan.store = ReseededStore(std::move(seed));
    }
    return plan;
}

ProvisionedFrom ContentAfterStep(const ProvisionPlan& plan) {
    switch (plan.step) {
        case ProvisionStep::Unavailable: return ProvisionedFrom::NoFile;
        case ProvisionStep::CopySeed: return ProvisionedFrom::Seed;
        case ProvisionStep::WriteDefaults:
        case ProvisionStep::Reseed:
            // A refresh from a seed that can't be read whole waits for a later call.
            return plan.store ? ProvisionedFrom::StepStore : ProvisionedFrom::UserFile;
        case ProvisionStep::Nothing: return ProvisionedFrom::UserFile;
    }
    return ProvisionedFrom::NoFile;
}

ResultCode ProvisionSettings(const SettingsLocation& location, const ProvisionPlan& plan) {
    const FileAt& userFile = location.userFile;
    // The record file's new text is made before any file is written. It is saved after the step's
    // own file, and only when the step was done; a record that fails to save leaves the times to
    // decide on the next call.
    const std::optional<SeedRecord> record = RecordAfter(plan);
    std::optional<std::string> recordText =
        record ? SeedRecordsText(plan.records, location.seedPath, *record) : std::nullopt;
    ResultCode result = Success;
    switch (ContentAfterStep(plan)) {
        case ProvisionedFrom::NoFile:
            return SettingsFileUnavailable;
        case ProvisionedFrom::StepStore:
            if (Save(*plan.store, userFile) == WriteResult::Failed) return SettingsFileUnavailable;
            break;
        case ProvisionedFrom::Seed: {
            // A file of NUL bytes only goes first, so that the copy is made as for a missing file
            // (a process killed in between leaves none, which the next call makes).
            std::uint32_t error = 0;
            if (plan.userNulBytesOnly && !RemoveFile(userFile, error)) return SettingsFileUnavailable;
            // A copy of the seed as the user's new file, never a part of one, nor of a seed that
            // changed since its times were read. It may fail because a program outside the lock
            // made the file meanwhile: what counts is that a file is there now.
            const std::optional<std::uint64_t> written =
                plan.timesRead ? std::optional(plan.seedTimes.lastWrite) : std::nullopt;
            const CopyResult copy = CopyToNewFile(location.seedPath, userFile, written);
            if (copy != CopyResult::Copied) recordText.reset();
            if (copy == CopyResult::Failed) result = SettingsFileUnavailable;
            break;
        }
        case ProvisionedFrom::UserFile:
            break;
    }
    if (recordText) WriteWholeFile(SeedRecordFileFor(userFile), *recordText);
    return result;
}

}  // namespace quorvel
