// The logs folder on the simulated Windows, and GetLogDirectory's buffer rules over it.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "diagnosis/diagnosis.h"
#include "logdir/log_directory.h"
#include "quorvel/quorvel.h"
#include "support/sim_fixture.h"

namespace quorvel::test {
namespace {

const std::string kRoaming = "C:\\Users\\user\\AppData\\Roaming";
const std::string kLogs = kRoaming + "\\Norvane\\Quorvel\\Logs";

class LogDirectorySim : public SimTest {};

TEST_F(LogDirectorySim, NewUserGetsAllThreeLevels) {
    Path path;
    EXPECT_EQ(ResolveLogDirectory(path), Success);
    EXPECT_EQ(path.Utf8(), kLogs);
    EXPECT_TRUE(sim::IsFolder(kRoaming + "\\Norvane"));
    EXPECT_TRUE(sim::IsFolder(kRoaming + "\\Norvane\\Quorvel"));
    EXPECT_TRUE(sim::IsFolder(kLogs));
    EXPECT_EQ(sim::CallCount(sim::Op::CreateDirectoryTree), 1);

    Path again;
    EXPECT_EQ(ResolveLogDirectory(again), Success);
    EXPECT_EQ(again, path);
    EXPECT_EQ(sim::CallCount(sim::Op::CreateDirectoryTree), 1);

    // Deleted between calls: made again.
    sim::Remove(kRoaming + "\\Norvane");
    EXPECT_EQ(ResolveLogDirectory(again), Success);
    EXPECT_TRUE(sim::IsFolder(kLogs));
}

// A folder whose attributes can't be read counts as there: nothing is made.
TEST_F(LogDirectorySim, AccessDeniedCountsAsPresent) {
    sim::MakeFolder(kLogs);
    sim::DenyAccess(kLogs);
    Path path;
    EXPECT_EQ(ResolveLogDirectory(path), Success);
    EXPECT_EQ(path.Utf8(), kLogs);
    EXPECT_EQ(sim::CallCount(sim::Op::CreateDirectoryTree), 0);
}

// No log can be written into a plain file: 6, and the file is someone else's to keep.
TEST_F(LogDirectorySim, PlainFileNamedLogsIsLeftAlone) {
    sim::WriteFile(kLogs, "x");
    Path path = Path::FromUtf8("unchanged");
    EXPECT_EQ(ResolveLogDirectory(path), LogsFolderUnavailable);
    EXPECT_EQ(path.Utf8(), "unchanged");
    EXPECT_EQ(sim::ReadFile(kLogs), "x");
    EXPECT_EQ(sim::CallCount(sim::Op::CreateDirectoryTree), 0);
}

TEST_F(LogDirectorySim, FailuresLeaveThePathAlone) {
    struct FailureCase {
        const char* name;
        void (*stage)();
    };
    const FailureCase cases[] = {
        {"NoRoamingFolder", [] { sim::Fail(sim::Op::RoamingAppDataFolder); }},
        {"CreationFails", [] { sim::Fail(sim::Op::CreateDirectoryTree, 5); }},
        {"AlreadyExistsOnCreation", [] { sim::Fail(sim::Op::CreateDirectoryTree, 183); }},
        {"FileMadeByAnotherCallerMeanwhile", [] { sim::Before(sim::Op::CreateDirectoryTree, [] { sim::WriteFile(kLogs, "x"); }); }},
        {"PlainFileNamedQuorvel", [] { sim::WriteFile(kRoaming + "\\Norvane\\Quorvel", "x"); }},
        {"InvalidRoamingPath", [] { sim::SetRoamingFolder("C:\\Users\\user \\AppData"); sim::MakeFolder("C:\\Users\\user \\AppData"); }},
        {"RoamingTooLong", [] { sim::SetRoamingFolder("C:\\" + std::string(240, 'r')); sim::MakeFolder("C:\\" + std::string(240, 'r')); }},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Reset();
        c.stage();
        Path path = Path::FromUtf8("unchanged");
        EXPECT_EQ(ResolveLogDirectory(path), LogsFolderUnavailable);
        EXPECT_EQ(path.Utf8(), "unchanged");
    }
}

// Another process made the folder between the test and the creation, which was then told that
// it exists already: the folder is there, as asked.
TEST_F(LogDirectorySim, FolderMadeByAnotherCallerMeanwhileIsSuccess) {
    sim::Before(sim::Op::CreateDirectoryTree, [] { sim::MakeFolder(kLogs); });
    Path path;
    EXPECT_EQ(ResolveLogDirectory(path), Success);
    EXPECT_EQ(path.Utf8(), kLogs);
    EXPECT_EQ(sim::CallCount(sim::Op::CreateDirectoryTree), 1);
}

TEST_F(LogDirectorySim, RoamingFolderSpellings) {
    struct RoamingCase {
        const char* name;
        std::string roaming;
        std::string logs;
    };
    const RoamingCase cases[] = {
        {"DriveRoot", "D:\\", "D:\\Norvane\\Quorvel\\Logs"},
        {"NonAscii", "C:\\Users\\Ren\xC3\xA9\\AppData\\Roaming", "C:\\Users\\Ren\xC3\xA9\\AppData\\Roaming\\Norvane\\Quorvel\\Logs"},
        {"CaseKept", "C:\\USERS\\Me\\Roaming", "C:\\USERS\\Me\\Roaming\\Norvane\\Quorvel\\Logs"},
    };
    for (const RoamingCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Reset();
        sim::SetRoamingFolder(c.roaming);
        sim::MakeFolder(c.roaming);
        Path path;
        EXPECT_EQ(ResolveLogDirectory(path), Success);
        EXPECT_EQ(path.Utf8(), c.logs);
        EXPECT_TRUE(sim::IsFolder(c.logs));
    }
}

// GetLogDirectory's buffer rules. Every case has made the folder, whatever it returned.
TEST_F(LogDirectorySim, ExportBufferRules) {
    const std::uint32_t needed = static_cast<std::uint32_t>(kLogs.size() + 1);
    struct BufferCase {
        const char* name;
        bool buffer;  // a 1000-byte buffer filled with 0xAA
        std::uint32_t size;
        std::int32_t result;
        std::uint32_t sizeAfter;
    };
    const BufferCase cases[] = {
        {"NullBufferSizeZero", false, 0, 7, needed},
        {"ExactSize", true, needed, 0, needed},
        {"OneShort", true, needed - 1, 7, needed},
        {"LargeBuffer", true, 1000, 0, needed},
        {"NullBufferLargeSize", false, 1000, 1, 1000},
    };
    for (const BufferCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Reset();
        std::vector<char> bytes(1000, '\xAA');
        std::uint32_t size = c.size;
        EXPECT_EQ(GetLogDirectory(c.buffer ? bytes.data() : nullptr, &size), c.result);
        EXPECT_EQ(size, c.sizeAfter);
        EXPECT_TRUE(sim::IsFolder(kLogs));
        const std::size_t written = c.result == 0 ? needed : 0;
        if (written != 0) { EXPECT_EQ(std::string(bytes.data()), kLogs); }
        for (std::size_t i = written; i < bytes.size(); ++i) {
            ASSERT_EQ(bytes[i], '\xAA') << "byte " << i;
        }
    }
}

TEST_F(LogDirectorySim, ExportWithoutSizeOrFolder) {
    char buffer[8] = {};
    EXPECT_EQ(GetLogDirectory(buffer, nullptr), 1);
    EXPECT_EQ(GetLogDirectory(nullptr, nullptr), 1);
    EXPECT_EQ(sim::CallCount(sim::Op::RoamingAppDataFolder), 0);
    EXPECT_FALSE(sim::Exists(kLogs));

    std::vector<char> bytes(1000, '\xAA');
    std::uint32_t size = 1000;
    sim::Fail(sim::Op::CreateDirectoryTree, 5);
    EXPECT_EQ(GetLogDirectory(bytes.data(), &size), 6);
    EXPECT_EQ(size, 1000u);
    EXPECT_EQ(bytes, std::vector<char>(1000, '\xAA'));

    // The folder is made from its wide path; only the host's text needs UTF-8.
    sim::Fail(sim::Op::WideToUtf8);
    EXPECT_EQ(GetLogDirectory(bytes.data(), &size), 6);
    EXPECT_EQ(size, 1000u);
    EXPECT_EQ(bytes, std::vector<char>(1000, '\xAA'));
    EXPECT_TRUE(sim::IsFolder(kLogs));
}

}  // namespace
}  // namespace quorvel::test

namespace quorvel::test {
namespace {

// The view that diagnosis asks for makes nothing, and foretells GetLogDirectory.
TEST_F(LogDirectorySim, InspectionForetellsTheResultAndMakesNothing) {
    struct Case {
        const char* name;
        std::function<void()> stage;
        diagnosis::LogsFindings::State state;
        ResultCode result;
        std::string blocking;
    };
    const std::vector<Case> cases = {
        {"NewUser", [] {}, diagnosis::LogsFindings::State::Absent, Success, ""},
        {"Present", [] { sim::WriteFile(kLogs + "\\a.log", "12345"); sim::WriteFile(kLogs + "\\b.log", "12"); sim::MakeFolder(kLogs + "\\old"); },
         diagnosis::LogsFindings::State::Present, Success, ""},
        {"PlainFileNamedLogs", [] { sim::WriteFile(kLogs, "x"); }, diagnosis::LogsFindings::State::Blocked, LogsFolderUnavailable, kLogs},
        {"PlainFileNamedQuorvel", [] { sim::WriteFile(kRoaming + "\\Norvane\\Quorvel", "x"); },
         diagnosis::LogsFindings::State::Blocked, LogsFolderUnavailable, kRoaming + "\\Norvane\\Quorvel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Reset();
        c.stage();
        const std::string before = MachineSnapshot();
        const diagnosis::LogsFindings view = diagnosis::DiagnoseLogs();
        EXPECT_EQ(MachineSnapshot(), before);
        EXPECT_EQ(view.path.Utf8(), kLogs);
        EXPECT_EQ(view.state, c.state);
        EXPECT_EQ(view.blockingFile.Utf8(), c.blocking);
        EXPECT_EQ(view.result, c.result);
        Path path;
        EXPECT_EQ(ResolveLogDirectory(path), c.result);
    }
    sim::Reset();
    sim::WriteFile(kLogs + "\\a.log", "12345");
    sim::WriteFile(kLogs + "\\b.log", "12");
    const diagnosis::LogsFindings view = diagnosis::DiagnoseLogs();
    EXPECT_TRUE(view.listed);
    EXPECT_EQ(view.files.count, 2u);
    EXPECT_EQ(view.files.bytes, 7u);
}

}  // namespace
}  // namespace quorvel::test
