#include "search/principalVariation.h"

#include <algorithm>

#include "board/legality.h"
#include "board/makeMove.h"
#include "search/hashTable.h"

void getPVFromHashTable(positionStruct* pos, int maxLen) {
    pos->pvLast = 0;
    maxLen = std::min(maxLen, 127);
    int played = 0;
    while (played < maxLen) {
        const uint64_t entry = probeHashTable(pos->hashKey);
        if (entryBound(entry) != boundExact) break;
        const uint8_t i = static_cast<uint8_t>(played);
        const moveStruct move = decodePackedMove(entryPackedMove(entry), pos->sideToMove);
        if (!isLegalStoredMove(move, i, pos)) break;
        pos->ply[i].pvMove = move;
        makeMove(move, i, pos);
        givesCheck(i, pos);
        pos->pvLast = i;
        ++played;
        // The game ends drawn by the fifty-move rule or a threefold
        // repetition; the table's moves from there on are no game at all.
        if (pos->fiftyMoveCounter >= fiftyMoveDrawPlies ||
            isThreefoldRepetition(pos->keyHistory, pos->historyIndex - 1, pos->fiftyMoveCounter))
            break;
    }
    while (played > 0) {
        --played;
        unmakeMove(pos->ply[played].pvMove, static_cast<uint8_t>(played), pos);
    }
}
