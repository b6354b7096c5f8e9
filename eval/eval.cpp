/*
 * Computes the static evaluation, trying the cheap answers first: the per-worker cache, the
 * material draw, then the classic score when it is clearly decided, and only then the network. The
 * network path prepares the ply's accumulators and runs the forward pass for the side to move. It
 * then scales the output by pawns and phase and damps it by the fifty-move counter. Every computed
 * result is written to the cache in white's view through storeAndReturn.
 */
#include "eval/eval.h"

#include <algorithm>
#include <cassert>

#include "board/bitboard.h"
#include "eval/accumulator.h"
#include "eval/evalHash.h"
#include "eval/forwardPass.h"

int32_t dampByFiftyMoveCounter(int32_t score, int fiftyMoveCounter) {
    // Example: a score of 300 at counter 50 gives 150 * 300 / 200 = 225; at counter 200 the score
    // is 0.
    return wrap32(int64_t{fiftyMoveSpan - fiftyMoveCounter} * score) / fiftyMoveSpan;
}

int16_t calcClassicScore(const positionStruct* pos) {
    const int phase = std::clamp<int>(pos->gamePhase, 0, maxGamePhase);
    const int32_t tempo = pos->sideToMove == white ? tempoBonus : -tempoBonus;
    const int32_t packed =
        (pos->material[white] + pos->pstScore[white]) - (pos->material[black] + pos->pstScore[black]) + tempo;
    // Phase 24 takes the middle-game half alone and phase 0 the endgame half alone; phase 12
    // averages the two.
    const int tapered = (mgScore(packed) * phase + egScore(packed) * (maxGamePhase - phase)) / maxGamePhase;
    return static_cast<int16_t>(dampByFiftyMoveCounter(tapered, pos->fiftyMoveCounter));
}

int32_t calcNetOutput(int ply, positionStruct* pos) {
    prepareAccumulators(pos, ply);
    accumulatorStruct& accumulator = pos->accumulator[ply];
    // Set only after both views are valid, so that later plies can build on this one.
    accumulator.computed = true;
    const int us = pos->sideToMove;
    return netRawOutput(accumulator.values[us], accumulator.values[us ^ 1]);
}

namespace {

inline int16_t storeAndReturn(positionStruct* pos, int32_t score) {
    // The cache holds white's view; the caller gets the side to move's.
    const int16_t forSideToMove = static_cast<int16_t>(score);
    const int16_t forWhite = pos->sideToMove == white ? forSideToMove : static_cast<int16_t>(-score);
    if (evalHashStruct* cache = pos->evalHashTable) cache[pos->hashKey & evalHashMask] = {pos->hashKey, forWhite};
    return forSideToMove;
}

}  // namespace

int16_t evaluateN(int ply, positionStruct* pos) {
    ply &= 0xff;
    assert(ply < maxPly);
    const bool whiteToMove = pos->sideToMove == white;

    if (const evalHashStruct* cache = pos->evalHashTable) {
        const evalHashStruct& entry = cache[pos->hashKey & evalHashMask];
        if (entry.key == pos->hashKey) return whiteToMove ? entry.score : static_cast<int16_t>(-entry.score);
    }

    if (isMaterialDraw(pos)) return storeAndReturn(pos, 0);

    const int16_t classic = calcClassicScore(pos);
    // The threshold is tested on white's view; the score is then turned into the side to move's
    // view.
    if (classic > classicThreshold || classic < -classicThreshold)
        return storeAndReturn(pos, whiteToMove ? classic : -classic);

    const int32_t raw = calcNetOutput(ply, pos);
    const int phase = std::clamp<int>(pos->gamePhase, 0, maxGamePhase);
    const bitboard pawns = pos->pieceBB[pawnCode] | pos->pieceBB[pawnCode + black];
    // Example: 16 pawns at phase 24 give a factor of 880 + 256 + 264 = 1400, so a raw 5000 becomes
    // 7000000 / 26000 = 269.
    const int32_t scaled = scaleNetOutput(raw, popCount(pawns), phase);
    return storeAndReturn(pos, dampByFiftyMoveCounter(scaled, pos->fiftyMoveCounter));
}
