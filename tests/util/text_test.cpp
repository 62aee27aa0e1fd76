// The two text conversions on whatever converter the build links (simulated or Windows'), and
// the trimming and lowering of names.
#include <gtest/gtest.h>

#include <string>

#include "util/text.h"

namespace quorvel {
namespace {

using namespace std::string_literals;

struct NarrowToWide {
    const char* name;
    std::string narrow;
    std::u16string wide;  // the whole value, by the input's length
};

const NarrowToWide kNarrowToWide[] = {
    {"Empty", "", u""s},
    {"Ascii", "Quorvel.cfg", u"Quorvel.cfg"s},
    {"TwoByteLetter", "H\xC3\xA9te", u"H\u00E9te"s},
    {"ThreeByteLetter", "\xE2\x82\xAC", u"\u20AC"s},
    {"OutsideTheBasicPlane", "\xF0\x9F\x98\x80!", u"\U0001F600!"s},
    {"InnerNulCarried", "a\0b"s, u"a\0b"s},
    {"OnlyNul", "\0"s, u"\0"s},
    {"InvalidByteReplaced", "a\xFF" "b", u"a\uFFFDb"s},
    {"StrayContinuationReplaced", "\x80", u"\uFFFD"s},
    {"CutSequenceBeforeAscii", "\xC3" "A", u"\uFFFDA"s},
};

TEST(WideFromUtf8, ConvertsEveryByteByItsLength) {
    for (const NarrowToWide& c : kNarrowToWide) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WideFromUtf8(c.narrow), c.wide);
    }
}

struct WideToNarrow {
    const char* name;
    std::u16string wide;
    std::string narrow;
};

const WideToNarrow kWideToNarrow[] = {
    {"Empty", u""s, ""},
    {"Ascii", u"C:\\Users\\me"s, "C:\\Users\\me"},
    {"TwoByteLetter", u"H\u00E9te"s, "H\xC3\xA9te"},
    {"OutsideTheBasicPlane", u"\U0001F600"s, "\xF0\x9F\x98\x80"},
    {"StopsAtTheFirstNul", u"ab\0cd"s, "ab"},
    {"LeadingNulIsEmpty", u"\0cd"s, ""},
    {"LoneHighSurrogateReplaced", u"a\xD800z"s, "a\xEF\xBF\xBDz"},
    {"LoneLowSurrogateReplaced", u"\xDC00"s, "\xEF\xBF\xBD"},
};

TEST(Utf8FromWide, ConvertsUpToTheFirstNul) {
    for (const WideToNarrow& c : kWideToNarrow) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf8FromWide(c.wide), c.narrow);
        EXPECT_EQ(Utf8FromWide(c.wide.c_str()), c.narrow);
    }
    EXPECT_EQ(Utf8FromWide(static_cast<const platform::WideChar*>(nullptr)), "");
}

TEST(TextConversion, RoundTrips) {
    const std::string path = "C:\\Users\\J\xC3\xB6rg\\AppData\\Roaming\\\xE6\x97\xA5\xF0\x9F\x98\x80";
    const std::u16string wide = WideFromUtf8(path);
    ASSERT_FALSE(wide.empty());
    EXPECT_NE(wide.back(), u'\0');
    EXPECT_EQ(Utf8FromWide(wide.c_str()), path);
}

TEST(Normalisation, TrimsOnlyTheFourBlankBytesAndLowersOnlyAscii) {
    struct Case {
        const char* name;
        std::string input, trimmed, lowered;
    };
    const Case cases[] = {
        {"blanks both sides", " \t\r\nMaxRetries\n\r\t ", "MaxRetries", " \t\r\nmaxretries\n\r\t "},
        {"inner blanks stay", "  a b\tc  ", "a b\tc", "  a b\tc  "},
        {"only blanks", " \t\r\n", "", " \t\r\n"},
        {"other control bytes are not blank", "\v\fX\x1A", "\v\fX\x1A", "\v\fx\x1A"},
        {"non-breaking space is not blank", "\xC2\xA0Z", "\xC2\xA0Z", "\xC2\xA0z"},
        // A with diaeresis keeps its case; the ASCII B after it does not.
        {"utf-8 bytes untouched", "\xC3\x84" "B", "\xC3\x84" "B", "\xC3\x84" "b"},
        {"bounds of A-Z", "@AZ[`az{", "@AZ[`az{", "@az[`az{"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TrimView(c.input), c.trimmed) << c.name;
        EXPECT_EQ(Lowercase(c.input), c.lowered) << c.name;
    }
}

// How an elevated host compares a final path with the one it meant: ASCII letters alone fold.
TEST(Normalisation, WideNamesEqualIgnoringOnlyAsciiCase) {
    struct Case {
        const char* name;
        std::u16string one, other;
        bool equal;
    };
    const Case cases[] = {
        {"ascii letters fold", u"C:\\Users\\ANA", u"c:\\users\\ana", true},
        {"bounds of A-Z", u"@AZ[`", u"@az[`", true},
        {"neighbours of the letters stay", u"@[", u"`{", false},
        {"other letters keep their case", u"\u00C4", u"\u00E4", false},
        {"a longer name differs", u"ana", u"ana ", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EqualIgnoringAsciiCase<char16_t>(c.one, c.other), c.equal) << c.name;
    }
}

// The lowest digits, most significant first, in the letters asked for; wide text takes them too.
TEST(HexDigits, LowestDigitsFirstToLast) {
    struct Case {
        std::uint64_t value;
        std::size_t digits;
        HexLetters letters;
        const char* text;
    };
    const Case cases[] = {
        {0x1, 16, HexLetters::Lower, "0000000000000001"},
        {0xFEDCBA9876543210ull, 16, HexLetters::Lower, "fedcba9876543210"},
        {0xA0000003u, 8, HexLetters::Upper, "A0000003"},
        {0x1ABu, 2, HexLetters::Lower, "ab"},
        {0x7u, 0, HexLetters::Lower, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(HexDigits(c.value, c.digits, c.letters), c.text) << c.text;
    std::u16string wide = u"x.";
    AppendHexDigits(wide, 0xBEEF, 4);
    EXPECT_EQ(wide, u"x.beef");
}

}  // namespace
}  // namespace quorvel
