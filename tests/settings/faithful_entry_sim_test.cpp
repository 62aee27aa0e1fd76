#include "settings/faithful_entry.h"

#include <gtest/gtest.h>

#include <string>

#include "settings/settings_file.h"
#include "support/sim_fixture.h"

namespace quorvel {
namespace {

const std::string kFolder = "C:\\Users\\user\\AppData\\Roaming\\Norvane\\Quorvel";
const std::string kFile = kFolder + "\\Quorvel.cfg";

// What SetStatus does with a kind, through the real save and load: the kind set beside the
// agent's settings and another kind, saved, loaded again. True when the load gives the kind
// back and everything else as it was.
bool SaveThenLoadGivesItBack(std::string_view kind) {
    SettingsStore store;
    store.SetValue("settings", "url", "https://collector.example/pellora");
    store.SetValue("zz", "status", "Active");
    const auto others = store.Entries();
    if (store.SetValue(kind, "status", "Disabled") != "Disabled") return false;
    if (Save(store, Path::FromUtf8(kFile)) == WriteResult::Failed) return false;
    SettingsStore loaded;
    if (Load(loaded, Path::FromUtf8(kFile)) != LoadOutcome::Loaded) return false;
    if (loaded.GetValue(kind, "status") != "Disabled") return false;
    loaded.SetValue(kind, "status", "");
    return loaded.Entries() == others;
}

class FaithfulEntrySim : public test::SimTest {};

// A kind is accepted exactly when the file then holds it. A row's marks name the rules that
// answer otherwise alone: the store's, the writer's for the kind's section, or the one the status
// calls kept before.
TEST_F(FaithfulEntrySim, AKindIsAcceptedExactlyWhenASaveThenALoadGivesItBack) {
    struct Case {
        const char* name;
        std::string kind;
        bool held;
    };
    const Case cases[] = {
        {"plain", "ulog", true},
        {"blanks around it and capitals", " \tULog ", true},
        {"comment and section marks inside", "#x;[y=z", true},
        {"a carriage return at its end is a blank", "ulog\r", true},
        {"not UTF-8", "\xFF\xFE\x80", true},
        {"empty (writer: the section before any section line)", "", false},
        {"blanks alone", " \t", false},
        {"a slash", "a/b", false},
        {"a closing bracket (store)", "crlog]", false},
        {"a line feed (store)", "x\n[settings]\nmaxretries=999", false},
        {"a control-Z (store)", "a\x1A" "b", false},
        {"a carriage return inside: the file no longer loads (store, writer)", "a\rb", false},
        {"a NUL inside: the file no longer loads (store, writer, status)", std::string("a\0b", 3), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Reset();
        sim::MakeFolder(kFolder);
        EXPECT_EQ(FileCanHoldKind(c.kind), c.held);
        EXPECT_EQ(SaveThenLoadGivesItBack(c.kind), c.held);
    }
}

}  // namespace
}  // namespace quorvel
