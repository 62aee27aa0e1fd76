// The reader on arbitrary bytes, and the writer over what it read:
// - a save leaves out exactly the entries that, written alone as their section line and key line,
//   would not read back as themselves;
// - Load -> Save -> Load gives the first store less those entries, and saving that again gives
//   the same bytes: one save reaches a fixed point;
// - a status change of one kind, saved and read back, changes what no other kind reads.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "settings/faithful_entry.h"
#include "settings/settings_file.h"
#include "status/status.h"

namespace {

using quorvel::SettingsStore;
using Entries = std::vector<SettingsStore::Entry>;

void Check(bool holds) {
    if (!holds) std::abort();
}

SettingsStore Parse(std::string_view bytes) {
    SettingsStore store;
    quorvel::ParseSettingsText(store, bytes);
    return store;
}

// The entry written alone, without any rule about what can be written, and read back.
bool ReadsBackAlone(const SettingsStore::Entry& entry) {
    const std::size_t slash = entry.first.find('/');
    if (slash == std::string::npos) return false;
    const std::string text = "[" + entry.first.substr(0, slash) + "]\r\n" + entry.first.substr(slash + 1) + "=" +
                             entry.second + "\r\n";
    return Parse(text).Entries() == Entries{entry};
}

// What GetStatus reads for a kind: its status and wake-up texts.
std::pair<std::string, std::string> Reading(const SettingsStore& store, std::string_view kind) {
    return {store.GetValue(kind, "status"), store.GetValue(kind, "wakeupdate")};
}

// The kinds whose reading the store holds something for.
std::vector<std::string> KindsIn(const Entries& entries) {
    std::vector<std::string> kinds;
    for (const auto& [composite, value] : entries) {
        const std::size_t slash = composite.find('/');
        const std::string_view key = std::string_view(composite).substr(slash + 1);
        const std::string kind = composite.substr(0, slash);
        if ((key == "status" || key == "wakeupdate") && quorvel::FileCanHoldKind(kind) &&
            (kinds.empty() || kinds.back() != kind)) {
            kinds.push_back(kind);
        }
    }
    return kinds;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const SettingsStore loaded = Parse(std::string_view(reinterpret_cast<const char*>(data), size));
    const Entries& entries = loaded.Entries();
    for (std::size_t i = 1; i < entries.size(); ++i) Check(entries[i - 1].first < entries[i].first);

    Entries writable;
    for (const auto& entry : entries) {
        Check(entry.first.find('/') != std::string::npos);
        const bool faithful = quorvel::CanWriteFaithfully(entry.first, entry.second);
        Check(faithful == ReadsBackAlone(entry));
        if (faithful) writable.push_back(entry);
    }

    const std::string saved = quorvel::FormatSettingsText(loaded);
    const SettingsStore reloaded = Parse(saved);
    Check(reloaded.Entries() == writable);
    Check(quorvel::FormatSettingsText(reloaded) == saved);

    // A save of kind A, as SetStatus makes it, for a few kinds A: every other kind reads as before.
    const std::vector<std::string> kinds = KindsIn(entries);
    std::vector<std::string> changed = {"ulog"};
    for (std::size_t i = 0; i < kinds.size() && changed.size() < 3; ++i) {
        if (kinds[i] != changed[0]) changed.push_back(kinds[i]);
    }
    for (const std::string& a : changed) {
        SettingsStore store = loaded;
        store.SetValue(a, "status", "Disabled");
        const SettingsStore after = Parse(quorvel::FormatSettingsText(store));
        Check(Reading(after, a).first == "Disabled");
        for (const std::string& b : kinds) {
            if (b != a) Check(Reading(after, b) == Reading(loaded, b));
        }
    }
    return 0;
}
