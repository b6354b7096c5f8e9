// The exchange test on hand-checked positions, and the threat map against a
// square-by-square attack test.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "board/fen.h"
#include "board/legality.h"
#include "board/makeMove.h"
#include "board/move.h"
#include "board/position.h"
#include "board/positionHolder.h"
#include "search/staticExchange.h"

namespace {

// Maps a square name to its index with a1 = 0, h1 = 7 and a2 = 8, so "d5" gives 3 + 8 * 4 = 35.
// There is no check, so the name must be a lowercase file a–h followed by a rank 1–8.
int squareOf(const std::string& name) { return (name[0] - 'a') + 8 * (name[1] - '1'); }

// The first two characters give the from-square and the next two the to-square, so "e3d5" gives
// from 20 and to 35. A promotion's piece comes only from `type`, not from a fifth character, which
// is why the promotion rows pass movePromoQueen or movePromoKnight. The last field is left at 0.
moveStruct moveOf(const std::string& text, uint8_t type = moveNormal) {
    return moveStruct{static_cast<uint8_t>(squareOf(text.substr(0, 2))), static_cast<uint8_t>(squareOf(text.substr(2, 2))),
                      type, 0};
}

// One hand-checked row. `what` and the other fields are printed when the row fails. `expected` is
// what staticExchange should return for the move at `threshold`. The undefended-knight rows show
// the cut-off: the bishop wins 372, so threshold 372 expects true and 373 expects false.
struct exchangeCase {
    const char* what;
    const char* fen;
    const char* move;
    uint8_t type;
    int threshold;
    bool expected;
};

// Each answer was worked out by hand from the exchange rules: values pawn 88,
// knight/bishop 372, rook 566, queen 1184, king 10000; the least valuable
// attacker captures next; only the capturing side's pieces behind a capturer
// join in; pins are not looked at; the king captures only into an undefended
// square.
const exchangeCase exchangeCases[] = {
    {"knight takes pawn defended by pawn", "4k3/8/2p5/3p4/8/4N3/8/4K3 w - - 0 1", "e3d5", moveNormal, 0, false},
    {"knight takes undefended pawn", "4k3/8/8/3p4/8/4N3/8/4K3 w - - 0 1", "e3d5", moveNormal, 0, true},
    {"pawn takes defended knight", "4k3/8/2p5/3n4/4P3/8/8/4K3 w - - 0 1", "e4d5", moveNormal, 0, true},
    {"rook takes bishop, knight recaptures, queen backs up", "7k/8/5n2/Q2b4/8/8/8/3R3K w - - 0 1", "d1d5", moveNormal, 0,
     true},
    {"same with a pawn defending too", "7k/8/4pn2/Q2b4/8/8/8/3R3K w - - 0 1", "d1d5", moveNormal, 0, false},
    {"queen takes rook defended by the king", "4k3/3r4/8/8/8/8/8/3Q3K w - - 0 1", "d1d7", moveNormal, 0, false},
    {"king cannot recapture against a bishop", "4k3/3r4/8/1B6/8/8/8/3Q3K w - - 0 1", "d1d7", moveNormal, 0, true},
    {"balance 0 goes on, king takes last", "3qk3/R2r4/8/8/8/8/8/3Q3K w - - 0 1", "d1d7", moveNormal, 0, false},
    {"undefended knight, threshold 200", "4k3/8/8/3n4/8/1B6/8/4K3 w - - 0 1", "b3d5", moveNormal, 200, true},
    {"undefended knight, threshold 400", "4k3/8/8/3n4/8/1B6/8/4K3 w - - 0 1", "b3d5", moveNormal, 400, false},
    {"undefended knight, threshold 372", "4k3/8/8/3n4/8/1B6/8/4K3 w - - 0 1", "b3d5", moveNormal, 372, true},
    {"undefended knight, threshold 373", "4k3/8/8/3n4/8/1B6/8/4K3 w - - 0 1", "b3d5", moveNormal, 373, false},
    {"x-ray: second rook behind the first", "3r3k/8/8/3n4/8/8/3R4/3R3K w - - 0 1", "d2d5", moveNormal, 0, true},
    {"without the second rook", "3r3k/8/8/3n4/8/8/3R4/7K w - - 0 1", "d2d5", moveNormal, 0, false},
    {"black bishop behind black bishop joins", "7k/8/8/3n4/8/1b6/b5Q1/3R3K w - - 0 1", "d1d5", moveNormal, 0, false},
    {"without the second black bishop", "7k/8/8/3n4/8/1b6/6Q1/3R3K w - - 0 1", "d1d5", moveNormal, 0, true},
    {"queen behind the capturing bishop", "7k/8/8/3p4/8/2n2B2/6Q1/7K w - - 0 1", "f3d5", moveNormal, 0, true},
    {"bishop alone", "7k/8/8/3p4/8/2n2B2/8/7K w - - 0 1", "f3d5", moveNormal, 0, false},
    {"black rook behind the recapturing rook joins", "3r3k/3r4/8/3n4/8/8/3R4/3R3K w - - 0 1", "d2d5", moveNormal, 0,
     false},
    {"white bishop uncovered by a black bishop is not added", "7k/5B2/4b3/3n4/8/8/8/3R3K w - - 0 1", "d1d5",
     moveNormal, 0, false},
    {"uncovered piece of the other side is not added", "7k/3R4/3r4/1R1n4/8/8/8/7K w - - 0 1", "b5d5", moveNormal, 0,
     false},
    {"pinned defender still counts", "4k3/8/4p3/3p4/8/2N5/8/4RK2 w - - 0 1", "c3d5", moveNormal, 0, false},
    {"king last attacker, square undefended", "7k/8/1n6/3n4/4K3/8/8/3R4 w - - 0 1", "d1d5", moveNormal, 0, true},
    {"king last attacker, square defended", "b6k/8/1n6/3n4/4K3/8/8/3R4 w - - 0 1", "d1d5", moveNormal, 0, false},
    {"king takes undefended pawn", "7k/8/8/8/8/8/4p3/4K3 w - - 0 1", "e1e2", moveNormal, 0, true},
    {"king takes defended pawn", "7k/8/8/8/8/2n5/4p3/4K3 w - - 0 1", "e1e2", moveNormal, 0, false},
    {"promotion push onto a defended square", "2r4k/1P6/8/8/8/8/8/7K w - - 0 1", "b7b8", movePromoQueen, 0, false},
    {"same with threshold -88", "2r4k/1P6/8/8/8/8/8/7K w - - 0 1", "b7b8", movePromoQueen, -88, true},
    {"same with threshold -87", "2r4k/1P6/8/8/8/8/8/7K w - - 0 1", "b7b8", movePromoQueen, -87, false},
    {"promotion capture, threshold at the gain", "2r4k/1P6/8/8/8/8/8/7K w - - 0 1", "b7c8", movePromoKnight, 566, true},
    {"promotion capture above the gain", "2r4k/1P6/8/8/8/8/8/7K w - - 0 1", "b7c8", movePromoQueen, 567, false},
    {"promotion capture, pawn lost after", "2r4k/1P6/8/8/8/8/2r5/7K w - - 0 1", "b7c8", movePromoQueen, 479, false},
    {"promotion capture, pawn lost, threshold 478", "2r4k/1P6/8/8/8/8/2r5/7K w - - 0 1", "b7c8", movePromoQueen, 478,
     true},
    {"quiet move onto an attacked square", "4k3/8/8/4p3/8/8/8/3QK3 w - - 0 1", "d1d4", moveNormal, 0, false},
    {"quiet move onto a safe square", "4k3/8/8/4p3/8/8/8/3QK3 w - - 0 1", "d1d3", moveNormal, 0, true},
    {"black to move: pawn trade", "4k3/8/8/3p4/4P3/5P2/8/4K3 b - - 0 1", "d5e4", moveNormal, 0, true},
    {"black knight takes defended pawn", "4k3/8/8/2n5/4P3/5P2/8/4K3 b - - 0 1", "c5e4", moveNormal, 0, false},
    {"en passant, threshold 0", "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d5", moveEnPassant, 0, true},
    {"en passant, threshold 1", "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d5", moveEnPassant, 1, false},
    {"castling, threshold 0", "4k3/8/8/8/8/8/8/4K2R w K - 0 1", "e1g1", moveCastleKing, 0, true},
    {"castling, threshold 1", "4k3/8/8/8/8/8/8/4K2R w K - 0 1", "e1g1", moveCastleKing, 1, false},
};

}  // namespace

// One position record is reused, and each row's setPosition overwrites it. A FEN that fails to
// parse stops the whole test, since later rows would otherwise run on a stale position.
TEST(StaticExchange, HandCheckedPositions) {
    auto pos = std::make_unique<positionStruct>();
    for (const exchangeCase& c : exchangeCases) {
        ASSERT_TRUE(setPosition(c.fen, pos.get())) << c.fen;
        // EXPECT rather than ASSERT, so every failing row is reported in one run, each with its
        // description, FEN, move and threshold.
        EXPECT_EQ(staticExchange(moveOf(c.move, c.type), c.threshold, pos.get()), c.expected)
            << c.what << ": " << c.fen << " " << c.move << " threshold " << c.threshold;
    }
}

namespace {

// The threat map square by square: attacked by the side not to move, its king
// left out.
uint64_t slowThreatMap(const positionStruct* pos) {
    // The reference map: squares attacked by the side not to move. XOR with 1 flips the side to
    // move to the other side.
    const int them = pos->sideToMove ^ 1;
    // The 14 piece bitboards are copied so that their king can be removed without touching the
    // position itself.
    uint64_t bb[14];
    std::copy(pos->pieceBB, pos->pieceBB + 14, bb);
    bb[kingCode + them] = 0;
    // Occupancy comes from the unmodified position, so their king still blocks sliding attacks
    // through its square. Only the king's own attacks are removed.
    const uint64_t occupied = occupancyOf(pos);
    uint64_t threats = 0;
    // Each of the 64 squares is tested on its own. This is slow, but it does not share the
    // shift-based construction that computeThreatMap's result is checked against.
    for (int square = 0; square < 64; ++square)
        if (isSquareAttacked(square, them, occupied, bb)) threats |= squareBit(square);
    return threats;
}

}  // namespace

// Pawns on the a- and h-files are the ones whose diagonal shifts could wrap onto the opposite
// edge. A wrapped shift would add a bit outside the expected set.
TEST(ThreatMap, PawnsDoNotWrapAndTheKingIsLeftOut) {
    auto pos = std::make_unique<positionStruct>();
    // Black pawns on a7 and h7 (attacks b6, g6); black king e8; white to move.
    ASSERT_TRUE(setPosition("4k3/p6p/8/8/8/8/8/4K3 w - - 0 1", pos.get()));
    // Only b6 and g6 are expected. The black king on e8 would add d7, e7, f7, d8 and f8, so their
    // absence shows that the king is left out.
    EXPECT_EQ(computeThreatMap(pos.get()), squareBit(squareOf("b6")) | squareBit(squareOf("g6")));
    // White pawns on a2 and h2 (b3, g3); knight b1 (a3, c3, d2); black to move.
    ASSERT_TRUE(setPosition("4k3/8/8/8/8/8/P6P/1N2K3 b - - 0 1", pos.get()));
    // d2 is expected only because the knight on b1 attacks it. The white king's other squares (d1,
    // e2, f1, f2) must not appear.
    EXPECT_EQ(computeThreatMap(pos.get()), squareBit(squareOf("b3")) | squareBit(squareOf("g3")) |
                                               squareBit(squareOf("a3")) | squareBit(squareOf("c3")) |
                                               squareBit(squareOf("d2")));
}

// The fixed seed 12345 makes the random games the same on every run. The 40 rounds alternate
// between the two starting positions, and each game lasts at most 60 plies.
TEST(ThreatMap, AgreesWithAttackTestOverRandomGames) {
    positionHolderStruct game;
    positionStruct* pos = game.get();
    std::mt19937 rng(12345);
    const char* starts[] = {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
                            "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"};
    for (int round = 0; round < 40; ++round) {
        ASSERT_TRUE(game.set(starts[round % 2]));
        // `p` is the ply index, passed to both legalMovesAt and makeMove.
        for (uint8_t p = 0; p < 60; ++p) {
            // The maps are compared before every move, the starting position included. ASSERT ends
            // the test at the first position where they differ.
            ASSERT_EQ(computeThreatMap(pos), slowThreatMap(pos));
            const std::vector<moveStruct> moves = legalMovesAt(p, pos);
            // With no legal move (mate or stalemate) the game cannot go on, so the round ends
            // early.
            if (moves.empty()) break;
            const moveStruct move = moves[rng() % moves.size()];
            makeMove(move, p, pos);
            givesCheck(p, pos);
        }
    }
}
