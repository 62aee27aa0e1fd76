// Existence tests and no-replace copies on the simulated Windows: which platform errors mean
// absent, and what a refused or failed copy leaves behind.
#include <gtest/gtest.h>

#include "support/sim_fixture.h"
#include "util/file_system.h"

namespace quorvel::test {
namespace {

const std::string kFolder = "C:\\Data";

class FileSystemSim : public SimTest {};

TEST_F(FileSystemSim, PathExistsErrorClasses) {
    struct ErrorCase {
        std::uint32_t error;
        PathState state;
    };
    const ErrorCase cases[] = {
        {2, PathState::Absent},   {3, PathState::Absent},   {21, PathState::Absent},
        {53, PathState::Absent},  {87, PathState::Absent},  {123, PathState::Absent},
        {15, PathState::Absent},  {67, PathState::Absent},  {161, PathState::Absent},
        {206, PathState::Absent},
        {5, PathState::Present},  {32, PathState::Present}, {1, PathState::Present},
        {80, PathState::Present}, {112, PathState::Present}, {183, PathState::Present},
        {1231, PathState::Present},
    };
    sim::MakeFolder(kFolder);
    for (const ErrorCase& c : cases) {
        sim::Fail(sim::Op::QueryFileAttributes, c.error);
        EXPECT_EQ(PathExists(Path::FromUtf8(kFolder)), c.state) << "error " << c.error;
    }
}

TEST_F(FileSystemSim, PathExistsOnTheTree) {
    sim::WriteFile(kFolder + "\\file.txt", "x");
    sim::WriteFile("C:\\Users\\Ren\xC3\xA9\\caf\xC3\xA9.txt", "x");
    sim::MakeFolder(kFolder + "\\locked");
    sim::DenyAccess(kFolder + "\\locked");

    EXPECT_EQ(PathExists(Path::FromUtf8(kFolder)), PathState::Present);
    EXPECT_EQ(PathExists(Path::FromUtf8(kFolder + "/file.txt")), PathState::Present);
    EXPECT_EQ(PathExists(Path::FromUtf8("C:\\Users\\Ren\xC3\xA9\\caf\xC3\xA9.txt")), PathState::Present);
    EXPECT_EQ(PathExists(Path::FromUtf8("C:\\Users\\Rene\\cafe.txt")), PathState::Absent);
    EXPECT_EQ(PathExists(Path::FromUtf8(kFolder + "\\locked")), PathState::Present);  // access denied
    EXPECT_EQ(PathExists(Path::FromUtf8(kFolder + "\\missing.txt")), PathState::Absent);
    EXPECT_EQ(PathExists(Path::FromUtf8(kFolder + "\\missing\\file.txt")), PathState::Absent);
    EXPECT_EQ(PathExists(Path::FromUtf8("")), PathState::Absent);

    const int asked = sim::CallCount(sim::Op::QueryFileAttributes);
    EXPECT_EQ(PathExists(Path::FromUtf8(kFolder + "\\file.txt.")), PathState::InvalidPath);
    EXPECT_EQ(PathExists(Path::FromUtf8(kFolder + "\\\\file.txt")), PathState::InvalidPath);
    // A name that can't be put into wide form is refused rather than asked about as "".
    sim::Fail(sim::Op::Utf8ToWide, 0, 2);
    EXPECT_EQ(PathExists(Path::FromUtf8(kFolder)), PathState::InvalidPath);
    std::uint32_t error = 99;
    EXPECT_FALSE(CopyFileNoReplace(Path::FromUtf8(kFolder + "\\file.txt"), Path::FromUtf8(kFolder + "\\copy.txt"), &error));
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(sim::CallCount(sim::Op::QueryFileAttributes), asked);  // never asked
    EXPECT_EQ(sim::CallCount(sim::Op::CopyFile), 0);
}

TEST_F(FileSystemSim, CopyCarriesContentsAndLastWriteTime) {
    const std::string source = kFolder + "\\seed.cfg";
    const std::string target = "C:\\Users\\Ren\xC3\xA9\\copy.cfg";
    sim::WriteFile(source, "[ulog]\r\nstatus=Active\r\n");
    sim::MakeFolder("C:\\Users\\Ren\xC3\xA9");
    sim::SetFileTimes(source, sim::FileTimeOf(1000), sim::FileTimeOf(2000));
    std::uint32_t error = 99;
    EXPECT_TRUE(CopyFileNoReplace(Path::FromUtf8(source), Path::FromUtf8(target), &error));
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(sim::ReadFile(target), "[ulog]\r\nstatus=Active\r\n");
    EXPECT_EQ(sim::LastWriteTime(target), sim::FileTimeOf(2000));
}

TEST_F(FileSystemSim, CopyFailures) {
    const std::string source = kFolder + "\\seed.cfg";
    const std::string existing = kFolder + "\\existing.cfg";
    sim::WriteFile(source, "seed");
    sim::WriteFile(existing, "mine");
    sim::MakeFolder(kFolder + "\\sub");
    struct CopyCase {
        const char* name;
        std::string source;
        std::string target;
        std::uint32_t error;
        bool platformAsked;
    };
    const CopyCase cases[] = {
        {"OntoAnExistingFile", source, existing, 80, true},
        {"MissingSource", kFolder + "\\none.cfg", kFolder + "\\new.cfg", 2, true},
        {"MissingSourceFolder", kFolder + "\\none\\x.cfg", kFolder + "\\new.cfg", 3, true},
        {"InvalidTarget", source, kFolder + "\\new.cfg ", 0, false},
        {"InvalidSource", kFolder + "\\seed|.cfg", kFolder + "\\new.cfg", 0, false},
    };
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = sim::ListTree();
        const int asked = sim::CallCount(sim::Op::CopyFile);
        std::uint32_t error = 99;
        EXPECT_FALSE(CopyFileNoReplace(Path::FromUtf8(c.source), Path::FromUtf8(c.target), &error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(sim::CallCount(sim::Op::CopyFile) - asked, c.platformAsked ? 1 : 0);
        EXPECT_EQ(sim::ListTree(), before);
    }
    EXPECT_EQ(sim::ReadFile(existing), "mine");

    // Anything else at the target stops the copy too; the code is the platform's.
    std::uint32_t error = 0;
    EXPECT_FALSE(CopyFileNoReplace(Path::FromUtf8(source), Path::FromUtf8(kFolder + "\\sub"), &error));
    EXPECT_NE(error, 0u);
    EXPECT_TRUE(sim::IsFolder(kFolder + "\\sub"));
    sim::Fail(sim::Op::CopyFile, 112);
    EXPECT_FALSE(CopyFileNoReplace(Path::FromUtf8(source), Path::FromUtf8(kFolder + "\\new.cfg"), &error));
    EXPECT_EQ(error, 112u);
    EXPECT_FALSE(CopyFileNoReplace(Path::FromUtf8(source), Path::FromUtf8(existing)));  // no error wanted
}

}  // namespace
}  // namespace quorvel::test
