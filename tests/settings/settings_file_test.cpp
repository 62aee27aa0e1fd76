#include "settings/settings_file.h"
#include "util/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "sdk_guide_text.h"
#include "support/previous_settings/previous_settings.h"

namespace quorvel {
namespace {

using Entries = std::vector<SettingsStore::Entry>;

Entries Parse(std::string_view bytes) {
    SettingsStore store;
    ParseSettingsText(store, bytes);
    return store.Entries();
}

std::string Resave(std::string_view bytes) {
    SettingsStore store;
    ParseSettingsText(store, bytes);
    return FormatSettingsText(store);
}

TEST(SettingsFileReader, LineKindsAndNormalisation) {
    struct Case {
        const char* name;
        std::string bytes;
        Entries expected;
    };
    const Case cases[] = {
        {"empty and comment lines", "\n#a=1\n;b=2\n\r\n", {}},
        {"blanks around names, equals sign and value",
         "[ Settings ]\r\n\t MaxRetries \t=  5 \r\n", {{"settings/maxretries", "5"}}},
        {"values keep case, names do not", "[ULog]\nStatus=Active\n", {{"ulog/status", "Active"}}},
        {"text after the bracket is ignored", "[ulog] trailing]=x\nk=v\n", {{"ulog/k", "v"}}},
        {"section without a closing bracket", "[ulog = x\nk=v\n", {{"ulog = x/k", "v"}}},
        {"blank then hash is a key line", "  #Note Here\n", {{"/#note here", "#Note Here"}}},
        {"key line without equals sign", "[s]\n  Just Text  \n", {{"s/just text", "Just Text"}}},
        {"value keeps later equals signs", "[s]\nk = a=b = c\n", {{"s/k", "a=b = c"}}},
        {"hash and semicolon inside a line", "[s]\nk=a;b#c\n", {{"s/k", "a;b#c"}}},
        {"only blanks is an empty key", "[s]\n \t \n", {{"s/", ""}}},
        {"line of only equals", "[s]\n=\n", {{"s/", ""}}},
        {"before the first section", "=top\nk=v\n[s]\n", {{"/", "top"}, {"/k", "v"}}},
        {"empty section line", "[s]\n[]\nk=v\n", {{"/k", "v"}}},
        {"last line without line feed", "[s]\nk=v", {{"s/k", "v"}}},
        {"last of duplicates wins, sections merge",
         "[a]\nk=1\n[b]\nk=2\n[A]\nK=3\nj=4\n", {{"a/j", "4"}, {"a/k", "3"}, {"b/k", "2"}}},
        {"slash in section and key", "[a/b]\nc/d=v\n", {{"a/b/c/d", "v"}}},
        {"empty value", "[s]\nk=\n", {{"s/k", ""}}},
        {"control-Z ends the input", "[s]\nk=v\x1Aj=w\nl=x\n", {{"s/k", "v"}}},
        {"control-Z first", "\x1A[s]\nk=v\n", {}},
        {"lone CR stays inside the line", "[s]\nk=a\rb\n", {{"s/k", "a\rb"}}},
        {"CR CR LF keeps one CR", "[s]\nk\r\r\nj=v\r\n", {{"s/j", "v"}, {"s/k", "k"}}},
        {"CR before the section line keeps it a key line", "\r[s]\n", {{"/[s]", "[s]"}}},
        {"NUL bytes are ordinary", std::string("[s]\nk=a\0b\n", 10), {{"s/k", std::string("a\0b", 3)}}},
        // A UTF-8 byte-order mark is skipped at the very start only; anywhere else it is bytes.
        {"UTF-8 byte-order mark",
         "\xEF\xBB\xBF[Settings]\r\nurl=x\r\n[ulog]\r\nstatus=Active\r\n",
         {{"settings/url", "x"}, {"ulog/status", "Active"}}},
        {"UTF-8 byte-order mark before a key line", "\xEF\xBB\xBFk=v\n", {{"/k", "v"}}},
        {"UTF-8 byte-order mark twice", "\xEF\xBB\xBF\xEF\xBB\xBF[s]\n",
         {{"/\xEF\xBB\xBF[s]", "\xEF\xBB\xBF[s]"}}},
        {"UTF-8 byte-order mark on a later line", "[s]\n\xEF\xBB\xBF[t]\n",
         {{"s/\xEF\xBB\xBF[t]", "\xEF\xBB\xBF[t]"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(Parse(c.bytes), c.expected) << c.name;
}

TEST(SettingsFileReader, LineEndingsDoNotChangeTheStore) {
    const std::string lf = "[Crlog]\nStatus=Active\n[settings]\nurl=https://a/b\n";
    std::string crlf;
    for (char byte : lf) crlf += byte == '\n' ? std::string("\r\n") : std::string(1, byte);
    EXPECT_EQ(Parse(lf), Parse(crlf));
    EXPECT_EQ(Parse(lf).size(), 2u);
}

TEST(SettingsFileReader, ReplacesWhatTheStoreHeld) {
    SettingsStore store;
    store.SetValue("old", "key", "value");
    ParseSettingsText(store, "[new]\nkey=value\n");
    EXPECT_EQ(store.Entries(), (Entries{{"new/key", "value"}}));
    ParseSettingsText(store, "");
    EXPECT_TRUE(store.Empty());
}

// Texts made of the grammar's characters, names in both cases, sections holding "/", duplicates,
// byte-order marks, control-Z and line ends of every kind: the reader, the lookups, changes and
// the writer give what the previous implementation gave.
TEST(SettingsFileRoundTrip, MatchesThePreviousImplementationOnGeneratedTexts) {
    const std::vector<std::string> pieces = {
        "[", "]", "=", "/", " ", "\t", "\r", "\r\n", "\n", "\n", "#", ";", "a", "b", "A", "B", "ulog",
        "Status", "wakeupdate", "Active", "\x1A", "\xEF\xBB\xBF", "\xC3\xA9", std::string(1, '\0')};
    const std::vector<std::string> lines = {"[ulog]\n", "[ULog]\r\n", "[a/b]\n", "[a]\n", "[]\n", "status=Active\n",
                                            "Status = Disabled \r\n", "b/k=v\n", "k=1\n", "K=2\n"};
    std::mt19937 random(11);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        for (int n = random() % 24; n > 0; --n) {
            text += random() % 3 == 0 ? lines[random() % lines.size()] : pieces[random() % pieces.size()];
        }
        SCOPED_TRACE(testing::PrintToString(text));
        SettingsStore store;
        ParseSettingsText(store, text);
        previous::Store previous;
        previous::ParseSettingsText(previous, text);
        ASSERT_EQ(store.Entries(), previous.Entries());
        ASSERT_EQ(FormatSettingsText(store), previous::FormatSettingsText(previous));
        const std::vector<std::pair<std::string, std::string>> names = {
            {"ulog", "status"}, {" ULOG", "Status "}, {"a", "b/k"}, {"a/b", "k"}, {"", ""}, {"", "k"}, {"a", "k"}};
        for (const auto& [section, key] : names) {
            ASSERT_EQ(store.GetValue(section, key), previous.GetValue(section, key)) << section << "/" << key;
        }
        const std::string value = round % 2 ? "Disabled" : "";
        store.SetValue("ulog", "status", value);
        previous.SetValue("ulog", "status", value);
        store.SetValue("a", "k", store.GetValue("a", "b/k"));
        previous.SetValue("a", "k", previous.GetValue("a", "b/k"));
        ASSERT_EQ(store.Entries(), previous.Entries());
        ASSERT_EQ(FormatSettingsText(store), previous::FormatSettingsText(previous));
    }
}

TEST(SettingsFileWriter, WorkedExampleOfTheDefaults) {
    SettingsStore store;
    store.SetValue("settings", "maxdiskspace", "10");
    store.SetValue("settings", "maxnumfiles", "100");
    store.SetValue("settings", "retryinterval", "10");
    store.SetValue("settings", "maxretries", "3");
    store.SetValue("settings", "url", "https://collector.example/pellora");
    store.SetValue("crlog", "status", "Active");
    store.SetValue("ulog", "status", "Active");
    EXPECT_EQ(FormatSettingsText(store),
              "[crlog]\r\nstatus=Active\r\n"
              "[settings]\r\nmaxdiskspace=10\r\nmaxnumfiles=100\r\nmaxretries=3\r\n"
              "retryinterval=10\r\nurl=https://collector.example/pellora\r\n"
              "[ulog]\r\nstatus=Active\r\n");
}

TEST(SettingsFileWriter, SectionsComeInCompositeKeyOrderEachOnce) {
    SettingsStore store;
    for (const char* section : {"ulog", "ulog-old", "ulog.bak", "ulog0", "ulogs"}) {
        store.SetValue(section, "status", "Active");
    }
    store.SetValue("ulog", "a", "1");
    EXPECT_EQ(FormatSettingsText(store),
              "[ulog-old]\r\nstatus=Active\r\n[ulog.bak]\r\nstatus=Active\r\n"
              "[ulog]\r\na=1\r\nstatus=Active\r\n[ulog0]\r\nstatus=Active\r\n"
              "[ulogs]\r\nstatus=Active\r\n");
}

TEST(SettingsFileWriter, EmptyStoreWritesNothing) {
    EXPECT_EQ(FormatSettingsText(SettingsStore{}), "");
}

TEST(SettingsFileRoundTrip, LoadThenSave) {
    struct Case {
        const char* name;
        std::string file, saved;
    };
    const Case cases[] = {
        {"comments, blank lines and order are lost; names lowered, values trimmed",
         "; top\n[ULOG]\nZ = Last \n\nA=First\n# end\n", "[ulog]\r\na=First\r\nz=Last\r\n"},
        {"key lines before the first section", "k=v\n[s]\nj=w\n", "[]\r\nk=v\r\n[s]\r\nj=w\r\n"},
        {"line of blanks", "[s]\n   \n", "[s]\r\n=\r\n"},
        {"key line without equals sign", "[s]\n Some Text \n", "[s]\r\nsome text=Some Text\r\n"},
        {"section holding a slash is split", "[a/b]\nk=v\n[a]\nj=w\n", "[a]\r\nb/k=v\r\nj=w\r\n"},
        {"UTF-8 byte-order mark, not written back", "\xEF\xBB\xBF[s]\nk=v\n", "[s]\r\nk=v\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Resave(c.file), c.saved) << c.name;
        EXPECT_EQ(Parse(c.saved), Parse(c.file)) << c.name;
        EXPECT_EQ(Resave(c.saved), c.saved) << c.name;
    }
}

// What a file can't hold faithfully is left out of a save, and nothing else changes: the next
// load gives the first one's store less exactly those entries, and saving it gives the same bytes.
TEST(SettingsFileRoundTrip, EntriesTheFileCantHoldAreLeftOut) {
    struct Case {
        const char* name;
        std::string file;
        Entries leftOut;
    };
    const Case cases[] = {
        {"section tail holding an equals sign: would be ulog's status",
         "[ulog/status=Disabled]\nx=1\n[ulog]\nstatus=Disabled\n", {{"ulog/status=disabled/x", "1"}}},
        {"key beginning with a bracket: would be a section line taking what follows",
         "[crlog]\n [x=1\nstatus=Disabled\n", {{"crlog/[x", "1"}}},
        {"keys beginning with a comment sign", "[s]\n #a=1\n ;b=2\nd=4\n", {{"s/#a", "1"}, {"s/;b", "2"}}},
        {"section tail beginning with a comment sign", "[a/#b]\nk=v\n[a]\nj=w\n", {{"a/#b/k", "v"}}},
        {"section tail beginning with a blank", "[a/ b]\nk=v\n[a]\nj=w\n", {{"a/ b/k", "v"}}},
        {"blank before the section's slash", "[a /b]\nk=v\n[a]\nj=w\n", {{"a /b/k", "v"}}},
        {"section tail beginning with a bracket", "[a/[b]\nk=v\n", {{"a/[b/k", "v"}}},
        {"all of it held: empty names, slashes, brackets, CR and NUL inside",
         std::string("=v\n[/b]\nk=v\n[s]\n   \na/b=1\n]=2\nc=a\rb\n[[x]\nk=v\n[n\0]\nk\0=v\0w\n", 57), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Entries kept;
        for (const auto& entry : Parse(c.file)) {
            if (std::find(c.leftOut.begin(), c.leftOut.end(), entry) == c.leftOut.end()) kept.push_back(entry);
        }
        EXPECT_EQ(kept.size() + c.leftOut.size(), Parse(c.file).size());
        const std::string saved = Resave(c.file);
        EXPECT_EQ(Parse(saved), kept);
        EXPECT_EQ(Resave(saved), saved);
    }
}

TEST(SettingsFileRoundTrip, SaveThenLoadOfSetValueEntries) {
    struct Case {
        const char* name;
        std::string section, key, value;
        bool kept;
    };
    const Case cases[] = {
        {"CR inside a value", "s", "k", "a\rb", true},
        {"equals sign and brackets in a value", "s", "k", "=[x]", true},
        {"blanks around a value come back trimmed", "settings", "url", " x y ", true},
        {"bracket in section", "a]b", "k", "v", false},
        {"equals sign in key", "s", "k=j", "v", false},
        {"line feed in value", "s", "k", "one\ntwo=2", false},
        {"line feed in key", "s", "a\nb", "v", false},
        {"line feed in section", "a\nb", "k", "v", false},
        {"control-Z in value", "s", "k", "a\x1A[z]", false},
        {"control-Z in section", "a\x1A", "k", "v", false},
        {"hash key", "s", "#k", "v", false},
        {"semicolon key", "s", ";k", "v", false},
        {"bracket key", "s", "[k", "v", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsStore store;
        store.SetValue("other", "status", "Active");
        store.SetValue("zz", "status", "Disabled");
        store.SetValue(c.section, c.key, c.value);
        ASSERT_EQ(store.Entries().size(), 3u);
        const Entries others = {{"other/status", "Active"}, {"zz/status", "Disabled"}};
        Entries trimmed = store.Entries();
        for (auto& entry : trimmed) entry.second = std::string(TrimView(entry.second));
        EXPECT_EQ(Parse(FormatSettingsText(store)), c.kept ? trimmed : others);
    }
}

}  // namespace
}  // namespace quorvel

namespace quorvel {
namespace {

TEST(SettingsFileInspection, FindsWhatTheReaderMakesSurprising) {
    const std::string bytes =
        "\xEF\xBB\xBF[crlog]\r\nstatus=Active\r\njust words\r\n[]\r\n[a/b]\r\nk=v\r\n# note\r\n\x1A[ulog]\r\n";
    const SettingsTextFindings found = InspectSettingsText(bytes);
    EXPECT_TRUE(found.utf8ByteOrderMark);
    EXPECT_EQ(found.problem.problem, TextProblem::None);
    EXPECT_EQ(found.lines, 7u);
    EXPECT_TRUE(found.controlZ);
    EXPECT_EQ(found.controlZOffset, bytes.find('\x1A'));
    EXPECT_EQ(found.bytesAfterControlZ, 8u);
    ASSERT_EQ(found.plainLines.size(), 1u);
    EXPECT_EQ(found.plainLines[0].number, 3u);
    EXPECT_EQ(found.plainLines[0].text, "just words");
    ASSERT_EQ(found.unstorableSections.size(), 2u);
    EXPECT_EQ(found.unstorableSections[0].text, "[]");
    EXPECT_EQ(found.unstorableSections[1].number, 5u);

    const SettingsTextFindings utf16 = InspectSettingsText(std::string("\xFF\xFE[\0c\0", 6));
    EXPECT_EQ(utf16.problem.problem, TextProblem::Utf16ByteOrderMark);
    const SettingsTextFindings crOnly = InspectSettingsText("[crlog]\r\nstatus=Active\r\n[ulog]\rstatus=Disabled\r");
    EXPECT_EQ(crOnly.problem.problem, TextProblem::LoneCarriageReturn);
    EXPECT_EQ(crOnly.problemLine, 3u);
    const SettingsTextFindings plain = InspectSettingsText("[crlog]\nstatus=Active");
    EXPECT_FALSE(plain.utf8ByteOrderMark || plain.controlZ);
    EXPECT_EQ(plain.lines, 2u);
    EXPECT_TRUE(plain.plainLines.empty() && plain.unstorableSections.empty());
}

// Bytes the reader can't take as lines of this format, and the ones it can that look alike.
// A hand edit that indents a section line leaves its keys in the section above: the finding
// names that section, so that what the reader made of the edit shows.
TEST(SettingsFileInspection, NamesTheSectionThatAnIndentedSectionLineJoins) {
    struct Case {
        const char* name;
        std::string bytes;
        std::size_t line;  // 0: no such finding
        std::string section;
    };
    const Case cases[] = {
        {"blanks before a section line", "[crlog]\r\nstatus=Disabled\r\n  [ulog]\r\nstatus=Hibernate\r\n", 3, "crlog"},
        {"a tab, and an equals sign after", "[CrLog ]\n\t[ulog]=x\n", 2, "crlog"},
        {"a CR in front", "[crlog]\n\r[ulog]\n", 2, "crlog"},
        {"before any section", " [ulog]\nstatus=Disabled\n", 1, ""},
        {"below a section holding a slash", "[A/b]\n [ulog]\n", 2, "a"},
        {"a section line", "[crlog]\n[ulog]\n", 0, ""},
        {"a bracket inside a key line", "[crlog]\nk=[ulog]\n", 0, ""},
        {"after a control-Z", "[crlog]\n\x1A  [ulog]\n", 0, ""},
    };
    for (const Case& c : cases) {
        const SettingsTextFindings found = InspectSettingsText(c.bytes);
        EXPECT_EQ(found.problem.problem, TextProblem::None) << c.name;
        if (c.line == 0) {
            EXPECT_TRUE(found.sectionsReadAsKeys.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(found.sectionsReadAsKeys.size(), 1u) << c.name;
        EXPECT_EQ(found.sectionsReadAsKeys[0].number, c.line) << c.name;
        EXPECT_EQ(found.sectionsReadAsKeys[0].section, c.section) << c.name;
        EXPECT_TRUE(found.plainLines.empty()) << c.name << ": told once";
    }
}

TEST(SettingsTextProblems, UnreadableTextIsToldFromOddTextThatReads) {
    using std::string_literals::operator""s;
    struct Case {
        const char* name;
        std::string bytes;
        TextProblem problem;
        std::size_t offset;
    };
    const Case cases[] = {
        {"CR LF", "[crlog]\r\nstatus=Disabled\r\n", TextProblem::None, 0},
        {"LF alone", "[crlog]\nstatus=Disabled\n", TextProblem::None, 0},
        {"CR alone", "[crlog]\rstatus=Disabled\r[settings]\rurl=x\r", TextProblem::LoneCarriageReturn, 7},
        {"CR alone after a UTF-8 mark", "\xEF\xBB\xBF[crlog]\rstatus=Disabled\r", TextProblem::LoneCarriageReturn, 10},
        {"CR alone in a comment", "# note\r[crlog]\rstatus=Disabled\r", TextProblem::LoneCarriageReturn, 6},
        {"CR inside a value of a line ended by CR LF: the value's", "[settings]\r\nurl=a\rb\r\n", TextProblem::None, 0},
        {"CRs inside values, blanks and signs around them", "[s]\r\nk= a \r\r b\r\nj=x\r[t]\r\n", TextProblem::None, 0},
        {"CR inside a value of a line ended by LF alone", "[s]\nk=a\rb\n", TextProblem::LoneCarriageReturn, 7},
        {"CR inside the value of a last line without a line end", "[s]\r\nk=a\rb", TextProblem::LoneCarriageReturn, 8},
        {"CR after a section line, the line ending in CR LF", "[s]\rk=v\r\n", TextProblem::LoneCarriageReturn, 3},
        {"CR inside a comment ending in CR LF", "# a\rk=v\r\n", TextProblem::LoneCarriageReturn, 3},
        {"CR inside a key", "[s]\r\nk\rj=v\r\n", TextProblem::LoneCarriageReturn, 6},
        {"CR inside a key line without =", "[s]\r\nfoo\rbar\r\n", TextProblem::LoneCarriageReturn, 8},
        {"CR alone in part: a section of them in a CR LF file", "[a]\r\nk=v\r\n[b]\rx=1\ry=2\r\n",
         TextProblem::LoneCarriageReturn, 13},
        {"CR alone in part: the last lines", "[a]\r\nk=v\r\nj=1\rm=2\r", TextProblem::LoneCarriageReturn, 13},
        {"CR CR LF", "[crlog]\r\r\nstatus=Disabled\r\r\n", TextProblem::None, 0},
        {"CR and blanks before LF", "[crlog] \r \r\n", TextProblem::None, 0},
        {"LF CR", "[crlog]\n\rstatus=Disabled\n\r", TextProblem::None, 0},
        {"CR at the very end", "[crlog]\r\nstatus=Disabled\r", TextProblem::None, 0},
        {"CR alone after a control-Z", "[crlog]\r\n\x1Ax\ry", TextProblem::None, 0},
        {"UTF-16 with its mark", "\xFF\xFE[\0c\0]\0"s, TextProblem::Utf16ByteOrderMark, 0},
        {"UTF-16 big-endian with its mark", "\xFE\xFF\0[\0c\0]"s, TextProblem::Utf16ByteOrderMark, 0},
        {"UTF-16 without a mark", "[\0c\0]\0\r\0\n\0"s, TextProblem::NulByte, 1},
        {"UTF-16 big-endian without a mark", "\0[\0c\0]\0\r\0\n"s, TextProblem::NulByte, 0},
        {"zeros", std::string(16, '\0'), TextProblem::NulByte, 0},
        {"NUL after a control-Z", "[crlog]\r\n\x1A\0\0"s, TextProblem::None, 0},
        {"empty", "", TextProblem::None, 0},
    };
    for (const Case& c : cases) {
        const TextProblemAt found = FindTextProblem(c.bytes);
        EXPECT_EQ(found.problem, c.problem) << c.name;
        if (c.problem != TextProblem::None) { EXPECT_EQ(found.offset, c.offset) << c.name; }
    }
}

// The SDK guide's grammar table, row by row, against the reader and the writer: the guide is what
// the agent's team writes its code from, so a row that no longer holds fails here.
namespace guide {

// The guide's escapes: \n, \r, \t, \\ and \xNN.
std::string Unescape(std::string_view text) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            bytes += text[i];
            continue;
        }
        const char code = text[++i];
        if (code == 'n') bytes += '\n';
        else if (code == 'r') bytes += '\r';
        else if (code == 't') bytes += '\t';
        else if (code == 'x' && i + 2 < text.size()) {
            bytes += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else bytes += code;
    }
    return bytes;
}

// The code spans of a table cell, unescaped.
std::vector<std::string> Spans(std::string_view cell) {
    std::vector<std::string> spans;
    for (std::size_t open = cell.find('`'); open != std::string_view::npos; open = cell.find('`', open)) {
        const std::size_t close = cell.find('`', open + 1);
        if (close == std::string_view::npos) break;
        spans.push_back(Unescape(cell.substr(open + 1, close - open - 1)));
        open = close + 1;
    }
    return spans;
}

struct Row {
    std::string shape, cells[3];  // in the file, entries read, a save writes
};

// The rows of the table whose header begins "| Shape | In the file |".
std::vector<Row> GrammarTable(std::string_view text) {
    std::vector<Row> rows;
    std::size_t at = text.find("\n| Shape | In the file | Entries read | A save writes |\n");
    if (at == std::string_view::npos) return rows;
    at = text.find('\n', text.find('\n', at + 1) + 1);  // past the header and its rule
    while (at + 1 < text.size() && text[at + 1] == '|') {
        const std::size_t end = text.find('\n', at + 1);
        const std::string_view line = text.substr(at + 2, end - at - 2);
        // Cells end at a "|" outside a code span.
        std::vector<std::string> cells(1);
        bool inSpan = false;
        for (const char c : line) {
            if (c == '|' && !inSpan) {
                cells.back() = std::string(TrimView(cells.back()));
                cells.emplace_back();
                continue;
            }
            inSpan ^= c == '`';
            cells.back() += c;
        }
        cells.pop_back();  // after the last "|"
        if (cells.size() == 4) rows.push_back({cells[0], {cells[1], cells[2], cells[3]}});
        at = end;
    }
    return rows;
}

}  // namespace guide

TEST(SettingsFileGrammar, EveryRowOfTheGuidesTableReadsAndSavesAsWritten) {
    const std::vector<guide::Row> rows = guide::GrammarTable(kSdkGuideText);
    ASSERT_GE(rows.size(), 20u) << "the grammar table of sdk/README.md is not where this test looks";
    for (const guide::Row& row : rows) {
        const std::vector<std::string> file = guide::Spans(row.cells[0]);
        ASSERT_EQ(file.size(), 1u) << row.shape;
        if (row.cells[1] == "unreadable") {
            EXPECT_NE(FindTextProblem(file[0]).problem, TextProblem::None) << row.shape;
            EXPECT_EQ(row.cells[2], "not saved over") << row.shape;
            continue;
        }
        EXPECT_EQ(FindTextProblem(file[0]).problem, TextProblem::None) << row.shape;
        Entries expected;
        for (const std::string& entry : guide::Spans(row.cells[1])) {
            // "section/key=value": a section never holds "/", a key read never holds "=".
            const std::size_t slash = entry.find('/');
            const std::size_t equals = entry.find('=', slash);
            ASSERT_TRUE(slash != std::string::npos && equals != std::string::npos) << row.shape << ": " << entry;
            expected.emplace_back(entry.substr(0, equals), entry.substr(equals + 1));
        }
        EXPECT_EQ(Parse(file[0]), expected) << row.shape;
        const std::vector<std::string> saved = guide::Spans(row.cells[2]);
        ASSERT_EQ(saved.size(), 1u) << row.shape;
        EXPECT_EQ(Resave(file[0]), saved[0]) << row.shape;
        // What a save wrote reads back as the same entries, but for those it left out.
        EXPECT_EQ(Resave(saved[0]), saved[0]) << row.shape;
    }
}

}  // namespace
}  // namespace quorvel
