// An elevated host in user folders that the user's unelevated programs change while it works,
// through the real exports under Wine: a link whose target is missing at the lock file's name,
// Norvane\Quorvel swapped for a link to another folder while the host waits for the settings lock
// or holds it, and a settings file that is a second name of an administrator's file. The changes
// come from the Linux side (unix_side.py), where no Windows handle stops them. Wine enforces no
// ACL, so the protected folder is any folder outside the roaming folder, and what these tests can
// show is that nothing is made or written there and that a result of 0 is about the user's own
// file. Those hold at whatever moment a swap lands; the holders and watches only make sure that
// it lands while the host is in the middle of its call.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "support/dll_harness.h"
#include "support/standard_holder.h"
#include "support/unix_side.h"

namespace quorvel::test {
namespace {

const std::string kAdminText = "[ulog]\r\nstatus=Hibernate\r\nwakeupdate=2099-Jan-01\r\ntoken=the administrator's\r\n";
const std::string kSeedText = "[crlog]\r\nstatus=Disabled\r\n[ulog]\r\nstatus=Active\r\n";

// Whether two paths name one file (one file with two names included).
bool SameFile(const std::string& one, const std::string& other) {
    const auto identity = [](const std::string& path) {
        HANDLE file = CreateFileW(Wide(path).c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                  nullptr);
        BY_HANDLE_FILE_INFORMATION information{};
        const bool asked = file != INVALID_HANDLE_VALUE && GetFileInformationByHandle(file, &information);
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        return asked ? std::to_string(information.dwVolumeSerialNumber) + ":" +
                           std::to_string(information.nFileIndexHigh) + ":" + std::to_string(information.nFileIndexLow)
                     : std::string("none ") + path;
    };
    return identity(one) == identity(other);
}

class UserFolderSwapsDll : public ::testing::Test {
protected:
    UserFolderSwapsDll() { WriteFileBytes(admin_, kAdminText); }
    // The links go before the folders do.
    ~UserFolderSwapsDll() override { RemoveLinksUnder(scratch_.Path()); }

    // The user's own settings file, as a standard host makes it, with "ulog" Disabled; its text.
    std::string MakeUserFile() {
        EXPECT_EQ(RunHost(host_, {"set:ulog:1:0"}).Line(0), "set 0");
        return ReadFileBytes(settings_).value_or("");
    }

    // Nothing made, removed or written in the protected folder (the elevated host's lines are
    // told with a failure).
    void ExpectProtectedUntouched(const ProbeRun& elevated) {
        std::string said = "the elevated host (exit " + std::to_string(elevated.exitCode) + "):";
        for (const std::string& line : elevated.lines) said += " [" + line + "]";
        EXPECT_EQ(ListFolder(protected_), std::vector<std::string>{"admin.cfg"}) << said;
        EXPECT_EQ(ReadFileBytes(admin_), kAdminText) << said;
    }

    // An elevated host's GetStatus where the user's programs pointed its way elsewhere: refused
    // (5, Active), or 0 with `status`, as the user's own file holds it.
    static void ExpectRefusedOrTheUsersOwn(const std::string& line, int status) {
        EXPECT_TRUE(line == "status 5 0" || line == "status 0 " + std::to_string(status)) << line;
    }

    ScratchFolder scratch_{"user-folder-swaps"};
    std::string roaming_ = scratch_ / "Roaming";
    RoamingFolderRedirect redirect_{roaming_};
    Host host_ = MakeHost(scratch_ / "host");
    std::string folder_ = roaming_ + "\\Norvane\\Quorvel";
    std::string settings_ = SettingsFilePath(roaming_);
    // A link to the protected folder; once swapped with folder_, the user's own folder.
    std::string swapped_ = roaming_ + "\\Norvane\\Quorvel.swap";
    // Where the user's programs point: an administrator's folder with a file of its own.
    std::string protected_ = scratch_ / "Protected";
    std::string admin_ = protected_ + "\\admin.cfg";
};

// Opened "always", a lock file's name that is a link with a missing target makes the target.
TEST_F(UserFolderSwapsDll, DanglingLinkAtTheLockFileMakesNothingWhereItPoints) {
    const std::string userText = MakeUserFile();
    RemoveTree(folder_ + "\\Quorvel.lck");
    ASSERT_TRUE(MakeSymbolicLink(folder_ + "\\Quorvel.lck", protected_ + "\\made-by-lck"));

    const ProbeRun elevated = RunElevatedHost(host_, {"status:ulog"});
    ExpectRefusedOrTheUsersOwn(elevated.Line(0), 1);
    ExpectProtectedUntouched(elevated);
    EXPECT_EQ(ReadFileBytes(settings_), userText);
}

// A standard process holds the settings mutex: the elevated host, past its look at the folders,
// waits for it while Norvane\Quorvel becomes a link to the protected folder.
TEST_F(UserFolderSwapsDll, FolderSwappedDuringTheLockWaitLeadsNowhere) {
    const std::string userText = MakeUserFile();
    ASSERT_TRUE(MakeSymbolicLink(swapped_, protected_));
    const std::wstring mutex = SettingsMutexName(settings_);
    StandardHolder holder(host_, StandardHolder::Holds::Mutex, Narrow(mutex));
    ASSERT_TRUE(holder.Holding());
    const int holders = HandlesOnMutex(mutex);
    ASSERT_GT(holders, 0);

    std::atomic<bool> ended{false};
    ProbeRun elevated;
    std::thread host([&] {
        elevated = RunElevatedHost(host_, {"status:ulog"});
        ended = true;
    });
    // The host opens the mutex once it has looked at the folders, and can't have it before the
    // holder lets go: a handle more on it means the host waits there.
    bool waiting = false;
    while (!(waiting = HandlesOnMutex(mutex) > holders) && !ended && TestTimeLeftMs() > 0) Sleep(5);
    const bool exchanged = ExchangeNames(folder_, swapped_);
    holder.LetGo();
    host.join();
    if (!waiting) std::fprintf(stderr, "the elevated host never waited for the mutex: this run shows no wait\n");

    ASSERT_TRUE(exchanged);
    ExpectRefusedOrTheUsersOwn(elevated.Line(0), 1);
    ExpectProtectedUntouched(elevated);
    EXPECT_EQ(ReadFileBytes(swapped_ + "\\Quorvel.cfg"), userText);
}

// The user's file is gone and the seed beside the host is to be copied; a standard process holds
// the seed record for a moment, and Norvane\Quorvel becomes a link to the protected folder while
// the elevated host holds the settings lock.
TEST_F(UserFolderSwapsDll, FolderSwappedWhileTheSeedIsCopiedLeadsNowhere) {
    WriteFileBytes(host_.folder + "\\Quorvel.cfg", kSeedText);
    ASSERT_EQ(RunHost(host_, {"status:crlog"}).Line(0), "status 0 1");  // the copy and its record
    ASSERT_TRUE(PathPresent(folder_ + "\\Quorvel.seeds"));
    RemoveTree(settings_);
    ASSERT_TRUE(MakeSymbolicLink(swapped_, protected_));
    StandardHolder holder(host_, StandardHolder::Holds::UnsharedFile, folder_ + "\\Quorvel.seeds");
    ASSERT_TRUE(holder.Holding());
    // The host opens the lock file only once it has the mutex, and holds it until its call ends.
    ExchangeWhenOpen swap(folder_ + "\\Quorvel.lck", folder_, swapped_);
    ASSERT_TRUE(swap.Watching());

    ProbeRun elevated;
    std::thread host([&] {
        elevated = RunElevatedHost(host_, {"status:crlog"});
        swap.Stop();
    });
    const std::string report = swap.Report();
    holder.LetGo();
    host.join();
    if (report != "ok exchanged untouched") {
        std::fprintf(stderr, "the swap did not land while the elevated host held the lock before its copy (%s): "
                             "this run shows nothing of the copy\n", report.c_str());
    }

    ASSERT_EQ(report.rfind("ok", 0), 0u) << report;
    const std::string own = report.rfind("ok exchanged", 0) == 0 ? swapped_ : folder_;
    const std::string line = elevated.Line(0);
    ExpectRefusedOrTheUsersOwn(line, 1);
    if (line == "status 0 1") EXPECT_EQ(ReadFileBytes(own + "\\Quorvel.cfg"), kSeedText);
    ExpectProtectedUntouched(elevated);
}

// A file with a second name in the user's folder is the administrator's as much as the user's:
// read, it hands out the administrator's lines; saved, it leaves a copy of them in the user's
// folder.
TEST_F(UserFolderSwapsDll, SecondNameOfAnAdministratorsFileIsRefused) {
    MakeFolders(folder_);
    ASSERT_TRUE(MakeHardLink(settings_, admin_));

    const ProbeRun elevated = RunElevatedHost(host_, {"status:ulog", "set:ulog:2:3"});
    EXPECT_EQ(elevated.lines, (std::vector<std::string>{"status 5 0", "set 5"}));
    ExpectProtectedUntouched(elevated);
    // The second name may stay; no other file in the user's folder holds the administrator's lines.
    for (const std::string& name : ListFolder(folder_)) {
        const std::string path = folder_ + "\\" + name;
        if (ReadFileBytes(path).value_or("").find("token=the administrator's") == std::string::npos) continue;
        EXPECT_TRUE(SameFile(path, admin_)) << name << " holds a copy of the administrator's lines";
    }
}

}  // namespace
}  // namespace quorvel::test
