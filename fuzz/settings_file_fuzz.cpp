// The reader on arbitrary bytes: saving what it loaded and loading that again gives the same
// store, apart from keys the next load reads as comments or section lines; the saved text of
// such a store is then stable.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings_file.h"

namespace {

using quorvel::SettingsStore;

bool IsBlank(char byte) {
    return byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n';
}

void Check(bool holds) {
    if (!holds) std::abort();
}

enum class Fate { Kept, Skipped, Moved };

// What the next load makes of an entry, seen as the writer splits it at the first "/".
Fate FateOf(const std::string& composite) {
    const std::size_t slash = composite.find('/');
    const std::string_view section = std::string_view(composite).substr(0, slash);
    const std::string_view key = std::string_view(composite).substr(slash + 1);
    if (!key.empty() && (key[0] == '#' || key[0] == ';')) return Fate::Skipped;
    // A "[" key starts a section. A section name holding "/" puts its tail into the key,
    // where blanks beside that "/" get trimmed and an "=" splits the line.
    if (!key.empty() && (key[0] == '[' || IsBlank(key[0]))) return Fate::Moved;
    if (key.find('=') != std::string_view::npos) return Fate::Moved;
    if (!section.empty() && IsBlank(section.back())) return Fate::Moved;
    return Fate::Kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SettingsStore loaded;
    quorvel::ParseSettingsText(loaded, std::string_view(reinterpret_cast<const char*>(data), size));
    const auto& entries = loaded.Entries();
    for (std::size_t i = 1; i < entries.size(); ++i) Check(entries[i - 1].first < entries[i].first);

    std::vector<SettingsStore::Entry> expected;
    bool moved = false;
    for (const auto& entry : entries) {
        Check(entry.first.find('/') != std::string::npos);
        const Fate fate = FateOf(entry.first);
        if (fate == Fate::Kept) expected.push_back(entry);
        moved = moved || fate == Fate::Moved;
    }

    const std::string saved = quorvel::FormatSettingsText(loaded);
    SettingsStore reloaded;
    quorvel::ParseSettingsText(reloaded, saved);
    if (moved) return 0;
    Check(reloaded.Entries() == expected);

    const std::string savedAgain = quorvel::FormatSettingsText(reloaded);
    if (expected.size() == entries.size()) Check(savedAgain == saved);
    SettingsStore third;
    quorvel::ParseSettingsText(third, savedAgain);
    Check(quorvel::FormatSettingsText(third) == savedAgain);
    return 0;
}
