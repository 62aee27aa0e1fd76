// Provisioning of the per-user settings file on the simulated Windows: the decision table, the
// file-time comparison, and the failures and races that Wine can't stage.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "build_config.h"
#include "quorvel/quorvel.h"
#include "settings/provisioning.h"
#include "settings/settings_session.h"
#include "userfolder/user_folder.h"
#include "support/sim_fixture.h"

namespace quorvel::test {
namespace {

const std::string kHostFolder = "C:\\Program Files\\Host";
const std::string kSeed = kHostFolder + "\\Quorvel.cfg";
const std::string kRoaming = "C:\\Users\\user\\AppData\\Roaming";
const std::string kSettingsFolder = kRoaming + "\\Norvane\\Quorvel";
const std::string kUserFile = kSettingsFolder + "\\Quorvel.cfg";

const std::string kDefaults =
    "[crlog]\r\nstatus=Active\r\n"
    "[settings]\r\nmaxdiskspace=10\r\nmaxnumfiles=100\r\nmaxretries=3\r\nretryinterval=10\r\n"
    "url=" QUORVEL_DEFAULT_URL "\r\n"
    "[ulog]\r\nstatus=Active\r\n";
const std::string kSeedText =
    "[ulog]\nstatus=Hibernate\nwakeupdate=2030-Jan-01\n[crlog]\nstatus=Disabled\n"
    "[settings]\nurl=https://seed.example/pellora\n";
const std::string kReseeded =
    "[crlog]\r\nstatus=Disabled\r\n[settings]\r\nurl=https://seed.example/pellora\r\n"
    "[ulog]\r\nstatus=Active\r\n";
const std::string kUserText = "[ulog]\r\nstatus=Disabled\r\n[mine]\r\nkey=value\r\n";

// Locates and provisions, as GetStatus and SetStatus do around taking the settings lock.
ResultCode ResolveSettingsPath(Path& path) {
    UserFolder folder(UserFolder::Make::Folders);
    folder.MakeFolder();
    const std::optional<Path> host = HostExecutable();
    SettingsLocation location;
    ResultCode result = LocateSettings(folder, host ? &*host : nullptr, location);
    if (result == Success) result = ProvisionSettings(location, PlanProvisioning(location));
    if (result == Success) path = location.userFile.path;
    return result;
}

class ProvisioningSim : public SimTest {
protected:
    // Resolves and checks the outcome: the result, and the path filled in only on success.
    ResultCode Resolve() {
        Path path = Path::FromUtf8("unchanged");
        const ResultCode result = ResolveSettingsPath(path);
        EXPECT_EQ(path, Path::FromUtf8(result == Success ? kUserFile : "unchanged"));
        return result;
    }
};

// Times in days; creation of the host folder, last writes of the seed and the user's file.
struct DecisionCase {
    const char* name;
    bool seed;
    bool user;
    int hostCreated, seedWritten, userWritten;
    std::string expected;  // the user's file afterwards
    bool keepsSeedTime;    // a fresh copy has the seed's last-write time
};

const std::int64_t kDay = 24 * 3600;

const DecisionCase kDecisions[] = {
    {"NoSeedNoUserWritesDefaults", false, false, 1, 0, 0, kDefaults, false},
    {"NoSeedUserKept", false, true, 1, 0, 5, kUserText, false},
    {"NoSeedOlderUserStillKept", false, true, 9, 0, 5, kUserText, false},
    {"SeedCopiedForANewUser", true, false, 9, 8, 0, kSeedText, true},
    {"UserNewerThanBothKept", true, true, 1, 2, 5, kUserText, false},
    {"SeedRewrittenReseeds", true, true, 1, 6, 5, kReseeded, false},
    {"HostFolderMadeLaterReseeds", true, true, 6, 2, 5, kReseeded, false},
    {"EqualTimesKept", true, true, 5, 5, 5, kUserText, false},
};

TEST_F(ProvisioningSim, DecisionTable) {
    for (const DecisionCase& c : kDecisions) {
        SCOPED_TRACE(c.name);
        sim::Reset();
        sim::SetClock(30 * kDay);
        auto at = [](int days) { return sim::FileTimeOf((1000 + days) * kDay); };
        if (c.seed) {
            sim::WriteFile(kSeed, kSeedText);
            sim::SetFileTimes(kSeed, at(0), at(c.seedWritten));
        }
        if (c.user) {
            sim::WriteFile(kUserFile, kUserText);
            sim::SetFileTimes(kUserFile, at(0), at(c.userWritten));
        }
        sim::SetFileTimes(kHostFolder, at(c.hostCreated), at(c.hostCreated));

        // The decision alone, as diagnosis asks for it: nothing made, nothing written.
        const std::string before = MachineSnapshot();
        SettingsLocation location;
        const UserFolder folder(UserFolder::Make::Nothing);
        const Path host(u"C:\\Program Files\\Host\\host.exe");
        ASSERT_EQ(LocateSettings(folder, &host, location), Success);
        EXPECT_EQ(folder.FolderPath().Utf8(), kSettingsFolder);
        EXPECT_EQ(location.userFile.path.Utf8(), kUserFile);
        EXPECT_EQ(location.seedPath.Utf8(), c.seed ? kSeed : "");
        const ProvisionPlan plan = PlanProvisioning(location);
        EXPECT_EQ(MachineSnapshot(), before);
        const ProvisionStep expected = !c.user          ? (c.seed ? ProvisionStep::CopySeed : ProvisionStep::WriteDefaults)
                                       : c.expected == kReseeded ? ProvisionStep::Reseed
                                                                 : ProvisionStep::Nothing;
        EXPECT_EQ(plan.step, expected);
        if (c.seed && c.user) {
            EXPECT_TRUE(plan.timesRead);
            EXPECT_EQ(plan.hostFolderTimes.creation, at(c.hostCreated));
            EXPECT_EQ(plan.seedTimes.lastWrite, at(c.seedWritten));
            EXPECT_EQ(plan.userTimes.lastWrite, at(c.userWritten));
        }

        EXPECT_EQ(Resolve(), Success);
        EXPECT_EQ(sim::ReadFile(kUserFile), c.expected);
        if (c.keepsSeedTime) { EXPECT_EQ(sim::LastWriteTime(kUserFile), at(c.seedWritten)); }
        if (c.seed) { EXPECT_EQ(sim::ReadFile(kSeed), kSeedText); }
    }
}

TEST_F(ProvisioningSim, NewUserGetsBothFolderLevels) {
    sim::Remove("C:\\Users\\user\\AppData\\Roaming\\Norvane");
    EXPECT_EQ(Resolve(), Success);
    EXPECT_TRUE(sim::IsFolder(kRoaming + "\\Norvane"));
    EXPECT_TRUE(sim::IsFolder(kSettingsFolder));
    EXPECT_EQ(sim::CallCount(sim::Op::CreateDirectoryTree), 1);
    // Present now: the next call creates nothing.
    EXPECT_EQ(Resolve(), Success);
    EXPECT_EQ(sim::CallCount(sim::Op::CreateDirectoryTree), 1);
}

// A copy made in this call is left alone until the next one compares its times.
TEST_F(ProvisioningSim, CopyFromAnOldSeedIsReseededOnTheNextCall) {
    sim::WriteFile(kSeed, kSeedText);
    sim::SetFileTimes(kSeed, sim::FileTimeOf(100), sim::FileTimeOf(100));
    sim::SetFileTimes(kHostFolder, sim::FileTimeOf(200), sim::FileTimeOf(200));
    EXPECT_EQ(Resolve(), Success);
    EXPECT_EQ(sim::ReadFile(kUserFile), kSeedText);
    EXPECT_EQ(Resolve(), Success);
    EXPECT_EQ(sim::ReadFile(kUserFile), kReseeded);
    // The save gave it the present time: nothing fires again.
    sim::WriteFile(kUserFile, kUserText);
    EXPECT_EQ(Resolve(), Success);
    EXPECT_EQ(sim::ReadFile(kUserFile), kUserText);
}

TEST_F(ProvisioningSim, FailuresLeaveThePathAlone) {
    struct FailureCase {
        const char* name;
        sim::Op op;
        std::uint32_t error;
    };
    const FailureCase cases[] = {
        {"NoRoamingFolder", sim::Op::RoamingAppDataFolder, 0},
        {"FolderNotCreated", sim::Op::CreateDirectoryTree, 5},
        {"FolderAlreadyExistsOnCreation", sim::Op::CreateDirectoryTree, 183},
        {"JoinTooLong", sim::Op::AppendPath, 0},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Reset();
        sim::Fail(c.op, c.error);
        EXPECT_EQ(Resolve(), SettingsFileUnavailable);
        EXPECT_FALSE(sim::Exists(kUserFile));
        EXPECT_EQ(Resolve(), Success);  // a later call goes through
        EXPECT_EQ(sim::ReadFile(kUserFile), kDefaults);
    }
}

// The settings path stays wide from the roaming folder to the file: it needs no UTF-8.
TEST_F(ProvisioningSim, PathNeedsNoUtf8) {
    sim::Fail(sim::Op::WideToUtf8, 0, -1);
    EXPECT_EQ(Resolve(), Success);
    EXPECT_EQ(sim::ReadFile(kUserFile), kDefaults);
    EXPECT_EQ(sim::CallCount(sim::Op::WideToUtf8), 0);
}

// The creation is told that the folder exists already: a folder there now is success, a file
// is not.
TEST_F(ProvisioningSim, FolderMadeByAnotherProcessMeanwhile) {
    sim::Before(sim::Op::CreateDirectoryTree, [] { sim::MakeFolder(kSettingsFolder); });
    EXPECT_EQ(Resolve(), Success);
    EXPECT_EQ(sim::ReadFile(kUserFile), kDefaults);

    sim::Remove(kRoaming + "\\Norvane");
    sim::Before(sim::Op::CreateDirectoryTree, [] { sim::WriteFile(kSettingsFolder, "not a folder"); });
    EXPECT_EQ(Resolve(), SettingsFileUnavailable);
    EXPECT_EQ(sim::ReadFile(kSettingsFolder), "not a folder");
}

TEST_F(ProvisioningSim, InvalidSettingsFolderPath) {
    sim::SetRoamingFolder("C:\\Users\\user.\\AppData");
    sim::MakeFolder("C:\\Users\\user.\\AppData");
    EXPECT_EQ(Resolve(), SettingsFileUnavailable);
    EXPECT_EQ(sim::CallCount(sim::Op::CreateDirectoryTree), 0);
}

// A plain file where the settings folder belongs is taken as present; the defaults then
// can't be saved, which goes unnoticed.
TEST_F(ProvisioningSim, FileWhereTheFolderBelongs) {
    sim::WriteFile(kSettingsFolder, "not a folder");
    // Taken as the folder; the defaults can't be saved below a file, and that is reported.
    EXPECT_EQ(Resolve(), SettingsFileUnavailable);
    EXPECT_EQ(sim::CallCount(sim::Op::CreateDirectoryTree), 0);
    EXPECT_EQ(sim::ReadFile(kSettingsFolder), "not a folder");
}

TEST_F(ProvisioningSim, CopyRacesWithAnotherProcess) {
    sim::WriteFile(kSeed, kSeedText);
    // Another host made the file between the test and the copy: the copy fails, the file is there.
    sim::Before(sim::Op::CopyFile, [] { sim::WriteFile(kUserFile, kUserText); });
    EXPECT_EQ(Resolve(), Success);
    EXPECT_EQ(sim::ReadFile(kUserFile), kUserText);

    // A copy that fails with nothing made meanwhile is a failure.
    sim::Remove(kUserFile);
    sim::Fail(sim::Op::CopyFile, 5);
    EXPECT_EQ(Resolve(), SettingsFileUnavailable);
    EXPECT_FALSE(sim::Exists(kUserFile));
}

TEST_F(ProvisioningSim, WhatCountsAsNoSeed) {
    struct SeedCase {
        const char* name;
        std::string hostExe;
        bool failModuleName;
    };
    const SeedCase cases[] = {
        {"ModuleNameFails", kHostFolder + "\\host.exe", true},
        {"SeedPathInvalid", "C:\\Program Files\\Host.\\host.exe", false},
        // 270 characters: GetModuleFileNameW fills the whole buffer with a cut-off name.
        {"HostPathTooLong", "C:\\" + std::string(240, 'h') + "\\" + std::string(26, 'x') + ".exe", false},
    };
    for (const SeedCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Reset();
        sim::SetHostExecutable(c.hostExe);
        const std::string seed = c.hostExe.substr(0, c.hostExe.rfind('\\')) + "\\Quorvel.cfg";
        sim::WriteFile(seed, kSeedText);
        if (c.failModuleName) sim::Fail(sim::Op::HostModuleFileName);
        EXPECT_EQ(Resolve(), Success);
        EXPECT_EQ(sim::ReadFile(kUserFile), kDefaults);
    }
}

TEST_F(ProvisioningSim, SeedFoundBesideTheHostExecutable) {
    struct HostCase {
        const char* name;
        std::string hostExe;
        std::string seed;
    };
    const std::string longFolder = "C:\\" + std::string(242, 'h');  // host path of 259 characters
    const HostCase cases[] = {
        {"Ordinary", kHostFolder + "\\host.exe", kSeed},
        {"NonAscii", "C:\\Programme\\H\xC3\xB4te\\host.exe", "C:\\Programme\\H\xC3\xB4te\\Quorvel.cfg"},
        {"LongestThatFits", longFolder + "\\" + std::string(9, 'x') + ".exe", longFolder + "\\Quorvel.cfg"},
    };
    for (const HostCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Reset();
        sim::SetHostExecutable(c.hostExe);
        sim::WriteFile(c.seed, kSeedText);
        EXPECT_EQ(Resolve(), Success);
        EXPECT_EQ(sim::ReadFile(kUserFile), kSeedText);
    }
}

TEST_F(ProvisioningSim, NonAsciiRoamingFolder) {
    const std::string roaming = "C:\\Users\\Ren\xC3\xA9\\AppData\\Roaming";
    sim::SetRoamingFolder(roaming);
    sim::MakeFolder(roaming);
    sim::WriteFile(kSeed, kSeedText);
    Path path;
    EXPECT_EQ(ResolveSettingsPath(path), Success);
    EXPECT_EQ(path.Utf8(), roaming + "\\Norvane\\Quorvel\\Quorvel.cfg");
    EXPECT_EQ(sim::ReadFile(path.Utf8()), kSeedText);
}

// The settings folder with "Quorvel.cfg" has to fit 259 characters; the folder alone may.
TEST_F(ProvisioningSim, RoamingFolderTooLongForTheFileName) {
    const std::string roaming = "C:\\" + std::string(235, 'r');  // + "\Norvane\Quorvel" = 254
    sim::SetRoamingFolder(roaming);
    sim::MakeFolder(roaming);
    EXPECT_EQ(Resolve(), SettingsFileUnavailable);
    EXPECT_EQ(sim::CallCount(sim::Op::WriteFile), 0);
}

// A host at a drive root: its folder is "C:\", not "C:" (the current folder on drive C), whose
// newer creation time would reseed the user's file on every call.
TEST_F(ProvisioningSim, HostAtADriveRootIsComparedByTheRoot) {
    sim::SetHostExecutable("C:\\host.exe");
    sim::WriteFile("C:\\Quorvel.cfg", kSeedText);
    sim::WriteFile(kUserFile, kUserText);
    sim::MakeFolder("C:\\Work");
    sim::SetCurrentFolder("C:\\Work");
    sim::SetFileTimes("C:\\", sim::FileTimeOf(1), sim::FileTimeOf(1));
    sim::SetFileTimes("C:\\Quorvel.cfg", sim::FileTimeOf(5), sim::FileTimeOf(5));
    sim::SetFileTimes(kUserFile, sim::FileTimeOf(10), sim::FileTimeOf(10));
    sim::SetFileTimes("C:\\Work", sim::FileTimeOf(20), sim::FileTimeOf(20));
    EXPECT_EQ(Resolve(), Success);
    EXPECT_EQ(sim::ReadFile(kUserFile), kUserText);
    // The root's own time still counts: a root made after the user's file reseeds.
    sim::SetFileTimes("C:\\", sim::FileTimeOf(15), sim::FileTimeOf(15));
    EXPECT_EQ(Resolve(), Success);
    EXPECT_EQ(sim::ReadFile(kUserFile), kReseeded);
}

// Implementer's choice: a file time that was not reported decides nothing.
TEST_F(ProvisioningSim, FailedTimeQueryMeansNoReseed) {
    for (int failing = 0; failing < 3; ++failing) {
        SCOPED_TRACE(failing);
        sim::Reset();
        sim::WriteFile(kSeed, kSeedText);
        sim::WriteFile(kUserFile, kUserText);
        sim::SetFileTimes(kUserFile, sim::FileTimeOf(10), sim::FileTimeOf(10));
        sim::SetFileTimes(kSeed, sim::FileTimeOf(20), sim::FileTimeOf(20));
        sim::SetFileTimes(kHostFolder, sim::FileTimeOf(20), sim::FileTimeOf(20));
        // The host folder, the user's file and the seed are asked in that order.
        int calls = 0;
        std::function<void()> countdown = [&] {
            if (calls++ == failing) {
                sim::Fail(sim::Op::QueryFileTimes, 5);
            } else {
                sim::Before(sim::Op::QueryFileTimes, countdown);
            }
        };
        if (failing == 0) sim::Fail(sim::Op::QueryFileTimes, 5);
        else sim::Before(sim::Op::QueryFileTimes, countdown);
        EXPECT_EQ(Resolve(), Success);
        EXPECT_EQ(sim::ReadFile(kUserFile), kUserText);
        EXPECT_EQ(Resolve(), Success);  // once the times are there, the seed wins
        EXPECT_EQ(sim::ReadFile(kUserFile), kReseeded);
    }
}

// Implementer's choice: a seed that can't be read whole leaves the user's file as it was.
TEST_F(ProvisioningSim, UnreadableSeedLeavesTheUserFile) {
    sim::WriteFile(kUserFile, kUserText);
    sim::WriteFile(kSeed, kSeedText);
    sim::SetFileTimes(kUserFile, sim::FileTimeOf(10), sim::FileTimeOf(10));
    sim::HoldOpenWithoutSharing(kSeed);  // every open of the seed refused
    EXPECT_EQ(Resolve(), Success);
    EXPECT_EQ(sim::ReadFile(kUserFile), kUserText);
}

// A seed that can't serve counts as no seed: a new user gets the defaults, and an older user's
// file stays as it is; what the seed was is left alone, and the plan says why.
TEST_F(ProvisioningSim, SeedThatCannotServeCountsAsNone) {
    struct Case {
        const char* name;
        std::function<void()> stage;
        ReadResult read;
        bool timesHidden = false;  // no refresh is even due: the seed's times can't be read
    };
    const Case cases[] = {
        {"a folder of that name", [] { sim::MakeFolder(kSeed); }, ReadResult::Unreadable},
        {"access denied",
         [] {
             sim::WriteFile(kSeed, kSeedText);
             sim::DenyAccess(kSeed);
         },
         ReadResult::Unreadable, true},
        {"UTF-16", [] { sim::WriteFile(kSeed, std::string("\xFF\xFE[\0u\0l\0o\0g\0]\0", 12)); }, ReadResult::Read},
        {"lines ended by CR alone", [] { sim::WriteFile(kSeed, "[crlog]\rstatus=Disabled\r"); }, ReadResult::Read},
        {"too large", [] { sim::WriteFile(kSeed, kSeedText + std::string(kLargestSettingsFile, ';')); },
         ReadResult::TooLarge},
    };
    for (const Case& c : cases) {
        for (const bool newUser : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (newUser ? ", a new user" : ", a user's file older than it"));
            sim::Reset();
            if (!newUser) {
                sim::WriteFile(kUserFile, kUserText);
                sim::SetFileTimes(kUserFile, sim::FileTimeOf(10), sim::FileTimeOf(10));
            }
            c.stage();
            SettingsLocation location;
            const UserFolder folder(UserFolder::Make::Folders);
            const std::optional<Path> host = HostExecutable();
            ASSERT_EQ(LocateSettings(folder, host ? &*host : nullptr, location), Success);
            const ProvisionPlan plan = PlanProvisioning(location);
            if (newUser || !c.timesHidden) {
                EXPECT_TRUE(plan.seedRefused);
                EXPECT_EQ(plan.seedFile.read, c.read);
            }
            EXPECT_EQ(plan.step, newUser ? ProvisionStep::WriteDefaults : ProvisionStep::Nothing);
            EXPECT_EQ(Resolve(), Success);
            EXPECT_EQ(sim::ReadFile(kUserFile), newUser ? kDefaults : kUserText);
        }
    }
}

// The user's copy of a read-only seed is a plain file: Windows would refuse every save over it.
TEST_F(ProvisioningSim, CopyOfAReadOnlySeedIsNoReadOnlyFile) {
    sim::WriteFile(kSeed, kSeedText);
    sim::SetReadOnly(kSeed);
    EXPECT_EQ(Resolve(), Success);
    EXPECT_EQ(sim::ReadFile(kUserFile), kSeedText);
    EXPECT_FALSE(sim::IsReadOnly(kUserFile));
    EXPECT_TRUE(sim::IsReadOnly(kSeed));
    EXPECT_EQ(SetStatus("crlog", 0, 0), 0);
    int32_t status = -1;
    EXPECT_EQ(GetStatus("crlog", &status), 0);
    EXPECT_EQ(status, 0);
}

// A failed save of the defaults is reported, and leaves no file; the next call makes it.
TEST_F(ProvisioningSim, FailedSaveOfTheDefaultsIsReported) {
    sim::Fail(sim::Op::WriteFile, 112);
    EXPECT_EQ(Resolve(), SettingsFileUnavailable);
    EXPECT_FALSE(sim::Exists(kUserFile));
    EXPECT_EQ(Resolve(), Success);
    EXPECT_EQ(sim::ReadFile(kUserFile), kDefaults);
}

}  // namespace
}  // namespace quorvel::test

namespace quorvel::test {
namespace {

// A file of NUL bytes only, what a power loss leaves, counts as no file: each call that provisions
// makes it anew exactly as it makes a missing one (the same bytes, times and seed record), whether
// or not the times would refresh a real file from the seed, also for an elevated host. The agent's
// session takes it for a missing file: an empty store, loaded from nothing, that it may not save.
TEST_F(ProvisioningSim, FileOfNulBytesOnlyIsMadeAnewAsAMissingOne) {
    struct Case {
        const char* name;
        std::optional<std::string> seed;
        int seedWritten, userWritten;  // days; the host folder is made on day 5
        bool elevated;
    };
    const std::string utf16 = std::string("\xFF\xFE[\0u\0l\0o\0g\0]\0", 12);
    const Case cases[] = {
        {"no seed: the defaults", std::nullopt, 0, 9, false},
        {"a seed older than the user's file: its copy", kSeedText, 2, 9, false},
        {"a seed newer than the user's file: its copy", kSeedText, 9, 7, false},
        {"a seed that can't serve: the defaults", utf16, 2, 9, false},
        {"an elevated host, no seed", std::nullopt, 0, 9, true},
        {"an elevated host with a seed", kSeedText, 9, 7, true},
    };
    const std::string kRecord = kSettingsFolder + "\\Quorvel.seeds";
    struct After {
        int32_t result = -1, status = -1;
        std::optional<std::string> file, record;
        std::uint64_t written = 0;
        bool operator==(const After&) const = default;
    };
    for (const Case& c : cases) {
        for (const std::size_t nuls : {std::size_t{1}, std::size_t{4096}}) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(nuls) + " NUL bytes");
            const auto run = [&](bool zeros) {
                sim::Reset();
                if (c.elevated) sim::SetElevation(sim::Elevation::Full, true);
                sim::SetClock(30 * kDay);
                auto at = [](int days) { return sim::FileTimeOf((1000 + days) * kDay); };
                sim::SetFileTimes(kHostFolder, at(5), at(5));
                if (c.seed) {
                    sim::WriteFile(kSeed, *c.seed);
                    sim::SetFileTimes(kSeed, at(0), at(c.seedWritten));
                }
                if (zeros) {
                    sim::WriteFile(kUserFile, std::string(nuls, '\0'));
                    sim::SetFileTimes(kUserFile, at(0), at(c.userWritten));
                }
                After after;
                after.result = GetStatus("crlog", &after.status);
                after.file = sim::ReadFile(kUserFile);
                after.record = sim::ReadFile(kRecord);
                if (after.file) after.written = sim::LastWriteTime(kUserFile);
                return after;
            };
            const After missing = run(false);
            ASSERT_EQ(missing.result, Success);
            EXPECT_EQ(run(true), missing);
        }
    }

    sim::Reset();
    const std::string zeros(512, '\0');
    sim::WriteFile(kUserFile, zeros);
    {
        SettingsSession agent(SessionAccess::AsFound);
        EXPECT_TRUE(agent.Locked());
        EXPECT_EQ(agent.Loaded(), LoadOutcome::Missing);
        EXPECT_TRUE(agent.Store().Ordered().empty());
        EXPECT_EQ(agent.Save(), SettingsFileUnavailable);
    }
    EXPECT_EQ(sim::ReadFile(kUserFile), zeros);
}

}  // namespace
}  // namespace quorvel::test
