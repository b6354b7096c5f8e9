/*
 * Checks whether a stored move fits a position. isPseudoLegalMove rejects bad squares, a mover
 * that differs from aux, the wrong colour and own or king targets, then checks the reach of each
 * piece type; pawnMoveFits and castlingFits handle the special moves. isLegalStoredMove then plays
 * the move on the board only, tests the mover's king and takes the move back.
 */
#include "board/legality.h"

namespace {

// The two forward diagonal squares of a pawn of `side` on `from`.
inline uint64_t pawnCaptureSquares(int side, int from) {
    const uint64_t pawn = squareBit(from);
    // Shifts of 7 and 9 step diagonally; the masks drop steps that wrap across an edge, as white
    // h2 (15) << 9 gives a4 (24).
    return side == white ? ((pawn << 7) & ~fileH) | ((pawn << 9) & ~fileA)
                         : ((pawn >> 9) & ~fileH) | ((pawn >> 7) & ~fileA);
}

bool castlingFits(moveStruct move, uint8_t p, const positionStruct* pos) {
    const int side = pos->sideToMove, from = move.from;
    const plyStruct& ply = pos->ply[p];
    const bool kingSide = move.type == moveCastleKing;
    if (ply.inCheck) return false;
    // King side is bit 1 << side and queen side 4 << side, the same as 1 << (2 + side).
    if (!(ply.castlingRights & ((kingSide ? 1 : 4) << side))) return false;
    // King and rook end on the g and f files or the c and d files whatever their start, as in
    // Chess960.
    const int kingTo = (kingSide ? 6 : 2) + 56 * side;
    const int rookTo = (kingSide ? 5 : 3) + 56 * side;
    if (move.to != kingTo) return false;
    const int rookFrom = pos->castleRookSquare[kingSide ? side : 2 + side];
    // Any slot outside 0..63 fails before the board is indexed.
    if (rookFrom < 0 || rookFrom > 63 || pos->board[rookFrom] != rookCode + side) return false;
    const uint64_t occupancy = occupancyOf(pos);
    // The castling king and rook do not block each other, since in Chess960 each may stand on the
    // other's path.
    const uint64_t others = occupancy & ~squareBit(from) & ~squareBit(rookFrom);
    const uint64_t path = inBetweenSquares[from][kingTo] | inBetweenSquares[rookFrom][rookTo] | squareBit(kingTo) |
                          squareBit(rookTo);
    if (others & path) return false;
    // The king's start is covered by the inCheck test; here the squares it crosses are tested.
    for (uint64_t squares = inBetweenSquares[from][kingTo]; squares;)
        if (isSquareAttacked(popLowest(squares), side ^ 1, occupancy, pos)) return false;
    return true;
}

bool pawnMoveFits(moveStruct move, uint8_t p, const positionStruct* pos) {
    const int side = pos->sideToMove, from = move.from, to = move.to;
    const int dir = side == white ? 8 : -8;
    const int fromRank = rankOf(from), relativeRank = side == white ? fromRank : 7 - fromRank;
    // A pawn can never stand on its own first or last rank.
    if (relativeRank < 1 || relativeRank > 6) return false;
    const int target = pos->board[to];
    switch (move.type) {
    case moveDoublePush:
        return relativeRank == 1 && to == from + 2 * dir && !pos->board[from + dir] && !target;
    case moveEnPassant: {
        const int ep = pos->ply[p].epSquare;
        // `to` is the enemy pawn that has just double-stepped, `from` must be a square
        // enpassantTable[ep] lists, and the landing square behind must be empty.
        return ep != 0 && to == ep && (enpassantTable[ep] & squareBit(from)) && target == pawnCode + (side ^ 1) &&
               !pos->board[to + dir];
    }
    case moveNormal:
    case movePromoKnight:
    case movePromoBishop:
    case movePromoRook:
    case movePromoQueen: {
        // A pawn reaching the last rank must promote, and only there.
        if ((relativeRank == 6) != isPromotion(move.type)) return false;
        // A single push needs an empty square; any other target must be a diagonal square holding
        // a piece, whose colour the caller has checked.
        if (to == from + dir) return target == 0;
        return (pawnCaptureSquares(side, from) & squareBit(to)) && target != 0;
    }
    default:
        return false;
    }
}

}  // namespace

bool isPseudoLegalMove(moveStruct move, uint8_t p, const positionStruct* pos) {
    const int side = pos->sideToMove, from = move.from, to = move.to;
    if (from > 63 || to > 63) return false;
    const int piece = pos->board[from];
    // aux must record the piece now on `from`; codes below pawnCode, empty squares among them,
    // never fit.
    if (piece != move.aux || piece < pawnCode || colourOf(piece) != side) return false;

    const int target = pos->board[to];
    const bool chess960Castling = engine.chess960 && isCastling(move.type);
    if (target) {
        if (colourOf(target) == side) {
            // An own piece may stand on the target only in Chess960 castling, and only if it is
            // that side's king or rook.
            if (!chess960Castling || (target != kingCode + side && target != rookCode + side)) return false;
        } else if (target == kingCode + (side ^ 1)) {
            return false;
        }
    }

    const int type = typeOf(piece);
    if (type == pawnType) return pawnMoveFits(move, p, pos);
    // Only pawns and castling kings use move types other than moveNormal.
    if (move.type != moveNormal && !(type == kingType && isCastling(move.type))) return false;
    const uint64_t occupancy = occupancyOf(pos);
    switch (type) {
    case knightType: return knightAttackTable[from] & squareBit(to);
    case bishopType: return bishopAttacks(from, occupancy) & squareBit(to);
    case rookType: return rookAttacks(from, occupancy) & squareBit(to);
    case queenType: return queenAttacks(from, occupancy) & squareBit(to);
    default:
        if (move.type == moveNormal) return kingAttackTable[from] & squareBit(to);
        return castlingFits(move, p, pos);
    }
}

bool isLegalStoredMove(moveStruct move, uint8_t p, positionStruct* pos) {
    if (!isPseudoLegalMove(move, p, pos)) return false;
    const int side = pos->sideToMove;
    // makeMoveOnBoard leaves sideToMove unchanged, so `side` still names the mover, and kingSquare
    // finds its king even after the king moved.
    makeMoveOnBoard(move, p, pos);
    const bool legal = !isSquareAttacked(kingSquare(side, pos), side ^ 1, occupancyOf(pos), pos);
    unmakeMoveOnBoard(move, p, pos);
    return legal;
}
