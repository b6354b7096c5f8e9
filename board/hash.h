// Zobrist keys: the key of a position, and the key of its pawns and kings.
#pragma once

#include <cstdint>

struct positionStruct;

extern const uint64_t hashCodeRandomNumber[800];

extern uint64_t hashCodePiece[14][64];  // by piece code and square; rows 0 and 1 unused
extern uint64_t hashCodeCastling[16];   // by castling-rights value
extern uint64_t hashCodeEnpassant[8];   // by file of the double-stepped pawn
extern uint64_t hashCodeBlackToMove;

// Fills the key tables from the random numbers.
void initHashCodes();

// The key of the position at `ply` computed from scratch.
uint64_t calcHashKey(uint8_t ply, const positionStruct* pos);
// The key of the pawns and the two kings.
uint64_t calcPawnKey(const positionStruct* pos);
