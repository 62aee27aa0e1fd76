// Hostile arguments at the boundary, through the real exports: null pointers, status and day
// numbers at the edges of 32 bits, kinds of 1 MB, kinds that are not UTF-8 or that hold bytes
// the settings file gives a meaning to. Every call answers with a clear code, the settings file
// keeps every section it had, and nothing else under the scratch area changes.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "faults/settings_text.h"
#include "support/dll_harness.h"

namespace quorvel::test {
namespace {

using Tree = std::map<std::string, std::string>;

// Every file and folder under `folder` (files with their size and last-write time), leaving
// out the settings file and the logs folder, which the exports may change.
void ListTree(const std::string& folder, const std::string& relative, const std::vector<std::string>& skip,
              Tree& tree) {
    for (const std::string& name : ListFolder(folder)) {
        const std::string path = folder + "\\" + name;
        const std::string key = relative + "\\" + name;
        if (std::find(skip.begin(), skip.end(), path) != skip.end()) continue;
        WIN32_FILE_ATTRIBUTE_DATA data{};
        GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data);
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            tree[key] = "folder";
            ListTree(path, key, skip, tree);
        } else {
            tree[key] = std::to_string(data.nFileSizeLow) + " bytes, written " +
                        std::to_string(data.ftLastWriteTime.dwHighDateTime) + ":" +
                        std::to_string(data.ftLastWriteTime.dwLowDateTime);
        }
    }
}

// Days from the local today to `target`.
int DaysUntil(std::chrono::year_month_day target) {
    using namespace std::chrono;
    SYSTEMTIME now;
    GetLocalTime(&now);
    const sys_days today{year{now.wYear} / month{now.wMonth} / day{now.wDay}};
    return static_cast<int>((sys_days{target} - today).count());
}

class BadInputDll : public ::testing::Test, protected NewUser {
protected:
    BadInputDll() : NewUser("badinput") {}
    void SetUp() override {
        RemoveAgentFolderValue();
        ASSERT_EQ(RunHost(host, {"set:keep:1:0"}).Line(0), "set 0");
        earlierBytes = ReadFileBytes(settings).value_or("");
        earlier = ReadSettingsText(earlierBytes);
        ASSERT_EQ(earlier.size(), 4u);
        ASSERT_EQ(earlier["settings"].size(), 5u);
        treeBefore = ScratchTree();
    }

    void TearDown() override {
        const Tree after = ScratchTree();
        for (const auto& [path, what] : after) {
            const auto before = treeBefore.find(path);
            EXPECT_TRUE(before != treeBefore.end() && before->second == what) << path << " is now " << what;
        }
        for (const auto& [path, what] : treeBefore) EXPECT_TRUE(after.count(path)) << path << " is gone";
    }

    Tree ScratchTree() const {
        Tree tree;
        ListTree(scratch.Path(), "", {settings, LogsFolderPath(roaming)}, tree);
        return tree;
    }

    SettingsSections Sections() const { return ReadSettingsText(ReadFileBytes(settings).value_or("")); }

    // Every section and key the file held after provisioning, with its value.
    void ExpectEarlierSectionsKept(const std::string& context) const {
        SettingsSections found = Sections();
        std::string changed;
        for (const auto& [section, keys] : earlier) {
            for (const auto& [key, value] : keys) {
                const auto at = found[section].find(key);
                if (at == found[section].end()) {
                    changed += "\n  [" + section + "] " + key + " is gone";
                } else if (at->second != value) {
                    changed += "\n  [" + section + "] " + key + " is now \"" + at->second + "\"";
                }
            }
        }
        EXPECT_EQ(changed, "") << context;
    }

    std::string earlierBytes;
    SettingsSections earlier;
    Tree treeBefore;
};

TEST_F(BadInputDll, EveryExportWithNullPointers) {
    const std::uint64_t written = LastWriteTime(settings);
    const ProbeRun run = RunHost(host, {"status-nullkind", "status-null:ulog", "status-null:newkind", "set-nullkind",
                                        "logdir:null:null", "logdir:null:16", "logdir:1000:null", "exists", "path",
                                        "upload", "deletefiles", "status:ulog"});
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"status 1", "status 1", "status 1", "set 1", "logdir 1 null ",
                                                   "logdir 1 null " + std::string(32, 'a'), "logdir 1 1000 ",
                                                   "exists 0", "path ", "upload 4", "deletefiles 0",
                                                   "status 0 0"}));
    EXPECT_EQ(LastWriteTime(settings), written);
    EXPECT_EQ(Sections(), earlier);
}

// Status numbers other than 1 and 2 store "Active"; days count only for 2. The three special
// day counts are written as the special texts, which name no date, so the next GetStatus ends
// the hibernation. A day outside 1400-Jan-01 .. 10000-Dec-31 is refused with 1 and nothing is
// stored.
TEST_F(BadInputDll, StatusAndDayNumbersAtTheEdges) {
    using namespace std::chrono;
    const int toLast = DaysUntil(year{10000} / December / 31);
    const int toFirst = DaysUntil(year{1400} / January / 1);
    struct Stored {
        std::string status, wakeUp;  // empty: no such key
    };
    struct Case {
        std::string kind;
        long long status, days;
        std::string setLine;
        Stored afterSet;
        std::string statusLine;
        Stored afterGet;
    };
    const Stored active{"Active", ""}, none{"", ""};
    const std::vector<Case> cases = {
        {"min", -2147483648LL, 0, "set 0", active, "status 0 0", active},
        {"minusone", -1, 0, "set 0", active, "status 0 0", active},
        {"three", 3, 0, "set 0", active, "status 0 0", active},
        {"max", 2147483647, 2147483647, "set 0", active, "status 0 0", active},
        {"disabled", 1, 2147483645, "set 0", {"Disabled", ""}, "status 0 1", {"Disabled", ""}},
        {"minusinfinity", 2, -2147483648LL, "set 0", {"Hibernate", "-infinity"}, "status 0 0", active},
        {"notadate", 2, 2147483646, "set 0", {"Hibernate", "not-a-date-time"}, "status 0 0", active},
        {"plusinfinity", 2, 2147483647, "set 0", {"Hibernate", "+infinity"}, "status 0 0", active},
        {"lastday", 2, toLast, "set 0", {"Hibernate", "10000-Dec-31"}, "status 0 2", {"Hibernate", "10000-Dec-31"}},
        {"firstday", 2, toFirst, "set 0", {"Hibernate", "1400-Jan-01"}, "status 0 0", active},
        {"afterlast", 2, toLast + 1, "set 1", none, "status 0 0", active},
        {"beforefirst", 2, toFirst - 1, "set 1", none, "status 0 0", active},
        {"tenmillion", 2, 10000000, "set 1", none, "status 0 0", active},
        {"minustenmillion", 2, -10000000, "set 1", none, "status 0 0", active},
        {"nearmax", 2, 2147483645, "set 1", none, "status 0 0", active},
        {"nearmin", 2, -2147483647, "set 1", none, "status 0 0", active},
        {"keep", 2, 10000000, "set 1", {"Disabled", ""}, "status 0 1", {"Disabled", ""}},
    };
    std::vector<std::string> sets, setLines, gets, getLines;
    for (const Case& c : cases) {
        sets.push_back("set:" + c.kind + ":" + std::to_string(c.status) + ":" + std::to_string(c.days));
        setLines.push_back(c.setLine);
        gets.push_back("status:" + c.kind);
        getLines.push_back(c.statusLine);
    }
    auto expectStored = [&](const char* phase, Stored Case::*stored) {
        SettingsSections found = Sections();
        for (const Case& c : cases) {
            const Stored& expected = c.*stored;
            SCOPED_TRACE(std::string(phase) + " " + c.kind);
            if (expected.status.empty()) {
                EXPECT_EQ(found.count(c.kind), 0u);
                continue;
            }
            EXPECT_EQ(found[c.kind]["status"], expected.status);
            EXPECT_EQ(found[c.kind].count("wakeupdate"), expected.wakeUp.empty() ? 0u : 1u);
            if (!expected.wakeUp.empty()) {
                EXPECT_EQ(found[c.kind]["wakeupdate"], expected.wakeUp);
            }
        }
    };

    EXPECT_EQ(RunHost(host, sets).lines, setLines);
    expectStored("after SetStatus", &Case::afterSet);
    EXPECT_EQ(RunHost(host, gets).lines, getLines);
    expectStored("after GetStatus", &Case::afterGet);
    ExpectEarlierSectionsKept("numbers");
}

// Kinds that the file holds as they are come back with the status set for them; kinds that
// the store can't hold ("/", nothing but blanks) store nothing and read as Active; kinds that
// the file's lines cut up ("]", a line feed) answer 0 all the same.
TEST_F(BadInputDll, KindsAtTheBoundary) {
    const std::string big(1 << 20, 'k');
    struct Case {
        const char* name;
        std::string kind;        // the bytes, escaped for the probe when the command is made
        std::string statusLine;  // what GetStatus answers after SetStatus(kind, 1, 0)
        bool storesNothing;
        std::string setLine = "set 0";
    };
    const std::vector<Case> cases = {
        {"NotUtf8", "\xFF\xFE\x80", "status 0 1", false},
        {"CutSequence", "\xC3", "status 0 1", false},
        {"EncodedSurrogate", "\xED\xA0\x80", "status 0 1", false},
        {"OverlongSlash", "x\xC0\xAFy", "status 0 1", false},
        {"Equals", "a=b", "status 0 1", false},
        {"EqualsAlone", "=", "status 0 1", false},
        {"ControlBytesInside", "a\x01\t\x7F" "b", "status 0 1", false},
        {"LeadingBracketAndHash", "[#x", "status 0 1", false},
        {"RelativePath", "..\\..\\escape.cfg", "status 0 1", false},
        {"DrivePath", "C:\\Windows\\win.ini", "status 0 1", false},
        {"DeviceName", "CON", "status 0 1", false},
        {"TemporaryName", "Quorvel.cfg.1.1.tmp", "status 0 1", false},
        // No section of the store is empty or holds "/": refused, nothing could be stored.
        {"Slash", "a/b", "status 1 -1", true, "set 1"},
        {"SlashAlone", "/", "status 1 -1", true, "set 1"},
        {"Empty", "", "status 1 -1", true, "set 1"},
        {"Blanks", " \t\r\n ", "status 1 -1", true, "set 1"},
        // Read back as other lines or another section: refused.
        {"Bracket", "a]b", "status 1 -1", true, "set 1"},
        {"BracketAlone", "]", "status 1 -1", true, "set 1"},
        {"LineFeed", "a\nb", "status 1 -1", true, "set 1"},
        {"CarriageReturn", "a\rb", "status 1 -1", true, "set 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = ReadFileBytes(settings).value_or("");
        const std::string kind = Escape(c.kind);
        const ProbeRun run = RunHost(host, {"set:" + kind + ":1:0", "status:" + kind});
        ASSERT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.Line(0), c.setLine);
        EXPECT_EQ(run.Line(1), c.statusLine);
        if (c.storesNothing) {
            EXPECT_EQ(ReadFileBytes(settings).value_or(""), before);
        }
        ExpectEarlierSectionsKept(c.name);
    }

    // Bytes go to the file as they are, with no conversion.
    const std::string bytes = ReadFileBytes(settings).value_or("");
    EXPECT_NE(bytes.find("[\xFF\xFE\x80]\r\nstatus=Disabled\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("[x\xC0\xAFy]\r\nstatus=Disabled\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("[..\\..\\escape.cfg]\r\nstatus=Disabled\r\n"), std::string::npos);

    // A kind of half a megabyte is stored and read back like any other.
    const std::string half(1 << 19, 'k');
    EXPECT_EQ(RunHost(host, {"set-big:524288:1:0", "status-big:524288", "set-big:524288:2:30", "status-big:524288",
                             "status:ulog"})
                  .lines,
              (std::vector<std::string>{"set 0", "status 0 1", "set 0", "status 0 2", "status 0 0"}));
    const std::string withHalf = ReadFileBytes(settings).value_or("");
    EXPECT_NE(withHalf.find("[" + half + "]\r\nstatus=Hibernate\r\nwakeupdate="), std::string::npos);
    ExpectEarlierSectionsKept("half a megabyte");
    // One of a megabyte would make the file larger than any call reads: it is not stored (5, and
    // GetStatus's Active can't be stored either), and the file stays readable as it was.
    EXPECT_EQ(RunHost(host, {"set-big:1048576:1:0", "status-big:1048576", "status:ulog"}).lines,
              (std::vector<std::string>{"set 5", "status 5 0", "status 0 0"}));
    EXPECT_EQ(ReadFileBytes(settings).value_or(""), withHalf);
    EXPECT_EQ(ReadFileBytes(settings).value_or("").find(big), std::string::npos);
}

// Kinds whose bytes the file reads back as something else must not change another kind or
// the agent's settings: a control-Z ends the file for the next reader, a "]" ends the section
// name early, and a line feed starts lines of its own. Such a kind is refused (1).
TEST_F(BadInputDll, KindsTheFileCannotHoldChangeNoOtherSection) {
    struct Case {
        const char* name;
        std::string kind;
    };
    const std::vector<Case> cases = {
        {"ControlZ", "\x1A"},
        {"ControlZInside", "a\x1A" "b"},
        {"BracketNamingAnotherKind", "crlog]"},
        {"LineFeedNamingTheSettings", "x\n[settings]\nmaxretries=999\n[y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(settings, earlierBytes);
        const std::string kind = Escape(c.kind);
        const ProbeRun set = RunHost(host, {"set:" + kind + ":1:0", "status:ulog", "status:crlog"});
        ASSERT_EQ(set.exitCode, 0);
        EXPECT_EQ(set.Line(0), "set 1");
        EXPECT_EQ(set.Line(1), "status 0 0");
        EXPECT_EQ(set.Line(2), "status 0 0");
        ExpectEarlierSectionsKept(std::string(c.name) + " set");

        const std::string status = RunHost(host, {"status:" + kind}).Line(0);
        EXPECT_EQ(status, "status 1 -1");
        ExpectEarlierSectionsKept(std::string(c.name) + " read");
    }
}

}  // namespace
}  // namespace quorvel::test
