/*
 * Plays and takes back one move while keeping the position's incremental data in step: board
 * array, piece and colour bitboards, hash and pawn keys, material, square scores, phase, castling
 * rights, en-passant square, fifty-move counter and key history. makeMove saves what it will need
 * for undoing into the child ply entry p + 1 and records moved, added and removed pieces in that
 * ply's change list. unmakeMove reads the saved values back, so ply p + 1 must not be reused until
 * the move at ply p is taken back.
 */
#include "board/makeMove.h"

#include <cassert>

#include "board/classicTables.h"
#include "board/hash.h"
#include "board/legality.h"

namespace {

// No bound is checked here; a single move adds at most three entries (a promotion with capture). A
// from or to of noSquare marks a piece that appears or disappears.
inline void addChange(dirtyPieceStruct& changes, int piece, int from, int to) {
    const int i = changes.count++;
    changes.piece[i] = static_cast<uint8_t>(piece);
    changes.from[i] = static_cast<uint8_t>(from);
    changes.to[i] = static_cast<uint8_t>(to);
}

}  // namespace

void makeMove(moveStruct move, uint8_t p, positionStruct* pos) {
    assert(p + 1 < maxPly);
    assert(pos->historyIndex < keyHistorySize);
    const int c = p + 1, side = pos->sideToMove, enemy = side ^ 1;
    const int from = move.from, to = move.to, type = move.type;
    const int piece = pos->board[from];
    // Only a piece of the side to move may move, and never onto a king.
    assert(piece >= pawnCode && colourOf(piece) == side);
    assert(typeOf(pos->board[to]) != kingType || isCastling(static_cast<uint8_t>(type)));
    plyStruct& child = pos->ply[c];
    const plyStruct& parent = pos->ply[p];
    dirtyPieceStruct& changes = pos->dirtyPieces[c];
    const classicPieceTables& classic = classicByCode;
    uint64_t* bb = pos->pieceBB;

    changes.count = 0;
    changes.piece[0] = 0;
    pos->accumulator[c].computed = false;

    // In castling, to is the king's destination, which may hold the castling rook itself, so that
    // square is not read as a capture.
    const int captured = isCastling(type) ? 0 : pos->board[to];
    child.captured = static_cast<uint8_t>(captured);
    child.savedScores[0] = pos->material[0];
    child.savedScores[1] = pos->material[1];
    child.savedScores[2] = pos->pstScore[0];
    child.savedScores[3] = pos->pstScore[1];
    child.savedPhase = pos->gamePhase;

    if (captured) {
        pos->material[enemy] -= classic.material[captured];
        // For en passant, to is the victim pawn's own square, so removing the score at to holds
        // there too.
        pos->pstScore[enemy] -= classic.square[captured][to];
        pos->gamePhase = static_cast<int16_t>(pos->gamePhase - classic.phase[captured]);
    }

    uint64_t key = pos->hashKey;
    // Rights and en-passant square are written only into the child entry and the parent's stay
    // untouched, so unmaking needs no restore for them.
    child.castlingRights = parent.castlingRights;
    child.epSquare = 0;
    child.savedKeys[0] = pos->hashKey;
    child.savedKeys[1] = pos->pawnKey;

    // Rights bits: 1 << colour for the rook on castleRookSquare[colour] and 4 << colour for the
    // one on castleRookSquare[2 + colour], so 5 << side is both of the mover's rights. Example:
    // rights 15 and the king moves, 15 & ~5 leaves 10, the other side's two.
    if (const int rights = parent.castlingRights) {
        int newRights = rights;
        if (rights & (5 << side)) {
            if (piece == rookCode + side) {
                if (from == pos->castleRookSquare[2 + side])
                    newRights &= ~(4 << side);
                else if (from == pos->castleRookSquare[side])
                    newRights &= ~(1 << side);
            } else if (piece == kingCode + side) {
                newRights &= ~(5 << side);
            }
        }
        // Any move onto an enemy rook's start square clears that right, which covers capturing the
        // rook there.
        if (rights & (5 << enemy)) {
            if (to == pos->castleRookSquare[2 + enemy])
                newRights &= ~(4 << enemy);
            else if (to == pos->castleRookSquare[enemy])
                newRights &= ~(1 << enemy);
        }
        if (newRights != rights) {
            key ^= hashCodeCastling[rights] ^ hashCodeCastling[newRights];
            child.castlingRights = static_cast<uint8_t>(newRights);
        }
    }
    // epSquare holds the square of the pawn that just double-pushed; only its file (& 7) is
    // hashed, and the parent's file leaves the key whatever the move.
    if (parent.epSquare) key ^= hashCodeEnpassant[parent.epSquare & 7];
    key ^= hashCodeBlackToMove;

    const uint64_t fromTo = squareBit(from) ^ squareBit(to);
    switch (type) {
    case moveNormal:
    case moveDoublePush: {
        bb[piece] ^= fromTo;
        bb[side] ^= fromTo;
        pos->board[to] = static_cast<int8_t>(piece);
        pos->board[from] = 0;
        const uint64_t pieceKeys = hashCodePiece[piece][from] ^ hashCodePiece[piece][to];
        key ^= pieceKeys;
        // The pawn key holds pawns and kings, so a king move changes it too.
        if (typeOf(piece) == pawnType || typeOf(piece) == kingType) pos->pawnKey ^= pieceKeys;
        pos->pstScore[side] += classic.square[piece][to] - classic.square[piece][from];
        addChange(changes, piece, from, to);
        if (type == moveDoublePush) {
            child.epSquare = static_cast<uint8_t>(to);
            key ^= hashCodeEnpassant[to & 7];
        }
        break;
    }
    // The capturer lands on enPassantLanding(to, side), not on to. board[to] must be cleared here
    // because the capture step below updates only bitboards, keys and the change list.
    case moveEnPassant: {
        const int landing = enPassantLanding(to, side);
        const uint64_t fromLanding = squareBit(from) ^ squareBit(landing);
        pos->board[to] = 0;
        bb[piece] ^= fromLanding;
        bb[side] ^= fromLanding;
        pos->board[landing] = static_cast<int8_t>(piece);
        pos->board[from] = 0;
        const uint64_t pieceKeys = hashCodePiece[piece][from] ^ hashCodePiece[piece][landing];
        key ^= pieceKeys;
        pos->pawnKey ^= pieceKeys;
        pos->pstScore[side] += classic.square[piece][landing] - classic.square[piece][from];
        addChange(changes, piece, from, landing);
        break;
    }
    case moveCastleKing:
    case moveCastleQueen: {
        const bool kingSide = type == moveCastleKing;
        const int rook = rookCode + side;
        // The rook ends beside the king's destination, on the side of the king's start: to - 1 for
        // king side, to + 1 for queen side.
        const int rookFrom = pos->castleRookSquare[kingSide ? side : 2 + side];
        const int rookTo = kingSide ? to - 1 : to + 1;
        const uint64_t rookFromTo = squareBit(rookFrom) ^ squareBit(rookTo);
        bb[piece] ^= fromTo;
        bb[rook] ^= rookFromTo;
        bb[side] ^= fromTo ^ rookFromTo;
        pos->board[from] = 0;
        pos->board[to] = static_cast<int8_t>(piece);
        // When the rook starts on the king's destination, the king has already been written there,
        // and clearing rookFrom would erase it.
        if (rookFrom != to) pos->board[rookFrom] = 0;
        pos->board[rookTo] = static_cast<int8_t>(rook);
        const uint64_t kingKeys = hashCodePiece[piece][from] ^ hashCodePiece[piece][to];
        key ^= kingKeys ^ hashCodePiece[rook][rookFrom] ^ hashCodePiece[rook][rookTo];
        pos->pawnKey ^= kingKeys;
        pos->pstScore[side] += classic.square[piece][to] - classic.square[piece][from] + classic.square[rook][rookTo] -
                               classic.square[rook][rookFrom];
        addChange(changes, piece, from, to);
        addChange(changes, rook, rookFrom, rookTo);
        break;
    }
    default: {  // promotions
        // The promotion type plus side is the new piece's code.
        const int promoted = side + type;
        bb[piece] ^= squareBit(from);
        bb[promoted] ^= squareBit(to);
        bb[side] ^= fromTo;
        pos->board[to] = static_cast<int8_t>(promoted);
        pos->board[from] = 0;
        key ^= hashCodePiece[piece][from] ^ hashCodePiece[promoted][to];
        // The pawn leaves the pawn key; the new piece is neither pawn nor king, so nothing is
        // added.
        pos->pawnKey ^= hashCodePiece[piece][from];
        pos->material[side] += classic.material[promoted] - classic.material[piece];
        pos->pstScore[side] += classic.square[promoted][to] - classic.square[piece][from];
        pos->gamePhase = static_cast<int16_t>(pos->gamePhase + classic.phase[promoted]);
        addChange(changes, piece, from, noSquare);
        addChange(changes, promoted, noSquare, to);
        break;
    }
    }

    // Captures are taken off last; for an ordinary capture board[to] already holds the mover.
    if (captured) {
        bb[captured] ^= squareBit(to);
        bb[enemy] ^= squareBit(to);
        key ^= hashCodePiece[captured][to];
        if (typeOf(captured) == pawnType) pos->pawnKey ^= hashCodePiece[captured][to];
        addChange(changes, captured, to, noSquare);
    }

    pos->hashKey = key;
    pos->keyHistory[pos->historyIndex++] = key;
    child.savedFifty = pos->fiftyMoveCounter;
    const int16_t fifty = pos->fiftyMoveCounter;
    // Reset on a capture or pawn move, else one more, held at 32767 so the int16_t cannot
    // overflow: the comparison adds 0 at the top.
    pos->fiftyMoveCounter = (captured || typeOf(piece) == pawnType) ? 0 : static_cast<int16_t>(fifty + (fifty < 32767));
    pos->sideToMove = static_cast<uint8_t>(enemy);
}

// Must be called with the same move and p as makeMove, after any deeper ply is taken back. The
// side is flipped back first, so during unmakeMoveOnBoard the mover is the side to move again;
// scores and phase are copied back only after that call.
void unmakeMove(moveStruct move, uint8_t p, positionStruct* pos) {
    const int c = p + 1;
    pos->sideToMove ^= 1;
    const plyStruct& child = pos->ply[c];
    pos->hashKey = child.savedKeys[0];
    pos->pawnKey = child.savedKeys[1];
    --pos->historyIndex;
    pos->fiftyMoveCounter = static_cast<int16_t>(child.savedFifty);
    unmakeMoveOnBoard(move, p, pos);
    pos->material[0] = child.savedScores[0];
    pos->material[1] = child.savedScores[1];
    pos->pstScore[0] = child.savedScores[2];
    pos->pstScore[1] = child.savedScores[3];
    pos->gamePhase = child.savedPhase;
}
