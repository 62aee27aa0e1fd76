// The settings session on the simulated Windows: a session that may not write never writes, even
// when asked to save, and the lock is held for the session's life and let go when it ends, on
// every way out.
#include <optional>
#include <string>

#include "quorvel/quorvel.h"
#include "settings/settings_lock.h"
#include "settings/settings_session.h"
#include "support/sim_fixture.h"
#include "util/export_values.h"
#include "util/path.h"

namespace quorvel {
namespace {

const std::string kFolder = "C:\\Users\\user\\AppData\\Roaming\\Norvane\\Quorvel";
const std::string kSettingsPath = kFolder + "\\Quorvel.cfg";
const std::string kFile = "[ulog]\r\nstatus=Disabled\r\n";

class SettingsSessionSim : public test::SimTest {};

void HoldTheLockElsewhere() {
    sim::HoldNamedLockElsewhere(SettingsLockName(Path::FromUtf8(kSettingsPath)));
}

enum class Way { Read, Change, Inspect };

SettingsSession& Begin(std::optional<SettingsSession>& session, Way way) {
    switch (way) {
        case Way::Read: return session.emplace(SessionAccess::Read);
        case Way::Change: return session.emplace(SessionAccess::Change);
        case Way::Inspect: break;
    }
    return session.emplace(Path::FromUtf8(kSettingsPath));
}

TEST_F(SettingsSessionSim, OnlyAnOpenSessionUnderTheLockWritesAndEveryOneLetsTheLockGo) {
    struct Case {
        const char* name;
        void (*stage)();
        Way way;
        bool opens;
        bool writable;
    };
    const Case cases[] = {
        {"a read under the lock", [] {}, Way::Read, true, true},
        {"a change under the lock", [] {}, Way::Change, true, true},
        {"a read without the lock: the file as it stands", HoldTheLockElsewhere, Way::Read, true, false},
        {"a change without the lock", HoldTheLockElsewhere, Way::Change, false, false},
        {"a read of a file that can't be read", [] { sim::DenyAccess(kSettingsPath); }, Way::Read, false, false},
        {"an inspection, under the lock", [] {}, Way::Inspect, true, false},
        {"an inspection of a new user's file: nothing made", [] { sim::Remove(kSettingsPath); }, Way::Inspect,
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Reset();
        CloseIdleSettingsLock();
        sim::MakeFolder(kFolder);
        sim::WriteFile(kSettingsPath, kFile);
        c.stage();
        {
            std::optional<SettingsSession> holder;
            SettingsSession& session = Begin(holder, c.way);
            EXPECT_EQ(session.Open(), c.opens);
            EXPECT_EQ(session.Writable(), c.writable);
            if (session.Open()) {
                EXPECT_EQ(session.Store().GetValue("ulog", "status"), "Disabled");
            }
            session.Store().SetValue("ulog", "status", "Active");
            const std::string before = test::MachineSnapshot();
            EXPECT_EQ(session.Save(), c.writable ? Success : SettingsFileUnavailable);
            if (!c.writable) {
                EXPECT_EQ(test::MachineSnapshot(), before);
            }
            EXPECT_EQ(sim::HeldFileRangeCount(), session.Locked() ? 1 : 0);
        }
        if (c.writable) {
            EXPECT_EQ(sim::ReadFile(kSettingsPath), "[ulog]\r\nstatus=Active\r\n");
        }
        EXPECT_EQ(sim::HeldLockCount(), 0);
        EXPECT_EQ(sim::HeldFileRangeCount(), 0);
        EXPECT_EQ(sim::OpenFileCount(), 0);
    }
}

// A save that fails leaves the file as it was and the session still lets the lock go.
TEST_F(SettingsSessionSim, FailedSaveIsReportedAndTheLockLetGo) {
    sim::MakeFolder(kFolder);
    sim::WriteFile(kSettingsPath, kFile);
    {
        SettingsSession session(SessionAccess::Change);
        ASSERT_TRUE(session.Writable());
        session.Store().SetValue("ulog", "status", "Active");
        sim::Fail(sim::Op::WriteFile, 0, -1);
        EXPECT_EQ(session.Save(), SettingsFileUnavailable);
    }
    EXPECT_EQ(sim::ReadFile(kSettingsPath), kFile);
    EXPECT_EQ(sim::HeldLockCount(), 0);
    EXPECT_EQ(sim::HeldFileRangeCount(), 0);
}


// A CR inside a value of a line ended by CR LF is the value's own: every call reads the file, a
// save of one kind writes the value back as it was, and the next load and save change nothing.
TEST_F(SettingsSessionSim, ValueWithACarriageReturnInsideSurvivesEverySave) {
    const std::string seedPath = "C:\\Program Files\\Host\\Quorvel.cfg";
    const std::string file = "[mine]\r\nnote=first\rsecond\r\nplain=x\r\n[ulog]\r\nstatus=Disabled\r\n";
    for (const bool seed : {false, true}) {
        SCOPED_TRACE(seed ? "a seed older than the file" : "no seed");
        sim::Reset();
        CloseIdleSettingsLock();
        if (seed) sim::WriteFile(seedPath, "[ulog]\r\nstatus=Hibernate\r\n");
        sim::SetClock(sim::Clock() + 60);
        sim::MakeFolder(kFolder);
        sim::WriteFile(kSettingsPath, file);

        int32_t status = -1;
        EXPECT_EQ(GetStatus("ulog", &status), Success);
        EXPECT_EQ(status, QuorvelStatusDisabled);
        ASSERT_EQ(SetStatus("crlog", QuorvelStatusDisabled, 0), Success);
        const std::string saved = "[crlog]\r\nstatus=Disabled\r\n" + file;
        EXPECT_EQ(sim::ReadFile(kSettingsPath), saved);
        {
            SettingsSession session(SessionAccess::Change);
            ASSERT_TRUE(session.Writable());
            EXPECT_EQ(session.Store().GetValue("mine", "note"), "first\rsecond");
            EXPECT_EQ(session.Save(), Success);
        }
        EXPECT_EQ(sim::ReadFile(kSettingsPath), saved);
    }
}

}  // namespace
}  // namespace quorvel
