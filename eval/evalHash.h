// The per-worker evaluation cache: one entry per index, always replaced.
#pragma once

#include <cstdint>

struct evalHashStruct {
    uint64_t key;   // full hashKey of the evaluated position
    int16_t score;  // its evaluation from white's view
};

inline constexpr int evalHashSize = 16384;
inline constexpr uint64_t evalHashMask = evalHashSize - 1;
