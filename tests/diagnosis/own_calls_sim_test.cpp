// What the diagnosis module tells qvctl about its own calls, on the simulated Windows: why the
// settings file gave 5, and a kind as stored, read under the settings lock without waiting for a
// held one and without writing anything.
#include <functional>
#include <string>

#include "diagnosis/diagnosis.h"
#include "settings/settings_lock.h"
#include "support/sim_fixture.h"

namespace quorvel::test {
namespace {

const std::string kUserFile = "C:\\Users\\user\\AppData\\Roaming\\Norvane\\Quorvel\\Quorvel.cfg";

// The lock file that the library's first call made beside the settings file.
void PlaceTheLockFile() {
    sim::WriteFile(SettingsLockFileFor(Path::FromUtf8(kUserFile)).path.Utf8(), "");
}

void HoldTheLockElsewhere() {
    sim::HoldNamedLockElsewhere(SettingsLockName(Path::FromUtf8(kUserFile)));
}

using OwnCallsSim = SimTest;

TEST_F(OwnCallsSim, SettingsUnavailableReasonSaysWhyAndChangesNothing) {
    using Why = diagnosis::UnavailableReason::Why;
    struct Case {
        const char* name;
        std::function<void()> stage;
        Why why;
        bool waitsForTheMutex = true;  // the diagnosis's own session takes the mutex
        ReadResult read = ReadResult::Read;
        TextProblem problem = TextProblem::None;
    };
    const Case cases[] = {
        {"readable", [] { sim::WriteFile(kUserFile, "[ulog]\r\nstatus=Disabled\r\n"); }, Why::Unexplained},
        {"missing", [] {}, Why::FileMissing, false},
        {"held without sharing",
         [] {
             sim::WriteFile(kUserFile, "[ulog]\r\n");
             sim::HoldOpenWithoutSharing(kUserFile);
         },
         Why::FileUnreadable, true, ReadResult::Held},
        {"UTF-16", [] { sim::WriteFile(kUserFile, std::string("\xFF\xFE[\0u\0]\0", 8)); }, Why::OtherFormat, true,
         ReadResult::Read, TextProblem::Utf16ByteOrderMark},
        {"the lock held by another process",
         [] {
             sim::WriteFile(kUserFile, "[ulog]\r\n");
             HoldTheLockElsewhere();
         },
         Why::LockHeld, false},
        {"no roaming folder", [] { sim::Fail(sim::Op::RoamingAppDataFolder, 0, -1); }, Why::NoSettingsPath, false},
        // Nobody holds the lock, but no call can take it: every save fails.
        {"a folder at the lock file's name",
         [] {
             sim::WriteFile(kUserFile, "[ulog]\r\n");
             const std::string lockFile = SettingsLockFileFor(Path::FromUtf8(kUserFile)).path.Utf8();
             sim::Remove(lockFile);
             sim::MakeFolder(lockFile);
         },
         Why::LockUnusable},
        {"a file that reads, but that no save fits (LF line ends, as large as may be)",
         [] {
             std::string text = "[s]\n";
             for (int i = 0; text.size() + 10 <= kLargestSettingsFile; ++i) text += "k" + std::to_string(1000000 + i) + "\n";
             sim::WriteFile(kUserFile, text);
         },
         Why::SaveTooLarge},
        {"an object of another kind at the mutex's name",
         [] {
             sim::WriteFile(kUserFile, "[ulog]\r\n");
             sim::Fail(sim::Op::OpenLock, 6, -1);
             sim::Fail(sim::Op::ProbeLock, 6, -1);
         },
         Why::LockUnusable, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CloseIdleSettingsLock();
        sim::Reset();
        PlaceTheLockFile();
        c.stage();
        const std::string before = MachineSnapshot();
        const diagnosis::UnavailableReason reason = diagnosis::SettingsUnavailableReason();
        EXPECT_EQ(MachineSnapshot(), before);
        EXPECT_EQ(sim::HeldLockCount(), 0);
        EXPECT_EQ(sim::CallCount(sim::Op::AcquireLock) > 0, c.waitsForTheMutex);
        EXPECT_EQ(reason.why, c.why);
        EXPECT_EQ(reason.lock.BlocksSaves(), c.why == Why::LockUnusable);
        if (c.why == Why::NoSettingsPath) continue;
        EXPECT_EQ(reason.file, Path::FromUtf8(kUserFile));
        EXPECT_EQ(reason.lock.name, SettingsLockName(Path::FromUtf8(kUserFile)));
        if (c.why == Why::FileUnreadable) { EXPECT_EQ(reason.read, c.read); }
        if (c.why == Why::OtherFormat) { EXPECT_EQ(reason.problem, c.problem); }
        EXPECT_EQ(reason.save.known && !reason.save.fits, c.why == Why::SaveTooLarge);
    }
}

TEST_F(OwnCallsSim, StoredKindIsReadUnderTheLockAndNothingIsWritten) {
    PlaceTheLockFile();
    sim::WriteFile(kUserFile, "[ulog]\r\nstatus=Hibernate\r\nwakeupdate=2030-Mar-07\r\n");
    std::vector<int> heldAtRead;
    sim::Before(sim::Op::ReadFile, [&] { heldAtRead.push_back(sim::HeldLockCount()); });
    const std::string before = MachineSnapshot();
    const diagnosis::StoredKind ulog = diagnosis::ReadStoredKind("ULog");
    EXPECT_EQ(MachineSnapshot(), before);
    EXPECT_EQ(heldAtRead, std::vector<int>{1});
    EXPECT_TRUE(ulog.readable);
    EXPECT_EQ(ulog.status, "Hibernate");
    EXPECT_EQ(ulog.wakeUp, "2030-Mar-07");
    // A kind without a section: readable, with nothing stored (GetStatus would store Active).
    const diagnosis::StoredKind typo = diagnosis::ReadStoredKind("typo");
    EXPECT_TRUE(typo.readable);
    EXPECT_EQ(typo.status, "");
    EXPECT_EQ(sim::HeldLockCount(), 0);

    // Another process holding the lock: no wait, no read.
    HoldTheLockElsewhere();
    const int reads = sim::CallCount(sim::Op::ReadFile);
    const diagnosis::StoredKind held = diagnosis::ReadStoredKind("ulog");
    EXPECT_TRUE(held.lockHeld);
    EXPECT_FALSE(held.readable);
    EXPECT_EQ(sim::CallCount(sim::Op::ReadFile), reads);
    EXPECT_EQ(sim::CallCount(sim::Op::AcquireLock), 2);
}

// Both parts of the lock, asked without making either and without keeping one.
TEST_F(OwnCallsSim, LockStateCoversTheMutexAndTheLockFile) {
    using FileState = diagnosis::LockFindings::FileState;
    const Path settings = Path::FromUtf8(kUserFile);
    const std::string lockFile = SettingsLockFileFor(settings).path.Utf8();
    sim::WriteFile(kUserFile, "[ulog]\r\n");
    std::string before = MachineSnapshot();
    diagnosis::LockFindings found = diagnosis::DiagnoseLock(settings);
    EXPECT_EQ(MachineSnapshot(), before);
    EXPECT_EQ(found.fileState, FileState::Absent);
    EXPECT_FALSE(found.Held());

    sim::WriteFile(lockFile, "");
    found = diagnosis::DiagnoseLock(settings);
    EXPECT_EQ(found.fileState, FileState::Free);
    EXPECT_EQ(sim::HeldFileRangeCount(), 0);
    EXPECT_EQ(sim::OpenFileCount(), 0);

    sim::HoldFileRangeElsewhere(lockFile, kLockFileOffset, kLockFileLength);
    before = MachineSnapshot();
    found = diagnosis::DiagnoseLock(settings);
    EXPECT_EQ(MachineSnapshot(), before);
    EXPECT_EQ(found.fileState, FileState::Held);
    EXPECT_EQ(found.state, platform::NamedLockState::NotOpen);
    EXPECT_TRUE(found.Held());
    EXPECT_FALSE(found.BlocksSaves());  // a holder lets go
    EXPECT_EQ(diagnosis::SettingsUnavailableReason().why, diagnosis::UnavailableReason::Why::LockHeld);

    // A folder at the lock file's name is no holder: nobody can take the lock while it stands.
    sim::HoldFileRangeElsewhere(lockFile, kLockFileOffset, kLockFileLength, false);
    sim::Remove(lockFile);
    sim::MakeFolder(lockFile);
    found = diagnosis::DiagnoseLock(settings);
    EXPECT_EQ(found.fileState, FileState::Folder);
    EXPECT_FALSE(found.Held());
    EXPECT_TRUE(found.BlocksSaves());
}

// A new user's kind, as the next call would store it: from the seed's copy or the defaults.
TEST_F(OwnCallsSim, StoredKindOfANewUserIsWhatProvisioningWouldStore) {
    const std::string seed = "C:\\Program Files\\Host\\Quorvel.cfg";
    struct Case {
        const char* name;
        const char* seed;  // none: the defaults
        const char* kind;
        const char* status;
    };
    const Case cases[] = {
        {"the defaults hold it", nullptr, "CrLog", "Active"},
        {"the defaults don't", nullptr, "typo1", ""},
        {"the seed holds it", "[typo1]\r\nstatus=Disabled\r\n", "typo1", "Disabled"},
        {"the seed doesn't", "[crlog]\r\nstatus=Disabled\r\n", "ulog", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Reset();
        if (c.seed != nullptr) sim::WriteFile(seed, c.seed);
        const std::string before = MachineSnapshot();
        const diagnosis::StoredKind stored = diagnosis::ReadStoredKind(c.kind);
        EXPECT_EQ(MachineSnapshot(), before);
        EXPECT_TRUE(stored.readable);
        EXPECT_EQ(stored.status, c.status);
    }
}

}  // namespace
}  // namespace quorvel::test
