// What the diagnosis foresees the settings calls to read, on the simulated Windows: over staged
// files, it gives the result and the status that GetStatus then gives, and writes, copies, makes
// and locks nothing.
#include <optional>
#include <string>
#include <utility>

#include "quorvel/quorvel.h"
#include "diagnosis/diagnosis.h"
#include "status/local_zone.h"
#include "status/status.h"
#include "support/sim_fixture.h"

namespace quorvel::test {
namespace {

const std::string kUserFile = "C:\\Users\\user\\AppData\\Roaming\\Norvane\\Quorvel\\Quorvel.cfg";
const std::string kSeed = "C:\\Program Files\\Host\\Quorvel.cfg";
const std::u16string kHost = u"C:\\Program Files\\Host\\host.exe";

const std::string kUtf16 = std::string("\xFF\xFE[\0u\0l\0o\0g\0]\0", 12);
const std::string kBom = "\xEF\xBB\xBF";
const std::string kNoMark = std::string("[\0u\0l\0o\0g\0]\0", 10);  // UTF-16 without a byte-order mark
const std::string kLoneCr = "[ulog]\rstatus=Disabled\r";
const std::string kZeros(64, '\0');  // what a power loss leaves

std::string File(const std::string& ulogLines) {
    return "[crlog]\r\nstatus=Disabled\r\n[ulog]\r\n" + ulogLines;
}

struct Case {
    const char* name;
    std::optional<std::string> user;  // the user's file
    std::optional<std::string> seed;  // beside the host
    bool userOlder = false;           // written long before the host folder was made
    void (*stage)() = nullptr;
    std::pair<int32_t, int32_t> ulog = {0, 0};  // what GetStatus("ulog") gives
};

const Case kCases[] = {
    {"a new user: the defaults", std::nullopt, std::nullopt},
    {"a new user with a seed: its copy", std::nullopt, File("status=Disabled\r\n"), false, nullptr, {0, 1}},
    {"a new user with a seed in UTF-16: the defaults", std::nullopt, kUtf16},
    {"a new user with a folder where the seed belongs: the defaults", std::nullopt, std::nullopt, false,
     [] { sim::MakeFolder(kSeed); }},
    {"readable", File("status=Disabled\r\n"), std::nullopt, false, nullptr, {0, 1}},
    {"a UTF-8 byte-order mark", kBom + File("status=Hibernate\r\nwakeupdate=2030-Mar-07\r\n"), std::nullopt, false,
     nullptr, {0, 2}},
    {"UTF-16", kUtf16, std::nullopt, false, nullptr, {5, 0}},
    {"UTF-16 without a byte-order mark", kNoMark, std::nullopt, false, nullptr, {5, 0}},
    {"lines ended by CR alone", kLoneCr, std::nullopt, false, nullptr, {5, 0}},
    {"larger than a settings file may hold", File("status=Disabled\r\n") + std::string(kLargestSettingsFile, ';'),
     std::nullopt, false, nullptr, {5, 0}},
    {"a new user with a seed whose lines end in CR alone: the defaults", std::nullopt, kLoneCr},
    {"a CR inside a value of a line ended by CR LF", File("status=Disabled\r\nnote=a\rb\r\n"), std::nullopt, false,
     nullptr, {0, 1}},
    {"NUL bytes only: the defaults", kZeros, std::nullopt},
    {"NUL bytes only, with a seed: its copy", kZeros, File("status=Disabled\r\n"), false, nullptr, {0, 1}},
    {"NUL bytes only, older than the seed: its copy", kZeros, File("status=Disabled\r\n"), true, nullptr, {0, 1}},
    {"held by another process", File("status=Disabled\r\n"), std::nullopt, false,
     [] { sim::HoldOpenWithoutSharing(kUserFile); }, {5, 0}},
    {"access denied", File("status=Disabled\r\n"), std::nullopt, false, [] { sim::DenyAccess(kUserFile); }, {5, 0}},
    {"an ended hibernation", File("status=Hibernate\r\nwakeupdate=2026-Mar-09\r\n"), std::nullopt},
    {"an unknown status text", File("status=disabled\r\n"), std::nullopt},
    {"a newer seed", File("status=Disabled\r\n"), File("status=Hibernate\r\n"), true},
    {"a newer seed over a file in UTF-16", kUtf16, File("status=Disabled\r\n"), true},
    {"a newer seed in UTF-16: nothing refreshed", File("status=Disabled\r\n"), kUtf16, true, nullptr, {0, 1}},
    {"a seed, and a user's file newer than it", File("status=Disabled\r\n"), "[ulog]\r\nstatus=Hibernate\r\n", false,
     nullptr, {0, 1}},
};

class SettingsFindingsSim : public SimTest {
protected:
    // Today on the simulated clock, 2026-03-10, is the same day in New York.
    LocalZone zone_{kEasternZone};
};

TEST_F(SettingsFindingsSim, ForeseenReadIsWhatGetStatusReads) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        for (const char* kind : {"ulog", "crlog", "newkind"}) {
            SCOPED_TRACE(kind);
            sim::Reset();
            if (c.user) {
                sim::WriteFile(kUserFile, *c.user);
                if (c.userOlder) sim::SetFileTimes(kUserFile, sim::FileTimeOf(10), sim::FileTimeOf(10));
            }
            if (c.seed) sim::WriteFile(kSeed, *c.seed);
            if (c.stage) c.stage();

            const std::string before = MachineSnapshot();
            const diagnosis::SettingsFindings found = diagnosis::DiagnoseSettings(Path(kHost));
            EXPECT_EQ(MachineSnapshot(), before);
            EXPECT_EQ(sim::CallCount(sim::Op::WriteFile) + sim::CallCount(sim::Op::CopyFile), 0);
            EXPECT_EQ(sim::OpenLockCount(), 0);
            ASSERT_TRUE(found.located);
            std::pair<int32_t, int32_t> foreseen = {found.result, Active};
            for (const diagnosis::KindReading& reading : found.kinds) {
                if (found.result == Success && reading.kind == kind) foreseen.second = reading.reading.status;
            }

            int32_t status = -1;
            const int32_t result = GetStatus(kind, &status);
            EXPECT_EQ(foreseen, std::make_pair(result, status));
            if (std::string(kind) == "ulog") { EXPECT_EQ(foreseen, c.ulog); }
        }
    }
}

// A seed that can't serve counts as none, and the diagnosis says what its text holds.
TEST_F(SettingsFindingsSim, RefusedSeedTellsWhy) {
    const std::pair<std::string, TextProblem> seeds[] = {
        {kUtf16, TextProblem::Utf16ByteOrderMark},
        {kNoMark, TextProblem::NulByte},
        {kLoneCr, TextProblem::LoneCarriageReturn},
    };
    for (const auto& [seed, problem] : seeds) {
        sim::Reset();
        sim::WriteFile(kSeed, seed);
        const diagnosis::SettingsFindings found = diagnosis::DiagnoseSettings(Path(kHost));
        EXPECT_TRUE(found.plan.seedRefused);
        EXPECT_EQ(found.plan.step, ProvisionStep::WriteDefaults);
        EXPECT_EQ(found.plan.seedFile.problem.problem, problem);
    }
    sim::Reset();
    sim::WriteFile(kSeed, File("status=Disabled\r\n"));
    const diagnosis::SettingsFindings found = diagnosis::DiagnoseSettings(Path(kHost));
    EXPECT_FALSE(found.plan.seedRefused);
    EXPECT_EQ(found.plan.seedFile.problem.problem, TextProblem::None);
}

// A file of NUL bytes only is said for what it is: there, and counted as none.
TEST_F(SettingsFindingsSim, FileOfNulBytesOnlyIsFoundAndCountsAsNone) {
    sim::WriteFile(kUserFile, kZeros);
    const diagnosis::SettingsFindings found = diagnosis::DiagnoseSettings(Path(kHost));
    EXPECT_TRUE(found.plan.userNulBytesOnly);
    EXPECT_EQ(found.plan.user, PathState::Absent);
    EXPECT_EQ(found.plan.step, ProvisionStep::WriteDefaults);
    EXPECT_TRUE(found.text.nulBytesOnly);
    EXPECT_EQ(found.text.problem.problem, TextProblem::None);
    EXPECT_EQ(found.size, kZeros.size());
}

// Any file, read as the user's file is, and nothing changed: what qvctl check says of a file that an
// agent wrote.
TEST_F(SettingsFindingsSim, CheckReadsAnyFileAsTheUsersFileIsRead) {
    const std::string kAgentFile = "C:\\Agent\\next.cfg";
    struct CheckCase {
        const char* name;
        std::optional<std::string> bytes;
        LoadOutcome loaded;
        ReadResult read;
        std::size_t kinds;
    };
    const CheckCase cases[] = {
        {"readable", File("status=Disabled\r\n") + "[settings]\r\nurl=x\r\n", LoadOutcome::Loaded, ReadResult::Read, 2},
        {"an indented section line", "[crlog]\r\nstatus=Disabled\r\n  [ulog]\r\n", LoadOutcome::Loaded, ReadResult::Read, 1},
        {"UTF-16", kUtf16, LoadOutcome::Unreadable, ReadResult::Read, 0},
        {"larger than a settings file may hold", std::string(kLargestSettingsFile + 1, ';'), LoadOutcome::Unreadable,
         ReadResult::TooLarge, 0},
        {"missing", std::nullopt, LoadOutcome::Missing, ReadResult::Missing, 0},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Reset();
        sim::MakeFolder("C:\\Agent");
        if (c.bytes) sim::WriteFile(kAgentFile, *c.bytes);
        const std::string before = MachineSnapshot();
        const diagnosis::SettingsFileCheck check = diagnosis::CheckSettingsFile(Path::FromUtf8(kAgentFile));
        EXPECT_EQ(MachineSnapshot(), before);
        EXPECT_EQ(check.loaded, c.loaded);
        EXPECT_EQ(check.read, c.read);
        EXPECT_EQ(check.kinds.size(), c.kinds);
    }
    sim::Reset();
    sim::MakeFolder("C:\\Agent");
    sim::WriteFile(kAgentFile, "[crlog]\r\nstatus=Disabled\r\n  [ulog]\r\nstatus=Hibernate\r\n");
    const diagnosis::SettingsFileCheck check = diagnosis::CheckSettingsFile(Path::FromUtf8(kAgentFile));
    ASSERT_EQ(check.kinds.size(), 1u);
    EXPECT_EQ(check.kinds[0].kind, "crlog");
    EXPECT_EQ(check.kinds[0].reading.text, "Hibernate");
    ASSERT_EQ(check.text.sectionsReadAsKeys.size(), 1u);
    EXPECT_EQ(check.text.sectionsReadAsKeys[0].section, "crlog");
}

}  // namespace
}  // namespace quorvel::test
