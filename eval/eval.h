// The static evaluation: a per-worker cache, the material draw, the classic
// tapered score for clearly decided positions, and the network for the rest.
#pragma once

#include <cstdint>

#include "board/classicTables.h"
#include "board/position.h"

inline constexpr int drawMaterialLimit = 361;  // a lone minor piece: bishop 361, knight 332
inline constexpr int32_t tempoBonus = packScore(25, 17);
inline constexpr int maxGamePhase = 24;
inline constexpr int classicThreshold = 399;  // beyond it the classic score stands
inline constexpr int fiftyMoveSpan = 200;

// A material draw: no pawns, and neither side has more than a lone minor
// piece.  The evaluation scores it 0 without asking the network.
inline bool isMaterialDraw(const positionStruct* pos) {
    return !(pos->pieceBB[pawnCode] | pos->pieceBB[pawnCode + black]) &&
           mgScore(pos->material[white]) <= drawMaterialLimit && mgScore(pos->material[black]) <= drawMaterialLimit;
}

// Shrinks a score linearly with the fifty-move counter, truncating toward zero.
int32_t dampByFiftyMoveCounter(int32_t score, int fiftyMoveCounter);

// The classic score in white's view: material and piece-square sums with the
// side to move's tempo, tapered by the game phase and damped by the
// fifty-move counter.
int16_t calcClassicScore(const positionStruct* pos);

// The network's raw output for the position at `ply`, side to move's view.
// Makes both views of the ply's accumulator valid and marks it computed.
int32_t calcNetOutput(int ply, positionStruct* pos);

// The evaluation of the position standing at `ply` (0..127) of `pos`, in
// centipawns from the side to move's view.  Cached in pos->evalHashTable when
// it is set.
int16_t evaluateN(int ply, positionStruct* pos);
