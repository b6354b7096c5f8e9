/*
 * Text forms of squares, moves, principal variations and boards, and the one output routine that
 * every thread shares through a mutex.
 */
#include "board/general.h"

#include <cstdio>
#include <mutex>

#include "engine/engineSettings.h"

std::string squareToString(int square) {
    // square & 7 is the file and square >> 3 the rank; square 28 gives "e4".
    return std::string{static_cast<char>('a' + (square & 7)), static_cast<char>('1' + (square >> 3))};
}

std::string moveToLA(const moveStruct* move, uint8_t side, const positionStruct* pos) {
    std::string text = squareToString(move->from);
    switch (move->type) {
    case moveEnPassant:
        // For an en-passant move `to` is the captured pawn, so the square printed is the landing
        // behind it; white with to = 35 prints 43, "d6".
        text += squareToString(side == white ? move->to + 8 : move->to - 8);
        break;
    case moveCastleKing:
    case moveCastleQueen:
        if (engine.chess960) {
            // The king's destination is g1 or g8 (6 or 62) for king-side castling; in Chess960 the
            // printed destination is that side's rook square.
            const bool kingSide = move->to == 6 || move->to == 62;
            text += squareToString(pos->castleRookSquare[kingSide ? side : 2 + side]);
        } else {
            text += squareToString(move->to);
        }
        break;
    default:
        text += squareToString(move->to);
        if (isPromotion(move->type)) text += promotionLabels[move->type];
        break;
    }
    return text;
}

std::string PVToString(const positionStruct* pos) {
    std::string text;
    uint8_t side = pos->sideToMove;
    for (int i = 0; i <= pos->pvLast; ++i) {
        text += moveToLA(&pos->ply[i].pvMove, side, pos);
        text += ' ';
        // The mover alternates each ply, and moveToLA needs it for en passant and castling.
        side ^= 1;
    }
    return text;
}

std::string boardToString(const positionStruct* pos) {
    static const std::string frame = "+---+---+---+---+---+---+---+---+\n";
    std::string text = frame;
    for (int rank = 7; rank >= 0; --rank) {
        for (int file = 0; file < 8; ++file) {
            text += "| ";
            text += fenLabelPieces[pos->board[rank * 8 + file]];
            text += ' ';
        }
        text += "|\n";
        text += frame;
    }
    return text;
}

namespace {
std::mutex outputMutex;
}

void printLine(std::string_view line) {
    // The lock spans both writes, so a newline never separates from its line.
    std::lock_guard<std::mutex> lock(outputMutex);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}
