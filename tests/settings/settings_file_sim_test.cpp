#include "settings/settings_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/sim_fixture.h"
#include "util/platform.h"

namespace quorvel {
namespace {

const std::string kFolder = "C:\\Users\\user\\AppData\\Roaming\\Norvane\\Quorvel";
const std::string kFile = kFolder + "\\Quorvel.cfg";
const std::string kOldBytes = "[ulog]\r\nstatus=Disabled\r\n";

class SettingsFileSim : public test::SimTest {
protected:
    static SettingsStore Changed() {
        SettingsStore store;
        store.SetValue("ulog", "status", "Active");
        store.SetValue("crlog", "status", "Hibernate");
        return store;
    }
    static std::vector<std::string> Tree() {
        std::vector<std::string> tree = sim::ListTree();
        std::sort(tree.begin(), tree.end());
        return tree;
    }
};

TEST_F(SettingsFileSim, LoadTellsWhatItMet) {
    struct Case {
        const char* name;
        std::string path;
        LoadOutcome outcome;
        std::size_t entries;
    };
    sim::WriteFile(kFile, kOldBytes);
    sim::WriteFile(kFolder + "\\empty.cfg", "");
    sim::WriteFile(kFolder + "\\denied.cfg", kOldBytes);
    sim::DenyAccess(kFolder + "\\denied.cfg");
    const std::string largest = kOldBytes + std::string(kLargestSettingsFile - kOldBytes.size(), ';');
    sim::WriteFile(kFolder + "\\largest.cfg", largest);
    sim::WriteFile(kFolder + "\\larger.cfg", largest + ";");
    // The bytes after a control-Z are not read as lines, but they count.
    const std::string endedEarly = kOldBytes + "\x1A" + std::string(kLargestSettingsFile - kOldBytes.size() - 1, 'x');
    sim::WriteFile(kFolder + "\\ended-early.cfg", endedEarly);
    sim::WriteFile(kFolder + "\\ended-early-larger.cfg", endedEarly + "x");
    const Case cases[] = {
        {"present", kFile, LoadOutcome::Loaded, 1},
        {"letter case of the path differs", "c:/users/USER/appdata/roaming/norvane/quorvel/quorvel.CFG",
         LoadOutcome::Loaded, 1},
        {"empty file", kFolder + "\\empty.cfg", LoadOutcome::Loaded, 0},
        {"missing file", kFolder + "\\other.cfg", LoadOutcome::Missing, 0},
        {"missing folder", kFolder + "\\gone\\Quorvel.cfg", LoadOutcome::Missing, 0},
        {"empty path", "", LoadOutcome::Missing, 0},
        {"access denied", kFolder + "\\denied.cfg", LoadOutcome::Unreadable, 0},
        {"a folder", kFolder, LoadOutcome::Unreadable, 0},
        {"as large as a settings file may be", kFolder + "\\largest.cfg", LoadOutcome::Loaded, 1},
        {"one byte larger", kFolder + "\\larger.cfg", LoadOutcome::Unreadable, 0},
        {"as large, most of it after a control-Z", kFolder + "\\ended-early.cfg", LoadOutcome::Loaded, 1},
        {"one byte larger after a control-Z", kFolder + "\\ended-early-larger.cfg", LoadOutcome::Unreadable, 0},
    };
    for (const Case& c : cases) {
        SettingsStore store;
        store.SetValue("stale", "key", "value");
        EXPECT_EQ(Load(store, Path::FromUtf8(c.path)), c.outcome) << c.name;
        EXPECT_EQ(store.Entries().size(), c.entries) << c.name;
        EXPECT_EQ(store.GetValue("stale", "key"), "") << c.name;
    }
}

TEST_F(SettingsFileSim, SaveWritesTheTextAndLoadReadsItBack) {
    const std::string path = "C:\\Users\\user\\AppData\\Roaming\\\xC3\x84rger\\Quorvel.cfg";
    sim::MakeFolder("C:\\Users\\user\\AppData\\Roaming\\\xC3\x84rger");
    EXPECT_EQ(Save(Changed(), Path::FromUtf8(path)), WriteResult::Replaced);
    EXPECT_EQ(sim::ReadFile(path), "[crlog]\r\nstatus=Hibernate\r\n[ulog]\r\nstatus=Active\r\n");

    SettingsStore loaded;
    EXPECT_EQ(Load(loaded, Path::FromUtf8(path)), LoadOutcome::Loaded);
    EXPECT_EQ(loaded.Entries(), Changed().Entries());
}

// A store whose text would be larger than any load reads is not written: the file stays readable.
TEST_F(SettingsFileSim, SaveOfMoreThanALoadReadsLeavesTheFile) {
    sim::WriteFile(kFile, kOldBytes);
    SettingsStore store = Changed();
    store.SetValue("big", "key", std::string(kLargestSettingsFile, 'v'));
    EXPECT_EQ(Save(store, Path::FromUtf8(kFile)), WriteResult::Failed);
    EXPECT_EQ(sim::ReadFile(kFile), kOldBytes);
    EXPECT_EQ(sim::CallCount(sim::Op::CreateFile), 0);
}

TEST_F(SettingsFileSim, SavingAnEmptyStoreLeavesAnEmptyFile) {
    sim::WriteFile(kFile, kOldBytes);
    EXPECT_EQ(Save(SettingsStore{}, Path::FromUtf8(kFile)), WriteResult::Replaced);
    EXPECT_EQ(sim::ReadFile(kFile), "");
}

TEST_F(SettingsFileSim, FailedTemporaryWriteLeavesTheOldFileAndNoStrayFile) {
    const std::uint32_t errors[] = {platform::kErrorDiskFull, platform::kErrorAccessDenied};
    for (const std::uint32_t error : errors) {
        sim::Reset();
        sim::WriteFile(kFile, kOldBytes);
        const auto before = Tree();
        sim::Fail(sim::Op::WriteFile, error);
        EXPECT_EQ(Save(Changed(), Path::FromUtf8(kFile)), WriteResult::Failed) << error;
        EXPECT_EQ(sim::ReadFile(kFile), kOldBytes) << error;
        EXPECT_EQ(Tree(), before) << error;
    }
}

TEST_F(SettingsFileSim, TargetHeldOpenIsRewrittenInPlace) {
    sim::WriteFile(kFile, kOldBytes);
    sim::HoldOpenWithoutDeleteSharing(kFile);
    const auto before = Tree();
    EXPECT_EQ(Save(Changed(), Path::FromUtf8(kFile)), WriteResult::RewrittenInPlace);
    EXPECT_EQ(sim::ReadFile(kFile), FormatSettingsText(Changed()));
    EXPECT_EQ(Tree(), before);
}

TEST_F(SettingsFileSim, SaveWithoutAPlaceToWriteLeavesNothing) {
    const auto before = Tree();
    for (const std::string& path : {kFolder + "\\gone\\Quorvel.cfg", std::string()}) {
        EXPECT_EQ(Save(Changed(), Path::FromUtf8(path)), WriteResult::Failed) << path;
        EXPECT_EQ(Tree(), before) << path;
    }
}

}  // namespace
}  // namespace quorvel
