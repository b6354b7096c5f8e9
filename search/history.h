// The move-ordering statistics every search thread learns as it searches: the
// main history by piece, threat and target square, and the two continuation
// histories keyed by the moves one and two plies up.
#pragma once

#include <algorithm>
#include <cstdint>

#include "board/position.h"

// A [piece - 2][to] block of a continuation history.
using historyRow = int16_t (*)[64];

// A real earlier move, not the null move (which is all zero).
inline bool isRealMove(moveStruct move) { return !isEmptyMove(move) && move.aux >= pawnCode; }

// The block of a continuation history that belongs to an earlier move (its
// moving piece in aux), or null when there is no real move there.
inline historyRow continuationRow(int16_t (*table)[64][12][64], moveStruct earlier) {
    return isRealMove(earlier) ? table[earlier.aux - pawnCode][earlier.to] : nullptr;
}

// The follow-up row of the node at ply p (the move two plies up) and its
// counter row (the move that led to the node).
inline historyRow followUpRowAt(int p, const positionStruct* pos) {
    return p >= 2 ? continuationRow(pos->followUpHistory, pos->ply[p - 2].currentMove) : nullptr;
}
inline historyRow counterRowAt(int p, const positionStruct* pos) {
    return p >= 1 ? continuationRow(pos->counterMoveHistory, pos->ply[p - 1].currentMove) : nullptr;
}

inline int rowValue(historyRow row, int piece, int to) { return row ? row[piece][to] : 0; }

// 0 neither square attacked by the opponent, 1 only the target, 2 only the
// origin, 3 both.
inline int threatIndex(moveStruct move, uint64_t threatMap) {
    return 2 * static_cast<int>((threatMap >> move.from) & 1) + static_cast<int>((threatMap >> move.to) & 1);
}

// The reward of a cut-off at depth d: 32 d^2, growing no further past depth 18.
inline int historyBonusAt(int depth) { return 32 * std::min(depth * depth, 324); }
inline constexpr int maxHistoryDepth = 18;
inline constexpr int historyScale = 8192;

// A bonus pulls an entry towards +8192, a malus towards -8192; the further
// the entry already is, the smaller the step.
inline void addHistoryBonus(int16_t& entry, int bonus) {
    entry = static_cast<int16_t>(entry + bonus - entry * bonus / historyScale);
}
inline void addHistoryMalus(int16_t& entry, int bonus) {
    entry = static_cast<int16_t>(entry - bonus - entry * bonus / historyScale);
}
