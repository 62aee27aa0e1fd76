// The refresh from the seed once the user's file records what it came from, through the exports:
// seeds and host folders dated in the future, seeds dated back, seeds that change while they are
// copied, and the record file itself.
#include "settings/seed_record.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "quorvel/quorvel.h"
#include "support/sim_fixture.h"

namespace quorvel::test {
namespace {

const std::string kHostFolder = "C:\\Program Files\\Host";
const std::string kSeed = kHostFolder + "\\Quorvel.cfg";
const std::string kSettingsFolder = "C:\\Users\\user\\AppData\\Roaming\\Norvane\\Quorvel";
const std::string kUserFile = kSettingsFolder + "\\Quorvel.cfg";
const std::string kRecordText = kSettingsFolder + "\\Quorvel.seeds";
const Path kRecordFile = Path::FromUtf8(kRecordText);
const std::int64_t kDay = 24 * 3600;

std::string Seed(const char* crlog) {
    return std::string("[crlog]\r\nstatus=") + crlog + "\r\n[settings]\r\nurl=https://seed.example/pellora\r\n[ulog]\r\nstatus=Active\r\n";
}

std::int32_t Status(const char* kind) {
    std::int32_t status = -1;
    const std::int32_t result = GetStatus(kind, &status);
    return result == QuorvelSuccess ? status : -100 - result;
}

class SeedRecordSim : public SimTest {
protected:
    // The seed, written at `written` (Unix seconds), beside a host folder made at `made`.
    static void PlaceSeed(const std::string& bytes, std::int64_t written, std::int64_t made) {
        sim::WriteFile(kSeed, bytes);
        sim::SetFileTimes(kSeed, sim::FileTimeOf(written), sim::FileTimeOf(written));
        sim::SetFileTimes(kHostFolder, sim::FileTimeOf(made), sim::FileTimeOf(made));
    }
};

// A change reported stored stays, whatever the seed's and the folder's times say, until the seed
// or the folder really changes: then the documented refresh comes, once.
TEST_F(SeedRecordSim, ChangesStayUntilTheSeedOrItsFolderChanges) {
    const std::int64_t now = sim::Clock();
    struct Case {
        const char* name;
        std::int64_t seedWritten, folderMade;
        std::function<void()> change;  // what really changes later: the seed's crlog is Disabled
    };
    const Case cases[] = {
        {"seed from the future", now + 400 * kDay, now - 9 * kDay,
         [now] { PlaceSeed(Seed("Disabled"), now + 500 * kDay, now - 9 * kDay); }},
        {"host folder made in the future", now - 9 * kDay, now + 400 * kDay,
         [now] { sim::SetFileTimes(kHostFolder, sim::FileTimeOf(now + 500 * kDay), sim::FileTimeOf(now)); }},
        {"seed rewritten and dated back", now - 9 * kDay, now - 20 * kDay,
         [now] { PlaceSeed(Seed("Disabled"), now - 30 * kDay, now - 20 * kDay); }},
        {"ordinary times, a new seed", now - 9 * kDay, now - 20 * kDay,
         [now] { PlaceSeed(Seed("Disabled"), now + 90, now - 20 * kDay); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Reset();
        PlaceSeed(Seed("Disabled"), c.seedWritten, c.folderMade);
        Status("ulog");  // the copy, and the documented refresh where the folder is newer
        sim::SetClock(now + 60);
        ASSERT_EQ(SetStatus("crlog", QuorvelStatusActive, 0), QuorvelSuccess);
        ASSERT_EQ(SetStatus("newkind", QuorvelStatusDisabled, 0), QuorvelSuccess);
        EXPECT_EQ(Status("crlog"), QuorvelStatusActive);
        EXPECT_EQ(Status("newkind"), QuorvelStatusDisabled);
        // Another host, without a seed, changes the file too.
        sim::SetHostExecutable("C:\\Other\\other.exe");
        ASSERT_EQ(SetStatus("other", QuorvelStatusDisabled, 0), QuorvelSuccess);
        sim::SetHostExecutable(kHostFolder + "\\host.exe");
        EXPECT_EQ(Status("crlog"), QuorvelStatusActive);
        EXPECT_EQ(Status("other"), QuorvelStatusDisabled);

        sim::SetClock(now + 120);
        c.change();
        EXPECT_EQ(Status("newkind"), QuorvelStatusActive);  // refreshed from the seed: the kind is gone
        EXPECT_EQ(Status("crlog"), QuorvelStatusDisabled);  // the seed's
        ASSERT_EQ(SetStatus("newkind", QuorvelStatusDisabled, 0), QuorvelSuccess);
        EXPECT_EQ(Status("newkind"), QuorvelStatusDisabled);  // once
    }
}

// A copy of a seed older than its folder is refreshed on the next call, as documented, but only
// while nothing was saved into it: a change made in the very call that copied it stays.
TEST_F(SeedRecordSim, CopyOfAnOlderSeedKeepsAChangeSavedBeforeItsRefresh) {
    const std::int64_t now = sim::Clock();
    for (const std::int64_t folderMade : {now - kDay, now + 400 * kDay}) {
        SCOPED_TRACE(folderMade > now ? "folder made in the future" : "folder made yesterday");
        sim::Reset();
        PlaceSeed(Seed("Disabled"), now - 9 * kDay, folderMade);
        ASSERT_EQ(SetStatus("mine", QuorvelStatusDisabled, 0), QuorvelSuccess);
        sim::SetClock(now + 60);
        EXPECT_EQ(Status("mine"), QuorvelStatusDisabled);
        ASSERT_EQ(SetStatus("crlog", QuorvelStatusActive, 0), QuorvelSuccess);
        EXPECT_EQ(Status("mine"), QuorvelStatusDisabled);
        EXPECT_EQ(Status("crlog"), QuorvelStatusActive);
    }
}

// Only a seed that doesn't change while it is read is copied: a host that starts while the seed
// is being written gets no part of it, and the next call copies the whole.
TEST_F(SeedRecordSim, SeedChangingWhileCopiedIsNotCopied) {
    const std::int64_t now = sim::Clock();
    PlaceSeed("[crlog]\r\nstatus=Disabled\r\n", now - 9 * kDay, now - 20 * kDay);
    sim::Before(sim::Op::CopyFile, [now] { PlaceSeed(Seed("Disabled"), now, now - 20 * kDay); });
    EXPECT_EQ(Status("crlog"), -100 - QuorvelSettingsFileUnavailable);
    EXPECT_FALSE(sim::Exists(kUserFile));
    EXPECT_EQ(Status("crlog"), QuorvelStatusDisabled);
    EXPECT_EQ(sim::ReadFile(kUserFile), Seed("Disabled"));
}

// The record file: one line per seed, the last refreshed first, at most kMostSeedRecords;
// lines that don't parse are left out; paths match whatever the case of A to Z.
TEST_F(SeedRecordSim, RecordFileKeepsTheLastSeeds) {
    sim::MakeFolder(kSettingsFolder);
    EXPECT_FALSE(FindSeedRecord(kRecordFile, Path::FromUtf8(kSeed)));
    ASSERT_TRUE(StoreSeedRecord(kRecordFile, Path::FromUtf8(kSeed), {1, 2}));
    EXPECT_EQ(FindSeedRecord(kRecordFile, Path::FromUtf8("c:\\program files\\HOST\\quorvel.cfg")), (SeedRecord{1, 2}));
    for (std::size_t i = 0; i < kMostSeedRecords + 3; ++i) {
        ASSERT_TRUE(StoreSeedRecord(kRecordFile, Path::FromUtf8("C:\\Host" + std::to_string(i) + "\\Quorvel.cfg"), {i, i}));
    }
    EXPECT_FALSE(FindSeedRecord(kRecordFile, Path::FromUtf8(kSeed)));
    EXPECT_EQ(FindSeedRecord(kRecordFile, Path::FromUtf8("C:\\Host18\\Quorvel.cfg")), (SeedRecord{18, 18}));
    EXPECT_EQ(FindSeedRecord(kRecordFile, Path::FromUtf8("C:\\Host3\\Quorvel.cfg")), (SeedRecord{3, 3}));
    EXPECT_FALSE(FindSeedRecord(kRecordFile, Path::FromUtf8("C:\\Host2\\Quorvel.cfg")));
    ASSERT_TRUE(StoreSeedRecord(kRecordFile, Path::FromUtf8("C:\\Host3\\Quorvel.cfg"), {30, 31}));
    const std::string bytes = *sim::ReadFile(kRecordText);
    EXPECT_EQ(bytes.substr(0, bytes.find('\n') + 1), FormatSeedRecordLine("C:\\Host3\\Quorvel.cfg", {30, 31}));
    // The path is held as UTF-8 text.
    ASSERT_TRUE(StoreSeedRecord(kRecordFile, Path(u"C:\\\u00C4pfel\\Quorvel.cfg"), {30, 31}));
    const std::string withUmlaut = *sim::ReadFile(kRecordText);
    EXPECT_EQ(withUmlaut.substr(0, withUmlaut.find('\n') + 1),
              "000000000000001e 000000000000001f C:\\\xC3\x84pfel\\Quorvel.cfg\r\n");
    EXPECT_EQ(FindSeedRecord(kRecordFile, Path(u"c:\\\u00C4PFEL\\quorvel.CFG")), (SeedRecord{30, 31}));

    sim::WriteFile(kRecordText, "junk\r\n00000000000000zz 0000000000000001 C:\\A\r\n" +
                                    FormatSeedRecordLine("C:\\B", {5, 6}));
    EXPECT_FALSE(FindSeedRecord(kRecordFile, Path::FromUtf8("C:\\A")));
    EXPECT_EQ(FindSeedRecord(kRecordFile, Path::FromUtf8("C:\\B")), (SeedRecord{5, 6}));
    EXPECT_FALSE(StoreSeedRecord(kRecordFile, Path::FromUtf8("C:\\A\r\nB"), {1, 1}));
}

}  // namespace
}  // namespace quorvel::test
