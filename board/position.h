// The position record with its per-ply stack, the change lists and
// accumulators the network reads, and the game position with its move buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "board/types.h"

struct evalHashStruct;  // one entry of a worker's evaluation cache (eval/)

inline constexpr int maxPly = 128;               // plies 0..128 in the stack
inline constexpr int keyHistorySize = 1024;
// Half-moves without a capture or pawn move after which the game is drawn.
inline constexpr int fiftyMoveDrawPlies = 100;
// Room kept free at the end of the key history for a search path and the
// principal-variation walk; see compactKeyHistory().
inline constexpr int keyHistoryReserve = 130;
inline constexpr int keyHistoryKeep = 512;

// One buffer holds the move lists of all plies of a position.  Positions hold
// at most 16 pieces a side, so a list never has more than a few hundred
// moves; this leaves room for every ply of the deepest line plus the picker's
// extra slots.
inline constexpr int moveBufferSize = 65536;

inline constexpr int networkWidth = 768;  // first-layer sums per perspective

// The pieces that the move leading to a ply added, removed or moved.  A `from`
// of noSquare means the piece appeared, a `to` of noSquare that it vanished.
struct dirtyPieceStruct {
    uint8_t count;
    uint8_t piece[3];
    uint8_t from[3];
    uint8_t to[3];
};

// One ply's first-layer network sums, [0] from white's view, [1] from black's.
struct alignas(64) accumulatorStruct {
    int16_t values[2][networkWidth];
    bool computed;
};

// One entry of the per-ply stack.
struct plyStruct {
    // --- block copied by the null move from parent to child ---
    int32_t savedScores[4];  // material[0], material[1], pstScore[0], pstScore[1] before the move
    uint64_t savedKeys[2];   // hashKey, pawnKey before the move
    moveStruct* lastMove;
    moveStruct* nextMove;
    moveStruct* quietsStart;
    moveStruct* capturesEnd;
    moveStruct* firstMove;
    moveStruct currentMove;
    moveStruct hashMove;
    moveStruct killers[2];
    moveStruct counterMove;
    moveStruct pvMove;
    uint64_t notPinned;
    uint64_t threatMap;
    int16_t staticEval;
    int16_t inSingularSearch;
    int16_t iterationScore;
    int32_t savedFifty;
    int16_t savedPhase;
    uint8_t captured;
    uint8_t epSquare;        // square of the pawn that has just double-stepped, 0 = none
    uint8_t castlingRights;  // 1 white O-O, 2 black O-O, 4 white O-O-O, 8 black O-O-O
    uint8_t pickStage;       // the move picker's stage; pickEvasions in check
    uint8_t inCheck;
    // --- end of block ---
};

inline constexpr size_t plyBlockBegin = offsetof(plyStruct, savedScores);
inline constexpr size_t plyBlockEnd = offsetof(plyStruct, inCheck) + sizeof(uint8_t);

struct alignas(64) positionStruct {
    int8_t board[64];
    uint64_t pieceBB[14];  // [0] white, [1] black, [2..13] by piece code
    uint64_t hashKey;
    uint64_t pawnKey;
    int32_t material[2];
    int32_t pstScore[2];
    int16_t gamePhase;
    uint8_t sideToMove;
    evalHashStruct* evalHashTable;
    int16_t (*mainHistory)[4][64];
    int16_t (*followUpHistory)[64][12][64];
    int16_t (*counterMoveHistory)[64][12][64];
    uint64_t nodes;
    uint64_t qNodes;
    uint64_t tbHits;
    int16_t historyIndex;
    int16_t fiftyMoveCounter;
    int16_t bestMoveChanges;
    int16_t rootScore;
    int16_t rootDepth;
    uint8_t iterationComplete;
    int32_t timeCheckCountdown;
    int32_t workerId;
    uint8_t pvLast;
    uint8_t selDepth;
    int8_t castleRookSquare[4];  // white O-O, black O-O, white O-O-O, black O-O-O; 65 = not set
    dirtyPieceStruct dirtyPieces[maxPly];
    accumulatorStruct accumulator[maxPly];
    plyStruct ply[maxPly + 1];
    moveStruct counterMoves[12][64];
    uint8_t cutoffCount[maxPly + 2];
    uint64_t keyHistory[keyHistorySize];

    positionStruct();
};

// The null move copies this block from parent to child.  (The singular
// search keeps whole entries instead: it saves and restores the node's and
// the child's.)
inline void copyPlyBlock(plyStruct& to, const plyStruct& from) {
    std::memcpy(reinterpret_cast<char*>(&to) + plyBlockBegin, reinterpret_cast<const char*>(&from) + plyBlockBegin,
                plyBlockEnd - plyBlockBegin);
}

// Keeps a long game inside the key history: once the history comes close to
// its end, the newest keyHistoryKeep keys slide to the front.  Repetitions
// look back at most fiftyMoveCounter + 1 keys, so nothing observable changes.
// Returns the number of keys dropped.
int compactKeyHistory(positionStruct* pos);

// Has the position keys[last] occurred twice before with the same side to
// move, within the last `fifty` half-moves (since the last capture or pawn
// move)?  Then the game is drawn by threefold repetition.
bool isThreefoldRepetition(const uint64_t* keys, int last, int fifty);

extern positionStruct GPSData;            // the game position
extern moveStruct GMS[moveBufferSize];    // its move buffer

inline constexpr std::string_view fenLabelPieces = "  PpNnBbRrQqKk";
inline constexpr std::string_view promotionPieces = " pnbrqk";
inline constexpr std::string_view promotionLabels = "  ppnnbbrrqq";
inline constexpr std::string_view fenStartPos = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
inline constexpr std::string_view perftFilename = "D:\\Chess\\Div\\perftFRC.txt";
