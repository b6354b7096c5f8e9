// Helpers for walking random games on a heap-allocated position: legal moves
// at any ply, the null move as the search plays it, and colour-flipped FEN.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "board/fen.h"
#include "board/hash.h"
#include "board/legality.h"
#include "board/makeMove.h"
#include "board/move.h"
#include "board/position.h"

namespace playout {

// A position record with a move buffer of its own.
struct board {
    std::unique_ptr<positionStruct> pos = std::make_unique<positionStruct>();
    std::vector<moveStruct> moves = std::vector<moveStruct>(moveBufferSize);

    bool set(const std::string& fen) {
        if (!setPosition(fen, pos.get())) return false;
        pos->ply[0].firstMove = moves.data();
        return true;
    }
};

// The legal moves of the position at ply p (sets ply[p].inCheck).
inline std::vector<moveStruct> legalMoves(int p, positionStruct* pos) {
    plyStruct& ply = pos->ply[p];
    const int side = pos->sideToMove;
    ply.inCheck = isSquareAttacked(kingSquare(side, pos), side ^ 1, occupancyOf(pos), pos);
    generateMovesCaptures(static_cast<uint8_t>(p), ply.firstMove, pos);
    if (!ply.inCheck) {
        generateMovesQuiets(static_cast<uint8_t>(p), ply.lastMove, pos);
        filterLegalMoves(static_cast<uint8_t>(p), pos);
    }
    return {ply.firstMove, ply.lastMove};
}

// The null move from ply p as the search makes it: the side to move passes,
// the accumulator is copied when the parent's is valid, the change list is
// empty, and the child's ply entry starts as a copy of the parent's.
inline uint64_t makeNullMove(int p, positionStruct* pos) {
    const uint64_t savedKey = pos->hashKey;
    pos->sideToMove ^= 1;
    pos->hashKey ^= hashCodeBlackToMove;
    if (pos->ply[p].epSquare) pos->hashKey ^= hashCodeEnpassant[pos->ply[p].epSquare & 7];
    pos->ply[p].currentMove = EMPTYMOVE;
    if (pos->accumulator[p].computed)
        pos->accumulator[p + 1] = pos->accumulator[p];
    else
        pos->accumulator[p + 1].computed = false;
    pos->dirtyPieces[p + 1].count = 0;
    pos->dirtyPieces[p + 1].piece[0] = 0;
    copyPlyBlock(pos->ply[p + 1], pos->ply[p]);
    pos->ply[p + 1].captured = 0;
    pos->ply[p + 1].epSquare = 0;
    return savedKey;
}

inline void unmakeNullMove(uint64_t savedKey, positionStruct* pos) {
    pos->sideToMove ^= 1;
    pos->hashKey = savedKey;
}

// FEN of the position, or of its mirror image with the colours exchanged and
// the ranks flipped (every square XOR 56).  No castling or en-passant fields.
inline std::string fenOf(const positionStruct* pos, bool colourFlipped) {
    static constexpr char letters[] = "  PpNnBbRrQqKk";
    std::string fen;
    for (int rank = 7; rank >= 0; --rank) {
        int empty = 0;
        for (int file = 0; file < 8; ++file) {
            const int square = colourFlipped ? (rank * 8 + file) ^ 56 : rank * 8 + file;
            int piece = pos->board[square];
            if (piece && colourFlipped) piece ^= 1;
            if (!piece) {
                ++empty;
                continue;
            }
            if (empty) fen += static_cast<char>('0' + empty);
            empty = 0;
            fen += letters[piece];
        }
        if (empty) fen += static_cast<char>('0' + empty);
        if (rank) fen += '/';
    }
    const int side = pos->sideToMove ^ (colourFlipped ? 1 : 0);
    fen += side == white ? " w - - " : " b - - ";
    fen += std::to_string(pos->fiftyMoveCounter) + " 1";
    return fen;
}

}  // namespace playout
