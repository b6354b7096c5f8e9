/*
 * Gives a teacher score from the side to move's view: staticScore is the classic evaluation, with
 * material draws scored 0, and quiescence searches captures from it in negamax form with fail-soft
 * alpha-beta. Checks are answered with full search only below evasionDepthLimit plies of
 * quiescence, and the search stands pat two plies before maxPly.
 */
#include "tools/nnue/teacher.h"

#include <algorithm>

#include "board/classicTables.h"
#include "board/legality.h"
#include "board/makeMove.h"
#include "board/move.h"
#include "eval/eval.h"
#include "search/movePicker.h"
#include "search/score.h"

namespace {

// Below this many plies of quiescence a check is answered by standing pat, so
// that long checking sequences cannot blow the tree up.
constexpr int evasionDepthLimit = 6;

}  // namespace

int staticScore(const positionStruct* pos) {
    if (isMaterialDraw(pos)) return 0;
    const int c = calcClassicScore(pos);
    return pos->sideToMove == white ? c : -c;
}

int quiescence(positionStruct* pos, int p, int alpha, int beta, int depth) {
    const bool inCheck = pos->ply[p].inCheck;
    // Starts at being mated at this ply, so a check with no searched evasion returns a mate score.
    int best = -mateValue + p;
    if (!inCheck || depth >= evasionDepthLimit || p >= maxPly - 2) {
        best = staticScore(pos);
        if (best >= beta || p >= maxPly - 2) return best;
        alpha = std::max(alpha, best);
    }
    moveStruct* first = pos->ply[p].firstMove;
    generateMovesCaptures(static_cast<uint8_t>(p), first, pos);
    moveStruct* last = pos->ply[p].lastMove;
    const bool evasions = inCheck && depth < evasionDepthLimit;
    // A check reached at or past the depth limit keeps the static score taken above.
    if (inCheck && !evasions) return best;
    for (moveStruct* m = first; m < last; ++m) {
        // Best ordering key first (most valuable victim, least valuable attacker).
        selectBestMove(m, last);
        const moveStruct move = *m;
        // Legality is tested only when not in check; in check the generated moves are searched as
        // they are.
        if (!inCheck && !isLegalMove(move, static_cast<uint8_t>(p), pos)) continue;
        makeMove(move, static_cast<uint8_t>(p), pos);
        givesCheck(static_cast<uint8_t>(p), pos);
        const int score = -quiescence(pos, p + 1, -beta, -alpha, depth + 1);
        unmakeMove(move, static_cast<uint8_t>(p), pos);
        if (score > best) {
            best = score;
            if (score > alpha) {
                alpha = score;
                if (score >= beta) break;
            }
        }
    }
    return best;
}
