// The project's deterministic random numbers (splitmix64): the same seed
// gives the same sequence on every machine and in every build.  The magic
// search, the tools and the tests all draw from it.
#pragma once

#include <cstdint>

struct splitMix {
    uint64_t state;
    explicit splitMix(uint64_t seed) : state(seed) {}
    uint64_t next() {
        uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // Uniform in 0..n-1.
    int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
    // Uniform in lo..hi.
    int range(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<uint64_t>(hi - lo + 1)); }
};
