/*
 * Gives a holder's position its own move buffer and no caches, and returns the legal moves at a
 * ply as a vector.
 */
#include "board/positionHolder.h"

#include "board/fen.h"
#include "board/move.h"

positionHolderStruct::positionHolderStruct() {
    pos->ply[0].firstMove = moves.data();
    pos->evalHashTable = nullptr;
    pos->mainHistory = nullptr;
    pos->followUpHistory = nullptr;
    pos->counterMoveHistory = nullptr;
}

positionHolderStruct::positionHolderStruct(const std::string& fen) : positionHolderStruct() { set(fen); }

bool positionHolderStruct::set(const std::string& fen) {
    std::string error;
    if (!setPosition(fen, pos.get(), &error)) {
        lastError = error;
        return false;
    }
    // Re-pointed after each accepted FEN, so ply 0 starts at this holder's buffer whatever
    // setPosition left there.
    pos->ply[0].firstMove = moves.data();
    return true;
}

std::vector<moveStruct> legalMovesAt(uint8_t p, positionStruct* pos) {
    generateMovesLegal(pos->ply[p].firstMove, pos, p);
    return {pos->ply[p].firstMove, pos->ply[p].lastMove};
}
