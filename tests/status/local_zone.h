// Sets the C runtime's time-zone rules for the time an object lives, and puts the earlier ones
// back afterwards.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace quorvel::test {

class LocalZone {
public:
    explicit LocalZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) previous_ = old;
        Apply(zone);
    }
    ~LocalZone() { Apply(previous_ ? previous_->c_str() : nullptr); }
    LocalZone(const LocalZone&) = delete;
    LocalZone& operator=(const LocalZone&) = delete;

private:
    static void Apply(const char* zone) {
#ifdef _WIN32
        _putenv((std::string("TZ=") + (zone ? zone : "")).c_str());
        _tzset();
#else
        if (zone) setenv("TZ", zone, 1);
        else unsetenv("TZ");
        tzset();
#endif
    }
    std::optional<std::string> previous_;
};

// New York's rules: 2026-01-15 00:00 UTC is still the 14th there, and its midnight comes at
// 05:00 UTC.
constexpr const char* kEasternZone = "EST5EDT";
constexpr std::int64_t kUtcMidnightJan15 = 1768435200;
constexpr std::int64_t kEasternMidnightJan15 = kUtcMidnightJan15 + 5 * 3600;

}  // namespace quorvel::test
