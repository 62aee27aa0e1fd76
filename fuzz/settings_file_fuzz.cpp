// The reader on arbitrary bytes, and the writer over what it read:
// - the store, its lookups, its changes and its save agree with the previous implementation's
//   (tests/support/previous_settings) on every input;
// - a save leaves out exactly the entries that, written alone as their section line and key line,
//   would not read back as themselves;
// - Load -> Save -> Load gives the first store less those entries, and saving that again gives
//   the same bytes: one save reaches a fixed point;
// - a status change of one kind, saved and read back, changes what no other kind reads;
// - a file that reads saves as one that reads, and a CR inside a value of a line ended by CR LF
//   reads as the value's and survives a load-save.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "previous_settings/previous_settings.h"
#include "settings/faithful_entry.h"
#include "settings/settings_file.h"
#include "status/status.h"
#include "util/text.h"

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
bool ReadsBackAlone(const SettingsStore::EntryView& entry) {
    const std::string text = "[" + std::string(entry.section) + "]\r\n" + std::string(entry.key) + "=" +
                             std::string(entry.value) + "\r\n";
    const std::string composite = std::string(entry.section) + "/" + std::string(entry.key);
    return Parse(text).Entries() == Entries{{composite, std::string(entry.value)}};
}

// What GetStatus reads for a kind: its status and wake-up texts.
std::pair<std::string, std::string> Reading(const SettingsStore& store, std::string_view kind) {
    return {std::string(store.GetValue(kind, "status")), std::string(store.GetValue(kind, "wakeupdate"))};
}

// The kinds whose reading the store holds something for.
std::vector<std::string> KindsIn(const std::vector<SettingsStore::EntryView>& entries) {
    std::vector<std::string> kinds;
    for (const auto& [section, key, value] : entries) {
        if ((key == "status" || key == "wakeupdate") && quorvel::FileCanHoldKind(section) &&
            (kinds.empty() || kinds.back() != section)) {
            kinds.emplace_back(section);
        }
    }
    return kinds;
}

// The names a caller may ask for an entry by: as read, split at the first or the last "/" of its
// composite key, in other case and with blanks around.
std::vector<std::pair<std::string, std::string>> NamesFor(const std::string& composite) {
    std::vector<std::pair<std::string, std::string>> names;
    for (const std::size_t slash : {composite.find('/'), composite.rfind('/')}) {
        const std::string section = composite.substr(0, slash), key = composite.substr(slash + 1);
        names.emplace_back(section, key);
        std::string upper = section;
        for (char& c : upper) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        names.emplace_back(" " + upper + "\t", key + " ");
    }
    return names;
}

// The same reading, lookups, changes and saves as the previous implementation.
void MatchesThePreviousStore(std::string_view bytes) {
    SettingsStore store = Parse(bytes);
    quorvel::previous::Store previous;
    quorvel::previous::ParseSettingsText(previous, bytes);
    Check(store.Entries() == previous.Entries());
    Check(store.Empty() == previous.Empty());
    Check(quorvel::FormatSettingsText(store) == quorvel::previous::FormatSettingsText(previous));

    const Entries read = previous.Entries();
    for (std::size_t i = 0; i < read.size() && i < 8; ++i) {
        for (const auto& [section, key] : NamesFor(read[i].first)) {
            Check(store.GetValue(section, key) == previous.GetValue(section, key));
        }
    }
    // Changes named after what was read: a new value, a removal, a value held by the store.
    for (std::size_t i = 0; i < read.size() && i < 6; ++i) {
        const auto names = NamesFor(read[i].first);
        const auto& [section, key] = names[i % names.size()];
        if (i % 3 == 2) {
            const auto [fromSection, fromKey] = NamesFor(read[(i + 1) % read.size()].first)[0];
            Check(store.SetValue(section, key, store.GetValue(fromSection, fromKey)) ==
                  previous.SetValue(section, key, previous.GetValue(fromSection, fromKey)));
        } else {
            const std::string value = i % 3 == 0 ? "Disabled" : " ";
            Check(store.SetValue(section, key, value) == previous.SetValue(section, key, value));
        }
        Check(store.GetValue(section, key) == previous.GetValue(section, key));
    }
    store.SetValue("ulog", "wakeupdate", "2026-Mar-10");
    previous.SetValue("ulog", "wakeupdate", "2026-Mar-10");
    Check(store.Entries() == previous.Entries());
    Check(store.Empty() == previous.Empty());
    Check(quorvel::FormatSettingsText(store) == quorvel::previous::FormatSettingsText(previous));
}

// A value of the input, with a CR inside it, on a line ended by CR LF below the input's save.
void CarriageReturnInsideAValueSurvives(const std::string& saved, std::string_view value) {
    if (value.empty()) return;
    const std::string inner = std::string(value) + "\r" + std::string(value);
    const std::string file = saved + "[zz]\r\nk=" + inner + "\r\n";
    Check(quorvel::FindTextProblem(file).problem == quorvel::TextProblem::None);
    const SettingsStore read = Parse(file);
    Check(read.GetValue("zz", "k") == inner);
    const std::string again = quorvel::FormatSettingsText(read);
    Check(Parse(again).Entries() == read.Entries());
    Check(quorvel::FormatSettingsText(Parse(again)) == again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    MatchesThePreviousStore(bytes);

    const SettingsStore loaded = Parse(bytes);
    const std::vector<SettingsStore::EntryView> entries = loaded.Ordered();
    Entries writable;
    for (const auto& entry : entries) {
        Check(entry.section.find('/') == std::string_view::npos);
        const bool faithful = quorvel::CanWriteFaithfully(entry.section, entry.key, entry.value);
        Check(faithful == ReadsBackAlone(entry));
        if (faithful) {
            writable.emplace_back(std::string(entry.section) + "/" + std::string(entry.key), std::string(entry.value));
        }
    }

    const std::string saved = quorvel::FormatSettingsText(loaded);
    const SettingsStore reloaded = Parse(saved);
    Check(reloaded.Entries() == writable);
    Check(quorvel::FormatSettingsText(reloaded) == saved);

    if (quorvel::FindTextProblem(bytes).problem == quorvel::TextProblem::None) {
        Check(quorvel::FindTextProblem(saved).problem == quorvel::TextProblem::None);
        CarriageReturnInsideAValueSurvives(saved, entries.empty() ? "" : entries.back().value);
    }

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
