// Small bitboard helpers.
#pragma once

#include <bit>

#include "board/types.h"

inline int popCount(bitboard b) { return std::popcount(b); }
inline int lowestSquare(bitboard b) { return std::countr_zero(b); }
// Removes the lowest set square of b and returns it.
inline int popLowest(bitboard& b) {
    const int square = std::countr_zero(b);
    b &= b - 1;
    return square;
}

inline constexpr bitboard fileA = 0x0101010101010101ull;
inline constexpr bitboard fileH = fileA << 7;
inline constexpr bitboard rank1 = 0xffull;
inline constexpr bitboard rank2 = rank1 << 8;
inline constexpr bitboard rank3 = rank1 << 16;
inline constexpr bitboard rank4 = rank1 << 24;
inline constexpr bitboard rank5 = rank1 << 32;
inline constexpr bitboard rank6 = rank1 << 40;
inline constexpr bitboard rank7 = rank1 << 48;
inline constexpr bitboard rank8 = rank1 << 56;
