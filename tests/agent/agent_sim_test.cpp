// The locator and launcher on the simulated Windows, for the failures Wine can't produce and
// for the calls the agent code makes (keys closed, modules released, the exact command line).
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's allocator statistics (its runtime exports them; g++ ships no header).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

#include "agent/agent_launcher.h"
#include "agent/agent_locator.h"
#include "diagnosis/diagnosis.h"
#include "agent/agent_path_cache.h"
#include "build_config.h"
#include "quorvel/quorvel.h"
#include "support/sim_fixture.h"

namespace quorvel::test {
namespace {

const std::string kUsageKey = "Software\\Norvane\\CommonFiles\\Usage";
const std::string kHostFolder = "C:\\Program Files\\Host";
const std::string kRegistered = "C:\\Tools\\Agent\\";
// A folder whose Quorvel.exe has a path of exactly 260 characters (MAX_PATH with no room for its
// terminator).
const std::string kLongFolder = "C:\\" + std::string(260 - 3 - 12, 'd') + "\\";

void PlaceGenuineAt(const std::string& path) {
    sim::WriteFile(path, "MZ");
    sim::MarkLoadableModule(path);
    sim::SetStringResource(path, 103, QUORVEL_MAKER_TAG);
}

class AgentSim : public SimTest {
protected:
    void PlaceGenuine(const std::string& path) { PlaceGenuineAt(path); }
    void Register(const std::string& folder) { sim::SetRegistryText(kUsageKey, "Agent", WideFromUtf8(folder)); }
    std::string Held() { return HeldAgentPath(); }
    bool ValuePresent() { return sim::RegistryValue(kUsageKey, "Agent").has_value(); }
    void ExpectNothingLeftOpen() {
        EXPECT_EQ(sim::OpenRegistryKeyCount(), 0);
        EXPECT_EQ(sim::LoadedModuleCount(), 0);
    }
};

TEST_F(AgentSim, WithoutTheHostsNameOnlyTheRegistryIsTried) {
    PlaceGenuine(kHostFolder + "\\Quorvel.exe");
    PlaceGenuine(kRegistered + "Quorvel.exe");
    Register(kRegistered);
    sim::Fail(sim::Op::HostModuleFileName);
    EXPECT_EQ(LocateAgent(), Success);
    EXPECT_EQ(Held(), kRegistered + "Quorvel.exe");
    ExpectNothingLeftOpen();
}

TEST_F(AgentSim, RegistryFailuresEndTheSearchAndKeepTheValue) {
    for (const sim::Op op : {sim::Op::OpenCurrentUser, sim::Op::OpenKey, sim::Op::QueryValue}) {
        SCOPED_TRACE(static_cast<int>(op));
        sim::Reset();
        PlaceGenuine(kRegistered + "Quorvel.exe");
        Register(kRegistered);
        HoldAgentPath(Path::FromUtf8("C:\\old\\Quorvel.exe"));
        sim::Fail(op, 5);
        EXPECT_EQ(LocateAgent(), AgentNotFound);
        EXPECT_EQ(Held(), "C:\\old\\Quorvel.exe");
        EXPECT_TRUE(ValuePresent());
        ExpectNothingLeftOpen();
    }
}

TEST_F(AgentSim, ForgettingCreatesTheKeyWhenItCannotBeOpened) {
    Register("C:\\Nowhere\\");
    sim::Fail(sim::Op::OpenKey, 5, 1);  // the read fails, so nothing is forgotten yet
    EXPECT_EQ(LocateAgent(), AgentNotFound);
    EXPECT_TRUE(ValuePresent());

    const AgentValue read = ReadAgentValue();
    sim::Fail(sim::Op::OpenKey, 5, 1);  // only the open for clearing fails now
    EXPECT_TRUE(ForgetAgentFolder(read));
    EXPECT_EQ(sim::CallCount(sim::Op::CreateKey), 1);
    EXPECT_FALSE(ValuePresent());
    ExpectNothingLeftOpen();
}

// A value written after the search read it, while its candidate was being opened, is another
// registration: it stays, and the next search finds the agent it names.
TEST_F(AgentSim, ValueWrittenDuringTheSearchIsKept) {
    Register("C:\\Nowhere\\");
    PlaceGenuine(kRegistered + "Quorvel.exe");
    // The candidate beside the host opens first, then the registered one.
    sim::Before(sim::Op::OpenForReading, [this] { sim::Before(sim::Op::OpenForReading, [this] { Register(kRegistered); }); });
    EXPECT_EQ(LocateAgent(), AgentNotFound);
    EXPECT_TRUE(ValuePresent());
    EXPECT_EQ(LocateAgent(), Success);
    EXPECT_EQ(Held(), kRegistered + "Quorvel.exe");
    // The same value, unchanged, goes; another value of the same text but another type is another.
    Register("C:\\Nowhere\\");
    AgentValue read = ReadAgentValue();
    EXPECT_TRUE(ForgetAgentFolder(read));
    EXPECT_FALSE(ValuePresent());
    Register("C:\\Nowhere\\");
    read = ReadAgentValue();
    read.type = 2;
    EXPECT_TRUE(ForgetAgentFolder(read));
    EXPECT_TRUE(ValuePresent());
    ExpectNothingLeftOpen();
}

TEST_F(AgentSim, OnlyAbsoluteRegistryFoldersAreTried) {
    // Each relative form would find an agent too (the simulated current folder is C:\), so a
    // refusal shows as the value removed although a Quorvel.exe lies where it would lead.
    struct Case {
        const char* value;
        bool absolute;
    };
    const Case cases[] = {
        {"C:\\Tools\\Agent\\", true},
        {"C:/Tools/Agent/", true},
        {"c:/Tools\\Agent/", true},
        {"\\\\host\\share\\Agent\\", true},
        {"//host/share/Agent/", true},
        {"\\\\host/share/Agent/", true},
        {"/\\host\\share\\Agent\\", true},
        {"Tools\\Agent\\", false},
        {"Tools/Agent/", false},
        {"\\Tools\\Agent\\", false},
        {"/Tools/Agent/", false},
        {"C:Tools\\Agent\\", false},
        {"C:Tools/Agent/", false},
        {"\\\\\\host\\share\\Agent\\", false},
        {"///host/share/Agent/", false},
        {"\\\\/host/share/Agent/", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        sim::Reset();
        HoldAgentPath(Path::FromUtf8("C:\\old\\Quorvel.exe"));
        PlaceGenuine("C:\\Tools\\Agent\\Quorvel.exe");
        PlaceGenuine("\\\\host\\share\\Agent\\Quorvel.exe");
        Register(c.value);
        EXPECT_EQ(LocateAgent(), c.absolute ? Success : AgentNotFound);
        EXPECT_EQ(Held(), c.absolute ? std::string(c.value) + "Quorvel.exe" : "C:\\old\\Quorvel.exe");
        EXPECT_EQ(ValuePresent(), c.absolute);
    }
}

TEST_F(AgentSim, ValueDataAreTakenUpToTheirFirstNulAndWithinTheirLength) {
    PlaceGenuine(kRegistered + "Quorvel.exe");
    // "C:\Tools\Agent\" NUL "junk", then an odd byte: the text ends at the NUL.
    std::vector<std::uint8_t> data;
    for (const char16_t unit : WideFromUtf8(kRegistered + std::string("\0junk", 5))) {
        data.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        data.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    data.push_back('x');
    sim::SetRegistryValue(kUsageKey, "Agent", data);
    AgentValue value = ReadAgentValue();
    ASSERT_TRUE(value.Read());
    EXPECT_EQ(Utf8FromWide(value.folder), kRegistered);

    // Data without any NUL are taken whole.
    data.clear();
    for (const char16_t unit : std::u16string(u"C:\\X\\")) {
        data.push_back(static_cast<std::uint8_t>(unit));
        data.push_back(0);
    }
    sim::SetRegistryValue(kUsageKey, "Agent", data);
    value = ReadAgentValue();
    ASSERT_TRUE(value.Read());
    EXPECT_EQ(value.folder, u"C:\\X\\");
}

TEST_F(AgentSim, MakerCheck) {
    const std::string path = kHostFolder + "\\Quorvel.exe";
    struct Case {
        const char* name;
        bool loadable;
        std::optional<std::u16string> string103;
        ResultCode result;
    };
    std::u16string upper = QUORVEL_MAKER_TAG;
    upper[0] = upper[0] >= u'a' && upper[0] <= u'z' ? upper[0] - 32 : upper[0] + 32;
    const Case cases[] = {
        {"Genuine", true, std::u16string(QUORVEL_MAKER_TAG), Success},
        {"OneLetterInOtherCase", true, upper, AgentRejected},
        {"TagWithMore", true, std::u16string(QUORVEL_MAKER_TAG) + u" ", AgentRejected},
        {"NoString103", true, std::nullopt, AgentRejected},
        {"EmptyString103", true, std::u16string(), AgentRejected},
        {"OpensButIsNoModule", false, std::u16string(QUORVEL_MAKER_TAG), AgentRejected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Reset();
        sim::WriteFile(path, "bytes");
        sim::MarkLoadableModule(path, c.loadable);
        if (c.string103) sim::SetStringResource(path, 103, *c.string103);
        EXPECT_EQ(CheckAgentMaker(Path::FromUtf8(path)), c.result);
        ExpectNothingLeftOpen();
    }
}

TEST_F(AgentSim, RejectedCandidateEmptiesTheCache) {
    sim::WriteFile(kHostFolder + "\\Quorvel.exe", "not a program");
    PlaceGenuine(kRegistered + "Quorvel.exe");
    Register(kRegistered);
    HoldAgentPath(Path::FromUtf8("C:\\old\\Quorvel.exe"));
    EXPECT_EQ(LocateAgent(), AgentRejected);
    EXPECT_EQ(Held(), "");
    EXPECT_EQ(sim::CallCount(sim::Op::OpenCurrentUser), 0);  // the registry is never read
}

TEST_F(AgentSim, RegisteredCandidateIsForgottenOnlyWhenAbsent) {
    // A candidate that is not there at all takes its value with it; one that is there but can't
    // be opened now (held by a scanner or an installer, not readable, a folder of that name) is
    // only not found this time. Either way the held path stays.
    struct Case {
        const char* name;
        std::string value;
        std::function<void()> stage;
        bool valueRemains;
    };
    const Case cases[] = {
        {"NoSuchFile", kRegistered, [] { sim::Remove(kRegistered + "Quorvel.exe"); }, false},
        {"NoSuchFolder", "C:\\Tools\\Gone\\", [] {}, false},
        {"NoSuchShare", "\\\\host\\gone\\", [] {}, false},
        {"NoValidName", "C:\\Tools\\A<b>\\", [] {}, false},
        {"HeldWithoutSharing", kRegistered, [] { sim::Fail(sim::Op::OpenForReading, 32, -1); }, true},
        {"DriveNotReady", kRegistered, [] { sim::Fail(sim::Op::OpenForReading, 21, -1); }, true},
        {"AccessDenied", kRegistered, [] { sim::DenyAccess(kRegistered + "Quorvel.exe"); }, true},
        {"FolderOfThatName", kRegistered,
         [] {
             sim::Remove(kRegistered + "Quorvel.exe");
             sim::MakeFolder(kRegistered + "Quorvel.exe");
         },
         true},
        // A genuine agent whose path is 260 characters long: beyond the limit, not "not genuine".
        {"PathOfTheLimitsLength", kLongFolder, [] { PlaceGenuineAt(kLongFolder + "Quorvel.exe"); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Reset();
        HoldAgentPath(Path::FromUtf8("C:\\old\\Quorvel.exe"));
        if (c.value == kRegistered) PlaceGenuine(kRegistered + "Quorvel.exe");
        Register(c.value);
        c.stage();
        EXPECT_EQ(LocateAgent(), AgentNotFound);
        EXPECT_EQ(Held(), "C:\\old\\Quorvel.exe");
        EXPECT_EQ(ValuePresent(), c.valueRemains);
        ExpectNothingLeftOpen();
    }
}

TEST_F(AgentSim, HostFolderCandidateThatDoesNotOpenLeadsToTheRegistry) {
    // A folder of that name, or an agent held open by another process, beside the host.
    PlaceGenuine(kRegistered + "Quorvel.exe");
    Register(kRegistered);
    sim::MakeFolder(kHostFolder + "\\Quorvel.exe");
    EXPECT_EQ(LocateAgent(), Success);
    EXPECT_EQ(Held(), kRegistered + "Quorvel.exe");

    sim::Remove(kHostFolder + "\\Quorvel.exe");
    PlaceGenuine(kHostFolder + "\\Quorvel.exe");
    sim::Fail(sim::Op::OpenForReading, 32, 1);
    HoldAgentPath(Path());
    EXPECT_EQ(LocateAgent(), Success);
    EXPECT_EQ(Held(), kRegistered + "Quorvel.exe");
    EXPECT_TRUE(ValuePresent());
}

TEST_F(AgentSim, UploadQuotesTheCachedPath) {
    EXPECT_EQ(UploadLog(), AgentNotFound);
    EXPECT_TRUE(sim::ProcessStarts().empty());

    sim::SetHostExecutable("C:\\Program Files\\H\xC3\xA9te\\host.exe");
    PlaceGenuine("C:\\Program Files\\H\xC3\xA9te\\Quorvel.exe");
    ASSERT_EQ(AgentExists(), 1);
    EXPECT_STREQ(GetAgentPath(), "C:\\Program Files\\H\xC3\xA9te\\Quorvel.exe");
    EXPECT_EQ(UploadLog(), Success);
    EXPECT_EQ(UploadLog(), Success);
    ASSERT_EQ(sim::ProcessStarts().size(), 2u);
    EXPECT_EQ(sim::ProcessStarts()[0].commandLine, u"\"C:\\Program Files\\H\u00e9te\\Quorvel.exe\"");

    sim::Fail(sim::Op::CreateProcess, 2);
    EXPECT_EQ(UploadLog(), AgentNotStarted);
    EXPECT_STREQ(GetAgentPath(), "C:\\Program Files\\H\xC3\xA9te\\Quorvel.exe");
}

// The path that was checked is the one started: it never passes through UTF-8 on its way, so
// a lone surrogate in the registry's text (which UTF-8 can only replace) reaches the command
// line as written, and no conversion failing on the way can stop the agent.
TEST_F(AgentSim, TheCheckedPathIsTheStartedOne) {
    sim::SetHostExecutable("C:\\Elsewhere\\host.exe");
    PlaceGenuine("C:\\Tools\\A\xEF\xBF\xBD\\Quorvel.exe");  // the simulation keys files by UTF-8
    sim::SetRegistryText(kUsageKey, "Agent", u"C:\\Tools\\A\xD800\\");
    ASSERT_EQ(LocateAgent(), Success);
    ASSERT_EQ(UploadLog(), Success);
    ASSERT_EQ(sim::ProcessStarts().size(), 1u);
    EXPECT_EQ(sim::ProcessStarts()[0].commandLine, u"\"C:\\Tools\\A\xD800\\Quorvel.exe\"");
    EXPECT_STREQ(GetAgentPath(), "C:\\Tools\\A\xEF\xBF\xBD\\Quorvel.exe");  // the host's text

    sim::Reset();
    PlaceGenuine(kRegistered + "Quorvel.exe");
    Register(kRegistered);
    HoldAgentPath(Path());
    sim::Fail(sim::Op::WideToUtf8, 0, -1);
    sim::Fail(sim::Op::Utf8ToWide, 0, -1);
    EXPECT_EQ(LocateAgent(), Success);
    EXPECT_EQ(UploadLog(), Success);
    ASSERT_EQ(sim::ProcessStarts().size(), 1u);
    EXPECT_EQ(sim::ProcessStarts()[0].commandLine, u"\"C:\\Tools\\Agent\\Quorvel.exe\"");
}

TEST_F(AgentSim, QuotesAreAddedOnlyWhereMissing) {
    const std::pair<std::string, std::u16string> cases[] = {
        {"C:\\A\\Quorvel.exe", u"\"C:\\A\\Quorvel.exe\""},
        {"\"C:\\A\\Quorvel.exe", u"\"C:\\A\\Quorvel.exe\""},
        {"C:\\A\\Quorvel.exe\"", u"\"C:\\A\\Quorvel.exe\""},
        {"\"C:\\A\\Quorvel.exe\"", u"\"C:\\A\\Quorvel.exe\""},
    };
    for (const auto& [cached, commandLine] : cases) {
        sim::Reset();
        HoldAgentPath(Path::FromUtf8(cached));
        EXPECT_EQ(UploadAgent(), Success);
        ASSERT_EQ(sim::ProcessStarts().size(), 1u);
        EXPECT_EQ(sim::ProcessStarts()[0].commandLine, commandLine);
        EXPECT_EQ(Held(), cached);
    }
}

TEST_F(AgentSim, TextsHandedOutStayValidUntilUnload) {
    const std::string first = kRegistered + "Quorvel.exe";
    const std::string second = "C:\\Program Files\\Norvane\\Agent\\Quorvel.exe";
    PlaceGenuine(first);
    PlaceGenuine(second);
    Register(kRegistered);
    ASSERT_EQ(AgentExists(), 1);
    const char* one = GetAgentPath();
    Register("C:\\Program Files\\Norvane\\Agent\\");
    ASSERT_EQ(AgentExists(), 1);
    const char* two = GetAgentPath();
    Register(kRegistered);
    ASSERT_EQ(AgentExists(), 1);
    EXPECT_EQ(GetAgentPath(), one);  // a path held before is handed out as the same text
    EXPECT_STREQ(one, first.c_str());
    EXPECT_STREQ(two, second.c_str());

    // A rejected agent empties the path; the texts handed out stay as they were.
    sim::SetStringResource(first, 103, u"Somebody else");
    EXPECT_EQ(AgentExists(), 0);
    EXPECT_STREQ(GetAgentPath(), "");
    EXPECT_STREQ(one, first.c_str());
    EXPECT_STREQ(two, second.c_str());
}

// The bytes this process has taken from the heap and not given back.
std::size_t HeapBytesInUse() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// Texts handed out stay valid and unchanged, at most 8 spellings of one file with texts of their
// own; a path held but never handed out is let go when another is held. So many spellings, or
// agents found and never asked for, keep no more than that.
TEST_F(AgentSim, HeldPathsAreKeptOncePerFileHandedOut) {
    HoldAgentPath(Path(u"C:\\Kept\\Agent\\Quorvel.exe"));
    const char* first = HeldAgentPath();
    const std::string firstText = first;
    std::vector<const char*> texts = {first};
    for (int i = 1; i < 512; ++i) {
        // The letters' cases spell out i: a spelling of its own each time.
        std::u16string spelling = u"C:\\Kept\\Agent\\Quorvel.exe";
        const int letters[] = {3, 4, 5, 6, 8, 9, 10, 11, 12};
        for (int bit = 0; bit < 9; ++bit) {
            if (i & (1 << bit)) spelling[letters[bit]] = static_cast<char16_t>(spelling[letters[bit]] ^ 0x20);
        }
        HoldAgentPath(Path(spelling));
        const char* text = HeldAgentPath();
        EXPECT_EQ(HeldAgent(), Path(spelling));  // what is started is what was checked
        if (std::find(texts.begin(), texts.end(), text) == texts.end()) texts.push_back(text);
        if (i < 8) {
            EXPECT_EQ(Utf8FromWide(spelling), text);
        }
    }
    EXPECT_EQ(texts.size(), 8u);
    HoldAgentPath(Path(u"C:/Kept/Agent/Quorvel.exe"));
    EXPECT_EQ(HeldAgentPath(), first);
    // Kept, each of these would take a few hundred bytes; let go, only the last one stays (and the
    // simulated Windows keeps a few bytes for every call).
    constexpr std::size_t kOthers = 2000;
    const std::size_t heapBefore = HeapBytesInUse();
    for (std::size_t i = 0; i < kOthers; ++i) {
        const std::string folder = "C:\\Agents\\" + std::to_string(i) + "\\Quorvel.exe";
        HoldAgentPath(Path::FromUtf8(folder));
    }
    EXPECT_LT(HeapBytesInUse() - heapBefore, kOthers * 64);
    EXPECT_EQ(std::string(first), firstText);
    // Paths of other files keep texts of their own.
    HoldAgentPath(Path(u"C:\\Kept\\Agent2\\Quorvel.exe"));
    EXPECT_NE(HeldAgentPath(), first);
    HoldAgentPath(Path(u"\\\\.\\C:\\Kept\\Agent\\Quorvel.exe"));
    EXPECT_NE(HeldAgentPath(), first);
}

TEST_F(AgentSim, ThreadsShareTheAgentPath) {
    // Every thread moves the registration between two genuine agents now and then, so the path
    // changes under the others all the time; whatever the interleaving, every call succeeds,
    // every text is one of the two paths and stays so, and every start uses one of them.
    const std::string folders[] = {kRegistered, "C:\\Program Files\\Norvane\\Agent\\"};
    const std::string paths[] = {folders[0] + "Quorvel.exe", folders[1] + "Quorvel.exe"};
    for (const std::string& path : paths) PlaceGenuine(path);
    Register(folders[0]);
    ASSERT_EQ(AgentExists(), 1);

    constexpr int kThreads = 8;
    constexpr int kCalls = 1000;
    std::atomic<int> failed{0};
    std::vector<std::map<const char*, std::string>> handedOut(kThreads);  // first text per pointer
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kCalls; ++i) {
                if (i % 50 == 0) Register(folders[(t + i / 50) % 2]);
                if (AgentExists() != 1) ++failed;
                const char* text = GetAgentPath();
                const std::string copy = text;
                if (copy != paths[0] && copy != paths[1]) ++failed;
                handedOut[t].emplace(text, copy);
                if (UploadLog() != Success) ++failed;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    EXPECT_EQ(failed, 0);
    std::set<const char*> texts;
    for (const auto& seen : handedOut) {
        for (const auto& [text, copy] : seen) {
            EXPECT_EQ(text, copy);
            texts.insert(text);
        }
    }
    EXPECT_LE(texts.size(), 2u);  // each distinct path is kept once, not once per call
    ASSERT_EQ(sim::ProcessStarts().size(), static_cast<std::size_t>(kThreads * kCalls));
    std::set<std::u16string> commandLines;  // the paths are ASCII
    for (const sim::ProcessStart& start : sim::ProcessStarts()) commandLines.insert(start.commandLine);
    for (const std::u16string& commandLine : commandLines) {
        EXPECT_TRUE(commandLine == u"\"" + std::u16string(paths[0].begin(), paths[0].end()) + u"\"" ||
                    commandLine == u"\"" + std::u16string(paths[1].begin(), paths[1].end()) + u"\"");
    }
}

TEST_F(AgentSim, GetAgentPathSearchesOnlyWhileTheCacheIsEmpty) {
    EXPECT_STREQ(GetAgentPath(), "");
    EXPECT_STREQ(GetAgentPath(), "");
    EXPECT_EQ(sim::CallCount(sim::Op::HostModuleFileName), 2);  // each empty call searches again
    PlaceGenuine(kHostFolder + "\\Quorvel.exe");
    EXPECT_STREQ(GetAgentPath(), (kHostFolder + "\\Quorvel.exe").c_str());
    EXPECT_STREQ(GetAgentPath(), (kHostFolder + "\\Quorvel.exe").c_str());
    EXPECT_EQ(sim::CallCount(sim::Op::HostModuleFileName), 3);
}

}  // namespace
}  // namespace quorvel::test

namespace quorvel::test {
namespace {

// The search that diagnosis makes is the locator's own decision: whatever the stage, it
// changes nothing, and then LocateAgent returns what it predicted, holds the candidate it
// picked, and removes the registry value exactly when it said so.
TEST_F(AgentSim, SearchPredictsTheLocatorAndChangesNothing) {
    struct Case {
        const char* name;
        std::function<void()> stage;
        CandidateState beside;
        std::optional<CandidateState> registered;
        ForgetReason forget;
        ResultCode result;
    };
    const std::string besideExe = kHostFolder + "\\Quorvel.exe";
    const std::string registeredExe = kRegistered + "Quorvel.exe";
    const std::vector<Case> cases = {
        {"GenuineBeside", [&] { PlaceGenuine(besideExe); Register(kRegistered); },
         CandidateState::Genuine, CandidateState::Absent, ForgetReason::None, Success},
        {"WrongTagInRegistry", [&] {
             PlaceGenuine(registeredExe);
             sim::SetStringResource(registeredExe, 103, u"Some Other Agent");
             Register(kRegistered);
         }, CandidateState::Absent, CandidateState::WrongMaker, ForgetReason::None, AgentRejected},
        {"NoStringBeside", [&] {
             sim::WriteFile(besideExe, "MZ");
             sim::MarkLoadableModule(besideExe);
         }, CandidateState::NoMakerString, std::nullopt, ForgetReason::None, AgentRejected},
        {"TextFileBeside", [&] { sim::WriteFile(besideExe, "text"); },
         CandidateState::NotAnImage, std::nullopt, ForgetReason::None, AgentRejected},
        {"ValueWithoutTrailingBackslash", [&] {
             PlaceGenuine(registeredExe);
             Register("C:\\Tools\\Agent");
         }, CandidateState::Absent, CandidateState::Absent, ForgetReason::CandidateAbsent, AgentNotFound},
        {"RegisteredHeldWithoutSharing", [&] {
             PlaceGenuine(registeredExe);
             sim::HoldOpenWithoutSharing(registeredExe);
             Register(kRegistered);
         }, CandidateState::Absent, CandidateState::CannotOpen, ForgetReason::None, AgentNotFound},
        {"RelativeValue", [&] { Register("Tools\\Agent\\"); },
         CandidateState::Absent, std::nullopt, ForgetReason::NotAbsolute, AgentNotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        c.stage();
        const std::string before = MachineSnapshot();
        const AgentSearch search = diagnosis::DiagnoseAgent(Path(u"C:\\Program Files\\Host\\host.exe"));
        EXPECT_EQ(MachineSnapshot(), before);
        EXPECT_EQ(Held(), "");
        ExpectNothingLeftOpen();
        ASSERT_TRUE(search.beside.has_value());
        EXPECT_EQ(search.beside->state, c.beside);
        EXPECT_EQ(search.registered.has_value(), c.registered.has_value());
        if (search.registered && c.registered) { EXPECT_EQ(search.registered->state, *c.registered); }
        EXPECT_EQ(search.forget, c.forget);
        EXPECT_EQ(search.result, c.result);

        const bool valueBefore = ValuePresent();
        EXPECT_EQ(LocateAgent(), c.result);
        EXPECT_EQ(ValuePresent(), valueBefore && c.forget == ForgetReason::None);
        const AgentCandidate* picked = search.Picked();
        EXPECT_EQ(Held(), c.result == Success ? picked->path.Utf8() : "");
    }
}

TEST_F(AgentSim, SearchShowsTheValueWithItsTypeAndTheTagFound) {
    const std::string registeredExe = kRegistered + "Quorvel.exe";
    PlaceGenuine(registeredExe);
    sim::SetStringResource(registeredExe, 103, u"Some Other Agent");
    sim::SetRegistryValue(kUsageKey, "Agent", {'C', 0, ':', 0, '\\', 0, 'T', 0, 'o', 0, 'o', 0, 'l', 0, 's', 0, '\\', 0,
                                               'A', 0, 'g', 0, 'e', 0, 'n', 0, 't', 0, '\\', 0, 0, 0, 'x'},
                          2);
    const AgentSearch search = diagnosis::DiagnoseAgent(Path(u"C:\\Program Files\\Host\\host.exe"));
    EXPECT_TRUE(search.value.Read());
    EXPECT_EQ(search.value.type, 2u);
    EXPECT_EQ(search.value.size, 33u);
    EXPECT_EQ(search.value.folder, u"C:\\Tools\\Agent\\");
    const std::vector<std::uint8_t>& raw = search.value.data;
    ASSERT_EQ(raw.size(), 33u);
    EXPECT_EQ(raw.back(), 'x');
    ASSERT_TRUE(search.registered.has_value());
    EXPECT_EQ(search.registered->makerText, u"Some Other Agent");
}

}  // namespace
}  // namespace quorvel::test

namespace quorvel::test {
namespace {

TEST_F(AgentSim, PathJustWithinTheLimitIsFound) {
    const std::string folder = "C:\\" + std::string(260 - 3 - 13, 'd') + "\\";  // Quorvel.exe: 259 characters
    PlaceGenuine(folder + "Quorvel.exe");
    Register(folder);
    EXPECT_EQ(LocateAgent(), Success);
    EXPECT_EQ(Held(), folder + "Quorvel.exe");
}

}  // namespace
}  // namespace quorvel::test
