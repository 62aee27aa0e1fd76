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

// Of a variant's samples.
struct Timing {
    double median = 0;  // microseconds per call
    double low = 0;     // first quartile
    double high = 0;    // third quartile
};

// Groups of variants, each with a stage of its own (a settings file of some size), after `warmup`
// unmeasured rounds: every round visits each group once, sets its stage (untimed), then calls
// each of its variants once. The groups' order starts one further every other round and runs
// forth and back by rounds, so that over six rounds each of three groups comes twice at each
// place. Fills each variant's samples of each group in the order of the rounds, so that the calls
// of one round can be compared with each other. When a call fails, stops and names it in
// `failed`.
struct Group {
    std::function<bool()> stage;
    std::vector<Variant> variants;
};
using Samples = std::vector<double>;  // microseconds per call, one a round
bool MeasureGroups(const std::vector<Group>& groups, int warmup, int rounds,
                   std::vector<std::vector<Samples>>& samples, std::string& failed);
Timing Summarise(Samples samples);

}  // namespace quorvel::bench
