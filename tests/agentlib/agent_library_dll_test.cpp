// QuorvelAgent.dll through its exports, beside hosts of Quorvel.dll on the same user's file: it
// reads and saves as the hosts do, its session excludes them, and loops of both lose nothing.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "faults/settings_text.h"
#include "support/dll_harness.h"

namespace quorvel::test {
namespace {

std::string WindowsPath(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return "Z:" + path;
}

class AgentLibrary : public ::testing::Test, protected NewUser {
protected:
    AgentLibrary() : NewUser("agentlib"), agent(MakeAgent(scratch / "agent")) {}
    Host agent;
};

// The fuzzer's settings texts and the odd shapes a hand edit makes, each changed once by the
// agent and once by a host: the same code, and the same bytes saved (which the writer makes
// from the entries read, so the same entries read), or the file left as it was by both.
TEST_F(AgentLibrary, SavesWhatAHostSavesFromTheSameText) {
    std::vector<std::string> texts = {
        "",
        "  [ulog]\r\nstatus=Hibernate\r\n[crlog]\r\nstatus=Disabled\r\n",
        "foo\r\n[name\r\nkey=value\r\n",
        "early=1\r\n[a/b]\r\nstatus=Active\r\n[empty]\r\n[a]\r\nx=1\r\nx=2\r\n[A]\r\ny=3\r\n",
        "[ulog]\nstatus=Disabled\n\x1A[lost]\r\nstatus=Active\r\n",
        "\xEF\xBB\xBF[crlog]\r\n wakeupdate = 2030-Jan-01 \r\nstatus=Hibernate\r\n# note\r\n;x\r\n",
        "[ulog]\r\nstatus=Disabled\rmore\r\n",      // a lone carriage return: unreadable
        std::string("[ulog]\r\n\0status=x\r\n", 20),  // a NUL: unreadable
        "\xFF\xFE[\0u\0",                              // UTF-16: unreadable
        std::string(1024 * 1024 + 1, '#'),             // past the limit: unreadable
    };
    const std::string corpus = WindowsPath(QUORVEL_SETTINGS_CORPUS);
    for (const std::string& name : ListFolder(corpus)) texts.push_back(ReadFileBytes(corpus + "\\" + name).value_or(""));

    struct Change {
        std::vector<std::string> agent, host;
    };
    const Change changes[] = {
        {{"set", "crlog", "Disabled"}, {"set:crlog:1:0"}},
        {{"set", "Zeta", "Hibernate", "5"}, {"set:Zeta:2:5"}},
        {{"set", "ulog", "Hibernate", "2147483646"}, {"set:ulog:2:2147483646"}},
    };
    for (std::size_t t = 0; t < texts.size(); ++t) {
        for (const Change& change : changes) {
            SCOPED_TRACE("text " + std::to_string(t) + ", " + change.host[0]);
            WriteFileBytes(settings, texts[t]);
            const ProbeRun byAgent = RunHost(agent, change.agent);
            const std::string agentBytes = ReadFileBytes(settings).value_or("(none)");
            WriteFileBytes(settings, texts[t]);
            const ProbeRun byHost = RunHost(host, change.host);
            const std::string hostBytes = ReadFileBytes(settings).value_or("(none)");
            EXPECT_EQ(byAgent.Line(0), byHost.Line(0));
            EXPECT_EQ(agentBytes, hostBytes);
            if (byHost.Line(0) != "set 0") EXPECT_EQ(agentBytes, texts[t]);
        }
    }
}

// A missing file is an empty session that is not saved: the agent makes no file (a host's
// first use copies the seed or writes the defaults), and after a host's call it changes the file.
TEST_F(AgentLibrary, MakesNoMissingFileAndChangesTheOneAHostMade) {
    ASSERT_FALSE(PathPresent(settings));
    EXPECT_EQ(RunHost(agent, {"set", "ulog", "Disabled"}).Line(0), "set 5");
    EXPECT_FALSE(PathPresent(settings));
    EXPECT_EQ(RunHost(host, {"status:crlog"}).Line(0), "status 0 0");
    EXPECT_EQ(RunHost(agent, {"set", "ulog", "Disabled"}).Line(0), "set 0");
    EXPECT_EQ(RunHost(agent, {"get", "ULOG "}).Line(0), "Disabled");
    const SettingsSections sections = ReadSettingsText(ReadFileBytes(settings).value_or(""));
    EXPECT_EQ(sections.at("ulog").at("status"), "Disabled");
    EXPECT_EQ(sections.at("crlog").at("status"), "Active");
}

// While an agent's session is open, a host waits out its ten seconds and changes nothing; the
// agent's save afterwards stands whole.
TEST_F(AgentLibrary, AnOpenSessionHoldsOffHosts) {
    ASSERT_EQ(RunHost(host, {"set:ulog:0:0"}).Line(0), "set 0");
    const Host holder = MakeAgent(scratch / "holder", ProgramFolder(), "quorvel_agent_holder.exe");
    StartingLine line("agent-session");
    ProbeRun held;
    std::thread running([&] { held = RunHost(holder, {"crlog", line.Command().substr(6, line.Command().rfind(':') - 6),
                                                     std::to_string(TestTimeLeftMs())}); });
    const int arrived = line.WaitFor(1, [&] { return held.exitCode == -1 ? 0 : 1; });
    ProbeRun waiting;
    if (arrived == 1) waiting = RunHost(host, {"set:ulog:1:0", "status:ulog"});
    line.Release();
    running.join();
    ASSERT_EQ(arrived, 1) << held.Line(0);
    EXPECT_EQ(held.lines, (std::vector<std::string>{"open 0", "await 0", "save 0"}));
    EXPECT_EQ(waiting.lines, (std::vector<std::string>{"set 5", "status 0 0"}));
    const SettingsSections sections = ReadSettingsText(ReadFileBytes(settings).value_or(""));
    EXPECT_EQ(sections.at("ulog").at("status"), "Active");
    EXPECT_EQ(sections.at("crlog").at("status"), "Disabled");
}

// Kind i of runner r, for a runner that adds kinds: a kind is never written twice, so one lost
// to a save without the lock stays lost.
std::string KindOf(char runner, int r, int i) {
    std::string kind(1, runner);
    kind += std::to_string(r);
    kind += 'k';
    kind += std::to_string(i);
    return kind;
}

// The sample agent's loops beside loops of hosts (of both architectures in a 64-bit build),
// each adding kinds of its own: every change reported stored is in the file afterwards, and
// the file is whole lines.
TEST_F(AgentLibrary, AgentAndHostLoopsLoseNothing) {
    constexpr int kPasses = 40;
    std::vector<Host> hosts = {host, MakeHost(scratch / "host2")};
    std::vector<Host> agents = {agent};
#ifdef QUORVEL_WIN32_PROGRAMS
    const std::string win32 = WindowsPath(QUORVEL_WIN32_PROGRAMS);
    hosts.push_back(MakeHost(scratch / "host32a", win32));
    hosts.push_back(MakeHost(scratch / "host32b", win32));
    agents.push_back(MakeAgent(scratch / "agent32", win32));
#else
    agents.push_back(MakeAgent(scratch / "agent2"));
#endif
    // Provisioned first: the folder made by many first calls at once is not what this is about.
    ASSERT_EQ(RunHost(host, {"status:ulog"}).Line(0), "status 0 0");
    std::vector<ProbeRun> hostRuns(hosts.size()), agentRuns(agents.size());
    std::vector<std::thread> threads;
    for (std::size_t h = 0; h < hosts.size(); ++h) {
        std::vector<std::string> commands;
        for (int i = 0; i < kPasses; ++i) commands.push_back("set:" + KindOf('h', static_cast<int>(h), i) + ":1:0");
        threads.emplace_back([&, h, commands] { hostRuns[h] = RunHost(hosts[h], commands); });
    }
    for (std::size_t a = 0; a < agents.size(); ++a) {
        threads.emplace_back([&, a] {
            agentRuns[a] = RunHost(agents[a], {"loop", KindOf('a', static_cast<int>(a), 0).substr(0, 3), std::to_string(kPasses)});
        });
    }
    for (std::thread& thread : threads) thread.join();

    const std::string bytes = ReadFileBytes(settings).value_or("");
    const SettingsSections sections = ReadSettingsText(bytes);
    const auto stored = [&](const std::string& kind) {
        const auto found = sections.find(kind);
        return found != sections.end() && found->second.count("status") && found->second.at("status") == "Disabled";
    };
    int calls = 0, passes = 0, lost = 0;
    for (std::size_t h = 0; h < hosts.size(); ++h) {
        EXPECT_EQ(hostRuns[h].exitCode, 0);
        for (int i = 0; i < kPasses; ++i) {
            if (hostRuns[h].Line(i) != "set 0") continue;
            ++calls;
            lost += !stored(KindOf('h', static_cast<int>(h), i));
        }
    }
    for (std::size_t a = 0; a < agents.size(); ++a) {
        EXPECT_EQ(agentRuns[a].exitCode, 0);
        for (int i = 0; i < kPasses; ++i) {
            if (agentRuns[a].Line(i) != "stored " + std::to_string(i)) continue;
            ++passes;
            lost += !stored(KindOf('a', static_cast<int>(a), 0).substr(0, 3) + std::to_string(i));
        }
    }
    std::printf("host calls stored %d, agent passes stored %d, lost %d\n", calls, passes, lost);
    EXPECT_EQ(calls, kPasses * static_cast<int>(hosts.size()));
    EXPECT_EQ(passes, kPasses * static_cast<int>(agents.size()));
    EXPECT_EQ(lost, 0) << bytes;
    EXPECT_TRUE(WholeLines(bytes)) << bytes;
}

}  // namespace
}  // namespace quorvel::test
