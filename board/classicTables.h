// The classic evaluation's constant tables (piece values, game-phase weights,
// piece-square values) and the sums every position carries.
//
// A packed score holds a middle-game and an end-game value in one int32:
// end game * 65536 + middle game.  Packed scores add and subtract as plain
// integers while both halves stay inside 16 bits.
#pragma once

#include <cstdint>

#include "board/types.h"

struct positionStruct;

inline constexpr int32_t packScore(int mg, int eg) { return static_cast<int32_t>(eg * 65536 + mg); }
inline constexpr int mgScore(int32_t packed) { return static_cast<int16_t>(static_cast<uint16_t>(packed & 0xffff)); }
// The added 32768 makes up for the borrow a negative middle-game half takes.
inline constexpr int egScore(int32_t packed) { return (packed + 32768) >> 16; }

// By type - 1 (pawn .. queen; kings have no material value).
extern const int32_t pieceValue[5];
extern const int16_t pieceValueGamePhase[6];
// By type - 1, indexed from the owner's side: square ^ 56 for white, square for black.
extern const int32_t pieceSquareScore[6][64];

// The same values by piece code and board square, colour mapping done.
struct classicPieceTables {
    int32_t material[14];
    int16_t phase[14];
    int32_t square[14][64];
};
extern const classicPieceTables classicByCode;

// Recomputes material, pstScore and gamePhase from the bitboards.
void initEvaluation(positionStruct* pos);
