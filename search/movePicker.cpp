#include "search/movePicker.h"

#include "board/legality.h"
#include "board/move.h"
#include "search/history.h"
#include "search/staticExchange.h"

namespace {

// Stored moves (table move, killers, counter move) carry their moving piece in
// aux.  Two stored moves are the same when all four bytes agree.
inline bool sameStoredMove(moveStruct a, moveStruct b) { return moveBits(a) == moveBits(b); }

// A generated move is the twin of a stored move when from, to and type agree
// and the stored move names the piece that stands on the from-square.  A
// stored move that names another piece is never handed out, so the generated
// move must be.
inline bool isTwin(moveStruct generated, moveStruct stored, const positionStruct* pos) {
    return sameMove(generated, stored) && pos->board[generated.from] == stored.aux;
}

// Does a stored move capture?  Captures come from the capture stages.
inline bool capturesEnemy(moveStruct move, const positionStruct* pos) {
    const int target = pos->board[move.to];
    return target != 0 && colourOf(target) != pos->sideToMove;
}

// A killer or counter move worth handing out: not empty, not the table move,
// and pseudo-legal here.  One that now captures (its target square has
// filled since it was stored) is left to the capture stages, which hand out
// every capture once.
inline bool fitsAsStoredQuiet(moveStruct move, uint8_t p, const positionStruct* pos) {
    return !isEmptyMove(move) && !sameStoredMove(move, pos->ply[p].hashMove) && !capturesEnemy(move, pos) &&
           isPseudoLegalMove(move, p, pos);
}

// Evasions that lose material drop behind all the others.  Pawn captures of
// the checker, king steps and en passant keep their key.
void markEvasions(moveStruct* first, const moveStruct* end, const positionStruct* pos) {
    const int ownKing = kingCode + pos->sideToMove;
    for (moveStruct* m = first; m < end; ++m) {
        if (m->aux == evasionPawnCapture || pos->board[m->from] == ownKing || m->type == moveEnPassant ||
            isCastling(m->type))
            continue;
        if (!staticExchange(*m, 0, pos)) m->aux = static_cast<uint8_t>(m->aux - losingEvasionPenalty);
    }
}

// Drops from the quiet list the moves handed out already as the table move, a
// killer or the counter move; each is replaced by the list's last move.
// Returns the new end.
moveStruct* dropHandedOut(moveStruct* m, moveStruct* end, const plyStruct& ply, const positionStruct* pos) {
    while (m < end) {
        if (isTwin(*m, ply.hashMove, pos) || isTwin(*m, ply.killers[0], pos) || isTwin(*m, ply.killers[1], pos) ||
            isTwin(*m, ply.counterMove, pos)) {
            *m = *--end;
        } else {
            ++m;
        }
    }
    return end;
}

// Swaps the quiet move with the best history score (earliest among equals)
// into the cursor's slot.
void selectBestQuiet(moveStruct* cursor, const moveStruct* end, uint8_t p, const positionStruct* pos) {
    const plyStruct& ply = pos->ply[p];
    static int16_t noRow[12][64] = {};  // read only: an absent row scores 0
    historyRow followUp = followUpRowAt(p, pos);
    historyRow counter = counterRowAt(p, pos);
    if (!followUp) followUp = noRow;
    if (!counter) counter = noRow;
    const uint64_t threats = ply.threatMap;
    moveStruct* best = cursor;
    int32_t bestScore = INT32_MIN;
    for (moveStruct* m = cursor; m < end; ++m) {
        const int piece = pos->board[m->from] - pawnCode;
        const int32_t score = int32_t{pos->mainHistory[piece][threatIndex(*m, threats)][m->to]} + followUp[piece][m->to] +
                              counter[piece][m->to];
        if (score > bestScore) {
            bestScore = score;
            best = m;
        }
    }
    if (best != cursor) {
        const moveStruct kept = *cursor;
        *cursor = *best;
        *best = kept;
    }
}

}  // namespace

bool startMovePicker(uint8_t p, positionStruct* pos) {
    plyStruct& ply = pos->ply[p];
    ply.lastMove = ply.firstMove;
    ply.nextMove = ply.firstMove - 1;  // the picker advances before it reads
    pos->ply[p + 1].firstMove = ply.firstMove;
    const bool tableMoveFits = !isEmptyMove(ply.hashMove) && isLegalStoredMove(ply.hashMove, p, pos);
    ply.pickStage = tableMoveFits ? pickTableMove : pickGenerateCaptures;
    return tableMoveFits;
}

moveStruct pickNextMove(uint8_t p, positionStruct* pos, bool skipQuiets, bool skipBadCaptures) {
    plyStruct& ply = pos->ply[p];
    if (++ply.nextMove > ply.lastMove) return EMPTYMOVE;

    for (;;) {
        switch (ply.pickStage) {
        case pickTableMove:
            ply.pickStage = pickGenerateCaptures;
            --ply.nextMove;  // the table move has no slot
            return ply.hashMove;

        case pickGenerateCaptures:
            ply.counterMove = EMPTYMOVE;
            generateMovesCaptures(p, ply.nextMove, pos);  // switches to the evasion stage in check
            if (ply.pickStage == pickEvasions) {
                markEvasions(ply.nextMove, ply.lastMove, pos);
                continue;
            }
            ply.pickStage = pickGoodCaptures;
            ply.capturesEnd = ply.lastMove;
            pos->ply[p + 1].firstMove += 3;  // room for the killers and the counter move
            [[fallthrough]];

        case pickGoodCaptures: {
            const bool generationOrder = p == 0 && (pos->workerId & 3) == 3;
            for (; ply.nextMove < ply.lastMove; ++ply.nextMove) {
                if (!generationOrder) selectBestMove(ply.nextMove, ply.lastMove);
                moveStruct& m = *ply.nextMove;
                if (isTwin(m, ply.hashMove, pos)) continue;
                if (m.type == moveEnPassant || isCastling(m.type) || staticExchange(m, 0, pos)) return m;
                m.aux = deferredCaptureKey;
            }
            ply.pickStage = pickFirstKiller;
            [[fallthrough]];
        }

        case pickFirstKiller:
            ply.pickStage = pickSecondKiller;
            if (fitsAsStoredQuiet(ply.killers[0], p, pos)) {
                *ply.nextMove = ply.killers[0];
                ++ply.lastMove;
                return ply.killers[0];
            }
            [[fallthrough]];

        case pickSecondKiller:
            ply.pickStage = pickCounterMove;
            if (!sameStoredMove(ply.killers[1], ply.killers[0]) && fitsAsStoredQuiet(ply.killers[1], p, pos)) {
                *ply.nextMove = ply.killers[1];
                ++ply.lastMove;
                return ply.killers[1];
            }
            [[fallthrough]];

        case pickCounterMove:
            ply.pickStage = pickRewind;
            if (p > 0 && isRealMove(pos->ply[p - 1].currentMove)) {
                const moveStruct previous = pos->ply[p - 1].currentMove;
                ply.counterMove = pos->counterMoves[previous.aux - pawnCode][previous.to];
                if (!sameStoredMove(ply.counterMove, ply.killers[0]) &&
                    !sameStoredMove(ply.counterMove, ply.killers[1]) && fitsAsStoredQuiet(ply.counterMove, p, pos)) {
                    *ply.nextMove = ply.counterMove;
                    ++ply.lastMove;
                    return ply.counterMove;
                }
            }
            [[fallthrough]];

        case pickRewind:
            ply.quietsStart = ply.lastMove;
            ply.nextMove = ply.firstMove;
            ply.lastMove = ply.capturesEnd;
            ply.pickStage = pickBadCaptures;
            [[fallthrough]];

        case pickBadCaptures:
            if (skipBadCaptures) ply.nextMove = ply.lastMove;
            for (; ply.nextMove < ply.lastMove; ++ply.nextMove)
                if (ply.nextMove->aux == deferredCaptureKey) return *ply.nextMove;
            ply.pickStage = pickGenerateQuiets;
            [[fallthrough]];

        case pickGenerateQuiets:
            ply.nextMove = ply.lastMove = ply.quietsStart;
            generateMovesQuiets(p, ply.quietsStart, pos);
            ply.lastMove = dropHandedOut(ply.nextMove, ply.lastMove, ply, pos);
            pos->ply[p + 1].firstMove = ply.lastMove;
            ply.pickStage = pickQuiets;
            [[fallthrough]];

        case pickQuiets:
            if (ply.nextMove >= ply.lastMove) return EMPTYMOVE;
            if (!skipQuiets) selectBestQuiet(ply.nextMove, ply.lastMove, p, pos);
            return *ply.nextMove;

        case pickEvasions:
            for (; ply.nextMove < ply.lastMove; ++ply.nextMove) {
                selectBestMove(ply.nextMove, ply.lastMove);
                if (!isTwin(*ply.nextMove, ply.hashMove, pos)) return *ply.nextMove;
            }
            return EMPTYMOVE;

        default:
            return EMPTYMOVE;
        }
    }
}
