// GetStatus and SetStatus on the simulated Windows: the status table, hibernation over local
// days, hand-edited wake-up dates, and the failures the real platform rarely shows.
#include <algorithm>
#include <array>
#include <climits>
#include <functional>
#include <optional>
#include <string>

#include "diagnosis/diagnosis.h"
#include "quorvel/quorvel.h"
#include "settings/settings_file.h"
#include "settings/settings_lock.h"
#include "settings/settings_store.h"
#include "status/local_zone.h"
#include "status/status.h"
#include "support/sim_fixture.h"
#include "util/platform.h"

namespace quorvel {
namespace {

const std::string kSettingsPath =
    "C:\\Users\\user\\AppData\\Roaming\\Norvane\\Quorvel\\Quorvel.cfg";
const std::string kSeedPath = "C:\\Program Files\\Host\\Quorvel.cfg";

// Two other sections around the kind under test, so that a save that loses them shows.
std::string FileWithUlog(const std::string& ulogLines) {
    return "[crlog]\r\nstatus=Disabled\r\n[settings]\r\nurl=https://collector.example/pellora\r\n"
           "[ulog]\r\n" +
           ulogLines;
}

class StatusSim : public test::SimTest {
protected:
    // Reads a key back from the file on disk, the way the next call would.
    static std::string Stored(std::string_view kind, std::string_view key) {
        const std::optional<std::string> bytes = sim::ReadFile(kSettingsPath);
        if (!bytes) return "<no file>";
        SettingsStore store;
        ParseSettingsText(store, *bytes);
        return std::string(store.GetValue(kind, key));
    }
    static bool HasKey(std::string_view kind, std::string_view key) {
        return Stored(kind, key) != "";
    }
    // The result and the value written, from a value pre-set to -1.
    static std::pair<int32_t, int32_t> Get(const char* kind) {
        int32_t value = -1;
        const int32_t rc = GetStatus(kind, &value);
        return {rc, value};
    }
    // A minute later, still the same day: a save would show in the last-write time.
    static void LaterToday() { sim::SetClock(sim::Clock() + 60); }

    // Today on the simulated clock, 2026-03-10, is the same day in New York.
    test::LocalZone zone_{test::kEasternZone};
};

const std::pair<int32_t, int32_t> kActive{0, 0};
const std::pair<int32_t, int32_t> kDisabled{0, 1};
const std::pair<int32_t, int32_t> kHibernating{0, 2};

struct ReadCase {
    const char* name;
    const char* ulogLines;  // the file's [ulog] section; nullptr for no such section
    int32_t reported;
    bool saved;  // saved as "Active"; otherwise the file is untouched
    const char* wakeUpAfter = "";  // of a saved file; only the end of a hibernation removes it
};

const ReadCase kReadCases[] = {
    {"no section", nullptr, 0, true},
    {"no status key", "maxage=3\r\n", 0, true},
    {"status in small letters", "status=active\r\n", 0, true},
    {"hibernate in small letters", "status=hibernate\r\nwakeupdate=2030-Mar-07\r\n", 0, true,
     "2030-Mar-07"},
    {"unknown status", "status=Paused\r\n", 0, true},
    {"active", "status=Active\r\n", 0, false},
    {"active with an old wake-up date", "status=Active\r\nwakeupdate=2020-Jan-01\r\n", 0, false},
    {"disabled", "status=Disabled\r\n", 1, false},
    {"disabled with an old wake-up date", "status=Disabled\r\nwakeupdate=2020-Jan-01\r\n", 1, false},
    {"wake-up tomorrow", "status=Hibernate\r\nwakeupdate=2026-Mar-11\r\n", 2, false},
    {"wake-up by slashes", "status=Hibernate\r\nwakeupdate=2030/3/7\r\n", 2, false},
    {"wake-up by periods and a full name", "status=Hibernate\r\nwakeupdate=2030.MARCH.07\r\n", 2, false},
    {"wake-up by numbers", "status=Hibernate\r\nwakeupdate=2030-03-07\r\n", 2, false},
    {"wake-up today", "status=Hibernate\r\nwakeupdate=2026-Mar-10\r\n", 0, true},
    {"wake-up yesterday", "status=Hibernate\r\nwakeupdate=2026-Mar-09\r\n", 0, true},
    {"no wake-up date", "status=Hibernate\r\n", 0, true},
    {"a day February lacks", "status=Hibernate\r\nwakeupdate=2030-Feb-30\r\n", 0, true},
    {"plus infinity", "status=Hibernate\r\nwakeupdate=+infinity\r\n", 0, true},
    {"a word", "status=Hibernate\r\nwakeupdate=someday\r\n", 0, true},
};

TEST_F(StatusSim, GetStatusFollowsTheStateTable) {
    for (const ReadCase& c : kReadCases) {
        SCOPED_TRACE(c.name);
        sim::Reset();
        const std::string before =
            c.ulogLines ? FileWithUlog(c.ulogLines)
                        : "[crlog]\r\nstatus=Disabled\r\n[settings]\r\nurl=https://collector.example/pellora\r\n";
        sim::WriteFile(kSettingsPath, before);
        const std::uint64_t writtenBefore = sim::LastWriteTime(kSettingsPath);
        LaterToday();

        // The reading alone, as diagnosis asks for it, foretells the report and the rewrite.
        SettingsStore store;
        ParseSettingsText(store, before);
        const StatusReading reading = PeekStatus(store, "ulog");
        EXPECT_EQ(reading.status, c.reported);
        EXPECT_EQ(reading.repair != StatusRepair::None, c.saved);

        EXPECT_EQ(Get("ulog"), std::make_pair(0, c.reported));
        if (c.saved) {
            EXPECT_EQ(Stored("ulog", "status"), "Active");
            EXPECT_EQ(Stored("ulog", "wakeupdate"), c.wakeUpAfter);
            EXPECT_EQ(Stored("crlog", "status"), "Disabled");
            EXPECT_EQ(Stored("settings", "url"), "https://collector.example/pellora");
        } else {
            EXPECT_EQ(sim::ReadFile(kSettingsPath), before);
            EXPECT_EQ(sim::LastWriteTime(kSettingsPath), writtenBefore);
        }
    }
}

TEST_F(StatusSim, NewUserIsProvisionedAndTheKindStoredActive) {
    EXPECT_EQ(Get("newkind"), kActive);
    EXPECT_EQ(Stored("newkind", "status"), "Active");
    EXPECT_EQ(Stored("settings", "maxretries"), "3");  // the defaults came first
    EXPECT_EQ(Stored("ulog", "status"), "Active");
}

TEST_F(StatusSim, OneDayOfHibernationEndsAtTheNextLocalMidnight) {
    // 23:30 on 14 January in New York, already the 15th in UTC.
    sim::SetClock(test::kEasternMidnightJan15 - 30 * 60);
    ASSERT_EQ(SetStatus("ulog", 2, 1), 0);
    EXPECT_EQ(Stored("ulog", "wakeupdate"), "2026-Jan-15");
    EXPECT_EQ(Get("ulog"), kHibernating);

    sim::SetClock(test::kEasternMidnightJan15 - 1);
    EXPECT_EQ(Get("ulog"), kHibernating);
    EXPECT_EQ(Stored("ulog", "status"), "Hibernate");

    sim::SetClock(test::kEasternMidnightJan15);
    EXPECT_EQ(Get("ulog"), kActive);
    EXPECT_EQ(Stored("ulog", "status"), "Active");
    EXPECT_FALSE(HasKey("ulog", "wakeupdate"));
}

TEST_F(StatusSim, HibernationOfNoDaysOrFewerEndsAtTheNextRead) {
    for (int32_t days : {0, -1, -400}) {
        SCOPED_TRACE(days);
        ASSERT_EQ(SetStatus("ulog", 2, days), 0);
        EXPECT_EQ(Stored("ulog", "status"), "Hibernate");
        EXPECT_EQ(Get("ulog"), kActive);
        EXPECT_FALSE(HasKey("ulog", "wakeupdate"));
    }
}

struct ChangeCase {
    const char* name;
    int32_t status;
    int32_t days;
    const char* storedStatus;
    const char* storedWakeUp;
};

const ChangeCase kChangeCases[] = {
    {"disabled ignores days and keeps the old date", 1, 30, "Disabled", "2031-Jan-01"},
    {"active keeps the old date", 0, 5, "Active", "2031-Jan-01"},
    {"seven counts as active", 7, 0, "Active", "2031-Jan-01"},
    {"a negative status counts as active", -1, 0, "Active", "2031-Jan-01"},
    {"thirty days of hibernation", 2, 30, "Hibernate", "2026-Apr-09"},
    {"over the year end", 2, 300, "Hibernate", "2027-Jan-04"},
    {"plus infinity", 2, INT_MAX, "Hibernate", "+infinity"},
    {"minus infinity", 2, INT_MIN, "Hibernate", "-infinity"},
    {"not a date", 2, INT_MAX - 1, "Hibernate", "not-a-date-time"},
};

TEST_F(StatusSim, SetStatusStoresTheTextAndTheWakeUpDate) {
    for (const ChangeCase& c : kChangeCases) {
        SCOPED_TRACE(c.name);
        sim::Reset();
        sim::WriteFile(kSettingsPath, FileWithUlog("status=Hibernate\r\nwakeupdate=2031-Jan-01\r\n"));
        const std::uint64_t writtenBefore = sim::LastWriteTime(kSettingsPath);
        LaterToday();

        EXPECT_EQ(SetStatus("ulog", c.status, c.days), 0);
        EXPECT_EQ(Stored("ulog", "status"), c.storedStatus);
        EXPECT_EQ(Stored("ulog", "wakeupdate"), c.storedWakeUp);
        EXPECT_EQ(Stored("crlog", "status"), "Disabled");
        EXPECT_GT(sim::LastWriteTime(kSettingsPath), writtenBefore);
    }
}

// The agent's own keys and sections, in a kind's section or beside them, survive every save of
// the library: a change's and a repair's.
TEST_F(StatusSim, KeysTheLibraryDoesNotKnowSurviveItsSaves) {
    const std::pair<const char*, std::function<void()>> saves[] = {
        {"a change", [] { EXPECT_EQ(SetStatus("ulog", 2, 3), 0); }},
        {"a repair", [] { EXPECT_EQ(Get("ulog"), kActive); }},
    };
    for (const auto& [name, save] : saves) {
        SCOPED_TRACE(name);
        sim::Reset();
        sim::WriteFile(kSettingsPath, FileWithUlog("status=Paused\r\nlastupload=2026-Mar-01\r\n") +
                                          "[uploads]\r\npending=3\r\n");
        const std::uint64_t writtenBefore = sim::LastWriteTime(kSettingsPath);
        LaterToday();
        save();
        EXPECT_GT(sim::LastWriteTime(kSettingsPath), writtenBefore);
        EXPECT_EQ(Stored("ulog", "lastupload"), "2026-Mar-01");
        EXPECT_EQ(Stored("uploads", "pending"), "3");
        EXPECT_EQ(Stored("settings", "url"), "https://collector.example/pellora");
    }
}

TEST_F(StatusSim, SetStatusSavesEvenWhenNothingChanged) {
    sim::WriteFile(kSettingsPath, FileWithUlog("status=Disabled\r\n"));
    const std::uint64_t writtenBefore = sim::LastWriteTime(kSettingsPath);
    LaterToday();
    EXPECT_EQ(SetStatus("ulog", 1, 0), 0);
    EXPECT_GT(sim::LastWriteTime(kSettingsPath), writtenBefore);
}

TEST_F(StatusSim, SpecialWakeUpTextsEndTheHibernationAtTheNextRead) {
    ASSERT_EQ(SetStatus("ulog", 2, INT_MAX), 0);
    EXPECT_EQ(Get("ulog"), kActive);
    EXPECT_FALSE(HasKey("ulog", "wakeupdate"));
}

// A wake-up date outside the calendar is an argument error, found before any file is touched:
// no first file is made for a new user, and a user's file older than the seed is not refreshed.
TEST_F(StatusSim, WakeUpDateOutsideTheCalendarChangesNothing) {
    struct Setup {
        const char* name;
        std::optional<std::string> user;
        std::optional<std::string> seed;
    };
    const Setup setups[] = {
        {"a user's file", FileWithUlog("status=Disabled\r\n"), std::nullopt},
        {"a new user", std::nullopt, std::nullopt},
        {"a new user with a seed", std::nullopt, "[crlog]\r\nstatus=Disabled\r\n"},
        {"a user's file older than the seed", FileWithUlog("status=Disabled\r\n"), "[crlog]\r\nstatus=Paused\r\n"},
    };
    for (const Setup& setup : setups) {
        SCOPED_TRACE(setup.name);
        // 3,000,000 days from 2026 lie past the year 10000; 300,000 before it, before 1400.
        for (int32_t days : {3000000, -300000, INT_MAX - 2, INT_MIN + 1}) {
            SCOPED_TRACE(days);
            sim::Reset();
            if (setup.user) sim::WriteFile(kSettingsPath, *setup.user);
            if (setup.seed) {
                LaterToday();
                sim::WriteFile(kSeedPath, *setup.seed);
            }
            const std::string before = test::MachineSnapshot();
            EXPECT_EQ(SetStatus("ulog", 2, days), 1);
            EXPECT_EQ(test::MachineSnapshot(), before);
        }
    }
}

TEST_F(StatusSim, KindIsReadAndWrittenWhateverItsLetterCase) {
    ASSERT_EQ(SetStatus("ULog", 1, 0), 0);
    EXPECT_EQ(Get("ulog"), kDisabled);
    EXPECT_EQ(Get(" ULOG "), kDisabled);
    const std::string bytes = *sim::ReadFile(kSettingsPath);
    EXPECT_EQ(bytes.find("[ULog]"), std::string::npos);
    EXPECT_EQ(bytes.find("[ulog]"), bytes.rfind("[ulog]"));  // one section
}

TEST_F(StatusSim, ProvisioningFailureIsReportedAndActiveStillWritten) {
    sim::Fail(sim::Op::RoamingAppDataFolder, 0, -1);
    EXPECT_EQ(Get("ulog"), std::make_pair(5, 0));
    EXPECT_EQ(SetStatus("ulog", 1, 0), 5);
    EXPECT_FALSE(sim::Exists(kSettingsPath));
}

// A file that is there but can't be read is reported, never read as Active, and never saved
// over: a save would leave it holding one kind alone.
TEST_F(StatusSim, UnreadableFileIsReportedAndNeverReplaced) {
    struct UnreadableCase {
        const char* name;
        std::string bytes;
        void (*stage)();
    };
    const std::string disabled = FileWithUlog("status=Disabled\r\n");
    const UnreadableCase cases[] = {
        {"access denied", disabled, [] { sim::DenyAccess(kSettingsPath); }},
        {"held by another process without read sharing", disabled,
         [] { sim::HoldOpenWithoutSharing(kSettingsPath); }},
        {"UTF-16, little-endian", std::string("\xFF\xFE[\0u\0l\0o\0g\0]\0", 12), nullptr},
        {"UTF-16, big-endian", std::string("\xFE\xFF\0[\0u\0l\0o\0g\0]", 12), nullptr},
        {"UTF-16 without a byte-order mark", std::string("[\0u\0l\0o\0g\0]\0\r\0\n\0", 16), nullptr},
        {"lines ended by CR alone", "[crlog]\rstatus=Disabled\r[settings]\rurl=https://x.invalid/pellora\r[ulog]\rstatus=Hibernate\r",
         nullptr},
        {"larger than a settings file may be", disabled + std::string(kLargestSettingsFile, ';'), nullptr},
    };
    for (const UnreadableCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Reset();
        sim::WriteFile(kSettingsPath, c.bytes);
        if (c.stage) c.stage();
        EXPECT_EQ(Get("ulog"), std::make_pair(5, 0));
        EXPECT_EQ(Get("newkind"), std::make_pair(5, 0));
        EXPECT_EQ(SetStatus("ulog", 2, 5), 5);
        EXPECT_EQ(sim::CallCount(sim::Op::WriteFile), 0);
        sim::DenyAccess(kSettingsPath, false);
        EXPECT_EQ(sim::ReadFile(kSettingsPath), c.bytes);
        EXPECT_EQ(sim::HeldLockCount(), 0);
    }
}

// Windows editors save UTF-8 with a byte-order mark in front: it is no part of the first line,
// and a save writes none.
TEST_F(StatusSim, ByteOrderMarkOfUtf8IsSkipped) {
    const std::string bom = "\xEF\xBB\xBF";
    sim::WriteFile(kSettingsPath, bom + FileWithUlog("status=Hibernate\r\nwakeupdate=2030-Mar-07\r\n"));
    EXPECT_EQ(Get("crlog"), kDisabled);
    EXPECT_EQ(Get("ulog"), kHibernating);
    ASSERT_EQ(SetStatus("newkind", 1, 0), 0);
    const std::string saved = *sim::ReadFile(kSettingsPath);
    EXPECT_EQ(saved.substr(0, 9), "[crlog]\r\n");
    EXPECT_EQ(saved.find("[]"), std::string::npos);
    EXPECT_EQ(Get("crlog"), kDisabled);
}

TEST_F(StatusSim, SeedWithAByteOrderMark) {
    const std::string& seed = kSeedPath;
    // In UTF-8: a new user's copy reads its first section.
    sim::WriteFile(seed, "\xEF\xBB\xBF[crlog]\r\nstatus=Disabled\r\n[ulog]\r\nstatus=Active\r\n");
    EXPECT_EQ(Get("crlog"), kDisabled);
    // In UTF-16 it can't serve: a new user gets the defaults, as without a seed, and keeps changes.
    sim::Reset();
    const std::string utf16 = std::string("\xFF\xFE[\0u\0l\0o\0g\0]\0", 12);
    sim::WriteFile(seed, utf16);
    EXPECT_EQ(Get("crlog"), std::make_pair(0, 0));
    EXPECT_EQ(SetStatus("crlog", 1, 0), 0);
    EXPECT_EQ(Get("crlog"), kDisabled);
    EXPECT_EQ(sim::ReadFile(seed), utf16);
}

// Every save's failure reaches the export: the defaults of a new user, a repair, a refresh from
// the seed and a change. GetStatus then writes Active and returns 5; the file is as it was.
TEST_F(StatusSim, EveryFailedSaveIsReported) {
    const std::string folder = kSettingsPath.substr(0, kSettingsPath.rfind('\\'));
    const std::string unknownText = FileWithUlog("status=disabled\r\n");
    const std::string disabled = FileWithUlog("status=Disabled\r\n");
    struct Case {
        const char* name;
        std::optional<std::string> file;  // the user's file before
        bool seed;                        // a newer seed beside the host
        bool diskFull;                    // else: the folder lets no file be made
    };
    const Case cases[] = {
        {"new user, no file can be made in the folder", std::nullopt, false, false},
        {"new user, disk full", std::nullopt, false, true},
        {"repair of an unknown status text", unknownText, false, true},
        {"refresh from a newer seed", disabled, true, true},
        {"change of a readable file", disabled, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Reset();
        sim::MakeFolder(folder);
        if (c.file) {
            sim::WriteFile(kSettingsPath, *c.file);
            sim::SetFileTimes(kSettingsPath, sim::FileTimeOf(10), sim::FileTimeOf(10));
        }
        if (c.seed) sim::WriteFile(kSeedPath, "[ulog]\r\nstatus=Disabled\r\n");
        if (c.diskFull) {
            sim::Fail(sim::Op::WriteFile, platform::kErrorDiskFull, -1);
        } else {
            sim::DenyCreatingFiles(folder);
        }
        if (c.file == disabled && !c.seed) {
            EXPECT_EQ(Get("ulog"), kDisabled);  // nothing to save
        } else {
            EXPECT_EQ(Get("ulog"), std::make_pair(5, 0));
        }
        EXPECT_EQ(SetStatus("ulog", 2, 5), 5);
        EXPECT_EQ(sim::ReadFile(kSettingsPath), c.file);
        EXPECT_EQ(sim::OpenFileCount(), 0);
    }
}

// Every call, a read as well as a change, finds the file first and then provisions, loads and
// saves it under the lock; the lock is given back on every way out.
TEST_F(StatusSim, LockIsHeldFromTheProvisioningToTheSaveAndReleased) {
    sim::WriteFile(kSettingsPath, FileWithUlog("status=Active\r\n"));
    // How many locks are held when provisioning looks for the seed, at the load and at the save.
    std::array<int, 3> held{};
    auto watch = [&] {
        held = {-1, -1, -1};
        sim::Before(sim::Op::HostModuleFileName, [&] { held[0] = sim::HeldLockCount(); });
        sim::Before(sim::Op::ReadFile, [&] { held[1] = sim::HeldLockCount(); });
        sim::Before(sim::Op::WriteFile, [&] { held[2] = sim::HeldLockCount(); });
    };
    watch();
    EXPECT_EQ(SetStatus("ulog", 1, 0), 0);
    EXPECT_EQ(held, (std::array<int, 3>{0, 1, 1}));
    EXPECT_EQ(sim::HeldLockCount(), 0);

    // A read that changes nothing takes the lock too, and reads once.
    watch();
    const int reads = sim::CallCount(sim::Op::ReadFile);
    EXPECT_EQ(Get("ulog"), kDisabled);
    EXPECT_EQ(held, (std::array<int, 3>{0, 1, -1}));
    EXPECT_EQ(sim::CallCount(sim::Op::ReadFile), reads + 1);

    // A read that saves loads once and saves under the same lock.
    watch();
    EXPECT_EQ(Get("newkind"), kActive);
    EXPECT_EQ(held, (std::array<int, 3>{0, 1, 1}));
    EXPECT_EQ(sim::CallCount(sim::Op::ReadFile), reads + 2);
    EXPECT_EQ(sim::HeldLockCount(), 0);

    // Early returns give the lock back too.
    sim::DenyAccess(kSettingsPath);
    EXPECT_EQ(SetStatus("ulog", 0, 0), 5);
    EXPECT_EQ(Get("ulog"), std::make_pair(5, 0));
    EXPECT_EQ(sim::HeldLockCount(), 0);
}

// The mutex is opened once and kept open between calls; a settings file at another path has a
// mutex of its own.
TEST_F(StatusSim, LockHandleIsKeptOpenBetweenCalls) {
    EXPECT_EQ(Get("ulog"), kActive);
    EXPECT_EQ(SetStatus("ulog", 1, 0), 0);
    EXPECT_EQ(Get("ulog"), kDisabled);
    EXPECT_EQ(sim::CallCount(sim::Op::OpenLock), 1);
    EXPECT_EQ(sim::CallCount(sim::Op::AcquireLock), 3);
    EXPECT_EQ(sim::OpenLockCount(), 1);

    sim::SetRoamingFolder("D:\\Profile");
    EXPECT_EQ(Get("ulog"), kActive);
    EXPECT_EQ(sim::CallCount(sim::Op::OpenLock), 2);
    EXPECT_EQ(sim::OpenLockCount(), 1);  // the other one was closed

    CloseIdleSettingsLock();  // as at unload
    EXPECT_EQ(sim::OpenLockCount(), 0);
}

// Each write that provisioning makes (the defaults, the seed's copy, a reseed), and the tests
// that decide it, happen under the lock, its mutex and its lock file both: a save that another
// host made after this call looked can't be overwritten by defaults or an older copy.
TEST_F(StatusSim, FirstUseWritesOnlyUnderTheLock) {
    struct FirstUseCase {
        const char* name;
        void (*stage)();
        const char* crlogAfter;
    };
    const FirstUseCase cases[] = {
        {"defaults", [] {}, "Active"},
        {"copy of the seed", [] { sim::WriteFile(kSeedPath, "[crlog]\r\nstatus=Disabled\r\n"); }, "Disabled"},
        {"reseed",
         [] {
             sim::WriteFile(kSettingsPath, FileWithUlog("status=Disabled\r\n"));
             LaterToday();
             sim::WriteFile(kSeedPath, "[crlog]\r\nstatus=Paused\r\n");
         },
         "Paused"},
    };
    for (const FirstUseCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool change : {false, true}) {
            SCOPED_TRACE(change ? "SetStatus" : "GetStatus");
            sim::Reset();
            c.stage();
            std::vector<int> held;
            std::function<void(sim::Op)> watch = [&](sim::Op op) {
                sim::Before(op, [&, op] {
                    held.push_back(sim::HeldLockCount() + sim::HeldFileRangeCount());
                    watch(op);
                });
            };
            for (sim::Op op : {sim::Op::WriteFile, sim::Op::CopyFile, sim::Op::QueryFileTimes}) watch(op);
            EXPECT_EQ(change ? SetStatus("ulog", 1, 0) : Get("ulog").first, 0);
            EXPECT_FALSE(held.empty());
            EXPECT_EQ(std::count(held.begin(), held.end(), 2), static_cast<long>(held.size()));
            EXPECT_EQ(Stored("crlog", "status"), c.crlogAfter);
        }
    }
}

TEST_F(StatusSim, ReadThatSavesKeepsAChangeMadeMeanwhile) {
    sim::WriteFile(kSettingsPath, FileWithUlog("status=Hibernate\r\nwakeupdate=2020-Jan-01\r\n"));
    // Another host disables the kind between this read's first look and its lock.
    sim::Before(sim::Op::AcquireLock,
                [&] { sim::WriteFile(kSettingsPath, FileWithUlog("status=Disabled\r\nwakeupdate=2020-Jan-01\r\n")); });
    EXPECT_EQ(Get("ulog"), kDisabled);
    EXPECT_EQ(Stored("ulog", "status"), "Disabled");
    EXPECT_EQ(Stored("ulog", "wakeupdate"), "2020-Jan-01");
}

TEST_F(StatusSim, KindsTheFileCannotHoldAreRefused) {
    const std::string before = FileWithUlog("status=Active\r\n");
    sim::WriteFile(kSettingsPath, before);
    // Each would be read back as other lines, another kind, or the end of the file, or can't be
    // stored at all.
    for (const char* kind : {"x\n[settings]\nmaxretries=999\n[y", "crlog]", "]", "a\rb", "\x1A", "a\x1A" "b",
                             // No section of the store is empty or holds "/": nothing could be stored.
                             "", " ", "\t\r\n", "a/b", "/", " /ulog", "ulog/"}) {
        SCOPED_TRACE(::testing::PrintToString(std::string(kind)));
        EXPECT_EQ(SetStatus(kind, 1, 0), 1);
        EXPECT_EQ(Get(kind), std::make_pair(1, -1));
    }
    EXPECT_EQ(sim::ReadFile(kSettingsPath), before);
    // Blanks around a kind are no part of its name.
    EXPECT_EQ(SetStatus(" ulog\r\n", 1, 0), 0);
    EXPECT_EQ(Get("ulog"), kDisabled);
}

// The lock can't be had within its wait (its mutex not even opened, or its lock file held by a
// process of another session or machine, or not to be opened): SetStatus returns 5 and GetStatus
// reports the file as it stands; neither writes, copies or makes anything.
TEST_F(StatusSim, WithoutTheLockNothingIsWritten) {
    struct Case {
        const char* name;
        std::optional<std::string> file;
        bool seed;
        std::pair<int32_t, int32_t> got;
    };
    const Case cases[] = {
        {"a readable file", FileWithUlog("status=Disabled\r\n"), false, kDisabled},
        {"an unknown status text, not repaired", FileWithUlog("status=disabled\r\n"), false, kActive},
        {"an ended hibernation, not repaired", FileWithUlog("status=Hibernate\r\nwakeupdate=2020-Jan-01\r\n"),
         false, kActive},
        {"a newer seed, no refresh", FileWithUlog("status=Disabled\r\n"), true, kDisabled},
        {"a new user with a seed, no copy", std::nullopt, true, {5, 0}},
        {"a new user, no defaults", std::nullopt, false, {5, 0}},
    };
    const std::string lockFile = SettingsLockFileFor(Path::FromUtf8(kSettingsPath)).path.Utf8();
    const std::pair<const char*, std::function<void()>> withoutTheLock[] = {
        {"the mutex's wait runs out", [] { sim::Fail(sim::Op::AcquireLock, 0, -1); }},
        {"the mutex does not open", [] { sim::Fail(sim::Op::OpenLock, 0, -1); }},
        {"another machine holds the lock file",
         [&] {
             sim::WriteFile(lockFile, "");
             sim::HoldFileRangeElsewhere(lockFile, kLockFileOffset, kLockFileLength);
         }},
        {"the lock file does not open",
         [&] {
             sim::WriteFile(lockFile, "");
             sim::DenyAccess(lockFile);
         }},
    };
    for (const auto& [way, takeTheLockAway] : withoutTheLock) {
        SCOPED_TRACE(way);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            sim::Reset();
            CloseIdleSettingsLock();
            // The settings folder is made before the lock is asked for (an empty folder loses
            // nobody's change); here it is there already.
            sim::MakeFolder(kSettingsPath.substr(0, kSettingsPath.rfind('\\')));
            if (c.file) {
                sim::WriteFile(kSettingsPath, *c.file);
                sim::SetFileTimes(kSettingsPath, sim::FileTimeOf(10), sim::FileTimeOf(10));
            }
            if (c.seed) sim::WriteFile(kSeedPath, "[ulog]\r\nstatus=Hibernate\r\n");
            takeTheLockAway();
            const std::string before = test::MachineSnapshot();
            EXPECT_EQ(Get("ulog"), c.got);
            EXPECT_EQ(Get("newkind"), c.file ? kActive : std::make_pair(5, 0));
            EXPECT_EQ(SetStatus("ulog", 1, 0), 5);
            EXPECT_EQ(SetStatus("newkind", 2, 3), 5);
            EXPECT_EQ(test::MachineSnapshot(), before);
            EXPECT_EQ(sim::CallCount(sim::Op::WriteFile) + sim::CallCount(sim::Op::CopyFile), 0);
            EXPECT_EQ(sim::HeldLockCount(), 0);
            EXPECT_EQ(sim::HeldFileRangeCount(), 0);
            EXPECT_EQ(sim::OpenFileCount(), 0);
        }
    }
}

// Hand-edited or damaged lines that load as entries the file can't hold: a save of any kind
// leaves them out, and what every other kind reads stays as it was.
TEST_F(StatusSim, ASaveOfOneKindChangesNoOtherKind) {
    struct Case {
        const char* name;
        std::string file;
    };
    const Case cases[] = {
        {"section tail with an equals sign", "[ulog/status=Disabled]\r\nx=1\r\n"},
        {"key line beginning with a blank and a bracket", "[crlog]\r\n [x=1\r\nstatus=Disabled\r\n"},
        {"section tail naming the wake-up date", "[ulog/wakeupdate=2020-Jan-01]\r\nk=1\r\n"},
    };
    const std::string kinds = "[crlog]\r\nstatus=Disabled\r\n[ulog]\r\nstatus=Hibernate\r\nwakeupdate=2030-Mar-07\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Reset();
        sim::WriteFile(kSettingsPath, kinds + c.file);
        EXPECT_EQ(Get("crlog"), kDisabled);
        EXPECT_EQ(Get("ulog"), kHibernating);
        const std::function<void()> saves[] = {
            [] { EXPECT_EQ(SetStatus("other", 1, 0), 0); },
            [] { EXPECT_EQ(Get("newkind"), kActive); },  // stored Active: a save
            [] { EXPECT_EQ(SetStatus("other", 2, 3), 0); },
        };
        for (const auto& save : saves) {
            save();
            EXPECT_EQ(Get("crlog"), kDisabled);
            EXPECT_EQ(Get("ulog"), kHibernating);
        }
        EXPECT_EQ(Get("other"), kHibernating);
    }
}

TEST_F(StatusSim, UnknownTodayNeitherEndsNorStartsAHibernation) {
    sim::WriteFile(kSettingsPath, FileWithUlog("status=Hibernate\r\nwakeupdate=2020-Jan-01\r\n"));
    const std::string before = *sim::ReadFile(kSettingsPath);
    sim::Fail(sim::Op::LocalTime, 0, -1);
    EXPECT_EQ(Get("ulog"), kHibernating);
    EXPECT_EQ(SetStatus("ulog", 2, 5), 1);
    EXPECT_EQ(sim::ReadFile(kSettingsPath), before);
    // A wake-up text that gives no date still ends it, and the special counts need no today.
    EXPECT_EQ(SetStatus("ulog", 2, INT_MAX), 0);
    EXPECT_EQ(Get("ulog"), kActive);
}

}  // namespace
}  // namespace quorvel

namespace quorvel {
namespace {

TEST_F(StatusSim, LockProbeAsksByTheLocksNameAndTakesNothing) {
    EXPECT_EQ(diagnosis::DiagnoseLock(Path::FromUtf8(kSettingsPath)).state, platform::NamedLockState::NotOpen);
    sim::HoldNamedLockElsewhere(SettingsLockName(Path::FromUtf8(kSettingsPath)));
    EXPECT_EQ(diagnosis::DiagnoseLock(Path::FromUtf8(kSettingsPath)).state, platform::NamedLockState::Held);
    EXPECT_EQ(sim::HeldLockCount(), 0);
    EXPECT_EQ(sim::OpenLockCount(), 0);
}

}  // namespace
}  // namespace quorvel
