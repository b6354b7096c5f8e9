// Input features of the network.  A feature is a piece on a square seen from
// one side (the view): which of 16 regions the viewer's king stands in, whether
// the piece is the viewer's own or the opponent's, and the square turned so
// that the viewer plays up the board with the king on the a-d half.  Each view
// has one active feature per piece on the board, both kings included.
//
// Header only, with no dependence on the engine's global state, so that tools
// (a trainer, for one) can index the first layer exactly as the engine does.
#pragma once

#include <cstdint>

#include "board/types.h"

inline constexpr int kingRegions = 16;
inline constexpr int featuresPerRegion = 768;  // 12 piece planes of 64 squares

// King region of a king square in the viewer's orientation.
inline constexpr int16_t kingSquareMapping[64] = {
    0,  1,  2,  3,  3,  2,  1,  0,   // rank 1
    4,  5,  6,  7,  7,  6,  5,  4,   // rank 2
    8,  9,  10, 11, 11, 10, 9,  8,   // rank 3
    8,  9,  10, 11, 11, 10, 9,  8,   // rank 4
    12, 12, 13, 13, 13, 13, 12, 12,  // rank 5
    12, 12, 13, 13, 13, 13, 12, 12,  // rank 6
    14, 14, 15, 15, 15, 15, 14, 14,  // rank 7
    14, 14, 15, 15, 15, 15, 14, 14,  // rank 8
};

// Offset of a piece's plane inside a king region, by view and piece code.
// Planes: own pawn, enemy pawn, own knight, enemy knight, ... own king, enemy
// king.  Codes 0 and 1 are never looked up.
inline constexpr int16_t NIIBase[2][14] = {
    {0, 0, 0, 64, 128, 192, 256, 320, 384, 448, 512, 576, 640, 704},
    {0, 0, 64, 0, 192, 128, 320, 256, 448, 384, 576, 512, 704, 640},
};

// The viewer's king square in the viewer's orientation (kv): black's view
// flips the board top to bottom.
inline constexpr int kingViewSquare(int view, int ownKingSquare) {
    return view == white ? ownKingSquare : ownKingSquare ^ 56;
}

// The XOR (o) that turns a board square into a square of the viewer's
// orientation: flipped top to bottom for black, and mirrored left to right when
// the viewer's king stands on the e-h half.
inline constexpr int squareFlip(int view, int kv) { return (view == white ? 0 : 56) ^ ((kv & 4) ? 7 : 0); }

// Row of the first-layer weights for a piece on a square, seen from `view`
// whose king view square is kv.  In 0 .. 12287.
inline constexpr int featureIndex(int view, int piece, int square, int kv) {
    return kingSquareMapping[kv] * featuresPerRegion + NIIBase[view][piece] + (square ^ squareFlip(view, kv));
}
