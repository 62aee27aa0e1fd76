#include "settings/settings_read.h"

namespace quorvel {

SettingsRead ReadSettings(const SettingsLocation& location, SettingsAccess access) {
    SettingsRead read;
    if (access == SettingsAccess::Provision && ProvisionSettings(location) != Success) return read;
    read.loaded = Load(read.store, location.userPath, read.file);
    // A file that could not be read must not be saved over, as that would leave it holding one
    // kind alone; nor one that is missing after provisioning (removed meanwhile, or its
    // attributes refused so that it looked present).
    read.result = read.loaded == LoadOutcome::Loaded ? Success : SettingsFileUnavailable;
    return read;
}

}  // namespace quorvel
