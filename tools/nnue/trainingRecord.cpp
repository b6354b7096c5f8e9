/*
 * Converts between a position at one ply and its 32-byte record, and from a record back to a piece
 * list or FEN text. packRecord walks the occupancy bits from the lowest square up and writes one
 * nibble per piece, swapping in the special code for a castling rook or en-passant pawn.
 * unpackRecord and recordToFen walk the same bits in the same order, so the n-th set bit always
 * pairs with the n-th nibble. Both readers rely on pieceOfCode to turn the special codes back into
 * a rook or pawn whose colour comes from its rank.
 */
#include "tools/nnue/trainingRecord.h"

#include <bit>
#include <cstring>

#include "board/bitboard.h"

trainingRecord packRecord(const positionStruct* pos, int p) {
    trainingRecord r;
    // Zeroing first matters: the nibbles below are OR'd into pieces, and every field not set here
    // (score, kind, depth, gamePly, result bits) stays 0.
    std::memset(&r, 0, sizeof r);
    const uint64_t occupancy = pos->pieceBB[white] | pos->pieceBB[black];
    r.occupancy = occupancy;
    const plyStruct& ply = pos->ply[p];
    uint64_t castlingRooks = 0;
    // Bit i of castlingRights selects castleRookSquare[i], so each right still held marks the
    // square of its rook.
    for (int i = 0; i < 4; ++i)
        if ((ply.castlingRights >> i) & 1) castlingRooks |= squareBit(pos->castleRookSquare[i]);
    // The piece standing on epSquare gets the special code, so epSquare is read as the square of
    // the pawn that double-stepped; 0 marks none.
    const uint64_t enPassantPawn = ply.epSquare ? squareBit(ply.epSquare) : 0;
    int n = 0;
    // rest &= rest - 1 clears the lowest set bit; n < 32 keeps the index inside the 16 bytes of
    // pieces.
    for (uint64_t rest = occupancy; rest && n < 32; rest &= rest - 1, ++n) {
        const int sq = std::countr_zero(rest);
        // Piece codes 2..13 become nibbles 0..11, e.g. piece code 2 packs as 0.
        uint8_t code = static_cast<uint8_t>(pos->board[sq] - 2);
        if (castlingRooks & squareBit(sq)) code = packedCastlingRook;
        else if (enPassantPawn & squareBit(sq)) code = packedEnPassantPawn;
        // Even n fills the low nibble and odd n the high one: n = 3 lands in pieces[1], shifted by
        // 4.
        r.pieces[n / 2] |= static_cast<uint8_t>(code << (4 * (n & 1)));
    }
    // Counters above 255 are stored as 255.
    r.fiftyMoveCounter = static_cast<uint8_t>(pos->fiftyMoveCounter > 255 ? 255 : pos->fiftyMoveCounter);
    // Only bit 0 is set; the result bits stay at unknown.
    r.flags = pos->sideToMove & 1;
    return r;
}

namespace {

// Piece code of a packed 4-bit code on its square (the two special codes take
// their colour from the rank).
int pieceOfCode(int code, int square) {
    // Nibbles 0..11 add 2 back; 12 and 13 get their colour from the rank index (7 is the eighth
    // rank, 4 the fifth); 14 and 15 give 0.
    if (code < packedCastlingRook) return code + 2;
    if (code == packedCastlingRook) return rookCode + (rankOf(square) == 7 ? black : white);
    if (code == packedEnPassantPawn) return pawnCode + (rankOf(square) == 4 ? black : white);
    return 0;
}

}  // namespace

bool unpackRecord(const trainingRecord& r, recordBoard* board) {
    // More than 32 set bits would need more nibbles than the 16 bytes hold.
    if (std::popcount(r.occupancy) > 32) return false;
    int kings[2] = {0, 0};
    board->count = 0;
    int n = 0;
    for (uint64_t rest = r.occupancy; rest; rest &= rest - 1, ++n) {
        const int sq = std::countr_zero(rest);
        const int piece = pieceOfCode((r.pieces[n / 2] >> (4 * (n & 1))) & 15, sq);
        // A nibble of 14 or 15 decodes to 0, and the record is rejected.
        if (piece == 0) return false;
        if (typeOf(piece) == kingType) {
            ++kings[colourOf(piece)];
            board->kingSquare[colourOf(piece)] = sq;
        }
        board->square[n] = static_cast<uint8_t>(sq);
        board->piece[n] = static_cast<uint8_t>(piece);
    }
    // Exactly one king per colour is required; count is written only after this check, so a
    // rejected record leaves count at 0.
    if (kings[0] != 1 || kings[1] != 1) return false;
    board->count = n;
    board->sideToMove = recordSideToMove(r);
    board->fiftyMoveCounter = r.fiftyMoveCounter;
    return true;
}

std::string recordToFen(const trainingRecord& r) {
    // Squares left at 0 are empty; a nibble that decodes to no piece is printed as '?'.
    char squares[64] = {};
    std::string castling, enPassant = "-";
    int n = 0;
    for (uint64_t rest = r.occupancy; rest && n < 32; rest &= rest - 1, ++n) {
        const int sq = std::countr_zero(rest);
        const int code = (r.pieces[n / 2] >> (4 * (n & 1))) & 15;
        const int piece = pieceOfCode(code, sq);
        squares[sq] = piece ? fenLabelPieces[piece] : '?';
        // Castling letters are rook files, upper case for white: a white castling rook on file 7
        // adds 'H'.
        if (code == packedCastlingRook) castling += static_cast<char>((colourOf(piece) == white ? 'A' : 'a') + fileOf(sq));
        if (code == packedEnPassantPawn)
            enPassant = std::string(1, static_cast<char>('a' + fileOf(sq))) + (colourOf(piece) == white ? "3" : "6");
    }
    std::string fen;
    // FEN lists ranks from the eighth down and writes each run of empty squares as a digit.
    for (int rank = 7; rank >= 0; --rank) {
        int empty = 0;
        for (int file = 0; file < 8; ++file) {
            const char c = squares[8 * rank + file];
            if (!c) {
                ++empty;
                continue;
            }
            if (empty) fen += static_cast<char>('0' + empty);
            empty = 0;
            fen += c;
        }
        if (empty) fen += static_cast<char>('0' + empty);
        if (rank) fen += '/';
    }
    fen += recordSideToMove(r) == white ? " w " : " b ";
    fen += castling.empty() ? "-" : castling;
    // Move number from the ply count: plies 0 and 1 give move 1, ply 2 gives move 2.
    fen += " " + enPassant + " " + std::to_string(r.fiftyMoveCounter) + " " + std::to_string(1 + r.gamePly / 2);
    return fen;
}
