// Making and unmaking moves with incremental keys, classic sums, change lists
// and key history.
#pragma once

#include <cstdint>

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
uint64_t makeNullMove(uint8_t p, positionStruct* pos);
// Takes back the null move whose makeNullMove returned savedKey.
void unmakeNullMove(uint64_t savedKey, positionStruct* pos);
