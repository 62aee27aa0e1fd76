// Loading and freeing Quorvel.dll over and over, with calls between, leaves nothing behind: no
// handle, no TLS index (a process has about a thousand: a DLL that keeps one per load ends its
// host), no heap memory. The load-cycle host measures its own process after 100 warm-up loads
// and after 1,000 more; each kind of growth has a bound that the measuring noise stays far below
// and that a per-load leak crosses many times over. The same holds for a test build of the DLL
// that throws and catches an exception at every load, as the exports' code may: what the C++
// runtime takes for its first exception is given back too.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/dll_harness.h"

namespace quorvel::test {
namespace {

constexpr int kWarmUpLoads = 100;
constexpr int kMeasuredLoads = 1000;

// "name first middle last" lines by name.
std::map<std::string, std::vector<std::int64_t>> Figures(const ProbeRun& run) {
    std::map<std::string, std::vector<std::int64_t>> figures;
    for (const std::string& line : run.lines) {
        std::istringstream words(line);
        std::string name;
        words >> name;
        for (std::int64_t value; words >> value;) figures[name].push_back(value);
    }
    return figures;
}

struct Bound {
    const char* figure;
    int sign;                   // +1: the figure grows with a leak, -1: it shrinks
    std::int64_t per1000Loads;  // the growth allowed
};

// A leak of one handle or TLS index per load gives 1,000; the heap held ~370 bytes of threads
// record and 19 KB of exception buffer per load. Wine's own heap and commit steps move the
// figures by a few KB over a whole run, once.
const Bound kBounds[] = {
    {"handles", +1, 10},
    {"tls-free", -1, 10},
    {"heap-bytes", +1, 64'000},
    {"private-bytes", +1, 200'000},
};

void ExpectNothingLeftBehind(LoadCycleDll dll) {
    NewUser user{"load-cycles"};
    const Host host = MakeLoadCycleHost(user.scratch / "cycles", dll);
    const ProbeRun run = RunHost(host, {std::to_string(kWarmUpLoads), std::to_string(kMeasuredLoads)}, {}, {},
                                 240000);
    std::string report;
    for (const std::string& line : run.lines) report += line + "\n";
    ASSERT_EQ(run.exitCode, 0) << report;
    std::printf("%s", report.c_str());  // the figures, for the log
    const auto figures = Figures(run);
    for (const Bound& bound : kBounds) {
        SCOPED_TRACE(bound.figure);
        const auto found = figures.find(bound.figure);
        ASSERT_TRUE(found != figures.end() && found->second.size() == 3) << report;
        const std::int64_t growth = bound.sign * (found->second[2] - found->second[0]);
        EXPECT_LT(growth * 1000, bound.per1000Loads * kMeasuredLoads) << report;
    }
}

TEST(LoadCycles, AThousandLoadsLeaveNoHandleTlsIndexOrMemoryBehind) {
    ExpectNothingLeftBehind(LoadCycleDll::Shipped);
}

TEST(LoadCycles, AThousandLoadsThatEachThrowInsideLeaveNothingBehind) {
    ExpectNothingLeftBehind(LoadCycleDll::ThrowsOnLoad);
}

}  // namespace
}  // namespace quorvel::test
