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
