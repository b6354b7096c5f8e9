// Perft: the number of leaf nodes of the legal move tree to a depth.
#pragma once

#include <cstdint>

#include "board/position.h"

// Counts from ply p of pos, whose ply[p].firstMove points into its move
// buffer.  p + depth must stay within the ply stack (at most 128); a depth of
// 0 or less counts the position itself.
uint64_t perft(uint8_t p, int depth, positionStruct* pos);
