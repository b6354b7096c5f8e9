// A small, fast, seedable random number generator (xoshiro256**), so that
// generation and training runs can be repeated from their seeds.
#pragma once

#include <cstdint>

struct rng {
    uint64_t s[4] = {1, 2, 3, 4};

    void seed(uint64_t value) {
        for (auto& word : s) {  // splitmix64 spreads one seed over the state
            value += 0x9e3779b97f4a7c15ull;
            uint64_t z = value;
            z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
            z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
            word = z ^ (z >> 31);
        }
    }
    uint64_t next() {
        const uint64_t result = rotl(s[1] * 5, 7) * 9;
        const uint64_t t = s[1] << 17;
        s[2] ^= s[0];
        s[3] ^= s[1];
        s[1] ^= s[2];
        s[0] ^= s[3];
        s[2] ^= t;
        s[3] = rotl(s[3], 45);
        return result;
    }
    // Uniform in [0, 1).
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    // Uniform in [0, n).
    uint64_t below(uint64_t n) { return static_cast<uint64_t>((static_cast<unsigned __int128>(next()) * n) >> 64); }
    // Standard normal (Box-Muller).
    double normal();

private:
    static uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
};

inline double rng::normal() {
    double u = uniform();
    while (u <= 0) u = uniform();
    const double v = uniform();
    return __builtin_sqrt(-2.0 * __builtin_log(u)) * __builtin_cos(6.283185307179586 * v);
}
