// The node search (alfabeta) and the quiescence search.
//
// A node runs in this order: count and clock, stop, repetition, mate
// distance, ply limit, table probe with its cut-off, tablebases, static
// evaluation, reverse futility pruning, razoring, the null move, ProbCut,
// internal iterative reduction, then the move loop with its pruning,
// extensions, late-move reductions and principal-variation re-searches, and
// at the end the history updates and the table store.
#include "search/search.h"

#include <algorithm>
#include <cstdlib>

#include "board/bitboard.h"
#include "board/hash.h"
#include "board/legality.h"
#include "board/makeMove.h"
#include "board/move.h"
#include "board/moveTable.h"
#include "engine/engineSettings.h"
#include "eval/eval.h"
#include "search/clock.h"
#include "search/hashTable.h"
#include "search/history.h"
#include "search/movePicker.h"
#include "search/score.h"
#include "search/staticExchange.h"
#include "search/syzygy.h"
#include "search/workForce.h"

namespace {

constexpr int maxSearchDepth = 127;
constexpr int plyLimit = 127;

// Each pruning, reduction and extension with the depths where it applies
// (remaining depth) and its margins.

// Reverse futility pruning: the static score beats beta by a margin per depth.
constexpr int futilityMaxDepth = 6;
constexpr int futilityMargin[futilityMaxDepth + 2] = {0, 65, 130, 195, 260, 325, 390, 455};
// Razoring: a static score far below alpha asks the quiescence search, by
// [improving][depth].
constexpr int razorMaxDepth = 3;
constexpr int razorMargin[2][razorMaxDepth + 1] = {{0, 90, 140, 200}, {0, 120, 190, 240}};
// The null move: reduced by a quarter of the depth, 3, and one more per step
// of the static score above beta (at most 3).  Up to nullMoveTrustDepth its
// cut-off is trusted; deeper, a short search of the node itself verifies it.
constexpr int nullMoveMinDepth = 4;
constexpr int nullMoveReduction = 3;
constexpr int nullMoveEvalStep = 90;
constexpr int nullMoveMaxEvalSteps = 3;
constexpr int nullMoveTrustDepth = 9;
constexpr int nullMoveVerifyDepth = 3;
// ProbCut: captures that beat beta by a margin, in the quiescence search and
// then probCutReduction plies shallower; the cut-off is stored one ply
// deeper than that search.
constexpr int probCutMinDepth = 5;
constexpr int probCutMargin = 110;
constexpr int maxProbCutTries = 11;
constexpr int probCutReduction = 4;
// Internal iterative reduction: a principal-variation node without a table
// move searches 2 plies shallower.
constexpr int iirMinDepth = 8;
constexpr int iirReduction = 2;
// Captures that lose more than a margin per ply of depth are skipped.
constexpr int badCapturePruneMaxDepth = 6;
constexpr int badCaptureMarginPerPly = 110;
// Quiet moves with a bad record in all three histories are skipped.
constexpr int historyPruneMaxDepth = 3;
// Late-move pruning: past a number of moves by [improving][depth], the quiet
// moves of a node are skipped.
constexpr int lateMovePruneMaxDepth = 7;
constexpr uint8_t lateMoveLimit[2][lateMovePruneMaxDepth + 1] = {{1, 2, 3, 5, 7, 10, 14, 19},
                                                                 {2, 4, 6, 8, 11, 15, 20, 27}};
// Singular extension: the table move alone beats a bound below its stored
// score, in a search of about half the depth over at most a few of the other
// moves.  The entry must be at most singularDepthSlack plies shallower.
constexpr int singularMinDepth = 7;
constexpr int singularDepthSlack = 3;
constexpr int singularQuietLimit = 4;
constexpr int singularBadCaptureLimit = 4;
// Quiet moves both continuation histories favour are extended, the first
// few of a node only.
constexpr int extensionQuietLimit = 4;
constexpr int extensionHistoryLimit = 4096;
// Late-move reductions from depth lmrMinDepth: the table's value, less one
// for a quiet move with a history sum of lmrGoodHistory or more, otherwise
// more by one per lmrHistoryStep below lmrHistoryOffset (at most
// lmrMaxHistoryPenalty more).  One less where the child had few cut-offs.
constexpr int lmrMinDepth = 3;
constexpr int lmrGoodHistory = 14336;
constexpr int lmrHistoryOffset = 5120;
constexpr int lmrHistoryStep = 9216;
constexpr int lmrMaxHistoryPenalty = 2;
constexpr int lmrManyExtensions = 3;
constexpr int lmrFewChildCutoffs = 4;

inline bool stopRequested() { return theWorkForce.stopSearch.load(std::memory_order_relaxed); }

// Every timeCheckInterval + 1 nodes the thread reads the clock, unless the
// search runs without a time limit (pondering, go infinite).  True when the
// hard limit has passed, or the thread has used the node budget of a data
// tool's search; the whole pool is then told to stop.
inline bool outOfTime(positionStruct* pos) {
    if (pos->timeCheckCountdown-- > 0) return false;
    pos->timeCheckCountdown = engine.timeCheckInterval;
    if (engine.nodeLimit != 0 && pos->nodes + pos->qNodes >= engine.nodeLimit) {
        askSearchStop();
        return true;
    }
    if (theWorkForce.pondering.load(std::memory_order_relaxed) || engine.infiniteSearch) return false;
    if (monotonicMs() - engine.startTimeMs < engine.maximumTimeMs) return false;
    askSearchStop();
    return true;
}

// Has the position at ply p occurred before, since the last capture or pawn
// move?  Once in the search line is a draw; positions of the game up to the
// root count only when they occurred twice.
inline bool isRepetition(int p, const positionStruct* pos) {
    if (pos->fiftyMoveCounter < 4) return false;
    const int h = pos->historyIndex;
    const int lower = std::max(0, h - pos->fiftyMoveCounter - 1);
    const int root = h - p - 1;
    bool seenBeforeRoot = false;
    for (int k = h - 5; k >= lower; k -= 2) {
        if (pos->keyHistory[k] != pos->hashKey) continue;
        if (k > root || seenBeforeRoot) return true;
        seenBeforeRoot = true;
    }
    return false;
}

// A repetition scores +1 or -1 by the parity of a node counter, so that the
// search does not treat every repetition as exactly equal.
inline int16_t repetitionScore(uint64_t counter) { return static_cast<int16_t>(2 * static_cast<int>(counter & 1) - 1); }

inline bool hasPiecesBesidesPawns(const positionStruct* pos) {
    const int side = pos->sideToMove;
    const uint64_t* bb = pos->pieceBB;
    return bb[side] & ~(bb[pawnCode + side] | bb[kingCode + side]);
}

// The piece that moves: the pawn for promotions and en passant, the king for
// castling.
inline moveStruct withMover(moveStruct move, const positionStruct* pos) {
    move.aux = static_cast<uint8_t>(pos->board[move.from]);
    return move;
}

inline int childDepth(int depth) { return std::min(depth, maxSearchDepth); }

inline int16_t searchChild(uint8_t p, int depth, int alpha, int beta, positionStruct* pos) {
    return depth > 0 ? alfabeta(p + 1, childDepth(depth), alpha, beta, pos) : quiescence(p + 1, 0, alpha, beta, pos);
}

// ---- the pieces of a node ----------------------------------------------------

// What the table said about the node.
struct tableHintStruct {
    int bound = 0;  // 0: no entry
    int depth = -128;
    int score = noScore;
};

// ProbCut: a capture that already beats beta by a margin in a quiescence
// search and then in a reduced search lets the node cut off.  Returns true
// with the score when it does.
bool probCut(uint8_t p, int depth, int beta, int staticEval, bool ttPv, positionStruct* pos, int16_t* result) {
    plyStruct& ply = pos->ply[p];
    const int probBeta = beta + probCutMargin;
    const int threshold = std::max(0, probBeta - staticEval);
    moveStruct* list = ply.firstMove;
    moveStruct* cursor = list;
    ply.lastMove = list;
    pos->ply[p + 1].firstMove = list;

    const bool tableMoveFits = !isEmptyMove(ply.hashMove) && isLegalStoredMove(ply.hashMove, p, pos);
    if (tableMoveFits) {
        *list = ply.hashMove;
        ply.lastMove = pos->ply[p + 1].firstMove = list + 1;
        const moveStruct tm = ply.hashMove;
        if (!pos->board[tm.to] && !isPromotion(tm.type)) ++cursor;  // a quiet table move is not tried
    }
    generateMovesCaptures(p, ply.lastMove, pos);  // appends the captures

    int tried = 0;
    for (moveStruct* m = cursor; m < ply.lastMove && tried < maxProbCutTries; ++m) {
        const bool isTableMove = tableMoveFits && m == list;
        if (!isTableMove && tableMoveFits && sameMove(*m, ply.hashMove)) continue;
        if (!staticExchange(*m, threshold, pos)) continue;
        if (!isTableMove && !isLegalMove(*m, p, pos)) continue;
        const moveStruct move = withMover(*m, pos);
        ++tried;
        makeMove(move, p, pos);
        givesCheck(p, pos);
        ply.currentMove = move;
        int score = -quiescence(p + 1, 0, -probBeta, -probBeta + 1, pos);
        if (score >= probBeta) score = -alfabeta(p + 1, depth - probCutReduction, -probBeta, -probBeta + 1, pos);
        unmakeMove(move, p, pos);
        if (stopRequested()) {
            *result = 0;
            return true;
        }
        if (score >= probBeta) {
            storeHashTable(pos->hashKey, p, score, depth - probCutReduction + 1, boundLower, ttPv,
                           isEmptyMove(ply.hashMove) ? move : ply.hashMove);
            *result = static_cast<int16_t>(score);
            return true;
        }
    }
    return false;
}

// The reduction of a late move that captured nothing.
inline int lateMoveReduction(uint8_t p, int depth, int moveCount, bool improving, bool ttPv, int extendedQuiets,
                             moveStruct move, int piece, historyRow followUp, historyRow counter,
                             const positionStruct* pos) {
    const plyStruct& ply = pos->ply[p];
    const int h = pos->mainHistory[piece][threatIndex(move, ply.threatMap)][move.to] +
                  rowValue(followUp, piece, move.to) + rowValue(counter, piece, move.to);
    const int adjust =
        h >= lmrGoodHistory ? 1 : std::max((h - lmrHistoryOffset) / lmrHistoryStep, -lmrMaxHistoryPenalty);
    int r = LMR[depth][std::min(moveCount, 255)] + !improving + (extendedQuiets > lmrManyExtensions) - adjust;
    const int landed = pos->board[move.to];
    const bool pawnLanded = typeOf(landed) == pawnType;
    if (r > 0) {
        if (ttPv) --r;
        if (r > 0 && pos->cutoffCount[p + 1] < lmrFewChildCutoffs) --r;
        if (r > 0 && pawnLanded && (rankOf(move.to) == 1 || rankOf(move.to) == 6)) --r;
    }
    r = std::max(r, 0);
    // A pawn push that refuted a sibling and cannot be stopped by an enemy
    // pawn is searched deeper.
    if (pawnLanded && (sameMove(move, ply.killers[0]) || sameMove(move, ply.killers[1])) &&
        !(passedPawnsMask[colourOf(landed)][move.to] & pos->pieceBB[pawnCode + pos->sideToMove]))
        --r;
    return r;
}

// A quiet move refuted the node: reward it and punish the quiet moves tried
// or handed out before it.
void updateQuietHistories(uint8_t p, int depth, moveStruct move, bool tableMoveFits, historyRow followUp,
                          historyRow counter, positionStruct* pos) {
    plyStruct& ply = pos->ply[p];
    const int bonus = historyBonusAt(depth);
    const uint64_t threats = ply.threatMap;
    const int piece = pos->board[move.from] - pawnCode;
    if (followUp) addHistoryBonus(followUp[piece][move.to], bonus);
    if (counter) {
        const moveStruct previous = pos->ply[p - 1].currentMove;
        pos->counterMoves[previous.aux - pawnCode][previous.to] = move;
        addHistoryBonus(counter[piece][move.to], bonus);
    }
    addHistoryBonus(pos->mainHistory[piece][threatIndex(move, threats)][move.to], bonus);

    auto punish = [&](moveStruct other) {
        const int otherPiece = pos->board[other.from] - pawnCode;
        addHistoryMalus(pos->mainHistory[otherPiece][threatIndex(other, threats)][other.to], bonus);
        if (followUp) addHistoryMalus(followUp[otherPiece][other.to], bonus);
        if (counter) addHistoryMalus(counter[otherPiece][other.to], bonus);
    };
    const moveStruct tableMove = ply.hashMove;
    if (tableMoveFits && !sameMove(tableMove, move) && !pos->board[tableMove.to]) punish(tableMove);
    if (ply.pickStage == pickGenerateCaptures) return;  // the table move itself
    const bool fromQuietList = ply.pickStage == pickQuiets;
    const moveStruct* handedOutEnd = fromQuietList ? ply.quietsStart : ply.nextMove;
    for (const moveStruct* m = ply.capturesEnd; m < handedOutEnd; ++m) punish(*m);
    if (fromQuietList)
        for (const moveStruct* m = ply.quietsStart; m < ply.nextMove; ++m) punish(*m);
}

}  // namespace

int singularSearch(uint8_t p, int singularBeta, int singularDepth, positionStruct* pos) {
    plyStruct& ply = pos->ply[p];
    const plyStruct savedNode = ply;
    const plyStruct savedChild = pos->ply[p + 1];
    const bool inCheck = ply.inCheck;
    const moveStruct tableMove = ply.hashMove;

    ply.lastMove = ply.firstMove;
    ply.nextMove = ply.firstMove - 1;
    pos->ply[p + 1].firstMove = ply.firstMove;
    pos->ply[p + 1].inSingularSearch = 1;

    int lastScore = -mateValue;
    int quietsSearched = 0, badCapturesSearched = 0;
    for (;;) {
        const moveStruct move =
            pickNextMove(p, pos, false, badCapturesSearched >= singularBadCaptureLimit);
        if (isEmptyMove(move)) break;
        if (sameMove(move, tableMove)) continue;
        if (!inCheck && !isLegalMove(move, p, pos)) continue;
        const int stage = ply.pickStage;
        const moveStruct played = withMover(move, pos);
        makeMove(played, p, pos);
        givesCheck(p, pos);
        ply.currentMove = played;
        lastScore = -alfabeta(p + 1, singularDepth, -singularBeta - 1, -singularBeta, pos);
        unmakeMove(played, p, pos);
        if (stage > pickGoodCaptures && stage != pickBadCaptures) {
            if (++quietsSearched > singularQuietLimit) break;
        } else if (stage == pickBadCaptures) {
            ++badCapturesSearched;
        }
        if (lastScore >= singularBeta) break;
    }
    ply = savedNode;
    pos->ply[p + 1] = savedChild;
    return lastScore;
}

// ---- the node search ---------------------------------------------------------

int16_t alfabeta(uint8_t p, int depth, int alpha, int beta, positionStruct* pos) {
    // Count and clock; stop.
    bumpCounter(pos->nodes);
    if (pos->selDepth < p) pos->selDepth = p;
    if (outOfTime(pos) || stopRequested()) return 0;

    // Repetition, mate distance, ply limit.
    plyStruct& ply = pos->ply[p];
    int a = alpha, b = beta;
    if (p > 0) {
        if (isRepetition(p, pos)) return repetitionScore(pos->nodes);
        a = std::max(alpha, p - mateValue);
        b = std::min(beta, mateValue + 1 - p);
        if (a >= b) return static_cast<int16_t>(a);
        if (p >= plyLimit) return evaluateN(p, pos);
    }

    pos->ply[p + 1].inSingularSearch = ply.inSingularSearch;
    ply.hashMove = EMPTYMOVE;
    const bool pvNode = a + 1 < b;
    const bool inCheck = ply.inCheck;

    // Table probe with its cut-off.
    tableHintStruct tt;
    bool ttPv = pvNode;
    if (const uint64_t entry = probeHashTable(pos->hashKey); entryBound(entry) != 0) {
        tt.bound = entryBound(entry);
        tt.depth = entryDepth(entry);
        tt.score = scoreFromHash(entryScore(entry), p);
        if (!pvNode && p > 0 && tt.depth >= depth && !isEmptyMove(pos->ply[p - 1].currentMove)) {
            if (tt.bound == boundExact || (tt.bound == boundLower && tt.score >= b) ||
                (tt.bound == boundUpper && tt.score <= a))
                return static_cast<int16_t>(tt.score);
        }
        ply.hashMove = p == 0 ? ply.pvMove : decodePackedMove(entryPackedMove(entry), pos->sideToMove);
        ttPv = pvNode || entryPv(entry);
    }

    // Tablebases.
    if (p > 0) {
        int16_t tbScore;
        if (probeTablebasesInTree(p, depth, a, b, ttPv, pos, &tbScore)) return tbScore;
    }

    // Static evaluation, the table's bound sharpening it.
    ply.staticEval = noScore;
    bool improving = true;
    if (!inCheck) {
        const int eval = evaluateN(p, pos);
        ply.staticEval = static_cast<int16_t>(eval);
        int adjusted = eval;
        if (tt.bound == boundExact) adjusted = tt.score;
        else if (tt.bound == boundUpper) adjusted = std::min(eval, tt.score);
        else if (tt.bound == boundLower) adjusted = std::max(eval, tt.score);
        improving = p < 2 || eval >= pos->ply[p - 2].staticEval;
        const bool notMateScore = std::abs(adjusted) < mateThreshold;

        // Reverse futility pruning.
        if (!pvNode && depth <= futilityMaxDepth && notMateScore && adjusted >= b + futilityMargin[depth] &&
            hasPiecesBesidesPawns(pos))
            return static_cast<int16_t>(adjusted);

        // Razoring.
        if (!pvNode && depth <= razorMaxDepth && adjusted + razorMargin[improving][depth] < a) {
            const int q = quiescence(p, 0, a, b, pos);
            if (q < a) return static_cast<int16_t>(q);
        }

        // The null move.
        if (!pvNode && depth >= nullMoveMinDepth && !ply.inSingularSearch && adjusted >= b && p >= 2 &&
            !isEmptyMove(pos->ply[p - 2].currentMove) && hasPiecesBesidesPawns(pos)) {
            const int nullDepth = depth - depth / 4 - std::min((adjusted - b) / nullMoveEvalStep, nullMoveMaxEvalSteps) -
                                  nullMoveReduction;
            const uint64_t savedKey = makeNullMove(p, pos);
            const int score = -searchChild(p, nullDepth, -b, -b + 1, pos);
            unmakeNullMove(savedKey, pos);
            if (score >= b) {
                if (depth <= nullMoveTrustDepth) return static_cast<int16_t>(score > mateThreshold ? b : score);
                // Deep enough to distrust zugzwang: verify with a short search
                // of this node itself.
                const int verified = alfabeta(p, std::min(nullDepth, nullMoveVerifyDepth), b - 1, b, pos);
                if (verified >= b) return static_cast<int16_t>(verified > mateThreshold ? b : verified);
            }
        }

        // ProbCut.
        if (!pvNode && depth >= probCutMinDepth && notMateScore) {
            int16_t cut;
            if (probCut(p, depth, b, eval, ttPv, pos, &cut)) return cut;
        }

        // Internal iterative reduction.
        if (depth >= iirMinDepth && isEmptyMove(ply.hashMove) && pvNode) depth -= iirReduction;
    }

    // The move loop.
    const bool tableMoveFits = startMovePicker(p, pos);
    pos->ply[p + 1].killers[0] = pos->ply[p + 1].killers[1] = EMPTYMOVE;
    ply.threatMap = computeThreatMap(pos);
    pos->cutoffCount[p + 2] = 0;

    const historyRow followUp = followUpRowAt(p, pos);
    const historyRow counter = counterRowAt(p, pos);
    const int exchangeThreshold = -badCaptureMarginPerPly * depth;
    const bool historyPruning = depth <= historyPruneMaxDepth && followUp && counter;
    const bool singularAllowed = p > 0 && depth >= singularMinDepth && depth - singularDepthSlack <= tt.depth &&
                                 tt.bound != boundUpper && std::abs(tt.score) < mateThreshold;
    const int singularBeta = tt.score - (5 * depth) / 4;
    const int singularDepth = depth / 2 - 1;
    const int alphaAtStart = a;

    int moveCount = 0, quietCount = 0, extendedQuiets = 0, movesSearched = 0, movesPruned = 0;
    bool skipQuiets = false;
    int bestScore = -mateValue;

    for (;;) {
        const moveStruct move = pickNextMove(p, pos, skipQuiets);
        if (isEmptyMove(move)) break;
        const int stage = ply.pickStage;
        const bool isTableMove = stage == pickGenerateCaptures;  // the table move was just handed out

        // Pruning of bad captures and of quiet moves with a bad history.
        if (p > 0) {
            bool prune = depth <= badCapturePruneMaxDepth && stage == pickBadCaptures && move.type != moveEnPassant &&
                         !isCastling(move.type) && !staticExchange(move, exchangeThreshold, pos);
            if (!prune && historyPruning && !pos->board[move.to]) {
                const int piece = pos->board[move.from] - pawnCode;
                prune = pos->mainHistory[piece][threatIndex(move, ply.threatMap)][move.to] < 0 &&
                        followUp[piece][move.to] < 0 && counter[piece][move.to] < 0;
            }
            if (prune) {
                // Only a legal move pruned unsearched leaves the node's value open.
                if (!movesPruned && (isTableMove || inCheck || isLegalMove(move, p, pos))) ++movesPruned;
                continue;
            }
        }
        // The table move was tested when it was read, evasions are legal.
        if (!isTableMove && !inCheck && !isLegalMove(move, p, pos)) continue;

        const moveStruct played = withMover(move, pos);
        const int piece = played.aux - pawnCode;
        makeMove(played, p, pos);
        givesCheck(p, pos);
        const bool givesCheckNow = pos->ply[p + 1].inCheck;
        const int captured = pos->ply[p + 1].captured;

        // Late-move pruning.
        if (p > 0 && !givesCheckNow) {
            if (skipQuiets) {
                unmakeMove(played, p, pos);
                continue;
            }
            const bool alwaysSearched = pvNode || depth > lateMovePruneMaxDepth || inCheck || stage == pickGenerateCaptures ||
                                        stage == pickGoodCaptures || stage == pickBadCaptures;
            if (!alwaysSearched && moveCount >= lateMoveLimit[improving][depth]) {
                unmakeMove(played, p, pos);
                skipQuiets = true;
                continue;
            }
        }

        prefetchHashBucket(pos->hashKey);
        if (!captured) ++quietCount;
        ply.currentMove = played;

        // Extensions: singular, checks that do not lose material, quiet
        // moves with good continuation histories.
        int newDepth;
        if (isTableMove && singularAllowed && movesSearched == 0) {
            unmakeMove(played, p, pos);
            const int lastScore = singularSearch(p, singularBeta, singularDepth, pos);
            if (singularBeta > lastScore) {
                newDepth = depth;
            } else if (singularBeta >= b) {
                return static_cast<int16_t>(singularBeta);  // several moves beat beta: multi-cut
            } else {
                newDepth = depth - 1;
            }
            makeMove(played, p, pos);
        } else if (givesCheckNow) {
            const bool extend = move.type == moveEnPassant || isCastling(move.type) ||
                                seeValue[captured] >= seeValue[pos->board[move.to]] ||
                                exchangeHoldsAfterMove(move.to, captured, pos);
            newDepth = extend ? depth : depth - 1;
        } else {
            const bool extend = followUp && counter && quietCount <= extensionQuietLimit && !captured &&
                                followUp[piece][move.to] > extensionHistoryLimit &&
                                counter[piece][move.to] > extensionHistoryLimit;
            newDepth = extend ? depth : depth - 1;
        }
        if (stage != pickBadCaptures) ++moveCount;
        if (newDepth == depth && !captured) ++extendedQuiets;

        // Late-move reductions and principal-variation re-searches: the first
        // move with the full window, the others with a null window (late quiet
        // ones reduced), re-searched when they beat alpha.
        int score;
        if (movesSearched == 0) {
            score = -searchChild(p, newDepth, -b, -a, pos);
        } else {
            const int r = depth < lmrMinDepth || captured
                              ? 0
                              : lateMoveReduction(p, depth, moveCount, improving, ttPv, extendedQuiets, move, piece,
                                                  followUp, counter, pos);
            score = -searchChild(p, newDepth - r, -a - 1, -a, pos);
            if (newDepth > 0 && r != 0 && score > a) score = -alfabeta(p + 1, childDepth(newDepth), -a - 1, -a, pos);
            if (score > a && score < b) score = -searchChild(p, newDepth, -b, -a, pos);
        }

        unmakeMove(played, p, pos);
        if (stopRequested()) return 0;
        ++movesSearched;

        if (score <= bestScore) continue;
        bestScore = score;
        if (score <= a) continue;
        ply.pvMove = played;
        if (p == 0) {
            ++pos->bestMoveChanges;
            pos->rootDepth = static_cast<int16_t>(depth);
            pos->iterationComplete = 0;
        }
        if (score < b) {
            a = score;
            continue;
        }

        // Beta cut-off: the history updates and the table store.
        storeHashTable(pos->hashKey, p, score, depth, boundLower, ttPv, played);
        if (!inCheck && !pos->board[move.to]) {
            if (depth <= maxHistoryDepth)
                updateQuietHistories(p, depth, played, tableMoveFits, followUp, counter, pos);
            if (!sameMove(played, ply.killers[0])) {
                ply.killers[1] = ply.killers[0];
                ply.killers[0] = played;
            }
        }
        pos->cutoffCount[p] = static_cast<uint8_t>(pos->cutoffCount[p] + (isEmptyMove(ply.hashMove) ? 2 : 1));
        return static_cast<int16_t>(score);
    }

    if (movesSearched == 0) {
        // Every legal move pruned unsearched: no mate, no stalemate, just a
        // fail low.  Where alpha is itself a mate bound the captures decide.
        if (movesPruned)
            return std::abs(alphaAtStart) < mateThreshold ? static_cast<int16_t>(alphaAtStart)
                                                          : quiescence(p, 0, alphaAtStart, b, pos);
        return static_cast<int16_t>(inCheck ? p - mateValue : 0);
    }
    // The table store.
    if (pos->fiftyMoveCounter >= fiftyMoveDrawPlies) return 0;
    if (bestScore > alphaAtStart)
        storeHashTable(pos->hashKey, p, bestScore, depth, boundExact, ttPv, ply.pvMove);
    else
        storeHashTable(pos->hashKey, p, bestScore, depth, boundUpper, ttPv, ply.hashMove);
    return static_cast<int16_t>(bestScore);
}

// ---- the quiescence search -----------------------------------------------------

namespace {

constexpr int capturesBandFloor = -4;  // all captures down to here, then recaptures only

}  // namespace

int16_t quiescence(uint8_t p, int qdepth, int alpha, int beta, positionStruct* pos) {
    bumpCounter(pos->qNodes);
    if (isRepetition(p, pos)) return repetitionScore(pos->qNodes);
    int a = std::max(alpha, p - mateValue);
    const int b = std::min(beta, mateValue + 1 - p);
    if (a >= b) return static_cast<int16_t>(a);
    if (p >= plyLimit) return evaluateN(p, pos);

    int bound = 0, ttScore = 0;
    if (const uint64_t entry = probeHashTable(pos->hashKey); entryBound(entry) != 0) {
        bound = entryBound(entry);
        ttScore = scoreFromHash(entryScore(entry), p);
        if (bound == boundExact || (bound == boundLower && ttScore >= b) || (bound == boundUpper && ttScore <= a))
            return static_cast<int16_t>(ttScore);
    }

    plyStruct& ply = pos->ply[p];
    const bool inCheck = ply.inCheck;
    int best;
    if (inCheck) {
        best = p - mateValue;
    } else {
        int stand = evaluateN(p, pos);
        if (bound == boundLower && ttScore > stand) stand = ttScore;
        if (bound == boundUpper && ttScore < stand) stand = ttScore;
        if (stand >= b) return static_cast<int16_t>(stand);
        a = std::max(a, stand);
        best = stand;
    }

    ply.notPinned = calcNotPinned(pos);
    if (inCheck)
        generateMovesEvade(p, ply.firstMove, pos);
    else if (qdepth >= capturesBandFloor)
        generateMovesQuiescence(p, ply.firstMove, pos);
    else
        generateMovesRecaptures(p, ply.firstMove, pos);

    const bool filterLosing = !inCheck && qdepth >= capturesBandFloor;
    int searched = 0;
    for (moveStruct* cursor = ply.firstMove; cursor < ply.lastMove; ++cursor) {
        if (filterLosing) {
            if (!selectBestWorthCapturing(cursor, ply.lastMove, pos)) continue;
        } else {
            selectBestMove(cursor, ply.lastMove);
        }
        const moveStruct move{cursor->from, cursor->to, cursor->type, 0};
        if (!inCheck && !isLegalMove(move, p, pos)) continue;
        makeMove(move, p, pos);
        ply.currentMove = move;
        givesCheck(p, pos);
        int score;
        if (searched == 0) {
            score = -quiescence(p + 1, qdepth - 1, -b, -a, pos);
        } else {
            score = -quiescence(p + 1, qdepth - 1, -a - 1, -a, pos);
            if (score > a && score < b) score = -quiescence(p + 1, qdepth - 1, -b, -a, pos);
        }
        unmakeMove(move, p, pos);
        ++searched;
        if (score > best) {
            best = score;
            if (score > a) {
                if (score >= b) return static_cast<int16_t>(score);
                a = score;
            }
        }
    }
    return static_cast<int16_t>(best);
}
