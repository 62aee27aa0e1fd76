// Whether a save of the user's file fits the size a settings file may have, foreseen on the
// simulated Windows without writing: a file that reads may be one that no save can write.
#include <cstdio>
#include <string>

#include "diagnosis/diagnosis.h"
#include "quorvel/quorvel.h"
#include "settings/settings_file.h"
#include "support/sim_fixture.h"

namespace quorvel::test {
namespace {

const std::string kUserFile = "C:\\Users\\user\\AppData\\Roaming\\Norvane\\Quorvel\\Quorvel.cfg";

// Keys of ten bytes a line under [s], filled up to `size` with empty lines (which a save drops).
std::string FileOfKeys(std::size_t size, const char* lineEnd) {
    std::string text = std::string("[s]") + lineEnd;
    char line[32];
    for (int i = 0; text.size() + 12 <= size; ++i) {
        std::snprintf(line, sizeof line, "k%06d=v%s", i, lineEnd);
        text += line;
    }
    text.append(size - text.size(), '\n');
    return text;
}

using SaveFindingsSim = SimTest;

TEST_F(SaveFindingsSim, SaveOfTheLargestFileFitsOnlyWithCrLfLineEnds) {
    struct Case {
        const char* name;
        std::string bytes;
        bool fits;
    };
    const Case cases[] = {
        {"LF line ends, as large as may be", FileOfKeys(kLargestSettingsFile, "\n"), false},
        {"CR LF line ends, as large as may be", FileOfKeys(kLargestSettingsFile, "\r\n"), true},
        {"LF line ends, small", FileOfKeys(4096, "\n"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Reset();
        sim::WriteFile(kUserFile, c.bytes);
        const std::string before = MachineSnapshot();
        const diagnosis::SaveFindings save = diagnosis::DiagnoseSave();
        EXPECT_EQ(MachineSnapshot(), before);
        EXPECT_TRUE(save.known);
        EXPECT_EQ(save.fits, c.fits);
        EXPECT_EQ(save.savedSize > kLargestSettingsFile, !c.fits);
    }
    // What it foresees is what SetStatus then meets.
    sim::Reset();
    sim::WriteFile(kUserFile, cases[0].bytes);
    EXPECT_EQ(SetStatus("s", QuorvelStatusDisabled, 0), QuorvelSettingsFileUnavailable);
    EXPECT_EQ(sim::ReadFile(kUserFile), cases[0].bytes);
    // No file, or one that doesn't read: nothing to foresee.
    sim::Reset();
    EXPECT_FALSE(diagnosis::DiagnoseSave().known);
    sim::WriteFile(kUserFile, "[s]\rk=v\r");
    EXPECT_FALSE(diagnosis::DiagnoseSave().known);
}

}  // namespace
}  // namespace quorvel::test
