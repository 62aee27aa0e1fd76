#include "status/calendar.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "status/local_zone.h"

namespace quorvel {
namespace {

using Kind = CalendarDate::Kind;

CalendarDate Day(int y, unsigned m, unsigned d) {
    return CalendarDate::Of(y, m, d);
}
CalendarDate SpecialValue(Kind kind) {
    CalendarDate date;
    date.kind = kind;
    return date;
}

TEST(FormatDate, WritesYearAbbreviationAndTwoDigitDay) {
    struct Case {
        const char* name;
        CalendarDate date;
        const char* text;
    } cases[] = {
        {"day below ten padded", Day(2008, 3, 7), "2008-Mar-07"},
        {"november", Day(2009, 11, 5), "2009-Nov-05"},
        {"leap day", Day(2008, 2, 29), "2008-Feb-29"},
        {"two-digit day", Day(2021, 12, 31), "2021-Dec-31"},
        {"earliest day", Day(1400, 1, 1), "1400-Jan-01"},
        {"five-digit year", Day(10000, 1, 1), "10000-Jan-01"},
        {"latest day", Day(10000, 12, 31), "10000-Dec-31"},
        {"not a date", SpecialValue(Kind::NotADate), "not-a-date-time"},
        {"plus infinity", SpecialValue(Kind::PlusInfinity), "+infinity"},
        {"minus infinity", SpecialValue(Kind::MinusInfinity), "-infinity"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatDate(c.date), c.text) << c.name;
}

TEST(AddDays, CrossesMonthAndYearEndsAndGivesSpecialValues) {
    const std::optional<CalendarDate> out;  // out of range
    struct Case {
        const char* name;
        CalendarDate date;
        std::int32_t days;
        std::optional<CalendarDate> expected;
    } cases[] = {
        {"zero keeps the day", Day(2008, 3, 7), 0, Day(2008, 3, 7)},
        {"into a leap day", Day(2008, 2, 28), 1, Day(2008, 2, 29)},
        {"leap day into March", Day(2008, 2, 29), 1, Day(2008, 3, 1)},
        {"over a year end", Day(2007, 12, 31), 1, Day(2008, 1, 1)},
        {"back over a month end", Day(2009, 3, 1), -1, Day(2009, 2, 28)},
        {"back into a leap day", Day(2008, 3, 1), -1, Day(2008, 2, 29)},
        {"1900 is not a leap year", Day(1900, 2, 28), 1, Day(1900, 3, 1)},
        {"2000 is a leap year", Day(2000, 2, 28), 1, Day(2000, 2, 29)},
        {"a year ahead over a leap day", Day(2008, 1, 1), 366, Day(2009, 1, 1)},
        {"thirty days", Day(2026, 3, 10), 30, Day(2026, 4, 9)},
        {"onto the earliest day", Day(1400, 1, 2), -1, Day(1400, 1, 1)},
        {"before the earliest day", Day(1400, 1, 1), -1, out},
        {"onto the latest day", Day(10000, 12, 30), 1, Day(10000, 12, 31)},
        {"after the latest day", Day(10000, 12, 31), 1, out},
        {"largest ordinary count", Day(2026, 3, 10), 2147483645, out},
        {"smallest ordinary count", Day(2026, 3, 10), -2147483647, out},
        {"plus infinity", Day(2026, 3, 10), 2147483647, SpecialValue(Kind::PlusInfinity)},
        {"minus infinity", Day(2026, 3, 10), -2147483647 - 1, SpecialValue(Kind::MinusInfinity)},
        {"not a date", Day(2026, 3, 10), 2147483646, SpecialValue(Kind::NotADate)},
        {"special count from any date", Day(10000, 12, 31), 2147483647,
         SpecialValue(Kind::PlusInfinity)},
        {"from no day", SpecialValue(Kind::NotADate), 1, out},
    };
    for (const Case& c : cases) {
        const std::optional<CalendarDate> got = AddDays(c.date, c.days);
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
        if (got) {
            EXPECT_EQ(FormatDate(*got), FormatDate(*c.expected)) << c.name;
            EXPECT_EQ(*got, *c.expected) << c.name;
        }
    }
}

TEST(ParseDate, ReadsEveryAcceptedForm) {
    const CalendarDate march7 = Day(2008, 3, 7);
    struct Case {
        const char* text;
        CalendarDate expected;
    } cases[] = {
        {"2008-Mar-07", march7},
        {"2008-03-07", march7},
        {"2008/3/7", march7},
        {"2008.march.07", march7},
        {"2008 MARCH 7", march7},
        {"2008,mAr,7", march7},
        {"--2008--Mar..07//", march7},
        {" ,-./2008 ,-./Mar ,-./07 ,-./", march7},
        {"2008-Mar-07-12", march7},
        {"2008-Mar-07 anything after", march7},
        {"+2008-3-+7", march7},
        {"0002008-0003-00007", march7},
        {"000000000000000000000000000002008-Mar-07", march7},
        {"2000-Feb-29", Day(2000, 2, 29)},
        {"1400-Jan-01", Day(1400, 1, 1)},
        {"10000-Dec-31", Day(10000, 12, 31)},
        {"2030-September-30", Day(2030, 9, 30)},
        {"2030-may-31", Day(2030, 5, 31)},
    };
    for (const Case& c : cases) {
        const std::optional<CalendarDate> got = ParseDate(c.text);
        ASSERT_TRUE(got.has_value()) << c.text;
        EXPECT_EQ(*got, c.expected) << c.text;
    }
}

TEST(ParseDate, GivesNoDateForEverythingElse) {
    const char* const texts[] = {
        "",
        "- - -",
        "2008-Mar",                // no day
        "2008",                    // no month
        "07-Mar-2008",             // year 7
        "1399-Dec-31",             // before the range
        "10001-Jan-01",            // after the range
        "2008-13-01",              // month 13
        "2008-0-01",               // month 0
        "2008-Mar-00",             // day 0
        "2008-Mar-32",             // no month has it
        "2008-Sept-01",            // shortened name not in the table
        "2008-Marc-01",            // misspelt
        "2008-März-01",            // another language
        "2008-Feb-30",
        "2100-Feb-29",             // not a leap year
        "2008-Apr-31",
        "2008-Mar-07x",            // day piece not a number
        "2008x-Mar-07",
        "2008-3x-07",              // a month that starts with a digit must be all digits
        "2008-+3-07",              // no plus sign before a month
        "++2008-Mar-07",           // one plus sign at most
        "+-Mar-07",                // a plus sign alone is no number
        "2008-Mar-+",
        "+infinity",
        "-infinity",
        "not-a-date-time",
        "2008\t03\t07",            // tab is no separator
        "999999999999999999999999999999-Mar-07",  // thirty digits: simply out of range
        "2008-Mar-999999999999999999999999999999",
        "2008-999999999999999999999999999999-07",
        "4294969304-Mar-07",       // 2008 after wrapping a 32-bit count
    };
    for (const char* text : texts) EXPECT_FALSE(ParseDate(text).has_value()) << text;
}

TEST(ParseDate, ReadsBackWhatFormatDateWrites) {
    for (CalendarDate date : {Day(1400, 1, 1), Day(2008, 2, 29), Day(2026, 3, 10),
                              Day(9999, 12, 31), Day(10000, 12, 31)}) {
        EXPECT_EQ(ParseDate(FormatDate(date)), date) << FormatDate(date);
    }
}

TEST(IsLater, IsStrictAndFollowsTheCalendar) {
    EXPECT_TRUE(IsLater(Day(2008, 3, 8), Day(2008, 3, 7)));
    EXPECT_TRUE(IsLater(Day(2009, 1, 1), Day(2008, 12, 31)));
    EXPECT_FALSE(IsLater(Day(2008, 3, 7), Day(2008, 3, 7)));
    EXPECT_FALSE(IsLater(Day(2008, 3, 7), Day(2008, 3, 8)));
}

TEST(LocalDayOf, ChangesAtLocalMidnightNotAtUtcMidnight) {
    const test::LocalZone eastern(test::kEasternZone);
    const std::int64_t utcMidnight = test::kUtcMidnightJan15;
    const std::int64_t localMidnight = test::kEasternMidnightJan15;
    EXPECT_EQ(LocalDayOf(utcMidnight - 1), Day(2026, 1, 14));
    EXPECT_EQ(LocalDayOf(utcMidnight), Day(2026, 1, 14));
    EXPECT_EQ(LocalDayOf(localMidnight - 1), Day(2026, 1, 14));
    EXPECT_EQ(LocalDayOf(localMidnight), Day(2026, 1, 15));
}

TEST(LocalToday, IsADayInRange) {
    const CalendarDate today = LocalToday();
    ASSERT_EQ(today.kind, Kind::Day);
    EXPECT_TRUE(AddDays(today, 0).has_value());
}

}  // namespace
}  // namespace quorvel
