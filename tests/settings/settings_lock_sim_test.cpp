// The settings lock on the simulated Windows: its two parts and their order, the one wait that
// both share, and the mutex that an elevated host makes for every host of the user.
#include <string>

#include "quorvel/quorvel.h"
#include "settings/settings_lock.h"
#include "support/sim_fixture.h"
#include "util/path.h"
#include "util/platform.h"

namespace quorvel {
namespace {

const std::string kSettingsPath = "C:\\Users\\user\\AppData\\Roaming\\Norvane\\Quorvel\\Quorvel.cfg";
const std::string kLockFile = "C:\\Users\\user\\AppData\\Roaming\\Norvane\\Quorvel\\Quorvel.lck";

Path Settings() {
    return Path::FromUtf8(kSettingsPath);
}

class SettingsLockSim : public test::SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        sim::MakeFolder(kSettingsPath.substr(0, kSettingsPath.rfind('\\')));
    }
};

// The mutex first, then the lock file; let go the other way round. The lock file is made empty
// and stays so.
TEST_F(SettingsLockSim, TakesTheMutexThenTheLockFileAndLetsGoInTheOtherOrder) {
    int mutexHeldAtTheFileLock = -1, mutexHeldAtTheFileUnlock = -1;
    sim::Before(sim::Op::LockRange, [&] { mutexHeldAtTheFileLock = sim::HeldLockCount(); });
    sim::Before(sim::Op::UnlockRange, [&] { mutexHeldAtTheFileUnlock = sim::HeldLockCount(); });
    {
        const SettingsFileLock lock(Settings());
        ASSERT_TRUE(lock.Held());
        EXPECT_EQ(sim::HeldLockCount(), 1);
        EXPECT_EQ(sim::HeldFileRangeCount(), 1);
    }
    EXPECT_EQ(mutexHeldAtTheFileLock, 1);
    EXPECT_EQ(mutexHeldAtTheFileUnlock, 1);
    EXPECT_EQ(sim::HeldLockCount(), 0);
    EXPECT_EQ(sim::HeldFileRangeCount(), 0);
    EXPECT_EQ(sim::OpenFileCount(), 0);
    EXPECT_EQ(sim::ReadFile(kLockFile), "");
    EXPECT_EQ(SettingsLockFileFor(Settings()).path.Utf8(), kLockFile);
}

// One wait of kSettingsLockTimeoutMs for both: a mutex that another process keeps uses it up, so
// the lock file is not tried; a lock file that another machine keeps is tried again, with pauses
// that grow to kLongestLockFilePauseMs, until the same wait is over. Either way nothing is held
// afterwards.
TEST_F(SettingsLockSim, BothPartsShareOneWait) {
    sim::HoldNamedLockElsewhere(SettingsLockName(Settings()));
    {
        const SettingsFileLock lock(Settings());
        EXPECT_FALSE(lock.Held());
    }
    EXPECT_EQ(sim::SleptMilliseconds(), kSettingsLockTimeoutMs);
    EXPECT_EQ(sim::CallCount(sim::Op::LockRange), 0);

    sim::Reset();
    sim::MakeFolder(kSettingsPath.substr(0, kSettingsPath.rfind('\\')));
    sim::WriteFile(kLockFile, "");
    sim::HoldFileRangeElsewhere(kLockFile, kLockFileOffset, kLockFileLength);
    {
        const SettingsFileLock lock(Settings());
        EXPECT_FALSE(lock.Held());
    }
    EXPECT_EQ(sim::SleptMilliseconds(), kSettingsLockTimeoutMs);
    // 1 + 2 + 4 ms, then 8 ms at a time, the last pause cut to what is left.
    EXPECT_EQ(sim::CallCount(sim::Op::Sleep), 3 + (kSettingsLockTimeoutMs - 7 + 7) / kLongestLockFilePauseMs);
    EXPECT_EQ(sim::HeldLockCount(), 0);
    EXPECT_EQ(sim::OpenFileCount(), 0);
}

// What is let go within the wait is had: another machine's lock, and a scanner that holds the
// lock file without sharing for a few opens.
TEST_F(SettingsLockSim, WhatIsLetGoWithinTheWaitIsHad) {
    sim::WriteFile(kLockFile, "");
    sim::HoldFileRangeElsewhere(kLockFile, kLockFileOffset, kLockFileLength);
    int sleeps = 0;
    std::function<void()> releaseLater = [&] {
        if (++sleeps == 100) {
            sim::HoldFileRangeElsewhere(kLockFile, kLockFileOffset, kLockFileLength, false);
        } else {
            sim::Before(sim::Op::Sleep, releaseLater);
        }
    };
    sim::Before(sim::Op::Sleep, releaseLater);
    EXPECT_EQ(SetStatus("ulog", 1, 0), 0);
    EXPECT_EQ(sleeps, 100);
    EXPECT_LT(sim::SleptMilliseconds(), kSettingsLockTimeoutMs);

    sim::HoldOpenWithoutSharing(kLockFile, 3);
    EXPECT_EQ(SetStatus("ulog", 2, 1), 0);
    EXPECT_EQ(sim::HeldFileRangeCount(), 0);
}

// The process that holds the lock is killed: its handles close, and with them its lock file's
// lock and its mutex, so that the next process has them at once.
TEST_F(SettingsLockSim, AKilledHoldersLocksGoWithIt) {
    ASSERT_EQ(SetStatus("ulog", 1, 0), 0);
    CloseIdleSettingsLock();
    const int before = sim::PrimitiveCallCount();
    sim::Before(sim::Op::LockRange, [&] { sim::KillAtCall(sim::PrimitiveCallCount() + 1); });
    SetStatus("ulog", 2, 3);
    ASSERT_TRUE(sim::Killed());
    ASSERT_GT(sim::PrimitiveCallCount(), before);
    sim::Revive();
    CloseIdleSettingsLock();
    EXPECT_EQ(sim::HeldFileRangeCount(), 0);
    EXPECT_EQ(SetStatus("ulog", 0, 0), 0);
    EXPECT_EQ(sim::SleptMilliseconds(), 0u);
}

// A mutex that an elevated host made (and keeps while it has the library loaded) opens for the
// same user's standard hosts, and for an agent built for 1.2 that asks for every right through
// CreateMutexW. A mutex made with the elevated token's default descriptor would not: standard
// hosts get 5 from SetStatus and write nothing, as when the lock can't be had.
TEST_F(SettingsLockSim, AMutexAnElevatedHostMadeOpensForTheUsersOtherHosts) {
    const WideString name = SettingsLockName(Settings());
    sim::SetElevation(sim::Elevation::Full, true);
    ASSERT_EQ(SetStatus("ulog", 1, 0), 0);
    sim::HandOverNamedLocks();  // the elevated host lives on
    CloseIdleSettingsLock();
    for (const sim::Elevation standard : {sim::Elevation::Limited, sim::Elevation::Default}) {
        EXPECT_TRUE(sim::NamedLockOpensFor(name, standard, platform::kMutexWaitAndRelease));
        EXPECT_TRUE(sim::NamedLockOpensFor(name, standard, sim::kMutexAllAccess));
    }
    sim::SetElevation(sim::Elevation::Limited, false);
    EXPECT_EQ(SetStatus("ulog", 2, 3), 0);
    int32_t status = -1;
    EXPECT_EQ(GetStatus("ulog", &status), 0);
    EXPECT_EQ(status, 2);

    sim::Reset();
    CloseIdleSettingsLock();
    sim::MakeFolder(kSettingsPath.substr(0, kSettingsPath.rfind('\\')));
    sim::MakeNamedLockElsewhere(name, sim::Elevation::Full);
    sim::SetElevation(sim::Elevation::Limited, false);
    const std::string before = test::MachineSnapshot();
    EXPECT_FALSE(sim::NamedLockOpensFor(name, sim::Elevation::Limited, platform::kMutexWaitAndRelease));
    EXPECT_EQ(SetStatus("ulog", 1, 0), 5);
    EXPECT_EQ(test::MachineSnapshot(), before);
}

// Without the user's SID or a descriptor made of it, the mutex gets the process's default one,
// as every host had it before: the lock works as it did.
TEST_F(SettingsLockSim, WithoutItsDescriptorTheMutexStillLocks) {
    for (const sim::Op failing : {sim::Op::UserSid, sim::Op::Descriptor}) {
        SCOPED_TRACE(sim::OpName(failing));
        sim::Reset();
        CloseIdleSettingsLock();
        sim::Fail(failing, 0, -1);
        EXPECT_EQ(SetStatus("ulog", 1, 0), 0);
        EXPECT_EQ(sim::OpenDescriptorCount(), 0);
        EXPECT_TRUE(sim::NamedLockOpensFor(SettingsLockName(Settings()), sim::Elevation::Default,
                                           sim::kMutexAllAccess));
    }
}

}  // namespace
}  // namespace quorvel
