// Setting up a position from FEN text, with the standard KQkq castling letters
// and the Shredder / X-FEN file letters of Chess960.
#pragma once

#include <string>

struct positionStruct;

// Sets up the position at ply 0.  The text is checked first: malformed input
// (wrong rank lengths, unknown characters, not one king per colour, pawns on
// the first or last rank, more than 16 pieces or 8 pawns a side, the side not
// to move in check) leaves the record untouched, returns false and, when
// `error` is given, says why.  Castling rights without their king and rook
// and impossible en-passant fields are dropped; counters saturate.
bool setPosition(std::string fen, positionStruct* pos, std::string* error = nullptr);
