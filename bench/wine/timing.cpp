#include "timing.h"

#include <windows.h>

#include <algorithm>

namespace quorvel::bench {

namespace {

double Quantile(std::vector<double>& samples, double at) {
    const std::size_t index = static_cast<std::size_t>(at * static_cast<double>(samples.size() - 1));
    std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(index), samples.end());
    return samples[index];
}

}  // namespace

bool MeasureRounds(const std::vector<Variant>& variants, int warmup, int rounds,
                   std::vector<Timing>& timings, std::string& failed) {
    LARGE_INTEGER frequency;
    ::QueryPerformanceFrequency(&frequency);
    const double microsecondsPerTick = 1e6 / static_cast<double>(frequency.QuadPart);

    const std::size_t count = variants.size();
    std::vector<std::vector<double>> samples(count);
    for (auto& list : samples) list.reserve(static_cast<std::size_t>(rounds));
    for (int round = -warmup; round < rounds; ++round) {
        for (std::size_t step = 0; step < count; ++step) {
            const std::size_t which = (static_cast<std::size_t>(round + warmup) + step) % count;
            LARGE_INTEGER start, end;
            ::QueryPerformanceCounter(&start);
            const bool ok = variants[which].call();
            ::QueryPerformanceCounter(&end);
            if (!ok) {
                failed = variants[which].name;
                return false;
            }
            if (round >= 0) {
                samples[which].push_back(static_cast<double>(end.QuadPart - start.QuadPart) * microsecondsPerTick);
            }
        }
    }

    timings.assign(count, Timing{});
    for (std::size_t i = 0; i < count && rounds > 0; ++i) {
        timings[i].median = Quantile(samples[i], 0.5);
        timings[i].low = Quantile(samples[i], 0.25);
        timings[i].high = Quantile(samples[i], 0.75);
    }
    return true;
}

}  // namespace quorvel::bench
