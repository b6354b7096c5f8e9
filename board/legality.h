// Attack and legality tests.  The generators produce pseudo-legal moves; these
// tests decide which may be played, and whether a stored move (from the
// transposition table, a killer, a principal variation) fits the position.
#pragma once

#include "board/bitboard.h"
#include "board/moveTable.h"
#include "board/position.h"
#include "engine/engineSettings.h"

// Does `attacker` attack `square` through the given occupancy?
inline bool isSquareAttacked(int square, int attacker, uint64_t occupancy, const uint64_t* bb) {
    const uint64_t queens = bb[queenCode + attacker];
    return (bishopAttacks(square, occupancy) & (bb[bishopCode + attacker] | queens)) ||
           (rookAttacks(square, occupancy) & (bb[rookCode + attacker] | queens)) ||
           (attackByPawnTable[attacker][square] & bb[pawnCode + attacker]) ||
           (knightAttackTable[square] & bb[knightCode + attacker]) ||
           (kingAttackTable[square] & bb[kingCode + attacker]);
}

inline bool isSquareAttacked(int square, int attacker, uint64_t occupancy, const positionStruct* pos) {
    return isSquareAttacked(square, attacker, occupancy, pos->pieceBB);
}

inline int kingSquare(int side, const positionStruct* pos) { return lowestSquare(pos->pieceBB[kingCode + side]); }
inline uint64_t occupancyOf(const positionStruct* pos) { return pos->pieceBB[white] | pos->pieceBB[black]; }

// Square the pawn lands on after capturing en passant the pawn on `to`.
inline int enPassantLanding(int to, int side) { return side == white ? to + 8 : to - 8; }

// Plays a move on the board and bitboards only (no keys, sums or counters).
// The captured piece goes into ply[p+1].captured.
inline void makeMoveOnBoard(moveStruct move, uint8_t p, positionStruct* pos) {
    const int side = pos->sideToMove, from = move.from, to = move.to;
    const int piece = pos->board[from];
    uint64_t* bb = pos->pieceBB;
    const uint64_t fromTo = squareBit(from) ^ squareBit(to);
    int captured = 0;
    switch (move.type) {
    case moveCastleKing:
    case moveCastleQueen: {
        const int rookFrom = pos->castleRookSquare[move.type == moveCastleKing ? side : 2 + side];
        const int rookTo = move.type == moveCastleKing ? to - 1 : to + 1;
        const uint64_t rookFromTo = squareBit(rookFrom) ^ squareBit(rookTo);
        bb[piece] ^= fromTo;
        bb[rookCode + side] ^= rookFromTo;
        bb[side] ^= fromTo ^ rookFromTo;
        pos->board[from] = 0;
        pos->board[to] = static_cast<int8_t>(piece);
        if (rookFrom != to) pos->board[rookFrom] = 0;
        pos->board[rookTo] = static_cast<int8_t>(rookCode + side);
        break;
    }
    case moveEnPassant: {
        const int landing = enPassantLanding(to, side);
        captured = pos->board[to];
        const uint64_t fromLanding = squareBit(from) ^ squareBit(landing);
        bb[piece] ^= fromLanding;
        bb[side] ^= fromLanding;
        pos->board[to] = 0;
        pos->board[landing] = static_cast<int8_t>(piece);
        pos->board[from] = 0;
        break;
    }
    case moveNormal:
    case moveDoublePush:
        captured = pos->board[to];
        bb[piece] ^= fromTo;
        bb[side] ^= fromTo;
        pos->board[to] = static_cast<int8_t>(piece);
        pos->board[from] = 0;
        break;
    default:  // promotions
        captured = pos->board[to];
        bb[piece] ^= squareBit(from);
        bb[side + move.type] ^= squareBit(to);
        bb[side] ^= fromTo;
        pos->board[to] = static_cast<int8_t>(side + move.type);
        pos->board[from] = 0;
        break;
    }
    if (captured) {
        bb[captured] ^= squareBit(to);
        bb[side ^ 1] ^= squareBit(to);
    }
    pos->ply[p + 1].captured = static_cast<uint8_t>(captured);
}

inline void unmakeMoveOnBoard(moveStruct move, uint8_t p, positionStruct* pos) {
    const int side = pos->sideToMove, from = move.from, to = move.to;
    const int captured = pos->ply[p + 1].captured;
    uint64_t* bb = pos->pieceBB;
    const uint64_t fromTo = squareBit(from) ^ squareBit(to);
    switch (move.type) {
    case moveCastleKing:
    case moveCastleQueen: {
        const int king = kingCode + side;
        const int rookFrom = pos->castleRookSquare[move.type == moveCastleKing ? side : 2 + side];
        const int rookTo = move.type == moveCastleKing ? to - 1 : to + 1;
        const uint64_t rookFromTo = squareBit(rookFrom) ^ squareBit(rookTo);
        bb[king] ^= fromTo;
        bb[rookCode + side] ^= rookFromTo;
        bb[side] ^= fromTo ^ rookFromTo;
        pos->board[to] = 0;
        pos->board[from] = static_cast<int8_t>(king);
        if (rookTo != from) pos->board[rookTo] = 0;
        pos->board[rookFrom] = static_cast<int8_t>(rookCode + side);
        return;
    }
    case moveEnPassant: {
        const int landing = enPassantLanding(to, side);
        const uint64_t fromLanding = squareBit(from) ^ squareBit(landing);
        bb[pawnCode + side] ^= fromLanding;
        bb[side] ^= fromLanding;
        pos->board[landing] = 0;
        pos->board[from] = static_cast<int8_t>(pawnCode + side);
        pos->board[to] = static_cast<int8_t>(captured);
        break;
    }
    case moveNormal:
    case moveDoublePush: {
        const int piece = pos->board[to];
        bb[piece] ^= fromTo;
        bb[side] ^= fromTo;
        pos->board[from] = static_cast<int8_t>(piece);
        pos->board[to] = static_cast<int8_t>(captured);
        break;
    }
    default:
        bb[pawnCode + side] ^= squareBit(from);
        bb[side + move.type] ^= squareBit(to);
        bb[side] ^= fromTo;
        pos->board[from] = static_cast<int8_t>(pawnCode + side);
        pos->board[to] = static_cast<int8_t>(captured);
        break;
    }
    if (captured) {
        bb[captured] ^= squareBit(to);
        bb[side ^ 1] ^= squareBit(to);
    }
}

// Would the king of the side to move stand on `kingSq` unattacked by sliders
// through `occupancy`, ignoring enemy pieces in `ignored`?
inline bool slidersLeaveKingSafe(int kingSq, uint64_t occupancy, uint64_t ignored, int enemy,
                                 const positionStruct* pos) {
    const uint64_t* bb = pos->pieceBB;
    const uint64_t queens = bb[queenCode + enemy];
    return !(bishopAttacks(kingSq, occupancy) & (bb[bishopCode + enemy] | queens) & ~ignored) &&
           !(rookAttacks(kingSq, occupancy) & (bb[rookCode + enemy] | queens) & ~ignored);
}

// Legality of a generated move by the pin method.  The side to move is not in
// check and ply[p].notPinned belongs to the present position.
inline bool isLegalMove(moveStruct move, uint8_t p, positionStruct* pos) {
    const int side = pos->sideToMove, enemy = side ^ 1, from = move.from, to = move.to;
    const uint64_t occupancy = occupancyOf(pos);
    if (pos->board[from] == kingCode + side) {
        if (isCastling(move.type) && engine.chess960) {
            makeMoveOnBoard(move, p, pos);
            const bool legal = !isSquareAttacked(to, enemy, occupancyOf(pos), pos);
            unmakeMoveOnBoard(move, p, pos);
            return legal;
        }
        return !isSquareAttacked(to, enemy, (occupancy ^ squareBit(from)) | squareBit(to), pos);
    }
    const int king = kingSquare(side, pos);
    if (move.type == moveEnPassant) {
        const uint64_t after = (occupancy ^ squareBit(from) ^ squareBit(to)) | squareBit(enPassantLanding(to, side));
        return slidersLeaveKingSafe(king, after, 0, enemy, pos);
    }
    if (pos->ply[p].notPinned & squareBit(from)) return true;
    return slidersLeaveKingSafe(king, (occupancy ^ squareBit(from)) | squareBit(to), squareBit(to), enemy, pos);
}

// Keeps only the legal moves of ply p's list; an illegal move is replaced by
// the list's last move.
inline void filterLegalMoves(uint8_t p, positionStruct* pos) {
    moveStruct* cursor = pos->ply[p].firstMove;
    moveStruct* last = pos->ply[p].lastMove - 1;
    while (cursor <= last) {
        if (isLegalMove(*cursor, p, pos)) {
            ++cursor;
        } else {
            *cursor = *last;
            --last;
        }
    }
    pos->ply[p].lastMove = pos->ply[p + 1].firstMove = last + 1;
}

// Sets the child's in-check flag right after makeMove from ply p.
inline void givesCheck(uint8_t p, positionStruct* pos) {
    const int toMove = pos->sideToMove;
    pos->ply[p + 1].inCheck = isSquareAttacked(kingSquare(toMove, pos), toMove ^ 1, occupancyOf(pos), pos);
}

// Does a stored move (with the moving piece in aux) fit the position at ply p
// as a pseudo-legal move?  Follow with the board test for full legality.
bool isPseudoLegalMove(moveStruct move, uint8_t p, const positionStruct* pos);

// The board method for stored moves: pseudo-legal, and the mover's king is not
// attacked once the move is played on the board.
bool isLegalStoredMove(moveStruct move, uint8_t p, positionStruct* pos);
