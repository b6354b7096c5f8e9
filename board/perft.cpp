/*
 * Counts the leaves of the legal move tree by depth-first make and unmake, counting the last ply
 * from the generated lists without playing it.
 */
#include "board/perft.h"

#include "board/legality.h"
#include "board/makeMove.h"
#include "board/move.h"

uint64_t perft(uint8_t p, int depth, positionStruct* pos) {
    if (depth <= 0) return 1;
    plyStruct& ply = pos->ply[p];
    const int side = pos->sideToMove;
    ply.inCheck = isSquareAttacked(kingSquare(side, pos), side ^ 1, occupancyOf(pos), pos);
    generateMovesCaptures(p, ply.firstMove, pos);
    if (depth == 1) {
        // In check, the list from generateMovesCaptures is counted as it stands here and played
        // unfiltered below, so it serves as the complete legal set.
        if (ply.inCheck) return static_cast<uint64_t>(ply.lastMove - ply.firstMove);
        generateMovesQuiets(p, ply.lastMove, pos);
        // Unpinned pieces other than the king are legal without a test (en
        // passant aside); everything else goes through the full test.
        const uint64_t freeMovers = ply.notPinned & ~pos->pieceBB[kingCode + side];
        const moveStruct* const end = ply.lastMove;
        uint64_t count = 0;
        for (const moveStruct* m = ply.firstMove; m < end; ++m)
            count += ((freeMovers >> m->from) & 1) && m->type != moveEnPassant ? 1 : isLegalMove(*m, p, pos);
        return count;
    }
    if (!ply.inCheck) {
        generateMovesQuiets(p, ply.lastMove, pos);
        // Deeper plies need fully legal lists, because every move is made and recursed into.
        filterLegalMoves(p, pos);
    }
    uint64_t count = 0;
    for (const moveStruct* m = ply.firstMove; m < ply.lastMove; ++m) {
        makeMove(*m, p, pos);
        count += perft(static_cast<uint8_t>(p + 1), depth - 1, pos);
        unmakeMove(*m, p, pos);
    }
    return count;
}
