// The position command inside the process: game ply, en-passant square, and
// UCI move text read into moves.
#include <gtest/gtest.h>

#include "board/fen.h"
#include "board/hash.h"
#include "board/position.h"
#include "engine/engineSettings.h"
#include "engine/uci.h"

namespace {

// Sets the global engine.chess960 for one scope and restores the earlier value on destruction, so
// no MoveText case leaks its setting into the next, even when an ASSERT returns early.
struct chess960Setting {
    bool saved = engine.chess960;
    explicit chess960Setting(bool on) { engine.chess960 = on; }
    ~chess960Setting() { engine.chess960 = saved; }
};

}  // namespace

// Each case runs a whole position command against the global GPSData and engine state. The
// en-passant square is where the double-pushed pawn landed (e2e4 gives 28, e7e5 gives 36), and a
// command lacking the word moves plays no move.
TEST(PositionCommand, GamePlyAndEnPassantSquare) {
    struct plyCase {
        std::string command;
        int gamePly;
        int sideToMove;
        int epSquare;
        int historyIndex;  // 0: not checked
    };
    const std::string start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
    const plyCase cases[] = {
        {"position startpos", 0, 0, 0, 1},
        {"position startpos moves e2e4 e7e5", 2, 0, 36, 3},
        {"position startpos moves e2e4", 1, 1, 28, 2},
        {"position startpos e2e4", 0, 0, 0, 1},
        {"position fen " + start, 1024, 0, 0, 1},
        {"position fen r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 2 10 moves f8c5 c2c3 g8f6", 26, 0,
         0, 23},
        {"position fen " + start + " moves e2e4", 3, 1, 28, 2},
    };
    for (const plyCase& c : cases) {
        SCOPED_TRACE(c.command);
        // A refused command stops the test, since the checks after it would read stale state.
        ASSERT_TRUE(executeCommand(c.command));
        EXPECT_EQ(engine.gamePly, c.gamePly);
        EXPECT_EQ(GPSData.sideToMove, c.sideToMove);
        EXPECT_EQ(GPSData.ply[0].epSquare, c.epSquare);
        EXPECT_EQ(GPSData.historyIndex, c.historyIndex);
        // The key kept up while moves were played must equal one computed from the board afresh.
        EXPECT_EQ(GPSData.hashKey, calcHashKey(0, &GPSData));
        EXPECT_EQ(GPSData.ply[0].inCheck, 0);
    }
    // A game longer than the key history: the count goes on past the slide.
    std::string moves;
    // Four knight moves return to the start position, so 300 rounds make 1200 plies, with the
    // position repeating every fourth ply.
    for (int i = 0; i < 300; ++i) moves += " g1f3 g8f6 f3g1 f6g8";
    ASSERT_TRUE(executeCommand("position startpos moves" + moves));
    EXPECT_EQ(engine.gamePly, 1200);
    // Staying below the reserve means the history slid rather than overflowed; the key four plies
    // back (index minus 5) matches the current one.
    EXPECT_LT(GPSData.historyIndex, keyHistorySize - keyHistoryReserve);
    EXPECT_EQ(GPSData.keyHistory[GPSData.historyIndex - 1], GPSData.hashKey);
    EXPECT_EQ(GPSData.keyHistory[GPSData.historyIndex - 5], GPSData.hashKey);
}

// Squares count from a1 as 0, and a black piece's code is the white one plus 1. Chess960's
// king-takes-rook e1h1 still gives the king's destination 6, and an en-passant move's to is the
// captured pawn's square (e5d6 gives 35).
TEST(PositionCommand, MoveText) {
    struct moveCase {
        const char* fen;
        bool chess960;
        const char* word;
        moveStruct expected;  // aux is the piece on the from-square
    };
    const moveCase cases[] = {
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", false, "e1g1", {4, 6, moveCastleKing, kingCode}},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", false, "e1c1", {4, 2, moveCastleQueen, kingCode}},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", false, "e8g8", {60, 62, moveCastleKing, kingCode + 1}},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", true, "e1h1", {4, 6, moveCastleKing, kingCode}},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", true, "e1a1", {4, 2, moveCastleQueen, kingCode}},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", true, "e1g1", {4, 6, moveNormal, kingCode}},
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", false, "e5d6", {36, 35, moveEnPassant, pawnCode}},
        {"4k3/8/8/8/3Pp3/8/8/4K3 b - d3 0 1", false, "e4d3", {28, 27, moveEnPassant, pawnCode + 1}},
        {"k7/4P3/8/8/8/8/8/4K3 w - - 0 1", false, "e7e8q", {52, 60, movePromoQueen, pawnCode}},
        {"k7/4P3/8/8/8/8/8/4K3 w - - 0 1", false, "e7e8n", {52, 60, movePromoKnight, pawnCode}},
        {"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", false, "e2e4", {12, 28, moveDoublePush, pawnCode}},
    };
    for (const moveCase& c : cases) {
        SCOPED_TRACE(c.word);
        chess960Setting setting(c.chess960);
        ASSERT_TRUE(setPosition(c.fen, &GPSData));
        const moveStruct m = parseUciMove(c.word);
        EXPECT_EQ(m.from, c.expected.from);
        EXPECT_EQ(m.to, c.expected.to);
        EXPECT_EQ(m.type, c.expected.type);
        EXPECT_EQ(m.aux, c.expected.aux);
        moveStruct legal;
        // Only chess960's e1g1 fails: there it parses as a plain two-square king move, which is
        // not legal.
        EXPECT_EQ(parseLegalUciMove(c.word, &legal), std::string(c.word) != "e1g1" || !c.chess960);
    }
}
