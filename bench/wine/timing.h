// Per-call timing of several variants side by side. Every round calls each variant once, the
// starting variant moving on by one each round, so that drift in the machine's speed and the
// cost of following a particular call fall on all variants alike; medians ignore odd stalls.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace quorvel::bench {

struct Variant {
    std::string name;
    std::function<bool()> call;  // one call of the measured thing; false when it failed
};

struct Timing {
    double median = 0;  // microseconds per call
    double low = 0;     // first quartile
    double high = 0;    // third quartile
};

// Runs `warmup` rounds unmeasured, then `rounds` measured ones. Fills one Timing per variant,
// in order. When a call fails, stops and names the variant in `failed`.
bool MeasureRounds(const std::vector<Variant>& variants, int warmup, int rounds,
                   std::vector<Timing>& timings, std::string& failed);

}  // namespace quorvel::bench
