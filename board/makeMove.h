// Making and unmaking moves with incremental keys, classic sums, change lists
// and key history.
#pragma once

#include <cassert>
#include <cstdint>

#include "board/hash.h"
#include "board/position.h"

// Plays a pseudo-legal move of the side to move at ply p; the position is then
// at ply p + 1 (at most 127).  Legality is the caller's business.
void makeMove(moveStruct move, uint8_t p, positionStruct* pos);
// Takes back the move that makeMove(move, p, pos) played.
void unmakeMove(moveStruct move, uint8_t p, positionStruct* pos);

// The null move from ply p: the side to move passes.  The en-passant key
// leaves the hash key; the parent's currentMove becomes the null move (all
// zero); the child's accumulator is a copy of the parent's when that one is
// computed (else marked stale) and its change list is empty; the child's ply
// entry starts as a copy of the parent's block, with nothing captured and no
// en-passant square.  No key goes onto the key history and the counters and
// sums stay.  Returns the hash key to hand back to unmakeNullMove.
inline uint64_t makeNullMove(uint8_t p, positionStruct* pos) {
    assert(p + 1 < maxPly);
    const uint64_t savedKey = pos->hashKey;
    plyStruct& parent = pos->ply[p];
    pos->sideToMove ^= 1;
    pos->hashKey ^= hashCodeBlackToMove;
    if (parent.epSquare) pos->hashKey ^= hashCodeEnpassant[parent.epSquare & 7];
    parent.currentMove = EMPTYMOVE;
    if (pos->accumulator[p].computed)
        pos->accumulator[p + 1] = pos->accumulator[p];
    else
        pos->accumulator[p + 1].computed = false;
    pos->dirtyPieces[p + 1].count = 0;
    pos->dirtyPieces[p + 1].piece[0] = 0;
    plyStruct& child = pos->ply[p + 1];
    copyPlyBlock(child, parent);
    child.captured = 0;
    child.epSquare = 0;
    return savedKey;
}

// Takes back the null move whose makeNullMove returned savedKey.
inline void unmakeNullMove(uint64_t savedKey, positionStruct* pos) {
    pos->sideToMove ^= 1;
    pos->hashKey = savedKey;
}
