#include "diagnosis/diagnosis.h"

#include <set>

#include "settings/schema.h"
#include "settings/settings_store.h"
#include "userfolder/user_folder.h"
#include "util/file_system.h"

namespace quorvel::diagnosis {

namespace {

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

    // A file of NUL bytes only is read too, so that the findings say what stands there.
    SettingsStore userStore;
    SettingsFileBytes userFile;
    if (found.plan.user == PathState::Present || found.plan.userNulBytesOnly) {
        found.userLoaded = Load(userStore, found.location.userFile, userFile);
        found.userRead = userFile.read;
        found.size = userStore.Bytes().size();
        found.text = InspectSettingsText(userStore.Bytes());
    }
    // What the user's file will hold once the step is done, as provisioning decides it.
    SettingsStore store;
    bool givesFile = true;
    switch (ContentAfterStep(found.plan)) {
        case ProvisionedFrom::NoFile:
            givesFile = false;
            break;
        case ProvisionedFrom::StepStore:
            found.storeFromStep = true;
            store = *found.plan.store;
            break;
        case ProvisionedFrom::Seed:
            givesFile = Load(store, found.location.seedPath) == LoadOutcome::Loaded;
            break;
        case ProvisionedFrom::UserFile:
            givesFile = found.userLoaded == LoadOutcome::Loaded;
            store = std::move(userStore);
            break;
    }
    // Without its folder no call gets as far as the file.
    found.result = givesFile && found.blockingFile.Empty() ? Success : SettingsFileUnavailable;
    if (givesFile) found.kinds = KindsOf(store);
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
