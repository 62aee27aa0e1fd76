#include "status/calendar.h"

#include <array>
#include <climits>

#include "util/platform.h"
#include "util/text.h"

namespace quorvel {

namespace {

using std::chrono::day;
using std::chrono::days;
using std::chrono::month;
using std::chrono::sys_days;
using std::chrono::year;
using std::chrono::year_month_day;

constexpr int kFirstYear = 1400;
constexpr int kLastYear = 10000;

struct MonthName {
    std::string_view abbreviation;
    std::string_view fullName;
};
constexpr std::array<MonthName, 12> kMonthNames{{
    {"Jan", "January"}, {"Feb", "February"}, {"Mar", "March"},     {"Apr", "April"},
    {"May", "May"},     {"Jun", "June"},     {"Jul", "July"},      {"Aug", "August"},
    {"Sep", "September"}, {"Oct", "October"}, {"Nov", "November"}, {"Dec", "December"},
}};

constexpr long long SerialOf(const year_month_day& date) {
    return sys_days(date).time_since_epoch().count();
}
constexpr long long kFirstSerial = SerialOf(year{kFirstYear} / 1 / 1);
constexpr long long kLastSerial = SerialOf(year{kLastYear} / 12 / 31);

bool InRange(const year_month_day& date) {
    return date.ok() && int(date.year()) >= kFirstYear && int(date.year()) <= kLastYear;
}

bool IsSeparator(char c) {
    return c == ',' || c == '-' || c == '.' || c == ' ' || c == '/';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Any value above this is out of every field's range; stopping there keeps a piece of
// thousands of digits from overflowing.
constexpr unsigned kNumberCap = 1000000;

// Decimal digits only; leading zeros count for nothing. 0 (which no field takes) when the piece
// holds anything else.
unsigned DigitsValue(std::string_view piece) {
    if (piece.empty()) return 0;
    unsigned value = 0;
    for (char c : piece) {
        if (!IsDigit(c)) return 0;
        if (value < kNumberCap) value = value * 10 + unsigned(c - '0');
    }
    return value;
}

// The year and the day may carry one plus sign.
unsigned SignedDigitsValue(std::string_view piece) {
    if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
    return DigitsValue(piece);
}

unsigned MonthValue(std::string_view piece) {
    if (piece.empty()) return 0;
    if (IsDigit(piece.front())) return DigitsValue(piece);
    for (std::size_t i = 0; i < kMonthNames.size(); ++i) {
        if (EqualIgnoringAsciiCase(piece, kMonthNames[i].abbreviation) ||
            EqualIgnoringAsciiCase(piece, kMonthNames[i].fullName)) {
            return unsigned(i + 1);
        }
    }
    return 0;
}

CalendarDate Special(CalendarDate::Kind kind) {
    CalendarDate date;
    date.kind = kind;
    return date;
}

}  // namespace

CalendarDate CalendarDate::Of(int yearNumber, unsigned monthNumber, unsigned dayOfMonth) {
    CalendarDate date;
    date.kind = Kind::Day;
    date.day = year{yearNumber} / month{monthNumber} / std::chrono::day{dayOfMonth};
    return date;
}

CalendarDate LocalDayOf(std::int64_t unixSeconds) {
    std::tm local{};
    if (!platform::LocalTime(unixSeconds, local)) return Special(CalendarDate::Kind::NotADate);
    return CalendarDate::Of(local.tm_year + 1900, unsigned(local.tm_mon + 1),
                            unsigned(local.tm_mday));
}

CalendarDate LocalToday() {
    return LocalDayOf(platform::CurrentTime());
}

std::optional<CalendarDate> AddDays(const CalendarDate& date, std::int32_t count) {
    // These three counts are the special durations, whatever the date.
    if (count == INT32_MAX) return Special(CalendarDate::Kind::PlusInfinity);
    if (count == INT32_MIN) return Special(CalendarDate::Kind::MinusInfinity);
    if (count == INT32_MAX - 1) return Special(CalendarDate::Kind::NotADate);
    if (date.kind != CalendarDate::Kind::Day || !InRange(date.day)) return std::nullopt;

    const long long serial = SerialOf(date.day) + count;
    if (serial < kFirstSerial || serial > kLastSerial) return std::nullopt;
    CalendarDate result;
    result.kind = CalendarDate::Kind::Day;
    result.day = year_month_day{sys_days{days{serial}}};
    return result;
}

std::string FormatDate(const CalendarDate& date) {
    switch (date.kind) {
        case CalendarDate::Kind::NotADate: return "not-a-date-time";
        case CalendarDate::Kind::PlusInfinity: return "+infinity";
        case CalendarDate::Kind::MinusInfinity: return "-infinity";
        case CalendarDate::Kind::Day: break;
    }
    const unsigned monthNumber = unsigned(date.day.month());
    const unsigned dayOfMonth = unsigned(date.day.day());
    std::string text = std::to_string(int(date.day.year()));
    text += '-';
    text += monthNumber >= 1 && monthNumber <= 12 ? kMonthNames[monthNumber - 1].abbreviation
                                                  : std::string_view("???");
    text += '-';
    text += char('0' + dayOfMonth / 10 % 10);
    text += char('0' + dayOfMonth % 10);
    return text;
}

std::optional<CalendarDate> ParseDate(std::string_view text) {
    std::array<std::string_view, 3> pieces{};
    std::size_t found = 0;
    std::size_t at = 0;
    while (at < text.size() && found < pieces.size()) {
        if (IsSeparator(text[at])) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < text.size() && !IsSeparator(text[end])) ++end;
        pieces[found++] = text.substr(at, end - at);
        at = end;
    }

    const unsigned yearNumber = SignedDigitsValue(pieces[0]);
    const unsigned monthNumber = MonthValue(pieces[1]);
    const unsigned dayOfMonth = SignedDigitsValue(pieces[2]);
    if (yearNumber < unsigned(kFirstYear) || yearNumber > unsigned(kLastYear)) return std::nullopt;
    if (monthNumber < 1 || monthNumber > 12 || dayOfMonth < 1 || dayOfMonth > 31) {
        return std::nullopt;
    }
    const CalendarDate date = CalendarDate::Of(int(yearNumber), monthNumber, dayOfMonth);
    if (!date.day.ok()) return std::nullopt;  // a day the month does not have
    return date;
}

bool IsLater(const CalendarDate& first, const CalendarDate& second) {
    if (first.kind != CalendarDate::Kind::Day || second.kind != CalendarDate::Kind::Day) {
        return false;
    }
    return first.day > second.day;
}

}  // namespace quorvel
