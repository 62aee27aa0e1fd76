// One user's hosts of both architectures, in one prefix: this build's 64-bit hosts and agents
// beside the 32-bit ones of the win32 build (QUORVEL_WIN32_BUILD). They share the settings file
// and its lock, and each finds and starts an agent of either architecture.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "support/dll_harness.h"

namespace quorvel::test {
namespace {

// The win32 build's test programs, as a Windows path: the prefix's drive Z: is the root.
const std::string kWin32Programs = [] {
    std::string path = "Z:" QUORVEL_WIN32_PROGRAMS;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}();

class MixedArchitectures : public ::testing::Test, protected NewUser {
protected:
    MixedArchitectures() : NewUser("mixed") {}

    void SetUp() override {
        ASSERT_TRUE(PathPresent(kWin32Programs + "\\quorvel_probe.exe"))
            << "no probe host in " << kWin32Programs << ": build the win32 preset first";
        other = MakeHost(scratch / "host32", kWin32Programs);
        ASSERT_EQ(RunHost(host, {"bits"}).Line(0), "bits 64");
        ASSERT_EQ(RunHost(other, {"bits"}).Line(0), "bits 32");
        RemoveAgentFolderValue();
    }
    void TearDown() override { RemoveAgentFolderValue(); }

    Host other;  // a 32-bit host; `host` is the 64-bit one
};

TEST_F(MixedArchitectures, EachReadsWhatTheOtherSet) {
    EXPECT_EQ(RunHost(other, {"set:ulog:2:5", "set:crlog:1:0"}).lines,
              (std::vector<std::string>{"set 0", "set 0"}));
    EXPECT_EQ(RunHost(host, {"status:ulog", "status:crlog", "set:ulog:0:0", "set:crlog:2:9"}).lines,
              (std::vector<std::string>{"status 0 2", "status 0 1", "set 0", "set 0"}));
    EXPECT_EQ(RunHost(other, {"status:ulog", "status:crlog"}).lines,
              (std::vector<std::string>{"status 0 0", "status 0 2"}));
}

// Kind i of host h. Texts here are built by appending: GCC 12 warns of an overlapping copy
// (-Wrestrict) where a prefix is added by +.
std::string KindOf(int h, int i) {
    std::string kind = "h";
    kind += std::to_string(h);
    kind += 'k';
    kind += std::to_string(i);
    return kind;
}

// Four hosts of each architecture at once, each adding kinds of its own: a change saved
// without the other architecture's lock would drop kinds that the other had added since its
// load, and a kind is never written twice, so a lost one stays lost.
TEST_F(MixedArchitectures, HostsOfBothChangingAtOnceLoseNothing) {
    constexpr int kHostsEach = 4;
    constexpr int kKinds = 40;
    // Provisioned first: new users' hosts that all start at once may meet each other making the
    // settings folder, which is not what this test is about.
    ASSERT_EQ(RunHost(other, {"status:ulog"}).Line(0), "status 0 0");
    std::vector<ProbeRun> runs(2 * kHostsEach);
    std::vector<std::thread> threads;
    for (int h = 0; h < 2 * kHostsEach; ++h) {
        std::vector<std::string> commands;
        for (int i = 0; i < kKinds; ++i) commands.push_back("set:" + KindOf(h, i) + ":1:0");
        threads.emplace_back([&, h, commands] {
            runs[h] = RunHost(h % 2 == 0 ? host : other, commands, {}, {}, 240000);
        });
    }
    for (std::thread& thread : threads) thread.join();

    const std::string bytes = ReadFileBytes(settings).value_or("");
    int lost = 0;
    for (int h = 0; h < 2 * kHostsEach; ++h) {
        SCOPED_TRACE(h);
        EXPECT_EQ(runs[h].exitCode, 0);
        EXPECT_EQ(runs[h].lines, std::vector<std::string>(kKinds, "set 0"));
        for (int i = 0; i < kKinds; ++i) {
            std::string section = "[";
            section += KindOf(h, i);
            section += "]\r\nstatus=Disabled\r\n";
            lost += bytes.find(section) == std::string::npos;
        }
    }
    EXPECT_EQ(lost, 0) << bytes;
}

// Each architecture's host finds the other's agent beside itself and through the registry value,
// checks it and starts it.
TEST_F(MixedArchitectures, EachFindsAndStartsTheOthersAgent) {
    struct Case {
        const char* name;
        bool hostIs64;
        bool besideHost;  // else in the folder the registry value names
    };
    const Case cases[] = {{"64BitHostBeside", true, true},
                          {"64BitHostRegistered", true, false},
                          {"32BitHostBeside", false, true},
                          {"32BitHostRegistered", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder place{c.name};
        const Host runner = c.hostIs64 ? MakeHost(place / "host") : MakeHost(place / "host", kWin32Programs);
        const std::string agentPrograms = c.hostIs64 ? kWin32Programs : ProgramFolder();
        const std::string folder = c.besideHost ? runner.folder : place / "registered";
        const std::string agent = PlaceAgent(TestAgent::Genuine, folder, agentPrograms);
        if (!c.besideHost) SetAgentFolderValue(Wide(folder + "\\"));
        const std::string report = place / "report.txt";

        EXPECT_EQ(RunHost(runner, {"exists", "path", "upload"}, {"QUORVEL_AGENT_REPORT=" + report}).lines,
                  (std::vector<std::string>{"exists 1", "path " + agent, "upload 0"}))
            << "(both builds must carry the same QUORVEL_MAKER_TAG)";
        EXPECT_TRUE(WaitForFile(report));
        RemoveAgentFolderValue();
    }
}

}  // namespace
}  // namespace quorvel::test
