// Calendar dates of wake-up dates: 1 January 1400 to 31 December 10000, Gregorian throughout.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

struct CalendarDate {
    enum class Kind { Day, NotADate, PlusInfinity, MinusInfinity };
    Kind kind = Kind::NotADate;
    std::chrono::year_month_day day{};  // meaningful only for Kind::Day

    static CalendarDate Of(int year, unsigned month, unsigned dayOfMonth);
    friend bool operator==(const CalendarDate&, const CalendarDate&) = default;
};

// Today in the machine's local time.
CalendarDate LocalToday();
// The local calendar day of a given instant (seconds since 1970); the seam tests use.
CalendarDate LocalDayOf(std::int64_t unixSeconds);

// `date` plus `days`; the three special counts give the special values; nullopt when the
// result falls outside the calendar's range.
std::optional<CalendarDate> AddDays(const CalendarDate& date, std::int32_t days);

// 2008-Mar-07; "not-a-date-time", "+infinity", "-infinity" for the special values.
std::string FormatDate(const CalendarDate& date);

// A day from year, month (number or English name) and day pieces; nullopt for anything else.
std::optional<CalendarDate> ParseDate(std::string_view text);

// Strictly later, for two days.
bool IsLater(const CalendarDate& first, const CalendarDate& second);

}  // namespace quorvel
