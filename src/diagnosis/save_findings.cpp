#include "diagnosis/diagnosis.h"

#include "diagnosis/user_settings_file.h"
#include "settings/settings_file.h"
#include "settings/settings_store.h"

namespace quorvel::diagnosis {

SaveFindings DiagnoseSave() {
    SaveFindings found;
    const UserFolder folder(UserFolder::Make::Nothing);
    FileAt settings;
    if (!UserSettingsFile(folder, settings) || Refused(folder)) return found;
    SettingsStore store;
    if (Load(store, settings) != LoadOutcome::Loaded) return found;
    found.known = true;
    // The writer's own text: CR LF line ends, comments and blanks left out.
    found.savedSize = FormatSettingsText(store).size();
    found.fits = found.savedSize <= kLargestSettingsFile;
    return found;
}

}  // namespace quorvel::diagnosis
