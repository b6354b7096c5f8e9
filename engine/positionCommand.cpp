// The position command and UCI move text.
#include "board/fen.h"
#include "board/hash.h"
#include "board/legality.h"
#include "board/makeMove.h"
#include "board/move.h"
#include "board/position.h"
#include "engine/commands.h"
#include "engine/engineSettings.h"

namespace {

// Checks one file letter a to h and one rank digit 1 to 8; parseUciMove does no range checks, so
// this test must come first.
bool isSquareText(char file, char rank) { return file >= 'a' && file <= 'h' && rank >= '1' && rank <= '8'; }

}  // namespace

// Builds a move from UCI text against the game position without checking legality. Squares are
// rank*8+file, so e2e4 gives from 1*8+4 = 12 and to 3*8+4 = 28. The text needs at least four
// characters.
moveStruct parseUciMove(const std::string& s) {
    const positionStruct& pos = GPSData;
    const int side = pos.sideToMove;
    moveStruct move{static_cast<uint8_t>((s[1] - '1') * 8 + (s[0] - 'a')),
                    static_cast<uint8_t>((s[3] - '1') * 8 + (s[2] - 'a')), moveNormal, 0};
    // The promotion letter's index in promotionPieces, doubled, is the move type; a letter not
    // found there gives type 0xff.
    if (s.size() == 5) {
        const size_t index = promotionPieces.find(s[4]);
        move.type = index == std::string_view::npos ? 0xff : static_cast<uint8_t>(2 * index);
    }
    const int piece = pos.board[move.from];
    move.aux = static_cast<uint8_t>(piece);
    // In standard chess only the king's two-square text, e1g1, e1c1, e8g8 or e8c8, marks castling.
    if (piece == kingCode + side) {
        if (!engine.chess960) {
            if (s == "e1g1" || s == "e8g8") move.type = moveCastleKing;
            else if (s == "e1c1" || s == "e8c8") move.type = moveCastleQueen;
        } else if (pos.board[move.to] == rookCode + side) {
            if (move.to == pos.castleRookSquare[2 + side]) {
                move.to = static_cast<uint8_t>(side == white ? 2 : 58);
                move.type = moveCastleQueen;
            } else {
                move.to = static_cast<uint8_t>(side == white ? 6 : 62);
                move.type = moveCastleKing;
            }
        }
    } else if (piece == pawnCode + side) {
        // A pawn that changes file onto an empty square can only capture en passant. The target
        // moves back one rank, so white e5d6 turns 43 into 35.
        if (fileOf(move.from) != fileOf(move.to) && pos.board[move.to] == 0) {
            move.type = moveEnPassant;
            move.to = static_cast<uint8_t>(side == white ? move.to - 8 : move.to + 8);
        } else if (isDoubleStep(move.from, move.to)) {
            move.type = moveDoublePush;
        }
    }
    return move;
}

// Rejects bad text before touching the board, then accepts only a move equal to one of the legal
// moves generated into ply 0.
bool parseLegalUciMove(const std::string& word, moveStruct* move) {
    if ((word.size() != 4 && word.size() != 5) || !isSquareText(word[0], word[1]) || !isSquareText(word[2], word[3]))
        return false;
    if (word.size() == 5 && std::string_view("nbrq").find(word[4]) == std::string_view::npos) return false;
    const moveStruct parsed = parseUciMove(word);
    generateMovesLegal(GMS, &GPSData);
    for (const moveStruct* m = GPSData.ply[0].firstMove; m < GPSData.ply[0].lastMove; ++m)
        if (*m == parsed) {
            *move = parsed;
            return true;
        }
    return false;
}

// Takes startpos or fen as the first word; any other word leaves everything unchanged.
void positionCommand(wordReader& words) {
    std::string word, fen;
    if (!words.next(word)) return;
    const bool startpos = word == "startpos";
    if (startpos) {
        fen = fenStartPos;
        // Whatever word follows startpos is consumed without being checked.
        words.next(word);  // normally "moves"
    } else if (word == "fen") {
        while (words.next(word) && word != "moves") fen += word + " ";
    } else {
        return;
    }
    std::string error;
    // A refused FEN returns before any move is played.
    if (!setPosition(fen, &GPSData, &error)) {
        printLine("info string FEN refused (" + error + "); the position stays as it was");
        return;
    }

    int moveCount = 0, keysDropped = 0;
    while (words.next(word)) {
        moveStruct move;
        if (!parseLegalUciMove(word, &move)) {
            printLine("info string Move " + word + " is not legal here; the moves from it on are ignored");
            break;
        }
        // makeMove writes the new state into ply 1. Copying it back to ply 0 lets each next move,
        // and the search, start again from ply 0.
        makeMove(move, 0, &GPSData);
        GPSData.ply[0].epSquare = GPSData.ply[1].epSquare;
        GPSData.ply[0].castlingRights = GPSData.ply[1].castlingRights;
        GPSData.ply[0].savedKeys[0] = GPSData.ply[1].savedKeys[0];
        GPSData.ply[0].savedKeys[1] = GPSData.ply[1].savedKeys[1];
        // A long game keeps only its newest keys: a search needs room behind them.
        keysDropped += compactKeyHistory(&GPSData);
        ++moveCount;
    }

    // The keys and the check flag are computed from scratch once, after the last move.
    GPSData.hashKey = calcHashKey(0, &GPSData);
    GPSData.pawnKey = calcPawnKey(&GPSData);
    const int side = GPSData.sideToMove;
    GPSData.ply[0].inCheck = isSquareAttacked(kingSquare(side, &GPSData), side ^ 1, occupancyOf(&GPSData), &GPSData);
    if (startpos) {
        engine.gamePly = moveCount;
    } else {
        // The history counts every position of the game, also those dropped above.
        const int history = GPSData.historyIndex + keysDropped;
        // When the history of a FEN position is below 2, for example 1 with nothing dropped, the
        // game's length is unknown, so gamePly becomes unknownGamePly.
        engine.gamePly = history < 2 ? unknownGamePly : history + moveCount;
    }
}
