#include "search/staticExchange.h"

#include "board/bitboard.h"
#include "board/moveTable.h"

namespace {

// Every piece of either colour that attacks `square` through `occupied`.
inline uint64_t attackersOf(int square, uint64_t occupied, const uint64_t* bb) {
    const uint64_t diagonal = bb[bishopCode] | bb[bishopCode + 1] | bb[queenCode] | bb[queenCode + 1];
    const uint64_t straight = bb[rookCode] | bb[rookCode + 1] | bb[queenCode] | bb[queenCode + 1];
    return (attackByPawnTable[white][square] & bb[pawnCode + white]) |
           (attackByPawnTable[black][square] & bb[pawnCode + black]) |
           (knightAttackTable[square] & (bb[knightCode] | bb[knightCode + 1])) |
           (kingAttackTable[square] & (bb[kingCode] | bb[kingCode + 1])) |
           (bishopAttacks(square, occupied) & diagonal) | (rookAttacks(square, occupied) & straight);
}

}  // namespace

namespace {

// The swap-off on `to` once its first capture has been made: the two sides
// take turns with their least valuable attacker, each free to stop.  balance
// is what the side that made the first capture stands to keep if the next
// capturer takes and it then loses nothing more.  True when that side ends at
// or above zero.
bool swapOff(int to, uint64_t occupied, int capturer, int balance, const uint64_t* bb) {
    uint64_t attackers = attackersOf(to, occupied, bb) & occupied;
    bool result = true;  // does the first capturer keep the threshold if the exchange stops here?
    for (;;) {
        const uint64_t own = attackers & bb[capturer];
        if (!own) return result;

        // The least valuable attacker, on the lowest square among equals.
        int piece = pawnCode + capturer;
        while (!(own & bb[piece])) piece += 2;
        occupied ^= squareBit(lowestSquare(own & bb[piece]));

        // Pieces of the capturing side that stood behind it now join in.
        const int type = typeOf(piece);
        if (type == pawnType || type == bishopType || type == queenType)
            attackers |= bishopAttacks(to, occupied) & (bb[bishopCode + capturer] | bb[queenCode + capturer]);
        if (type == rookType || type == queenType)
            attackers |= rookAttacks(to, occupied) & (bb[rookCode + capturer] | bb[queenCode + capturer]);
        attackers &= occupied;

        // The king may only take last: into a defended square it cannot go.
        if (type == kingType) return (attackers & bb[capturer ^ 1]) ? result : !result;

        result = !result;
        balance += seeValue[piece];
        if (balance < 0) return result;
        balance = -balance;
        capturer ^= 1;
    }
}

}  // namespace

bool staticExchange(moveStruct move, int threshold, const positionStruct* pos) {
    if (move.type == moveEnPassant || isCastling(move.type)) return threshold <= 0;

    const int from = move.from, to = move.to;
    const uint64_t* bb = pos->pieceBB;

    // Win the target; even losing the mover for nothing would keep the gain.
    int balance = seeValue[pos->board[to]] - threshold;
    if (balance < 0) return false;
    balance -= seeValue[pos->board[from]];  // a promoting pawn counts as a pawn
    if (balance >= 0) return true;

    const uint64_t occupied = (bb[white] | bb[black]) & ~squareBit(from) & ~squareBit(to);
    return swapOff(to, occupied, pos->sideToMove ^ 1, balance, bb);
}

bool exchangeHoldsAfterMove(int to, int captured, const positionStruct* pos) {
    const uint64_t* bb = pos->pieceBB;
    const int balance = seeValue[captured] - seeValue[pos->board[to]];  // a promoted piece counts in full
    if (balance >= 0) return true;
    return swapOff(to, (bb[white] | bb[black]) & ~squareBit(to), pos->sideToMove, balance, bb);
}

uint64_t computeThreatMap(const positionStruct* pos) {
    const int them = pos->sideToMove ^ 1;
    const uint64_t* bb = pos->pieceBB;
    const uint64_t occupied = bb[white] | bb[black];
    const uint64_t pawns = bb[pawnCode + them];
    uint64_t threats = them == white ? ((pawns & ~fileA) << 7) | ((pawns & ~fileH) << 9)
                                     : ((pawns & ~fileA) >> 9) | ((pawns & ~fileH) >> 7);
    for (uint64_t knights = bb[knightCode + them]; knights;) threats |= knightAttackTable[popLowest(knights)];
    for (uint64_t sliders = bb[bishopCode + them] | bb[queenCode + them]; sliders;)
        threats |= bishopAttacks(popLowest(sliders), occupied);
    for (uint64_t sliders = bb[rookCode + them] | bb[queenCode + them]; sliders;)
        threats |= rookAttacks(popLowest(sliders), occupied);
    return threats;
}
