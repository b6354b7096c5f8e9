// Moves, principal variations and boards as text, and the engine's output
// lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "board/position.h"

// The square's name, "a1" .. "h8".
std::string squareToString(int square);
// A move in UCI long algebraic notation; castling as the king's two-square
// step, or as the king taking its own rook when Chess960 is on.
std::string moveToLA(const moveStruct* move, uint8_t side, const positionStruct* pos);
// The principal variation kept in ply[0..pvLast].pvMove, each move followed by a blank.
std::string PVToString(const positionStruct* pos);
// The board as a framed 8 x 8 grid of FEN letters, rank 8 first.
std::string boardToString(const positionStruct* pos);

// Writes one whole line (a newline is added) to standard output.  The command
// loop, the search boss and the tuner's threads all print; a line never mixes
// with another.
void printLine(std::string_view line);
