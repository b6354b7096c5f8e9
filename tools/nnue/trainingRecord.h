// One training position in 32 bytes, as the generator writes it and the
// trainer reads it.
//
// The board is packed as the occupancy bitboard followed by one 4-bit code per
// occupied square, in square order (low nibble first).  Codes 0..11 are the
// piece codes 2..13; two more codes keep what a search needs to play on from
// the position later: a rook that may still castle (its colour is its rank:
// first rank white, eighth rank black; this covers Chess960 rook squares), and
// a pawn that has just made a double step and may be taken en passant (its
// colour is its rank: fourth rank white, fifth rank black).
//
// The label is kept apart from the position: `score` with `labelKind` and
// `labelDepth` saying where it came from, and `result` for the game's outcome
// when one is known.  A later search can overwrite the score (with its own
// kind and depth) and self-play can fill in the result without any change of
// layout.
#pragma once

#include <cstdint>
#include <string>

#include "board/position.h"

// Where the score of a record comes from.
enum class labelKind : uint8_t {
    none = 0,
    classic = 1,     // the classic tapered score with tempo
    quiescence = 2,  // a capture-resolving quiescence search over the classic score
    search = 3,      // an engine search of depth labelDepth
};

// The game's outcome from white's view; unknown until a real game supplies it.
enum class gameResult : uint8_t { unknown = 0, blackWon = 1, draw = 2, whiteWon = 3 };

struct trainingRecord {
    uint64_t occupancy;
    uint8_t pieces[16];        // 4-bit codes, one per set bit of occupancy
    int16_t score;             // centipawns from the side to move's view
    uint8_t fiftyMoveCounter;  // saturated at 255
    uint8_t flags;             // bit 0 side to move, bits 1-2 gameResult
    uint8_t kind;              // labelKind
    uint8_t labelDepth;        // search depth of the label, 0 for static labels
    uint16_t gamePly;          // half-moves played since the opening position
};
static_assert(sizeof(trainingRecord) == 32, "records are 32 bytes on disk");

inline constexpr uint8_t packedCastlingRook = 12;
inline constexpr uint8_t packedEnPassantPawn = 13;

inline int recordSideToMove(const trainingRecord& r) { return r.flags & 1; }
inline gameResult recordResult(const trainingRecord& r) { return static_cast<gameResult>((r.flags >> 1) & 3); }
inline void setRecordResult(trainingRecord& r, gameResult result) {
    r.flags = static_cast<uint8_t>((r.flags & ~6) | (static_cast<int>(result) << 1));
}

// The pieces of a record: piece code per square, as the network sees them.
struct recordBoard {
    int count;
    uint8_t square[32];
    uint8_t piece[32];
    int kingSquare[2];
    int sideToMove;
    int fiftyMoveCounter;
};

// Packs the position at ply p (board, side to move, fifty-move counter,
// castling rooks, en-passant pawn); the label fields are left zero.
trainingRecord packRecord(const positionStruct* pos, int p);
// Unpacks the pieces; returns false for a record that cannot be a position
// (more than 32 pieces, an unknown code, not one king per side).
bool unpackRecord(const trainingRecord& r, recordBoard* board);
// The record's position as FEN text, for setPosition (castling letters are
// the rook files in Shredder style, so Chess960 positions survive).
std::string recordToFen(const trainingRecord& r);
