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

Timing Summarise(Samples samples) {
    if (samples.empty()) return {};
    return {Quantile(samples, 0.5), Quantile(samples, 0.25), Quantile(samples, 0.75)};
}

bool MeasureGroups(const std::vector<Group>& groups, int warmup, int rounds,
                   std::vector<std::vector<Samples>>& samples, std::string& failed) {
    LARGE_INTEGER frequency;
    ::QueryPerformanceFrequency(&frequency);
    const double microsecondsPerTick = 1e6 / static_cast<double>(frequency.QuadPart);

    const std::size_t count = groups.size();
    samples.assign(count, {});
    for (std::size_t g = 0; g < count; ++g) samples[g].resize(groups[g].variants.size());
    for (int round = -warmup; round < rounds; ++round) {
        const auto index = static_cast<std::size_t>(round + warmup);
        for (std::size_t place = 0; place < count; ++place) {
            const std::size_t g = (index / 2 + (index % 2 == 0 ? place : count - 1 - place)) % count;
            const Group& group = groups[g];
            auto& into = samples[g];
            if (!group.stage()) {
                failed = "the stage of " + group.variants.front().name;
                return false;
            }
            const std::size_t variants = group.variants.size();
            for (std::size_t i = 0; i < variants; ++i) {
                const std::size_t which = (index + i) % variants;
                LARGE_INTEGER start, end;
                ::QueryPerformanceCounter(&start);
                const bool ok = group.variants[which].call();
                ::QueryPerformanceCounter(&end);
                if (!ok) {
                    failed = group.variants[which].name;
                    return false;
                }
                if (round >= 0) {
                    into[which].push_back(static_cast<double>(end.QuadPart - start.QuadPart) * microsecondsPerTick);
                }
            }
        }
    }
    return true;
}

}  // namespace quorvel::bench
