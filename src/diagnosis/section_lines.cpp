#include "diagnosis/diagnosis.h"

#include "settings/settings_file.h"
#include "settings/settings_store.h"

namespace quorvel::diagnosis {

SectionLineReading ReadSectionLine(std::string_view line) {
    // The reader's own answer: the line with one key after it, read as a file.
    SettingsStore store;
    ParseSettingsText(store, std::string(line) + "\nk=v\n");
    SectionLineReading reading;
    for (const SettingsStore::EntryView& entry : store.Ordered()) {
        reading.section = std::string(entry.section);
        reading.keyPrefix = std::string(entry.key.substr(0, entry.key.size() - 1));
    }
    return reading;
}

}  // namespace quorvel::diagnosis
