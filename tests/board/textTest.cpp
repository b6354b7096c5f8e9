// Move, variation and board text, and the classic tables' packed scores.
#include <gtest/gtest.h>

#include "boardTestUtil.h"
#include "board/classicTables.h"
#include "board/general.h"

// Each case sets the variant mode and then builds the position, because the mode changes the text:
// the same e1 king move with moveCastleKing prints e1g1 in standard chess but e1h1 in chess960,
// where castling is written as the king's square followed by its own rook's square. For the b1
// king with only the A right, move.to is 2, yet the text is b1a1, so the castling target comes
// from the rook square and not from move.to.
TEST(MoveText, AllMoveKinds) {
    struct textCase {
        const char* fen;
        bool chess960;
        moveStruct move;
        const char* text;
    };
    const textCase cases[] = {
        {"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", false, {12, 28, moveDoublePush, 0}, "e2e4"},
        {"4k3/4P3/8/8/8/8/8/4K3 w - - 0 1", false, {52, 60, movePromoQueen, 0}, "e7e8q"},
        {"4k3/4P3/8/8/8/8/8/4K3 w - - 0 1", false, {52, 60, movePromoKnight, 0}, "e7e8n"},
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", false, {36, 35, moveEnPassant, 0}, "e5d6"},
        {"4k3/8/8/8/3pP3/8/8/4K3 b - e3 0 1", false, {27, 28, moveEnPassant, 0}, "d4e3"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", false, {4, 6, moveCastleKing, 0}, "e1g1"},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", false, {60, 58, moveCastleQueen, 0}, "e8c8"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", true, {4, 6, moveCastleKing, 0}, "e1h1"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", true, {4, 2, moveCastleQueen, 0}, "e1a1"},
        {"4k3/8/8/8/8/8/8/RK6 w A - 0 1", true, {1, 2, moveCastleQueen, 0}, "b1a1"},
    };
    for (const textCase& c : cases) {
        chess960Scope scope(c.chess960);
        positionHolderStruct pos(c.fen);
        // The side to move is passed because an en passant move's to field holds the captured
        // pawn's square, and the text names the square behind it. For white, {36, 35} is e5 and
        // d5, printed e5d6; for black, {27, 28} is d4 and e4, printed d4e3.
        EXPECT_EQ(moveToLA(&c.move, pos->sideToMove, pos.get()), c.text);
    }
}

// PVToString prints pvMove for plies 0 through pvLast, each followed by a space, so pvLast 0 gives
// one move. The first line checks that black to move at ply 0 gives the black en passant text e3.
TEST(MoveText, PrincipalVariationAlternatesSides) {
    positionHolderStruct pos("4k3/8/8/8/3pP3/8/8/4K3 b - e3 0 1");
    pos->pvLast = 0;
    pos->ply[0].pvMove = {27, 28, moveEnPassant, 0};
    EXPECT_EQ(PVToString(pos.get()), "d4e3 ");
    positionHolderStruct white{std::string(fenStartPos)};
    white->pvLast = 2;
    white->ply[0].pvMove = {12, 28, moveDoublePush, 0};
    white->ply[1].pvMove = {51, 35, moveDoublePush, 0};
    white->ply[2].pvMove = {28, 35, moveNormal, 0};
    EXPECT_EQ(PVToString(white.get()), "e2e4 d7d5 e4d5 ");
}

TEST(BoardText, StartPosition) {
    positionHolderStruct pos{std::string(fenStartPos)};
    const std::string text = boardToString(pos.get());
    EXPECT_EQ(text.size(), 578u);
    EXPECT_EQ(text.substr(0, 34), "+---+---+---+---+---+---+---+---+\n");
    EXPECT_EQ(text.substr(34, 34), "| r | n | b | q | k | b | n | r |\n");
    EXPECT_EQ(text.substr(34 * 2, 34), "+---+---+---+---+---+---+---+---+\n");
    EXPECT_EQ(text.substr(34 * 7, 34), "|   |   |   |   |   |   |   |   |\n");
    EXPECT_EQ(text.substr(34 * 15, 34), "| R | N | B | Q | K | B | N | R |\n");
    EXPECT_EQ(text.substr(34 * 16), "+---+---+---+---+---+---+---+---+\n");
}

// v packs eg * 65536 + mg. Here -196 * 65536 - 266 equals -197 * 65536 + 65270. mgScore must read
// the low half as a signed -266, and egScore must add back the borrow to give -196, while a plain
// shift gives -197.
TEST(ClassicTables, PackedScoresAndSquareValues) {
    const int32_t v = -196 * 65536 - 266;
    EXPECT_EQ(mgScore(v), -266);
    EXPECT_EQ(egScore(v), -196);
    EXPECT_NE(v >> 16, -196);
    // Black codes are white codes + 1 and read the table mirrored by rank: g1 (6) and g8 (62) hold
    // the same values, and so do e7 (52) for a white pawn and e2 (12) for a black one.
    struct squareCase { int code; int square; int mg, eg; };
    const squareCase cases[] = {
        {knightCode, 6, -42, -47},       // white knight g1
        {knightCode + 1, 62, -42, -47},  // black knight g8
        {knightCode, 1, -45, -52},       // white knight b1
        {pawnCode, 52, 55, 103},         // white pawn e7
        {pawnCode + 1, 12, 55, 103},     // black pawn e2
    };
    for (const squareCase& c : cases) {
        EXPECT_EQ(mgScore(classicByCode.square[c.code][c.square]), c.mg);
        EXPECT_EQ(egScore(classicByCode.square[c.code][c.square]), c.eg);
    }
    // With kings only, material and phase are 0, yet each side's pstScore is its king's table
    // entry on e1 (4) or e8 (60).
    positionHolderStruct kings("4k3/8/8/8/8/8/8/4K3 w - - 0 1");
    EXPECT_EQ(kings->material[0], 0);
    EXPECT_EQ(kings->gamePhase, 0);
    EXPECT_EQ(kings->pstScore[0], classicByCode.square[kingCode][4]);
    EXPECT_EQ(kings->pstScore[1], classicByCode.square[kingCode + 1][60]);
}
