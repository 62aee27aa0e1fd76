#include "settings/settings_read.h"

namespace quorvel {

namespace {

// Foreseeing: the store when the step makes it alone, or the file whose bytes the user's file
// will hold. False when the step gives no file.
bool ForeseeStep(const SettingsLocation& location, ProvisionStep step, SettingsRead& read, Path& source) {
    switch (step) {
        case ProvisionStep::Unavailable:
            return false;
        case ProvisionStep::WriteDefaults:
            read.store = DefaultSettingsStore();
            source = Path();
            return true;
        case ProvisionStep::Reseed:
            // A seed that can't be read whole refreshes nothing: the user's file is read as it is.
            if (ReseededStore(location.seedPath, read.store)) source = Path();
            return true;
        case ProvisionStep::CopySeed:
            source = location.seedPath;  // the copy holds the seed's bytes
            return true;
        case ProvisionStep::Nothing:
            return true;
    }
    return false;
}

}  // namespace

SettingsRead ReadSettings(const SettingsLocation& location, SettingsAccess access) {
    SettingsRead read;
    Path source = location.userPath;
    if (access != SettingsAccess::AsItStands) {
        read.plan = PlanProvisioning(location);
        const bool stepDone = access == SettingsAccess::Provision
                                  ? CarryOutProvisionStep(location, read.plan) == Success
                                  : ForeseeStep(location, read.plan.step, read, source);
        if (!stepDone) return read;
        if (source.Empty()) {
            read.result = Success;
            return read;
        }
    }
    read.source = std::move(source);
    read.loaded = Load(read.store, read.source, read.file);
    // A file that could not be read must not be saved over, as that would leave it holding one
    // kind alone; nor one that is missing after provisioning (removed meanwhile, or its
    // attributes refused so that it looked present).
    read.result = read.loaded == LoadOutcome::Loaded ? Success : SettingsFileUnavailable;
    return read;
}

}  // namespace quorvel
