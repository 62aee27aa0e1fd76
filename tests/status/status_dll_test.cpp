// GetStatus and SetStatus through the real exports under Wine: the main paths, and eight hosts
// changing the one settings file at once.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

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

TEST_F(StatusDll, NullPointersAreRefusedAndTouchNothing) {
    const ProbeRun run = RunHost(host, {"status-nullkind", "status-null:ulog", "set-nullkind"});
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"status 1", "status 1", "set 1"}));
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

// Eight hosts, fifty changes each on kinds of their own, while the parent keeps reading the
// file: every change survives, and no read ever meets a file that lacks a section.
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
    while (running > 0) {
        const std::optional<std::string> bytes = ReadFileBytes(settings);
        ++reads;
        if (!bytes) {
            ++unopened;
            continue;
        }
        const bool wholeLines = bytes->size() >= 2 && bytes->compare(bytes->size() - 2, 2, "\r\n") == 0 &&
                                bytes->find('\0') == std::string::npos;
        if (!wholeLines) {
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
    }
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
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(torn, 0);
    EXPECT_GT(reads, 0);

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
