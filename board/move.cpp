/*
 * Generates moves into the position's shared move buffer, one list per ply: keyed captures, legal
 * check evasions, quiet moves with castling, quiescence captures and recaptures, and the legal
 * list of ply 0. Each generator writes through a moving pointer with addMove and ends with
 * closeList, which makes the list's end both ply[p].lastMove and ply[p + 1].firstMove.
 * generateMovesCaptures stores the pin mask from calcNotPinned in ply[p].notPinned, which the
 * evasion and quiet generators read, so it runs first at a ply. The quiet list is appended after
 * the capture list.
 */
#include "board/move.h"

#include <cassert>

#include "board/legality.h"

namespace {

// Returns the next free slot; callers chain it as list = addMove(...).
inline moveStruct* addMove(moveStruct* list, int from, int to, uint8_t type, uint8_t key) {
    *list = moveStruct{static_cast<uint8_t>(from), static_cast<uint8_t>(to), type, key};
    return list + 1;
}

// The four promotions of one pawn move, queen first.
inline moveStruct* addPromotions(moveStruct* list, int from, int to, uint8_t key) {
    list = addMove(list, from, to, movePromoQueen, key);
    list = addMove(list, from, to, movePromoRook, key);
    list = addMove(list, from, to, movePromoBishop, key);
    return addMove(list, from, to, movePromoKnight, key);
}

// Checks the buffer used since ply 0's first move; the next ply's list then starts where this one
// ends, so a deeper list never overwrites it.
inline void closeList(uint8_t p, moveStruct* end, positionStruct* pos) {
    assert(end - pos->ply[0].firstMove < moveBufferSize);
    pos->ply[p].lastMove = end;
    pos->ply[p + 1].firstMove = end;
}

// Capture key: more valuable victims first, then cheaper attackers.
inline uint8_t captureKey(int victim, int attackerType) { return static_cast<uint8_t>(8 * victim - 2 * attackerType); }
// Subtracts 14 from the capture key, the lowest of any attacker, so a promoting capture sorts
// after other captures of the same victim. A victim one type up (code two higher) adds 16, which
// outweighs any attacker difference.
constexpr int promotionAttackerType = 7;

// Pawns shifted one diagonal step forward.  The first diagonal is +9 for white
// (towards the h-file) and -9 for black (towards the a-file); the second is +7
// for white and -7 for black.
template <int side, int diagonal>
struct pawnDiagonal {
    // Squares count from a1 = 0. Example: a white pawn on e4 (28) gives 37, f5, on the first
    // diagonal and 35, d5, on the second.
    static constexpr int step = side == white ? (diagonal == 0 ? 9 : 7) : (diagonal == 0 ? -9 : -7);
    // Pawns on the file the step would wrap past are dropped first: +9 and -7 move towards the
    // h-file and drop h-file pawns, while -9 and +7 drop a-file pawns.
    static constexpr uint64_t fromMask = (side == white) == (diagonal == 0) ? ~fileH : ~fileA;
    static uint64_t targets(uint64_t pawns) {
        pawns &= fromMask;
        // A negative step becomes a right shift by its size, as shifting by a negative count is
        // undefined.
        return step > 0 ? pawns << step : pawns >> -step;
    }
};

template <int side>
inline uint64_t pushOne(uint64_t pawns) { return side == white ? pawns << 8 : pawns >> 8; }
template <int side>
inline constexpr int pushStep() { return side == white ? 8 : -8; }
template <int side>
inline constexpr uint64_t lastRank() { return side == white ? rank8 : rank1; }
template <int side>
inline constexpr uint64_t doublePushRank() { return side == white ? rank4 : rank5; }

// Pawn captures along one diagonal; a capture onto the last rank gives all
// four promotions, or with queenOnly (the quiescence search) the queen alone.
template <int side, int diagonal, bool queenOnly = false>
moveStruct* pawnCaptures(moveStruct* list, uint64_t pawns, uint64_t victims, const positionStruct* pos) {
    using d = pawnDiagonal<side, diagonal>;
    const uint64_t targets = d::targets(pawns) & victims;
    for (uint64_t t = targets & lastRank<side>(); t;) {
        const int to = popLowest(t);
        const uint8_t key = captureKey(pos->board[to], promotionAttackerType);
        // to - d::step recovers the pawn's start square.
        list = queenOnly ? addMove(list, to - d::step, to, movePromoQueen, key)
                         : addPromotions(list, to - d::step, to, key);
    }
    for (uint64_t t = targets & ~lastRank<side>(); t;) {
        const int to = popLowest(t);
        list = addMove(list, to - d::step, to, moveNormal, captureKey(pos->board[to], pawnType));
    }
    return list;
}

// Captures of the checking piece, all with the same key.
template <int side, int diagonal>
moveStruct* pawnCapturesOf(moveStruct* list, uint64_t pawns, uint64_t checkers) {
    using d = pawnDiagonal<side, diagonal>;
    // Only the single checker is a target; the caller has already removed pinned pawns.
    const uint64_t targets = d::targets(pawns) & checkers;
    for (uint64_t t = targets & lastRank<side>(); t;) {
        const int to = popLowest(t);
        list = addPromotions(list, to - d::step, to, evasionPawnCapture);
    }
    for (uint64_t t = targets & ~lastRank<side>(); t;) {
        const int to = popLowest(t);
        list = addMove(list, to - d::step, to, moveNormal, evasionPawnCapture);
    }
    return list;
}

// Moves of one piece kind to the target squares, with capture keys or none.
template <int pieceType, bool keyed>
moveStruct* pieceMoves(moveStruct* list, uint64_t pieces, uint64_t targets, uint64_t occupancy,
                       const positionStruct* pos) {
    while (pieces) {
        const int from = popLowest(pieces);
        // The template argument picks the table or slider; any type not listed uses the king
        // table.
        uint64_t attacks = pieceType == knightType   ? knightAttackTable[from]
                           : pieceType == bishopType ? bishopAttacks(from, occupancy)
                           : pieceType == rookType   ? rookAttacks(from, occupancy)
                           : pieceType == queenType  ? queenAttacks(from, occupancy)
                                                     : kingAttackTable[from];
        for (attacks &= targets; attacks;) {
            const int to = popLowest(attacks);
            // Unkeyed moves all get key 0.
            list = addMove(list, from, to, moveNormal, keyed ? captureKey(pos->board[to], pieceType) : 0);
        }
    }
    return list;
}

template <int side>
void captures(uint8_t p, moveStruct* list, positionStruct* pos) {
    constexpr int enemy = side ^ 1;
    const uint64_t* bb = pos->pieceBB;
    const uint64_t occupancy = bb[white] | bb[black];
    // Never generate a capture of the king.
    const uint64_t victims = bb[enemy] & ~bb[kingCode + enemy];
    const uint64_t pawns = bb[pawnCode + side];
    list->aux = 0;
    list = pawnCaptures<side, 0>(list, pawns, victims, pos);
    list = pawnCaptures<side, 1>(list, pawns, victims, pos);
    // Only knights drop pins: a pinned knight never has a legal move, while a pinned slider may
    // still move along its line, so slider moves stay pseudo-legal.
    list = pieceMoves<knightType, true>(list, bb[knightCode + side] & pos->ply[p].notPinned, victims, occupancy, pos);
    list = pieceMoves<bishopType, true>(list, bb[bishopCode + side], victims, occupancy, pos);
    list = pieceMoves<rookType, true>(list, bb[rookCode + side], victims, occupancy, pos);
    list = pieceMoves<queenType, true>(list, bb[queenCode + side], victims, occupancy, pos);
    // ep is the enemy pawn that just double-pushed; enpassantTable gives the squares a capturing
    // pawn stands on, and the move's to is the victim square, not the landing square.
    if (const int ep = pos->ply[p].epSquare) {
        for (uint64_t capturers = enpassantTable[ep] & pawns; capturers;)
            list = addMove(list, popLowest(capturers), ep, moveEnPassant, enPassantKey);
    }
    // King captures come last and are not tested against defended squares here.
    list = pieceMoves<kingType, true>(list, bb[kingCode + side], victims, occupancy, pos);
    closeList(p, list, pos);
}

template <int side>
void evasions(uint8_t p, moveStruct* list, positionStruct* pos) {
    constexpr int enemy = side ^ 1;
    uint64_t* bb = pos->pieceBB;
    const int king = lowestSquare(bb[kingCode + side]);
    const uint64_t occupancy = bb[white] | bb[black];
    const uint64_t enemyDiagonal = bb[bishopCode + enemy] | bb[queenCode + enemy];
    const uint64_t enemyStraight = bb[rookCode + enemy] | bb[queenCode + enemy];
    // Enemy pawns are found by looking from the king with the enemy's pawn table; sliders are seen
    // through the current occupancy.
    const uint64_t checkers = (attackByPawnTable[enemy][king] & bb[pawnCode + enemy]) |
                              (knightAttackTable[king] & bb[knightCode + enemy]) |
                              (bishopAttacks(king, occupancy) & enemyDiagonal) |
                              (rookAttacks(king, occupancy) & enemyStraight);

    // King steps: the king's own square is taken out of the occupancy so that
    // it does not shield the squares behind it on a checking line.
    const uint64_t withoutKing = occupancy ^ squareBit(king);
    // Candidates are squares not held by an own piece or the enemy king; each is dropped if any
    // enemy piece would attack it.
    for (uint64_t steps = kingAttackTable[king] & ~bb[side] & ~bb[kingCode + enemy]; steps;) {
        const int to = popLowest(steps);
        // Example: king e1 checked by a rook a1. With the king in the occupancy, the rook's ray
        // from f1 would stop at e1 and f1 would pass; without it the rook is seen and f1 is
        // dropped.
        if ((bishopAttacks(to, withoutKing) & enemyDiagonal) || (rookAttacks(to, withoutKing) & enemyStraight) ||
            (attackByPawnTable[enemy][to] & bb[pawnCode + enemy]) ||
            (knightAttackTable[to] & bb[knightCode + enemy]) || (kingAttackTable[to] & bb[kingCode + enemy]))
            continue;
        const int victim = pos->board[to];
        // A capture gets the victim's code plus 221 when it takes the only checker and plus 220
        // otherwise, so taking the checker ranks one above taking another piece of the same code.
        const uint8_t key = !victim ? evasionKingStep
                            : (checkers == squareBit(to)) ? static_cast<uint8_t>(victim + 221)
                                                          : static_cast<uint8_t>(victim + 220);
        list = addMove(list, king, to, moveNormal, key);
    }

    // With two checkers (more than one bit set) only king steps can help, so the list ends here.
    if (checkers & (checkers - 1)) {
        closeList(p, list, pos);
        return;
    }
    const int checker = lowestSquare(checkers);
    // Pinned pieces are left out of every capture and block below, since a pinned piece cannot
    // legally meet a check.
    const uint64_t notPinned = pos->ply[p].notPinned;
    const uint64_t pawns = bb[pawnCode + side] & notPinned;
    // between is empty for a pawn or knight check and for an adjacent slider; then only captures
    // of the checker remain besides king steps.
    const uint64_t between = inBetweenSquares[king][checker];

    list = pawnCapturesOf<side, 0>(list, pawns, checkers);
    list = pawnCapturesOf<side, 1>(list, pawns, checkers);

    const int ep = pos->ply[p].epSquare;
    // En passant can meet the check only when the checker is the pawn that just double-pushed, as
    // ep holds that pawn's square.
    if (ep && ep == checker) {
        for (uint64_t capturers = enpassantTable[ep] & pawns; capturers;) {
            const moveStruct move{static_cast<uint8_t>(popLowest(capturers)), static_cast<uint8_t>(ep), moveEnPassant,
                                  evasionPawnCapture};
            // Only reachable positions guarantee this; a set-up position may
            // hide a second attacker behind the captured pawn.
            const uint64_t after =
                (occupancy ^ squareBit(move.from) ^ squareBit(ep)) | squareBit(enPassantLanding(ep, side));
            if (slidersLeaveKingSafe(king, after, 0, enemy, pos)) *list++ = move;
        }
    }

    if (between) {
        const uint64_t empty = ~occupancy;
        // single holds every one-step push onto an empty square, so a double push only needs its
        // landing square in between; a block on the last rank gives all four promotions.
        const uint64_t single = pushOne<side>(pawns) & empty;
        for (uint64_t t = single & between; t;) {
            const int to = popLowest(t);
            if (squareBit(to) & lastRank<side>())
                list = addPromotions(list, to - pushStep<side>(), to, evasionPawnBlock);
            else
                list = addMove(list, to - pushStep<side>(), to, moveNormal, evasionPawnBlock);
        }
        for (uint64_t t = pushOne<side>(single) & empty & doublePushRank<side>() & between; t;) {
            const int to = popLowest(t);
            list = addMove(list, to - 2 * pushStep<side>(), to, moveDoublePush, evasionPawnBlock);
        }
    }

    const uint64_t targets = between | checkers;
    // Captures of the checker rank above pawn blocks (210), which rank above piece blocks; within
    // each group cheaper pieces come first.
    struct { int code; uint8_t captureKey, blockKey; } constexpr blockers[4] = {
        {knightCode, 236, 206}, {bishopCode, 235, 205}, {rookCode, 234, 204}, {queenCode, 233, 203}};
    for (const auto& kind : blockers) {
        for (uint64_t pieces = bb[kind.code + side] & notPinned; pieces;) {
            const int from = popLowest(pieces);
            // Shifting the code right by one gives the type the attack choice below compares with;
            // a queen falls through to queenAttacks.
            const int type = kind.code >> 1;
            uint64_t attacks = type == knightType   ? knightAttackTable[from]
                               : type == bishopType ? bishopAttacks(from, occupancy)
                               : type == rookType   ? rookAttacks(from, occupancy)
                                                    : queenAttacks(from, occupancy);
            for (attacks &= targets; attacks;) {
                const int to = popLowest(attacks);
                list = addMove(list, from, to, moveNormal, (squareBit(to) & checkers) ? kind.captureKey : kind.blockKey);
            }
        }
    }
    closeList(p, list, pos);
}

template <int side>
void quiets(uint8_t p, moveStruct* list, positionStruct* pos) {
    const uint64_t* bb = pos->pieceBB;
    const uint64_t occupancy = bb[white] | bb[black];
    const uint64_t empty = ~occupancy;
    const uint64_t pawns = bb[pawnCode + side];
    list->aux = 0;

    // All four promotions of a push onto the last rank, then single and double pushes, all with
    // key 0; the double push reuses single, so its middle square is known empty.
    const uint64_t single = pushOne<side>(pawns) & empty;
    for (uint64_t t = single & lastRank<side>(); t;) {
        const int to = popLowest(t);
        list = addPromotions(list, to - pushStep<side>(), to, 0);
    }
    for (uint64_t t = single & ~lastRank<side>(); t;) {
        const int to = popLowest(t);
        list = addMove(list, to - pushStep<side>(), to, moveNormal, 0);
    }
    for (uint64_t t = pushOne<side>(single) & empty & doublePushRank<side>(); t;) {
        const int to = popLowest(t);
        list = addMove(list, to - 2 * pushStep<side>(), to, moveDoublePush, 0);
    }

    const plyStruct& ply = pos->ply[p];
    // Castling is tried only with at least one right of this side and not in check.
    if (((ply.castlingRights >> side) & 5) && !ply.inCheck) {
        const int king = lowestSquare(bb[kingCode + side]);
        for (int queenSide = 0; queenSide < 2; ++queenSide) {
            if (!(ply.castlingRights & ((queenSide ? 4 : 1) << side))) continue;
            const int rook = pos->castleRookSquare[queenSide ? 2 + side : side];
            // Destinations are fixed whatever the rook's start: king to square 6 or 2 and rook to
            // 5 or 3 of the back rank, 56 higher for black.
            const int kingTo = (queenSide ? 2 : 6) + 56 * side;
            const int rookTo = (queenSide ? 3 : 5) + 56 * side;
            // The king and castling rook are left out, so either may stand on the other's path or
            // destination; any other piece on those squares blocks.
            const uint64_t others = occupancy & ~squareBit(king) & ~squareBit(rook);
            if (others & (inBetweenSquares[king][kingTo] | inBetweenSquares[rook][rookTo] | squareBit(kingTo) |
                          squareBit(rookTo)))
                continue;
            bool attacked = false;
            // Each square strictly between king and destination must be unattacked by the enemy;
            // the loop stops at the first attacked one.
            for (uint64_t path = inBetweenSquares[king][kingTo]; path && !attacked;)
                attacked = isSquareAttacked(popLowest(path), side ^ 1, occupancy, pos);
            if (!attacked)
                list = addMove(list, king, kingTo, queenSide ? moveCastleQueen : moveCastleKing, 0);
        }
    }

    // Non-pawn quiet moves go to empty squares only; knights again drop pins, sliders and king
    // stay pseudo-legal.
    list = pieceMoves<knightType, false>(list, bb[knightCode + side] & ply.notPinned, empty, occupancy, pos);
    list = pieceMoves<bishopType, false>(list, bb[bishopCode + side], empty, occupancy, pos);
    list = pieceMoves<rookType, false>(list, bb[rookCode + side], empty, occupancy, pos);
    list = pieceMoves<queenType, false>(list, bb[queenCode + side], empty, occupancy, pos);
    list = pieceMoves<kingType, false>(list, bb[kingCode + side], empty, occupancy, pos);
    closeList(p, list, pos);
}

// The captures of the quiescence search onto `targets`: pawns (a promotion
// only to a queen), knights (those in `knights`), bishops, rooks, queens and
// the king, then, when asked, en passant and the queen push-promotions.
template <int side, bool withQuietExtras>
void quiescenceMoves(uint8_t p, moveStruct* list, uint64_t targets, uint64_t knights, positionStruct* pos) {
    const uint64_t* bb = pos->pieceBB;
    const uint64_t occupancy = bb[white] | bb[black];
    const uint64_t pawns = bb[pawnCode + side];
    // Same order as the capture generator, but the caller supplies the knight mask and promoting
    // captures give only a queen.
    list->aux = 0;
    list = pawnCaptures<side, 0, true>(list, pawns, targets, pos);
    list = pawnCaptures<side, 1, true>(list, pawns, targets, pos);
    list = pieceMoves<knightType, true>(list, knights, targets, occupancy, pos);
    list = pieceMoves<bishopType, true>(list, bb[bishopCode + side], targets, occupancy, pos);
    list = pieceMoves<rookType, true>(list, bb[rookCode + side], targets, occupancy, pos);
    list = pieceMoves<queenType, true>(list, bb[queenCode + side], targets, occupancy, pos);
    list = pieceMoves<kingType, true>(list, bb[kingCode + side], targets, occupancy, pos);
    // Only generateMovesQuiescence asks for these; recaptures skip them.
    if constexpr (withQuietExtras) {
        if (const int ep = pos->ply[p].epSquare) {
            for (uint64_t capturers = enpassantTable[ep] & pawns; capturers;)
                list = addMove(list, popLowest(capturers), ep, moveEnPassant, enPassantKey);
        }
        for (uint64_t t = pushOne<side>(pawns) & ~occupancy & lastRank<side>(); t;) {
            const int to = popLowest(t);
            list = addMove(list, to - pushStep<side>(), to, movePromoQueen, quiescencePushPromotionKey);
        }
    }
    closeList(p, list, pos);
}

}  // namespace

uint64_t calcNotPinned(const positionStruct* pos) {
    const int side = pos->sideToMove, enemy = side ^ 1;
    const uint64_t* bb = pos->pieceBB;
    const int king = lowestSquare(bb[kingCode + side]);
    const uint64_t occupancy = bb[white] | bb[black];
    // Snipers are the enemy bishops, rooks and queens on a line with the king over an empty board.
    uint64_t snipers = (bishopAttackAll[king] & (bb[bishopCode + enemy] | bb[queenCode + enemy])) |
                       (rookAttackAll[king] & (bb[rookCode + enemy] | bb[queenCode + enemy]));
    uint64_t pinned = 0;
    while (snipers) {
        const uint64_t blockers = inBetweenSquares[king][popLowest(snipers)] & occupancy;
        // One set bit means exactly one blocker, which is then pinned. Example: king e1, rook e8,
        // only a knight on e4 between: knight pinned; add a pawn on e2 and two stand between, no
        // pin. A lone enemy blocker is masked off at the end.
        if (blockers && !(blockers & (blockers - 1))) pinned |= blockers;
    }
    // Every bit outside the own pinned pieces is set, empty and enemy squares included, so callers
    // AND it with their own pieces.
    return ~(pinned & bb[side]);
}

void generateMovesCaptures(uint8_t p, moveStruct* list, positionStruct* pos) {
    // ply[p].inCheck must already be set.
    pos->ply[p].notPinned = calcNotPinned(pos);
    if (pos->ply[p].inCheck) {
        generateMovesEvade(p, list, pos);
        // Only the evasion path sets pickStage.
        pos->ply[p].pickStage = evasionStage;
        return;
    }
    if (pos->sideToMove == white)
        captures<white>(p, list, pos);
    else
        captures<black>(p, list, pos);
}

void generateMovesEvade(uint8_t p, moveStruct* list, positionStruct* pos) {
    if (pos->sideToMove == white)
        evasions<white>(p, list, pos);
    else
        evasions<black>(p, list, pos);
}

void generateMovesQuiets(uint8_t p, moveStruct* list, positionStruct* pos) {
    if (pos->sideToMove == white)
        quiets<white>(p, list, pos);
    else
        quiets<black>(p, list, pos);
}

void generateMovesLegal(moveStruct* list, positionStruct* pos) {
    const int side = pos->sideToMove;
    // ply 0 gets its check flag here, which generateMovesCaptures reads.
    pos->ply[0].inCheck = isSquareAttacked(kingSquare(side, pos), side ^ 1, occupancyOf(pos), pos);
    generateMovesCaptures(0, list, pos);
    // In check the evasions are already legal and need no filter; otherwise quiets are appended
    // after the captures and the whole list goes through filterLegalMoves.
    if (pos->ply[0].inCheck) return;
    generateMovesQuiets(0, pos->ply[0].lastMove, pos);
    filterLegalMoves(0, pos);
}

void generateMovesQuiescence(uint8_t p, moveStruct* list, positionStruct* pos) {
    const int side = pos->sideToMove;
    const uint64_t* bb = pos->pieceBB;
    const uint64_t victims = bb[side ^ 1] & ~bb[kingCode + (side ^ 1)];
    // Knights here drop pins; recaptures pass every knight.
    const uint64_t knights = bb[knightCode + side] & pos->ply[p].notPinned;
    if (side == white)
        quiescenceMoves<white, true>(p, list, victims, knights, pos);
    else
        quiescenceMoves<black, true>(p, list, victims, knights, pos);
}

void generateMovesRecaptures(uint8_t p, moveStruct* list, positionStruct* pos) {
    const int side = pos->sideToMove;
    const uint64_t* bb = pos->pieceBB;
    // The square the opponent's last move went to; after en passant that is
    // where the capturing pawn landed, not the emptied square of its victim.
    const moveStruct last = pos->ply[p - 1].currentMove;
    // Reads the move from ply p - 1, so p must be at least 1.
    const int square = last.type == moveEnPassant ? enPassantLanding(last.to, side ^ 1) : last.to;
    // Empty when that square holds no enemy piece or holds the enemy king, which leaves the list
    // empty.
    const uint64_t target = squareBit(square) & bb[side ^ 1] & ~bb[kingCode + (side ^ 1)];
    if (side == white)
        quiescenceMoves<white, false>(p, list, target, bb[knightCode + side], pos);
    else
        quiescenceMoves<black, false>(p, list, target, bb[knightCode + side], pos);
}
