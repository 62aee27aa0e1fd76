// ParseDate on arbitrary bytes: never a crash, and every date it accepts lies in the calendar's
// range and survives FormatDate and a second ParseDate unchanged.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "status/calendar.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using quorvel::CalendarDate;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<CalendarDate> date = quorvel::ParseDate(text);
    if (!date) return 0;

    if (date->kind != CalendarDate::Kind::Day || !date->day.ok()) std::abort();
    const int year = int(date->day.year());
    if (year < 1400 || year > 10000) std::abort();
    // Adding nothing is refused only outside the range.
    if (!quorvel::AddDays(*date, 0)) std::abort();

    const std::optional<CalendarDate> again = quorvel::ParseDate(quorvel::FormatDate(*date));
    if (!again || !(*again == *date)) std::abort();
    return 0;
}
