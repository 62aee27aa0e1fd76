// Locating, checking and starting the agent through the real exports, with hosts placed in
// folders of their own.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>

#include "support/dll_harness.h"

namespace quorvel::test {
namespace {

class AgentDll : public ::testing::Test {
protected:
    void SetUp() override { RemoveAgentFolderValue(); }
    void TearDown() override { RemoveAgentFolderValue(); }

    ScratchFolder scratch{"agent"};
};

// The rows of the locator's outcome table: what the search meets, what AgentExists says, what
// GetAgentPath then holds, and what becomes of the registry value.
struct LocateCase {
    const char* name;
    std::optional<TestAgent> besideHost;
    bool registryValue;                  // the value names the "registered" folder
    std::optional<TestAgent> registered;  // what lies in that folder
    int exists;
    bool cachedBesideHost;  // else cached registered, when exists is 1
    bool valueRemains;
};

const LocateCase kLocateCases[] = {
    {"BesideHostGenuine", TestAgent::Genuine, true, TestAgent::Genuine, 1, true, true},
    {"BesideHostRejectedEvenWithGenuineRegistered", TestAgent::WrongCase, true, TestAgent::Genuine, 0, false, true},
    {"BesideHostNotAProgram", TestAgent::NotExecutable, false, std::nullopt, 0, false, false},
    {"RegisteredGenuine", std::nullopt, true, TestAgent::Genuine, 1, false, true},
    {"RegisteredWithoutString", std::nullopt, true, TestAgent::NoString, 0, false, true},
    {"RegisteredMissingIsForgotten", std::nullopt, true, std::nullopt, 0, false, false},
    {"NothingAnywhere", std::nullopt, false, std::nullopt, 0, false, false},
};

TEST_F(AgentDll, LocatorOutcomes) {
    for (const LocateCase& c : kLocateCases) {
        SCOPED_TRACE(c.name);
        ScratchFolder place{c.name};
        const Host host = MakeHost(place / "host");
        const std::string registered = place / "registered";
        MakeFolders(registered);
        std::string besidePath, registeredPath;
        if (c.besideHost) besidePath = PlaceAgent(*c.besideHost, host.folder);
        if (c.registered) registeredPath = PlaceAgent(*c.registered, registered);
        if (c.registryValue) SetAgentFolderValue(Wide(registered + "\\"));

        const ProbeRun run = RunHost(host, {"exists", "path"});
        ASSERT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.Line(0), "exists " + std::to_string(c.exists));
        const std::string expected = c.exists == 0 ? "" : c.cachedBesideHost ? besidePath : registeredPath;
        EXPECT_EQ(run.Line(1), "path " + expected);
        EXPECT_EQ(AgentFolderValue().has_value(), c.valueRemains);
        RemoveAgentFolderValue();
    }
}

TEST_F(AgentDll, RegistryValueForms) {
    const Host host = MakeHost(scratch / "host");
    const std::string folder = scratch / "Tools\\Agent";
    const std::string agent = PlaceAgent(TestAgent::Genuine, folder);

    // With its trailing backslash: found and cached as that folder's Quorvel.exe.
    SetAgentFolderValue(Wide(folder + "\\"));
    EXPECT_EQ(RunHost(host, {"exists", "path"}).lines, (std::vector<std::string>{"exists 1", "path " + agent}));

    // Written with forward slashes it is the same folder, taken as written, and the agent starts.
    std::string slashed = folder + "/";
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    SetAgentFolderValue(Wide(slashed));
    EXPECT_EQ(RunHost(host, {"exists", "path", "upload"}).lines,
              (std::vector<std::string>{"exists 1", "path " + slashed + "Quorvel.exe", "upload 0"}));
    EXPECT_EQ(AgentFolderValue(), Wide(slashed));

    // Without it the candidate is "...\AgentQuorvel.exe": removed, and the next search finds none.
    SetAgentFolderValue(Wide(folder));
    EXPECT_EQ(RunHost(host, {"exists"}).Line(0), "exists 0");
    EXPECT_FALSE(AgentFolderValue().has_value());

    // An environment reference is not expanded.
    SetAgentFolderValue(L"%QUORVEL_AGENT_DIR%\\");
    EXPECT_EQ(RunHost(host, {"exists"}, {"QUORVEL_AGENT_DIR=" + folder}).Line(0), "exists 0");
    EXPECT_FALSE(AgentFolderValue().has_value());

    // A relative folder would depend on the host's current folder: refused, and forgotten.
    SetAgentFolderValue(L"Agent\\");
    EXPECT_EQ(RunHost(host, {"exists"}, {}, scratch / "Tools").Line(0), "exists 0");
    EXPECT_FALSE(AgentFolderValue().has_value());

    // More than 1,024 bytes: counts as missing and stays in place.
    std::wstring longValue = Wide(folder + "\\");
    while (longValue.size() * 2 <= 1100) longValue.insert(longValue.size() - 1, L"\\.");
    SetAgentFolderValue(longValue);
    EXPECT_EQ(RunHost(host, {"exists"}).Line(0), "exists 0");
    EXPECT_EQ(AgentFolderValue(), longValue);
}

TEST_F(AgentDll, HeldAgentIsNotFoundThisTimeAndKeepsItsValue) {
    // As a virus scanner or an installer holds it: open, sharing nothing.
    const auto holdOpen = [](const std::string& path) {
        HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(file, INVALID_HANDLE_VALUE) << path;
        return file;
    };
    const Host host = MakeHost(scratch / "host");
    const std::string registered = PlaceAgent(TestAgent::Genuine, scratch / "registered");
    SetAgentFolderValue(Wide(scratch / "registered\\"));

    HANDLE held = holdOpen(registered);
    EXPECT_EQ(RunHost(host, {"exists", "path"}).lines, (std::vector<std::string>{"exists 0", "path "}));
    EXPECT_TRUE(AgentFolderValue().has_value());
    CloseHandle(held);
    EXPECT_EQ(RunHost(host, {"exists"}).Line(0), "exists 1");

    // Held beside the host, it is passed over for the registered one.
    const std::string beside = PlaceAgent(TestAgent::Genuine, host.folder);
    held = holdOpen(beside);
    EXPECT_EQ(RunHost(host, {"exists", "path"}).lines, (std::vector<std::string>{"exists 1", "path " + registered}));
    CloseHandle(held);
}

TEST_F(AgentDll, CacheOutlivesTheAgentAndResetsOnReload) {
    const Host host = MakeHost(scratch / "host");
    const std::string agent = PlaceAgent(TestAgent::Genuine, host.folder);
    const ProbeRun run = RunHost(host, {"exists", "delete:" + Escape(agent), "exists", "path", "upload",
                                        "path", "reload", "path"});
    EXPECT_EQ(run.lines, (std::vector<std::string>{"exists 1", "delete 1",
                                                   "exists 0", "path " + agent,  // nothing found: cache kept
                                                   "upload 3", "path " + agent,  // failed start: cache kept
                                                   "reload 1", "path "}));       // a new load starts empty
}

TEST_F(AgentDll, ThreadsOfOneHostShareTheAgentPath) {
    // 8 threads of 1,250 rounds of AgentExists and GetAgentPath (20,000 calls, about 1.5 ms a
    // round under Wine), every thread moving the registration between two genuine agents now and
    // then, and UploadLog in every 125th round (80 agents started: each ends at once without
    // QUORVEL_AGENT_REPORT). Whatever the interleaving, no call fails, every text is one of the
    // two paths and still shows it at the end, and GetAgentPath hands out one pointer per path.
    const Host host = MakeHost(scratch / "host");
    const std::string folders[] = {scratch / "first", scratch / "second"};
    for (const std::string& folder : folders) PlaceAgent(TestAgent::Genuine, folder);
    const ProbeRun run =
        RunHost(host, {"threads:8:1250:125:" + Escape(folders[0]) + ":" + Escape(folders[1])}, {}, {}, 240000);
    ASSERT_EQ(run.exitCode, 0) << run.Line(0);
    const std::string line = run.Line(0);
    const std::string fixed = "threads exists-failed 0 other-texts 0 uploads-failed 0 changed-texts 0 pointers ";
    ASSERT_EQ(line.substr(0, fixed.size()), fixed) << line;
    EXPECT_LE(std::stoi(line.substr(fixed.size())), 2) << line;
}

TEST_F(AgentDll, MakerCheckRunsNoCodeOfTheCandidate) {
    const Host host = MakeHost(scratch / "host");
    const std::string agent = PlaceAgent(TestAgent::MarkerImports, host.folder);
    const std::string marker = host.folder + "\\marker-loaded.txt";
    // Checking a candidate that imports the marker DLL runs none of its code...
    EXPECT_EQ(RunHost(host, {"exists", "path"}).lines, (std::vector<std::string>{"exists 1", "path " + agent}));
    EXPECT_FALSE(PathPresent(marker));
    // ...while really starting it does load that DLL, which leaves the marker.
    EXPECT_EQ(RunHost(host, {"exists", "upload"}).Line(1), "upload 0");
    EXPECT_TRUE(WaitForFile(marker));
}

TEST_F(AgentDll, UploadStartsOnlyALocatedAgent) {
    const Host host = MakeHost(scratch / "host");
    PlaceAgent(TestAgent::Genuine, host.folder);
    const std::string reports = scratch / "reports";
    MakeFolders(reports);
    EXPECT_EQ(RunHost(host, {"upload", "path", "upload"},
                      {"QUORVEL_AGENT_REPORT=" + reports + "\\report", "QUORVEL_AGENT_REPORT_UNIQUE=1"})
                  .lines,
              (std::vector<std::string>{"upload 4", "path " + host.folder + "\\Quorvel.exe", "upload 0"}));
    std::vector<std::string> names;
    for (int i = 0; i < 500 && names.empty(); ++i, Sleep(20)) names = ListFolder(reports);
    Sleep(500);  // time for a second agent, if one had wrongly been started, to report too
    EXPECT_EQ(ListFolder(reports).size(), 1u);
}

TEST_F(AgentDll, AgentSeesOnlyItsQuotedPathAndTheHostsSurroundings) {
    const Host host = MakeHost(scratch / "Program Files\\H\xC3\xA9te");
    const std::string agent = PlaceAgent(TestAgent::Genuine, host.folder);
    const std::string current = scratch / "current folder";
    MakeFolders(current);
    const std::string report = scratch / "report.txt";
    const ProbeRun run = RunHost(host, {"exists", "path", "inheritable", "upload"},
                                 {"QUORVEL_AGENT_REPORT=" + report, "QUORVEL_AGENT_PROBE=from-host"}, current);
    EXPECT_EQ(run.Line(1), "path " + agent);  // UTF-8 of the folder's letters
    EXPECT_EQ(run.Line(3), "upload 0");
    ASSERT_TRUE(WaitForFile(report));
    const std::string seen = ReadFileBytes(report).value_or("");
    EXPECT_NE(seen.find("commandline=\"" + agent + "\"\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find("argc=1\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find("folder=" + current + "\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find("probe=from-host\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find("console=0\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find("inherited=0\n"), std::string::npos) << seen;
}

TEST_F(AgentDll, EachUploadStartsAnotherAgentWithoutWaitingForIt) {
    const Host host = MakeHost(scratch / "host");
    PlaceAgent(TestAgent::Genuine, host.folder);
    const std::string report = scratch / "report";
    const std::string go = scratch / "go";
    // The agents wait for "go", which appears only after the host has returned from both calls.
    const ProbeRun run = RunHost(host, {"exists", "upload", "upload"},
                                 {"QUORVEL_AGENT_REPORT=" + report, "QUORVEL_AGENT_REPORT_UNIQUE=1",
                                  "QUORVEL_AGENT_WAIT_FOR=" + go});
    EXPECT_EQ(run.lines, (std::vector<std::string>{"exists 1", "upload 0", "upload 0"}));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(ListFolder(scratch.Path()).size() == 1);  // only the host folder: no report yet
    WriteFileBytes(go, "");
    std::size_t reports = 0;
    for (int i = 0; i < 500 && reports < 2; ++i) {
        reports = 0;
        for (const std::string& name : ListFolder(scratch.Path())) {
            if (name.rfind("report.", 0) == 0 && name.find(".tmp") == std::string::npos) ++reports;
        }
        if (reports < 2) Sleep(20);
    }
    EXPECT_EQ(reports, 2u);
}

TEST_F(AgentDll, OtherExportsCheckTheirArguments) {
    const Host host = MakeHost(scratch / "host");
    const std::string roaming = scratch / "roaming";
    MakeFolders(roaming);
    RoamingFolderRedirect redirect(roaming);
    EXPECT_EQ(RunHost(host, {"deletefiles", "status-nullkind", "status-null:ulog", "set-nullkind",
                             "logdir:null:16", "logdir:null:null"})
                  .lines,
              (std::vector<std::string>{"deletefiles 0", "status 1", "status 1", "set 1",
                                        "logdir 1 null aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "logdir 1 null "}));
    EXPECT_TRUE(ListFolder(roaming).empty());  // nothing provisioned, nothing made
}

}  // namespace
}  // namespace quorvel::test
