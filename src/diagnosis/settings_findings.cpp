#include "diagnosis/diagnosis.h"

#include <set>

#include "settings/schema.h"
#include "settings/settings_store.h"
#include "userfolder/user_folder.h"
#include "util/file_system.h"

namespace quorvel::diagnosis {

namespace {

// What the provisioning step would give, without carrying it out: the store when the step makes
// it alone (storeFromStep), or the file whose bytes the user's file will hold. False when the
// step gives no file.
bool ForeseeStep(const SettingsLocation& location, const ProvisionPlan& plan, SettingsStore& store,
                 bool& storeFromStep, Path& source) {
    source = location.userFile.path;
    switch (plan.step) {
        case ProvisionStep::Unavailable:
            return false;
        case ProvisionStep::WriteDefaults:
        case ProvisionStep::Reseed:
            // A refresh from a seed that can't be read whole refreshes nothing: the user's file is
            // read as it is.
            storeFromStep = plan.store.has_value();
            if (storeFromStep) store = *plan.store;
            return true;
        case ProvisionStep::CopySeed:
            source = location.seedPath;  // the copy holds the seed's bytes
            return true;
        case ProvisionStep::Nothing:
            return true;
    }
    return false;
}

std::vector<KindReading> KindsOf(const SettingsStore& store) {
    std::vector<KindReading> kinds;
    std::set<std::string> seen;
    for (const SettingsStore::EntryView& entry : store.Ordered()) {
        const std::string kind(entry.section);
        if (kind == kSettingsSection || !seen.insert(kind).second) continue;
        kinds.push_back({kind, PeekStatus(store, kind)});
    }
    return kinds;
}

}  // namespace

static SettingsFindings DiagnoseLocatedSettings(SettingsFindings found);

SettingsFindings DiagnoseSettings(const Path& host) {
    SettingsFindings found;
    UserFolder folder(UserFolder::Make::Nothing);
    found.refusal = folder.Refusal();
    if (!FindUserFolderPath(found.folder)) return found;
    // Found as the exports find it: relative to the held folder for an elevated host, by path
    // where it is not there yet.
    if (folder.Found()) {
        if (LocateSettings(folder, &host, found.location) != Success) return found;
    } else {
        if (FindUserSettingsPath(found.location.userFile.path) != Success) return found;
        FindSeedBeside(host, found.location.seedPath);
    }
    found.located = true;
    if (found.refusal.reason != UserFolderRefusal::Reason::None) return found;
    found = DiagnoseLocatedSettings(std::move(found));
    // A missing file is made, and the lock file beside it, only where the user could make them.
    if (folder.Found() && found.plan.user == PathState::Absent) folder.MayAddFiles();
    found.refusal = folder.Refusal();
    if (found.refusal.reason != UserFolderRefusal::Reason::None) found.result = SettingsFileUnavailable;
    // The findings outlive the folder: they name the file by its path alone.
    found.location.userFile.folder = nullptr;
    return found;
}

static SettingsFindings DiagnoseLocatedSettings(SettingsFindings found) {
    found.blockingFile = BlockingFile(found.folder);
    found.plan = PlanProvisioning(found.location);

    SettingsStore store;
    Path source;
    bool stepGivesFile = ForeseeStep(found.location, found.plan, store, found.storeFromStep, source);
    SettingsStore userStore;
    SettingsFileBytes userFile;
    if (found.plan.user == PathState::Present) {
        found.userLoaded = Load(userStore, found.location.userFile, userFile);
        found.userRead = userFile.read;
        found.size = userStore.Bytes().size();
        found.text = InspectSettingsText(userStore.Bytes());
    }
    if (stepGivesFile && !found.storeFromStep) {
        if (source == found.location.userFile.path) {
            stepGivesFile = found.userLoaded == LoadOutcome::Loaded;
            store = std::move(userStore);
        } else {
            stepGivesFile = Load(store, source) == LoadOutcome::Loaded;
        }
    }
    // Without its folder no call gets as far as the file.
    found.result = stepGivesFile && found.blockingFile.Empty() ? Success : SettingsFileUnavailable;
    if (stepGivesFile) found.kinds = KindsOf(store);
    return found;
}

SettingsFileCheck CheckSettingsFile(const Path& file) {
    SettingsFileCheck check;
    SettingsStore store;
    SettingsFileBytes bytes;
    check.loaded = Load(store, file, bytes);
    check.read = bytes.read;
    check.size = store.Bytes().size();
    check.text = InspectSettingsText(store.Bytes());
    if (check.loaded == LoadOutcome::Loaded) check.kinds = KindsOf(store);
    return check;
}

}  // namespace quorvel::diagnosis
