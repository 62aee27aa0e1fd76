// Which agent an elevated host starts, through the real exports under Wine, and an agent whose
// path is beyond the limit.
//
// Under Wine every process runs with the full half of a split token (TokenElevationTypeFull),
// and Wine enforces no file permissions: AccessCheck grants the unelevated half everything, and
// permissions set on a file do not stay. So Wine can show only the refusing side: an elevated
// host refuses every registry agent, wherever it lies. The accepting side, an agent in a folder
// only administrators can change, is shown on the simulated Windows
// (agent_elevation_sim_test.cpp). The harness starts every other host with the unelevated half,
// as a standard user's programs run.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "support/dll_harness.h"
#include "support/wine_links.h"

namespace quorvel::test {
namespace {

class AgentElevationDll : public ::testing::Test {
protected:
    void SetUp() override { RemoveAgentFolderValue(); }
    void TearDown() override { RemoveAgentFolderValue(); }

    ScratchFolder scratch{"elevation"};
};

TEST_F(AgentElevationDll, HostsRunUnelevatedUnlessAskedOtherwise) {
    const Host host = MakeHost(scratch / "host");
    EXPECT_EQ(RunHost(host, {"elevation"}).Line(0), "elevation 3");  // TokenElevationTypeLimited
    EXPECT_EQ(RunElevatedHost(host, {"elevation"}).Line(0), "elevation 2");  // TokenElevationTypeFull
}

TEST_F(AgentElevationDll, ElevatedHostRefusesTheRegistryAgentButNotTheOneBesideIt) {
    const Host host = MakeHost(scratch / "host");
    const std::string registered = PlaceAgent(TestAgent::Genuine, scratch / "Tools\\Agent");
    SetAgentFolderValue(Wide(scratch / "Tools\\Agent\\"));

    // The same agent, the same value: a standard host starts it, an elevated host refuses it and
    // leaves the value to the standard ones.
    EXPECT_EQ(RunHost(host, {"exists", "path", "upload"}).lines,
              (std::vector<std::string>{"exists 1", "path " + registered, "upload 0"}));
    EXPECT_EQ(RunElevatedHost(host, {"exists", "path", "upload"}).lines,
              (std::vector<std::string>{"exists 0", "path ", "upload 4"}));
    EXPECT_EQ(AgentFolderValue(), Wide(scratch / "Tools\\Agent\\"));

    // Its own folder an elevated host trusts as it trusts itself.
    const std::string beside = PlaceAgent(TestAgent::Genuine, host.folder);
    EXPECT_EQ(RunElevatedHost(host, {"exists", "path", "upload"}).lines,
              (std::vector<std::string>{"exists 1", "path " + beside, "upload 0"}));
}

TEST_F(AgentElevationDll, AgentBeyondThePathLimitIsNotFoundAndKeepsItsValue) {
    // Folders under the scratch folder, so that the agent's path is exactly 260 characters.
    std::string folder = scratch.Path();
    const std::size_t agentName = std::string("\\Quorvel.exe").size();
    while (folder.size() + agentName < 260) {
        const std::size_t room = 260 - agentName - folder.size() - 1;  // after the next backslash
        folder += "\\" + std::string(std::min<std::size_t>(room, 100), 'd');
    }
    ASSERT_EQ(folder.size() + agentName, 260u);
    PlaceAgent(TestAgent::Genuine, folder);
    const Host host = MakeHost(scratch / "host");
    const std::string found = PlaceAgent(TestAgent::Genuine, scratch / "Found");
    SetAgentFolderValue(Wide(scratch / "Found\\"));

    // The host holds a path first; then the value names the long one. Not found, the held path
    // stays (a candidate found not genuine would drop it), and so does the value.
    StartingLine line("long-path");
    ProbeRun run;
    std::atomic<int> ended{0};
    std::thread running([&] {
        run = RunHost(host, {"exists", "path", line.Command(), "exists", "path", "upload"});
        ++ended;
    });
    const bool arrived = line.WaitFor(1, [&] { return ended.load(); }) == 1;
    if (arrived) SetAgentFolderValue(Wide(folder + "\\"));
    line.Release();
    running.join();
    ASSERT_TRUE(arrived);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"exists 1", "path " + found, "await 0", "exists 0", "path " + found,
                                                   "upload 0"}));
    EXPECT_EQ(AgentFolderValue(), Wide(folder + "\\"));
}

// The registry value names a folder that is a link (a unix symbolic link, which Wine shows as a
// folder with the reparse-point attribute), pointed elsewhere between AgentExists and UploadLog.
// A standard host follows it, as it always did, and starts what it points at by then; an
// elevated host refuses it before and after, and starts nothing.
TEST_F(AgentElevationDll, ElevatedHostStartsNothingThroughARetargetedAgentFolder) {
    const Host host = MakeHost(scratch / "host");
    PlaceAgent(TestAgent::Genuine, scratch / "Installed");
    PlaceAgent(TestAgent::Genuine, scratch / "Mine");
    const std::string linked = scratch / "Linked";
    SetAgentFolderValue(Wide(linked + "\\"));
    for (const bool elevated : {false, true}) {
        SCOPED_TRACE(elevated ? "elevated" : "standard");
        ASSERT_TRUE(MakeUnixLink(linked, scratch / "Installed"));
        StartingLine line(elevated ? "retarget-elevated" : "retarget-standard");
        ProbeRun run;
        std::atomic<int> ended{0};
        const std::vector<std::string> commands = {"exists", "path", line.Command(), "upload", "path"};
        std::thread running([&] {
            run = elevated ? RunElevatedHost(host, commands) : RunHost(host, commands);
            ++ended;
        });
        const bool arrived = line.WaitFor(1, [&] { return ended.load(); }) == 1;
        const bool retargeted = arrived && MakeUnixLink(linked, scratch / "Mine");
        line.Release();
        running.join();
        ASSERT_TRUE(arrived);
        ASSERT_TRUE(retargeted);
        const std::string agent = linked + "\\Quorvel.exe";
        const std::vector<std::string> refused = {"exists 0", "path ", "await 0", "upload 4", "path "};
        const std::vector<std::string> followed = {"exists 1", "path " + agent, "await 0", "upload 0", "path " + agent};
        EXPECT_EQ(run.lines, elevated ? refused : followed);
    }
    EXPECT_TRUE(RemoveUnixLink(linked));
    EXPECT_EQ(AgentFolderValue(), Wide(linked + "\\"));
}

}  // namespace
}  // namespace quorvel::test
