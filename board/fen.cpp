/*
 * Turns FEN text into the position record at ply 0 and writes a position back as FEN. setPosition
 * first checks the whole placement in a scratch placementStruct and tests that the side not to
 * move is not in check, so rejected input never touches pos. Only then does it copy the board,
 * read castling, en passant and the counters, pad the key history and compute keys, the check flag
 * and the evaluation sums, in an order where each step reads what the one before wrote.
 * positionToFen inverts the fullmove arithmetic from historyIndex.
 */
#include "board/fen.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <vector>

#include "board/classicTables.h"
#include "board/general.h"
#include "board/hash.h"
#include "board/legality.h"
#include "board/parse.h"
#include "engine/engineSettings.h"

namespace {

constexpr int maxPiecesPerSide = 16;
constexpr int maxPawnsPerSide = 8;
// Caps how many history slots are filled in front of the set-up position, however large the
// fullmove number is.
constexpr int maxHistoryAtSetup = 512;

// A counter field: read the lenient way, no number counting as 0, and
// saturated to the range instead of overflowing.
long long readCounter(const std::string& text, long long low, long long high) {
    long long value = 0;
    readInteger(text, &value);
    // Saturates instead of wrapping; for example "99999" with high SHRT_MAX gives 32767, and "-5"
    // with low 0 gives 0.
    return std::clamp(value, low, high);
}

// The FEN fields: cut at every blank, so two blanks in a row give an empty
// field; one blank at the end closes the last field.
std::vector<std::string> splitFields(const std::string& fen) {
    std::vector<std::string> fields = splitAt(fen, ' ');
    // Only the last field is checked, so of two trailing blanks one empty field stays.
    if (fields.size() > 1 && fields.back().empty()) fields.pop_back();
    return fields;
}

// Scratch copy of the board and bitboards, zeroed by its initializers, so that a FEN rejected part
// way leaves pos as it was.
struct placementStruct {
    int8_t board[64] = {};
    uint64_t pieceBB[14] = {};
};

bool readPlacement(const std::string& text, placementStruct& out, std::string& error) {
    // FEN lists rank 8 first, so rank counts down from 7; file counts the squares of the current
    // rank filled so far.
    int rank = 7, file = 0;
    for (char ch : text) {
        if (ch == '/') {
            if (file != 8) {
                error = "rank " + std::to_string(rank + 1) + " does not hold 8 squares";
                return false;
            }
            // A slash after the eighth rank would take rank below 0.
            if (--rank < 0) {
                error = "more than 8 ranks";
                return false;
            }
            file = 0;
        } else if (ch >= '1' && ch <= '8') {
            // A digit skips empty squares, which keep the 0 from the initializer.
            file += ch - '0';
            if (file > 8) {
                error = "rank " + std::to_string(rank + 1) + " holds more than 8 squares";
                return false;
            }
        } else {
            const size_t code = fenLabelPieces.find(ch);
            // A blank is refused outright, and codes 0 and 1 index the colour bitboards rather
            // than pieces.
            if (ch == ' ' || code == std::string_view::npos || code < 2) {
                error = std::string("unexpected character '") + ch + "' in the piece placement";
                return false;
            }
            if (file > 7) {
                error = "rank " + std::to_string(rank + 1) + " holds more than 8 squares";
                return false;
            }
            const int square = rank * 8 + file++;
            out.board[square] = static_cast<int8_t>(code);
            out.pieceBB[code] |= squareBit(square);
            // The low bit of a piece code is its colour, so code & 1 picks the colour bitboard
            // that every piece is also added to.
            out.pieceBB[code & 1] |= squareBit(square);
        }
    }
    // Fewer than seven slashes leaves rank above 0, and a short last rank leaves file below 8.
    if (rank != 0 || file != 8) {
        error = "the piece placement does not describe 8 ranks of 8 squares";
        return false;
    }
    for (int side = white; side <= black; ++side) {
        const char* name = side == white ? "white" : "black";
        // Exactly one king is required because later steps take the king's square with
        // lowestSquare on this bitboard.
        if (popCount(out.pieceBB[kingCode + side]) != 1) {
            error = std::string(name) + " must have exactly one king";
            return false;
        }
        if (popCount(out.pieceBB[side]) > maxPiecesPerSide || popCount(out.pieceBB[pawnCode + side]) > maxPawnsPerSide) {
            error = std::string(name) + " has more than 16 pieces or 8 pawns";
            return false;
        }
    }
    if ((out.pieceBB[pawnCode] | out.pieceBB[pawnCode + 1]) & (rank1 | rank8)) {
        error = "pawns on the first or last rank";
        return false;
    }
    return true;
}

// Castling rights and rook squares from the castling field.  Rights whose king
// is not on its back rank, or whose rook is not on the recorded square on the
// correct side of the king, are dropped.
void readCastling(const std::string& text, positionStruct* pos) {
    const bool chess960 = engine.chess960;
    int rights = 0;
    // Slots in order white king side, black king side, white queen side, black queen side; with a1
    // = 0 these are h1, h8, a1 and a8.
    const int8_t standardRooks[4] = {7, 63, 0, 56};
    for (int i = 0; i < 4; ++i) pos->castleRookSquare[i] = chess960 ? noSquare : standardRooks[i];
    const int kings[2] = {kingSquare(white, pos), kingSquare(black, pos)};
    // Slot i of the rights (bit 1 << i) and of castleRookSquare: the king
    // side is the colour, the queen side 2 + the colour.
    for (char ch : text) {
        const bool upper = ch >= 'A' && ch <= 'Z';
        const int side = upper ? white : black;
        const char letter = upper ? static_cast<char>(ch - 'A' + 'a') : ch;
        if (letter == 'k') {
            rights |= 1 << side;
        } else if (letter == 'q') {
            rights |= 1 << (2 + side);
        } else if (letter >= 'a' && letter <= 'h') {
            // A rook file: the side of the king it stands on names the right.
            const int rook = (side == white ? 0 : 56) + letter - 'a';
            // Example: a white 'H' with the king on e1 gives rook 7 > 4, slot 0; a black 'a' with
            // the king on e8 gives rook 56 < 60, slot 3. A letter on the king's own file lands in
            // the king-side slot and is dropped below, because that square holds the king.
            const int slot = rook < kings[side] ? 2 + side : side;
            rights |= 1 << slot;
            pos->castleRookSquare[slot] = static_cast<int8_t>(rook);
        }
    }
    if (chess960) {
        // A KQkq letter takes the outermost rook of its side's back rank.
        for (int i = 0; i < 4; ++i) {
            // Only slots that have a right but no file letter are filled; in standard chess the
            // corners are already set.
            if (!(rights & (1 << i)) || pos->castleRookSquare[i] != noSquare) continue;
            const int side = i & 1;
            const uint64_t rooks = pos->pieceBB[rookCode + side] & (side == white ? rank1 : rank8);
            // King side takes the highest set bit and queen side the lowest; white rooks on b1 and
            // g1 give g1 for slot 0 and b1 for slot 2.
            if (rooks) pos->castleRookSquare[i] = static_cast<int8_t>(i < 2 ? 63 - std::countl_zero(rooks) : lowestSquare(rooks));
        }
    }
    for (int i = 0; i < 4; ++i) {
        if (!(rights & (1 << i))) continue;
        const int side = i & 1;
        const int king = kings[side];
        const int rook = pos->castleRookSquare[i];
        const bool kingHome = rankOf(king) == (side == white ? 0 : 7);
        const bool rookHome = rook != noSquare && pos->board[rook] == rookCode + side && rankOf(rook) == rankOf(king);
        // A king-side rook must stand above the king's square and a queen-side rook below it.
        const bool rightSide = i < 2 ? rook > king : rook < king;
        if (!kingHome || !rookHome || !rightSide) rights &= ~(1 << i);
    }
    // Four bits, 0..15, the range hashCodeCastling is indexed by.
    pos->ply[0].castlingRights = static_cast<uint8_t>(rights);
}

// The square of the pawn that has just double-stepped, or 0 when the field is
// "-" or names no such pawn.
uint8_t readEnPassant(const std::string& text, const positionStruct* pos) {
    // 0 can mean none, since a pawn that has just double-stepped never stands on square 0.
    if (text.size() < 2 || text[0] < 'a' || text[0] > 'h' || text[1] < '1' || text[1] > '8') return 0;
    const int side = pos->sideToMove;
    const int target = (text[0] - 'a') + 8 * (text[1] - '1');
    if (rankOf(target) != (side == white ? 5 : 2)) return 0;
    // Example: white to move with "d6" gives target 43, pawn 35 (d5) and origin 51 (d7); the pawn
    // must be black's and both squares it passed must be empty.
    const int pawn = side == white ? target - 8 : target + 8;
    const int origin = side == white ? target + 8 : target - 8;
    if (pos->board[pawn] != pawnCode + (side ^ 1) || pos->board[target] || pos->board[origin]) return 0;
    return static_cast<uint8_t>(pawn);
}

}  // namespace

bool setPosition(std::string fen, positionStruct* pos, std::string* error) {
    std::string why;
    std::vector<std::string> fields = splitFields(fen);
    placementStruct placement;
    // Each test runs only if the earlier ones passed, so readPlacement sees at least two fields.
    if (fields.size() < 2) {
        why = "a FEN needs at least the piece placement and the side to move";
    } else if (fields[1].empty()) {
        why = "the side to move is missing";
    } else if (!readPlacement(fields[0], placement, why)) {
        // why is set
    } else {
        // Any first letter other than 'w' means black to move.
        const int side = fields[1][0] == 'w' ? white : black;
        const int enemyKing = lowestSquare(placement.pieceBB[kingCode + (side ^ 1)]);
        // Uses the scratch bitboards because pos has not been written yet; the enemy king exists
        // since readPlacement demanded exactly one.
        const bool enemyInCheck = isSquareAttacked(enemyKing, side, placement.pieceBB[white] | placement.pieceBB[black],
                                                   placement.pieceBB);
        if (enemyInCheck) why = "the side not to move is in check";
    }
    if (!why.empty()) {
        if (error) *error = why;
        return false;
    }

    while (fields.size() < 6) {
        // Missing fields take no castling, no en passant, halfmove 0 and fullmove 1; slots 0 and 1
        // are never used because two fields are already there.
        static const char* const defaults[6] = {"", "", "-", "-", "0", "1"};
        fields.push_back(defaults[fields.size()]);
    }

    std::copy(placement.board, placement.board + 64, pos->board);
    std::copy(placement.pieceBB, placement.pieceBB + 14, pos->pieceBB);
    pos->sideToMove = static_cast<uint8_t>(fields[1][0] == 'w' ? white : black);
    // readCastling reads the king squares and rooks from pos, and readEnPassant reads sideToMove,
    // so both must follow the copies above.
    readCastling(fields[2], pos);
    pos->ply[0].epSquare = readEnPassant(fields[3], pos);
    pos->fiftyMoveCounter = static_cast<int16_t>(readCounter(fields[4], 0, SHRT_MAX));

    const long long fullMove = readCounter(fields[5], INT_MIN, INT_MAX);
    // Half moves played before this position: fullmove 1 with white gives 0, fullmove 1 with black
    // gives 1, and fullmove 20 with black gives 39.
    long long history = 2 * fullMove + pos->sideToMove - 2;
    history = history < 0 ? 0 : history > maxHistoryAtSetup ? maxHistoryAtSetup : history;
    for (int i = 0; i < history; ++i) pos->keyHistory[i] = 0;

    // Computed after castling and en passant because calcHashKey reads ply[0].castlingRights and
    // epSquare.
    pos->hashKey = calcHashKey(0, pos);
    pos->pawnKey = calcPawnKey(pos);
    pos->keyHistory[history] = pos->hashKey;
    // historyIndex is the next free slot, one past the current key; positionToFen subtracts this 1
    // again.
    pos->historyIndex = static_cast<int16_t>(history + 1);
    const int side = pos->sideToMove;
    pos->ply[0].inCheck = isSquareAttacked(kingSquare(side, pos), side ^ 1, occupancyOf(pos), pos);
    // The accumulator left from a previous position is flagged as not computed for the new one.
    pos->accumulator[0].computed = false;
    initEvaluation(pos);
    return true;
}

std::string placementToFen(const int8_t* board) {
    std::string fen;
    for (int rank = 7; rank >= 0; --rank) {
        int empty = 0;
        for (int file = 0; file < 8; ++file) {
            const int piece = board[rank * 8 + file];
            if (!piece) {
                ++empty;
                continue;
            }
            // A run of empty squares is written as one digit just before the next piece, or at the
            // end of the rank.
            if (empty) fen += static_cast<char>('0' + empty);
            empty = 0;
            fen += piece >= pawnCode && piece <= kingCode + black ? fenLabelPieces[piece] : '?';
        }
        if (empty) fen += static_cast<char>('0' + empty);
        if (rank) fen += '/';
    }
    return fen;
}

std::string positionToFen(const positionStruct* pos, int p) {
    const plyStruct& ply = pos->ply[p];
    const int side = pos->sideToMove;
    std::string fen = placementToFen(pos->board) + (side == white ? " w " : " b ");
    std::string castling;
    // Visiting slots 0, 2, 1, 3 and indexing "KkQq" by slot prints the letters in the order K, Q,
    // k, q.
    for (const int slot : {0, 2, 1, 3}) {  // white O-O, O-O-O, then black's
        if (!(ply.castlingRights & (1 << slot))) continue;
        if (engine.chess960)
            castling += static_cast<char>(((slot & 1) == white ? 'A' : 'a') + fileOf(pos->castleRookSquare[slot]));
        else
            castling += "KkQq"[slot];
    }
    fen += castling.empty() ? "-" : castling;
    fen += ' ';
    // epSquare holds the pawn that has just double-stepped; the target is the square behind it,
    // for example a black pawn on d5 (35) with white to move gives d6 (43).
    fen += ply.epSquare ? squareToString(enPassantLanding(ply.epSquare, side)) : "-";
    // Inverts setPosition: historyIndex 40 with black to move gives 38 half moves, fullmove 20;
    // historyIndex 1 with black to move gives -1, kept at 0, fullmove 1.
    const int halfMovesPlayed = std::max(0, pos->historyIndex - 1 - side);
    fen += ' ' + std::to_string(pos->fiftyMoveCounter) + ' ' + std::to_string(1 + halfMovesPlayed / 2);
    return fen;
}
