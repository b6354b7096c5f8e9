/*
 * Defines the game position and its move buffer, a fresh position's defaults, and the repetition
 * test and compaction over the key history.
 */
#include "board/position.h"

#include <algorithm>

positionStruct GPSData;
moveStruct GMS[moveBufferSize];

positionStruct::positionStruct() {
    sideToMove = white;
    historyIndex = 0;
    fiftyMoveCounter = 0;
    pvLast = 0;
    selDepth = 0;
    nodes = qNodes = tbHits = 0;
    castleRookSquare[0] = 7;
    castleRookSquare[1] = 63;
    castleRookSquare[2] = 0;
    castleRookSquare[3] = 56;
    for (plyStruct& p : ply) p.inCheck = 0;
}

bool isThreefoldRepetition(const uint64_t* keys, int last, int fifty) {
    int seen = 0;
    // Steps back two keys at a time, to the same side to move, going no further than fifty keys
    // back or index 0.
    for (int k = last - 2; k >= 0 && k >= last - fifty; k -= 2)
        if (keys[k] == keys[last] && ++seen == 2) return true;
    return false;
}

int compactKeyHistory(positionStruct* pos) {
    if (pos->historyIndex <= keyHistorySize - keyHistoryReserve) return 0;
    // At historyIndex 900, 388 keys are dropped and keys 388..899 move to 0..511.
    const int dropped = pos->historyIndex - keyHistoryKeep;
    std::copy(pos->keyHistory + dropped, pos->keyHistory + pos->historyIndex, pos->keyHistory);
    pos->historyIndex = keyHistoryKeep;
    return dropped;
}
