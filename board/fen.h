// Setting up a position from FEN text, with the standard KQkq castling letters
// and the Shredder / X-FEN file letters of Chess960, and writing one.
#pragma once

#include <cstdint>
#include <string>

struct positionStruct;

// Sets up the position at ply 0.  The text is checked first: malformed input
// (wrong rank lengths, unknown characters, not one king per colour, pawns on
// the first or last rank, more than 16 pieces or 8 pawns a side, the side not
// to move in check) leaves the record untouched, returns false and, when
// `error` is given, says why.  Castling rights without their king and rook
// and impossible en-passant fields are dropped; counters saturate.
bool setPosition(std::string fen, positionStruct* pos, std::string* error = nullptr);

// The piece-placement field for a board of piece codes (a1 = 0), rank 8
// first; a code that is no piece shows as '?'.
std::string placementToFen(const int8_t* board);

// The position standing at ply p as FEN text that setPosition reads back to
// the same position and key: castling as KQkq, or as the rooks' files when
// Chess960 is on; the en-passant target behind a pawn that has just
// double-stepped; the fullmove number as far as the key history counts the
// game.
std::string positionToFen(const positionStruct* pos, int p = 0);
