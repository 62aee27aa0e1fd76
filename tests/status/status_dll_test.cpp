// GetStatus and SetStatus through the real exports under Wine: the main paths, hosts and threads
// making their first calls at one moment, another program taking part in the settings lock, and
// eight hosts changing the one settings file at once.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "faults/settings_text.h"
#include "support/dll_harness.h"

namespace quorvel::test {
namespace {

// Today plus `days` in the text form the settings file holds, from the local clock.
std::string LocalDatePlus(int days) {
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    SYSTEMTIME now;
    GetLocalTime(&now);
    using namespace std::chrono;
    const year_month_day date{sys_days{year{now.wYear} / month{now.wMonth} / day{now.wDay}} +
                              std::chrono::days{days}};
    char text[32];
    std::snprintf(text, sizeof text, "%d-%s-%02u", int(date.year()),
                  kMonths[unsigned(date.month()) - 1], unsigned(date.day()));
    return text;
}

class StatusDll : public ::testing::Test, protected NewUser {
protected:
    StatusDll() : NewUser("status") {}
};

// Null pointers, and a wake-up date beyond the calendar, are refused before a new user's first
// file (or even its folder) is made.
TEST_F(StatusDll, RefusedArgumentsTouchNothing) {
    const ProbeRun run = RunHost(host, {"status-nullkind", "status-null:ulog", "set-nullkind", "set:ulog:2:3000000",
                                        "set:crlog:2:-300000"});
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"status 1", "status 1", "set 1", "set 1", "set 1"}));
    EXPECT_FALSE(PathPresent(settings));
    EXPECT_FALSE(PathPresent(roaming + "\\Norvane"));
}

TEST_F(StatusDll, NewUserIsProvisionedAndStatusRoundTrips) {
    const ProbeRun run = RunHost(host, {"status:ulog", "set:CrLog:2:30", "status:crlog",
                                        "set:crlog:1:0", "status:CRLOG", "set:crlog:2:3000000",
                                        "set:ulog:7:0", "status:ulog"});
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"status 0 0", "set 0", "status 0 2", "set 0",
                                                   "status 0 1", "set 1", "set 0", "status 0 0"}));
    const std::optional<std::string> bytes = ReadFileBytes(settings);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_NE(bytes->find("[crlog]\r\nstatus=Disabled\r\nwakeupdate=" + LocalDatePlus(30) + "\r\n"),
              std::string::npos)
        << *bytes;
    EXPECT_NE(bytes->find("[ulog]\r\nstatus=Active\r\n"), std::string::npos) << *bytes;
    EXPECT_NE(bytes->find("maxretries=3\r\n"), std::string::npos) << *bytes;
}

TEST_F(StatusDll, ReadOfAnActiveKindLeavesTheFileAlone) {
    ASSERT_EQ(RunHost(host, {"status:ulog"}).Line(0), "status 0 0");
    const std::optional<std::string> before = ReadFileBytes(settings);
    const std::uint64_t writtenBefore = LastWriteTime(settings);
    Sleep(50);
    EXPECT_EQ(RunHost(host, {"repeat:3:status:ulog"}).Line(0), "status 0 0");
    EXPECT_EQ(ReadFileBytes(settings), before);
    EXPECT_EQ(LastWriteTime(settings), writtenBefore);
}

// No file can be made: a plain file stands where the settings folder belongs. GetStatus writes
// Active and says 5, as SetStatus does; the file in the way stays as it is.
TEST_F(StatusDll, SettingsFileThatCannotBeMadeIsReported) {
    const std::string blocking = roaming + "\\Norvane\\Quorvel";
    WriteFileBytes(blocking, "not a folder");
    EXPECT_EQ(RunHost(host, {"status:ulog", "set:ulog:1:0"}).lines,
              (std::vector<std::string>{"status 5 0", "set 5"}));
    EXPECT_EQ(ReadFileBytes(blocking), "not a folder");
}

// Files the reader can't make sense of as lines of this format are reported and left as they
// are: reading and saving them would keep a fraction of what they hold.
TEST_F(StatusDll, FilesTheReaderCannotMakeSenseOfAreLeftAlone) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"lines ended by CR alone",
         "[crlog]\rstatus=Disabled\r[settings]\rurl=https://x.invalid/pellora\r[ulog]\rstatus=Hibernate\r"},
        {"UTF-16 without a byte-order mark", std::string("[\0u\0l\0o\0g\0]\0\r\0\n\0", 16)},
        {"larger than a settings file may be",
         "[ulog]\r\nstatus=Disabled\r\n" + std::string(1024 * 1024, ';')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(settings, c.bytes);
        EXPECT_EQ(RunHost(host, {"status:ulog", "status:crlog", "set:ulog:1:0", "set:newkind:2:3"}).lines,
                  (std::vector<std::string>{"status 5 0", "status 5 0", "set 5", "set 5"}));
        EXPECT_EQ(ReadFileBytes(settings), c.bytes);
    }
}

// A new user's first calls, made by six hosts at one moment, four times over: every change is
// reported stored and is in the file afterwards, and neither the settings folder nor the logs
// folder, made by several hosts at once, fails any of them.
TEST_F(StatusDll, HostsAtFirstUseAtOnceLoseNothing) {
    constexpr int kHosts = 6;
    constexpr int kRounds = 4;
    const std::string quorvelFolder = settings.substr(0, settings.rfind('\\'));
    const std::string logsLine = "logdir 7 " + std::to_string(LogsFolderPath(roaming).size() + 1) + " ";
    struct Stage {
        const char* name;
        bool settingsFolder;
        bool seed;
    };
    const Stage stages[] = {
        {"settings folder there, no file yet", true, false},
        {"no settings folder yet", false, false},
        // The copy keeps the seed's time, older than the host folder: a reseed is due once.
        {"a seed older than the host folder", true, true},
    };
    for (const Stage& stage : stages) {
        SCOPED_TRACE(stage.name);
        const std::string seed = host.folder + "\\Quorvel.cfg";
        RemoveTree(seed);
        if (stage.seed) {
            WriteFileBytes(seed, "[crlog]\r\nstatus=Disabled\r\n[ulog]\r\nstatus=Active\r\n");
            SetTimes(seed, std::nullopt, CreationTime(host.folder) - kOneDay);
        }
        for (int round = 0; round < kRounds; ++round) {
            SCOPED_TRACE(round);
            RemoveTree(roaming + "\\Norvane");
            if (stage.settingsFolder) MakeFolders(quorvelFolder);
            std::vector<std::vector<std::string>> commands;
            for (int h = 0; h < kHosts; ++h) {
                commands.push_back({"set:first" + std::to_string(h) + ":1:0", "logdir:0:null"});
            }
            const std::vector<ProbeRun> runs = RunHostsAtOnce(host, commands);
            for (int h = 0; h < kHosts; ++h) {
                EXPECT_EQ(runs[h].exitCode, 0) << h;
                EXPECT_EQ(runs[h].lines, (std::vector<std::string>{"set 0", logsLine})) << h;
            }
            SettingsSections stored = ReadSettingsText(ReadFileBytes(settings).value_or(""));
            for (int h = 0; h < kHosts; ++h) EXPECT_EQ(stored["first" + std::to_string(h)]["status"], "Disabled") << h;
            EXPECT_EQ(stored["crlog"]["status"], stage.seed ? "Disabled" : "Active");
        }
    }
    RemoveTree(host.folder + "\\Quorvel.cfg");
}

// Eight threads of one host, at first use: the same.
TEST_F(StatusDll, ThreadsOfOneHostAtFirstUseLoseNothing) {
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        RemoveTree(roaming + "\\Norvane");
        EXPECT_EQ(RunHost(host, {"set-threads:8:thread"}).lines, std::vector<std::string>{"set-threads 0"});
        SettingsSections stored = ReadSettingsText(ReadFileBytes(settings).value_or(""));
        for (int t = 0; t < 8; ++t) EXPECT_EQ(stored["thread" + std::to_string(t)]["status"], "Disabled") << t;
    }
}

// The agent takes part in the lock by its documented name: while another program holds it, a
// host's read waits as well as its change, and both go on once it is given back.
TEST_F(StatusDll, AnotherProgramHoldingTheLockHoldsReadsAndChanges) {
    ASSERT_EQ(RunHost(host, {"set:held:0:0"}).Line(0), "set 0");
    const std::optional<std::string> before = ReadFileBytes(settings);
    // The two wait in either order: each keeps to a kind of its own.
    const std::vector<std::vector<std::string>> commands = {{"status:held"}, {"set:changed:1:0"}};
    std::vector<ProbeRun> runs(commands.size());
    std::atomic<int> finished{0};
    std::vector<std::thread> hosts;
    {
        const HeldSettingsLock lock(settings);
        ASSERT_TRUE(lock.Held());
        for (std::size_t i = 0; i < commands.size(); ++i) {
            hosts.emplace_back([&, i] {
                runs[i] = RunHost(host, commands[i]);
                ++finished;
            });
        }
        // The hosts' calls wait up to ten seconds for the lock: well beyond this second.
        Sleep(1000);
        EXPECT_EQ(finished, 0);
        EXPECT_EQ(ReadFileBytes(settings), before);
    }
    for (std::thread& thread : hosts) thread.join();
    EXPECT_EQ(runs[0].lines, std::vector<std::string>{"status 0 0"});
    EXPECT_EQ(runs[1].lines, std::vector<std::string>{"set 0"});
    SettingsSections stored = ReadSettingsText(ReadFileBytes(settings).value_or(""));
    EXPECT_EQ(stored["held"]["status"], "Active");
    EXPECT_EQ(stored["changed"]["status"], "Disabled");
}

// Another program keeps the lock until every host has finished, far past their ten-second
// wait: each SetStatus returns 5, each GetStatus reports the file as it stands (a kind it does
// not hold as Active, not stored), and the file is unchanged. So too when it holds the lock file
// alone, as a program of another session or machine does. Nothing here depends on timing: the
// hosts end by their own wait, however long starting them takes.
TEST_F(StatusDll, LockKeptPastTheWaitRefusesChangesAndWritesNothing) {
    ASSERT_EQ(RunHost(host, {"set:ulog:1:0"}).Line(0), "set 0");
    const std::optional<std::string> before = ReadFileBytes(settings);
    const std::vector<std::vector<std::string>> commands = {
        {"set:ulog:0:0"}, {"set:other:2:3"}, {"status:ulog"}, {"status:newkind"}};
    for (const auto parts : {HeldSettingsLock::Parts::Both, HeldSettingsLock::Parts::LockFileOnly}) {
        SCOPED_TRACE(parts == HeldSettingsLock::Parts::Both ? "mutex and lock file" : "lock file alone");
        std::vector<ProbeRun> runs(commands.size());
        {
            const HeldSettingsLock lock(settings, parts);
            ASSERT_TRUE(lock.Held());
            std::vector<std::thread> hosts;
            for (std::size_t i = 0; i < commands.size(); ++i) {
                hosts.emplace_back([&, i] { runs[i] = RunHost(host, commands[i], {}, {}, 240000); });
            }
            for (std::thread& thread : hosts) thread.join();
            EXPECT_EQ(ReadFileBytes(settings), before);
        }
        const std::vector<std::vector<std::string>> expected = {{"set 5"}, {"set 5"}, {"status 0 1"}, {"status 0 0"}};
        for (std::size_t i = 0; i < commands.size(); ++i) EXPECT_EQ(runs[i].lines, expected[i]) << commands[i][0];
        EXPECT_EQ(ReadFileBytes(settings), before);
    }
}

// Eight hosts, fifty changes each on kinds of their own, while the parent keeps reading the
// file under the settings lock, as the agent does: every change survives, and every read meets
// the whole file, with every section it had.
TEST_F(StatusDll, EightHostsChangingAtOnceLoseNothing) {
    constexpr int kHosts = 8;
    constexpr int kChanges = 50;
    ASSERT_EQ(RunHost(host, {"set:keep:1:0"}).Line(0), "set 0");
    const std::vector<std::string> sectionsBefore = {"[crlog]\r\n", "[keep]\r\n", "[settings]\r\n",
                                                     "[ulog]\r\n"};

    auto kindOf = [](int h) { return "kind" + std::to_string(h); };
    auto statusOf = [](int h, int i) { return (h + i) % 3; };
    std::vector<std::vector<std::string>> commands(kHosts);
    for (int h = 0; h < kHosts; ++h) {
        for (int i = 0; i < kChanges; ++i) {
            commands[h].push_back("set:" + kindOf(h) + ":" + std::to_string(statusOf(h, i)) + ":" +
                                  std::to_string(i + 1));
        }
    }

    std::atomic<int> running{kHosts};
    std::vector<ProbeRun> runs(kHosts);
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int h = 0; h < kHosts; ++h) {
        threads.emplace_back([&, h] {
            runs[h] = RunHost(host, commands[h], {}, {}, 240000);
            --running;
        });
    }

    // A snapshot is torn when its bytes are not whole lines of text, and has lost a section when
    // one that was there before (or that the parent has seen once) is missing.
    int reads = 0, unopened = 0, torn = 0, lost = 0;
    std::vector<std::string> seen = sectionsBefore;
    do {
        std::optional<std::string> bytes;
        {
            const HeldSettingsLock lock(settings);
            if (lock.Held()) bytes = ReadFileBytes(settings);
        }
        ++reads;
        if (!bytes) {
            ++unopened;
            continue;
        }
        if (!WholeLines(*bytes)) {
            ++torn;
            continue;
        }
        bool complete = true;
        for (const std::string& section : seen) complete &= bytes->find(section) != std::string::npos;
        if (!complete) ++lost;
        for (int h = 0; h < kHosts; ++h) {
            const std::string section = "[" + kindOf(h) + "]\r\n";
            if (bytes->find(section) != std::string::npos &&
                std::find(seen.begin(), seen.end(), section) == seen.end()) {
                seen.push_back(section);
            }
        }
    } while (running > 0);
    for (std::thread& thread : threads) thread.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("8 hosts x 50 SetStatus: %.2f s, %d reads, %d not opened, %d torn, %d lost a section\n",
                seconds, reads, unopened, torn, lost);
    RecordProperty("seconds", std::to_string(seconds));
    RecordProperty("reads", reads);
    RecordProperty("torn", torn);
    RecordProperty("lost", lost);

    for (int h = 0; h < kHosts; ++h) {
        SCOPED_TRACE(h);
        EXPECT_EQ(runs[h].exitCode, 0);
        ASSERT_EQ(runs[h].lines.size(), std::size_t(kChanges));
        for (const std::string& line : runs[h].lines) EXPECT_EQ(line, "set 0");
    }
    EXPECT_EQ(unopened, 0);
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(torn, 0);

    std::vector<std::string> queries, expected;
    for (int h = 0; h < kHosts; ++h) {
        queries.push_back("status:" + kindOf(h));
        expected.push_back("status 0 " + std::to_string(statusOf(h, kChanges - 1)));
    }
    queries.push_back("status:keep");
    expected.push_back("status 0 1");
    EXPECT_EQ(RunHost(host, queries).lines, expected);
}

}  // namespace
}  // namespace quorvel::test
