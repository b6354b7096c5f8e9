// Squares, colours, piece codes and the move record.
#pragma once

#include <cstdint>
#include <cstring>

using bitboard = uint64_t;

// a1 = 0, h1 = 7, a8 = 56, h8 = 63.
inline constexpr int fileOf(int square) { return square & 7; }
inline constexpr int rankOf(int square) { return square >> 3; }
inline constexpr bitboard squareBit(int square) { return bitboard{1} << square; }

inline constexpr int white = 0;
inline constexpr int black = 1;

// Piece types; a piece code is 2 * type + colour, 0 is an empty square.
inline constexpr int pawnType = 1;
inline constexpr int knightType = 2;
inline constexpr int bishopType = 3;
inline constexpr int rookType = 4;
inline constexpr int queenType = 5;
inline constexpr int kingType = 6;

inline constexpr int pawnCode = 2;    // white pawn; + colour for either side
inline constexpr int knightCode = 4;
inline constexpr int bishopCode = 6;
inline constexpr int rookCode = 8;
inline constexpr int queenCode = 10;
inline constexpr int kingCode = 12;

inline constexpr int colourOf(int piece) { return piece & 1; }
inline constexpr int typeOf(int piece) { return piece >> 1; }

// Special squares written into the change lists and rook-square slots.
inline constexpr uint8_t noSquare = 65;

// Move types.
inline constexpr uint8_t moveNormal = 0;
inline constexpr uint8_t movePromoKnight = 4;
inline constexpr uint8_t movePromoBishop = 6;
inline constexpr uint8_t movePromoRook = 8;
inline constexpr uint8_t movePromoQueen = 10;
inline constexpr uint8_t moveEnPassant = 12;
inline constexpr uint8_t moveDoublePush = 13;
inline constexpr uint8_t moveCastleKing = 14;
inline constexpr uint8_t moveCastleQueen = 15;

inline constexpr bool isPromotion(uint8_t type) {
    return static_cast<unsigned>(type - movePromoKnight) <= movePromoQueen - movePromoKnight && !(type & 1);
}
inline constexpr bool isCastling(uint8_t type) { return static_cast<unsigned>(type - moveCastleKing) <= 1; }
// A pawn's move two squares straight ahead (moveDoublePush), told apart from
// its one-square push by the distance alone.
inline constexpr bool isDoubleStep(int from, int to) { return from - to == 16 || to - from == 16; }

// A move of four bytes.  For en passant `to` is the square of the captured
// pawn; for castling it is the king's target square (g1/c1/g8/c8), also in
// Chess960.  `aux` is an ordering key or the moving piece and never takes
// part in a comparison.
struct moveStruct {
    uint8_t from;
    uint8_t to;
    uint8_t type;
    uint8_t aux;
};
static_assert(sizeof(moveStruct) == 4);

inline uint32_t moveBits(moveStruct m) {
    uint32_t bits;
    std::memcpy(&bits, &m, sizeof bits);
    return bits;
}

// Two moves are the same move when from, to and type agree.
inline bool sameMove(moveStruct a, moveStruct b) { return ((moveBits(a) ^ moveBits(b)) & 0xffffffu) == 0; }
inline bool operator==(moveStruct a, moveStruct b) { return sameMove(a, b); }

inline constexpr moveStruct EMPTYMOVE{0, 0, 0, 0};

inline bool isEmptyMove(moveStruct m) { return (moveBits(m) & 0xffffffu) == 0; }
