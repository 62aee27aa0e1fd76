// GetLogDirectory through the real export, each test with a roaming folder of its own.
#include <gtest/gtest.h>

#include "support/dll_harness.h"

namespace quorvel::test {
namespace {

std::string Hex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        out += digits[static_cast<unsigned char>(c) >> 4];
        out += digits[static_cast<unsigned char>(c) & 15];
    }
    return out;
}

// The probe's line for a buffer of `bufferSize` bytes filled with 0xAA that now holds `text`.
std::string Line(int rc, const std::string& size, std::string_view text, std::size_t bufferSize) {
    std::string bytes(text);
    bytes.resize(bufferSize, '\xAA');
    return "logdir " + std::to_string(rc) + " " + size + " " + Hex(bytes);
}

class LogDirectoryDll : public ::testing::Test {
protected:
    explicit LogDirectoryDll(std::string_view roamingName = "Roaming") : roaming_(scratch_ / roamingName) {}

    ScratchFolder scratch_{"logdir"};
    std::string roaming_;
    RoamingFolderRedirect redirect_{roaming_};
    Host host_ = MakeHost(scratch_ / "host");
};

TEST_F(LogDirectoryDll, BufferRulesAndAllThreeLevels) {
    const std::string logs = LogsFolderPath(roaming_);
    const std::string n1 = std::to_string(logs.size() + 1);
    const std::string n = std::to_string(logs.size());

    // Without a size nothing is looked up, so nothing is made.
    EXPECT_EQ(RunHost(host_, {"logdir:null:16", "logdir:null:null"}).lines,
              (std::vector<std::string>{Line(1, "null", "", 16), Line(1, "null", "", 0)}));
    EXPECT_FALSE(PathPresent(roaming_ + "\\Norvane"));

    const ProbeRun run = RunHost(host_, {"logdir:0:null", "logdir:" + n1 + ":" + n1, "logdir:" + n + ":" + n,
                                         "logdir:1000:1000", "logdir:1000:null"});
    ASSERT_EQ(run.exitCode, 0);
    const std::string text = logs + std::string(1, '\0');
    EXPECT_EQ(run.Line(0), Line(7, n1, "", 0));
    EXPECT_EQ(run.Line(1), Line(0, n1, text, logs.size() + 1));
    EXPECT_EQ(run.Line(2), Line(7, n1, "", logs.size()));
    EXPECT_EQ(run.Line(3), Line(0, n1, text, 1000));
    EXPECT_EQ(run.Line(4), Line(1, "1000", "", 0));

    EXPECT_TRUE(IsFolder(roaming_ + "\\Norvane"));
    EXPECT_TRUE(IsFolder(roaming_ + "\\Norvane\\Quorvel"));
    EXPECT_TRUE(IsFolder(logs));
    EXPECT_EQ(logs.substr(logs.size() - 5), "\\Logs");
}

TEST_F(LogDirectoryDll, PlainFileNamedLogsIsLeftAlone) {
    const std::string logs = LogsFolderPath(roaming_);
    WriteFileBytes(logs, "not a folder");
    EXPECT_EQ(RunHost(host_, {"logdir:1000:8", "logdir:0:null"}).lines,
              (std::vector<std::string>{Line(6, "1000", "", 8), Line(6, "0", "", 0)}));
    EXPECT_FALSE(IsFolder(logs));
    EXPECT_EQ(ReadFileBytes(logs), "not a folder");
}

TEST_F(LogDirectoryDll, PlainFileWhereAFolderIsNeeded) {
    WriteFileBytes(roaming_ + "\\Norvane\\Quorvel", "not a folder");
    EXPECT_EQ(RunHost(host_, {"logdir:1000:8", "logdir:0:null"}).lines,
              (std::vector<std::string>{Line(6, "1000", "", 8), Line(6, "0", "", 0)}));
    EXPECT_EQ(ReadFileBytes(roaming_ + "\\Norvane\\Quorvel"), "not a folder");
}

class LogDirectoryNonAsciiDll : public LogDirectoryDll {
protected:
    LogDirectoryNonAsciiDll() : LogDirectoryDll("Ren\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC") {}
};

TEST_F(LogDirectoryNonAsciiDll, TextCarriesTheLettersAsUtf8) {
    const std::string logs = LogsFolderPath(roaming_);
    EXPECT_EQ(RunHost(host_, {"logdir:1000:1000"}).Line(0),
              Line(0, std::to_string(logs.size() + 1), logs + std::string(1, '\0'), 1000));
    EXPECT_TRUE(IsFolder(logs));  // the folder of that name, not a mangled one
    EXPECT_EQ(ListFolder(scratch_.Path()).size(), 2u);  // host and the roaming folder only
}

}  // namespace
}  // namespace quorvel::test
