// The principal variation of the root read back from the transposition table.
#pragma once

#include "board/position.h"

// Follows the exact entries from the root, at most maxLen moves (maxLen at
// most 127), checking each move against the position.  The moves land in
// ply[0..pvLast].pvMove; the position is left as it was found.  The line
// stops after a move that draws the game by the fifty-move rule or by
// repeating a position for the third time.
void getPVFromHashTable(positionStruct* pos, int maxLen);
