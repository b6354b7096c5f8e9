// The staged move picker: a node's moves one at a time, the most promising
// first, each group generated only when the earlier ones are used up.
//
// Out of check: the table move; the captures that do not lose material, best
// key first; the two killers; the counter move; the captures that lose
// material, in list order; the quiet moves, best history score first.
// In check: the table move, then the evasions by key, those that lose
// material 100 lower.
//
// The state lives in the node's ply entry.  The list grows forward in the move
// buffer: captures (or evasions) from firstMove, up to three slots for the
// killers and the counter move, then the quiet moves from quietsStart.
#pragma once

#include <cstdint>

#include "board/move.h"
#include "board/position.h"
#include "search/staticExchange.h"

// pickStage values; the evasion stage pickEvasions comes with the generator
// that sets it (board/move.h).
inline constexpr uint8_t pickTableMove = 0;
inline constexpr uint8_t pickGenerateCaptures = 1;
inline constexpr uint8_t pickGoodCaptures = 2;
inline constexpr uint8_t pickFirstKiller = 3;
inline constexpr uint8_t pickSecondKiller = 4;
inline constexpr uint8_t pickCounterMove = 5;
inline constexpr uint8_t pickRewind = 6;
inline constexpr uint8_t pickBadCaptures = 7;
inline constexpr uint8_t pickGenerateQuiets = 8;
inline constexpr uint8_t pickQuiets = 9;

// Key given to a capture that loses material: it is handed out later, in
// list order.  No generated key reaches it.
inline constexpr uint8_t deferredCaptureKey = 255;
// An evasion that loses material drops by this much.
inline constexpr uint8_t losingEvasionPenalty = 100;

// Swaps the move with the highest aux (earliest among equals) of
// [cursor, end) into the cursor's slot.
inline void selectBestMove(moveStruct* cursor, moveStruct* end) {
    moveStruct* best = cursor;
    for (moveStruct* m = cursor + 1; m < end; ++m)
        if (m->aux > best->aux) best = m;
    if (best != cursor) {
        const moveStruct kept = *cursor;
        *cursor = *best;
        *best = kept;
    }
}

// May a capture be searched near the quiescence horizon?  It must not lose
// material.
inline bool worthCapturing(moveStruct move, const positionStruct* pos) {
    return move.type == moveEnPassant || seeValue[pos->board[move.to]] >= seeValue[pos->board[move.from]] ||
           staticExchange(move, 0, pos);
}

// The quiescence search's choice near the horizon: the best key among the
// captures worth making, the earliest among equals.  A move is tested only
// when its key beats the best candidate so far, the cursor's own move last.
// Swaps the choice into the cursor's slot and says whether it may be
// searched; a cursor move that fails is dropped, the rest keep their order.
inline bool selectBestWorthCapturing(moveStruct* cursor, moveStruct* end, const positionStruct* pos) {
    moveStruct* best = cursor;
    for (moveStruct* m = cursor + 1; m < end; ++m)
        if (m->aux > best->aux && worthCapturing(*m, pos)) best = m;
    if (best == cursor) return worthCapturing(*cursor, pos);
    const moveStruct kept = *cursor;
    *cursor = *best;
    *best = kept;
    return true;
}

// Sets up the picker of the node at ply p before its move loop: an empty list
// at ply[p].firstMove, and the table move (ply[p].hashMove, moving piece in
// aux) first when it fits the position and is legal.  Returns whether it
// does.  An unfit table move stays in hashMove but is never handed out.
bool startMovePicker(uint8_t p, positionStruct* pos);

// The next move of the node at ply p, or EMPTYMOVE when none is left.  The
// table move is legal; the killers and the counter move are pseudo-legal;
// generated moves are as their generators make them.  At ply 0 workers
// 3, 7, 11, ... take the captures in generation order.  With skipQuiets the
// remaining quiet moves come unscored, in list order.  With skipBadCaptures
// the captures that lose material are passed over.
moveStruct pickNextMove(uint8_t p, positionStruct* pos, bool skipQuiets = false, bool skipBadCaptures = false);
