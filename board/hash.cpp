/*
 * Builds the Zobrist tables from the fixed random numbers and computes keys from scratch by XOR.
 * initHashCodes must run before either key function, which read only the filled tables.
 */
#include "board/hash.h"

#include "board/bitboard.h"
#include "board/position.h"

uint64_t hashCodePiece[14][64];
uint64_t hashCodeCastling[16];
uint64_t hashCodeEnpassant[8];
uint64_t hashCodeBlackToMove;

void initHashCodes() {
    for (int code = 2; code < 14; ++code)
        for (int s = 0; s < 64; ++s) hashCodePiece[code][s] = hashCodeRandomNumber[(code - 2) * 64 + s];
    // Castling takes numbers 768..783, en-passant files 784..791 and the side to move 792.
    for (int rights = 0; rights < 16; ++rights) hashCodeCastling[rights] = hashCodeRandomNumber[768 + rights];
    for (int file = 0; file < 8; ++file) hashCodeEnpassant[file] = hashCodeRandomNumber[784 + file];
    hashCodeBlackToMove = hashCodeRandomNumber[792];
}

uint64_t calcHashKey(uint8_t ply, const positionStruct* pos) {
    uint64_t key = 0;
    for (int code = 2; code < 14; ++code)
        for (uint64_t pieces = pos->pieceBB[code]; pieces;) key ^= hashCodePiece[code][popLowest(pieces)];
    key ^= hashCodeCastling[pos->ply[ply].castlingRights];
    // Only the file of the double-stepped pawn counts, and epSquare 0 adds nothing.
    if (pos->ply[ply].epSquare) key ^= hashCodeEnpassant[pos->ply[ply].epSquare & 7];
    if (pos->sideToMove == black) key ^= hashCodeBlackToMove;
    return key;
}

uint64_t calcPawnKey(const positionStruct* pos) {
    uint64_t key = 0;
    for (int code = pawnCode; code <= pawnCode + 1; ++code)
        for (uint64_t pieces = pos->pieceBB[code]; pieces;) key ^= hashCodePiece[code][popLowest(pieces)];
    // The kings are hashed into the pawn key as well, with the same codes as in the full key.
    for (int code = kingCode; code <= kingCode + 1; ++code)
        for (uint64_t pieces = pos->pieceBB[code]; pieces;) key ^= hashCodePiece[code][popLowest(pieces)];
    return key;
}
