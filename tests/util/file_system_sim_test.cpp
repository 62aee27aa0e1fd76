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
    EXPECT_EQ(sim::CallCount(sim::Op::QueryFileAttributes), asked);  // never asked
}

}  // namespace
}  // namespace quorvel::test
