// Random draws for generation and training, on the project's deterministic
// generator (splitmix64), so that runs repeat from their seeds.
#pragma once

#include <cmath>
#include <cstdint>

#include "board/random.h"

struct randomDraws {
    splitMix source{1};

    void seed(uint64_t value) { source = splitMix(value); }
    uint64_t next() { return source.next(); }
    // Uniform in [0, 1).
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    // Uniform in [0, n).
    uint64_t below(uint64_t n) { return static_cast<uint64_t>((static_cast<unsigned __int128>(next()) * n) >> 64); }
    // Standard normal (Box-Muller).
    double normal() {
        double u = uniform();
        while (u <= 0) u = uniform();
        return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * uniform());
    }
};
