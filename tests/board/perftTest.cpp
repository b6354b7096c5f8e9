// Perft against well-known published node counts: the standard suite and
// Chess960 positions (castling where the king or the rook stays put, where the
// king lands on its rook's square, Shredder and X-FEN letters).
#include <gtest/gtest.h>

#include "boardTestUtil.h"
#include "board/perft.h"

namespace {

struct perftCase {
    const char* name;
    const char* fen;
    bool chess960;
    std::vector<uint64_t> counts;  // depth 1, 2, ...
};

const perftCase perftCases[] = {
    {"start", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false, {20, 400, 8902, 197281, 4865609}},
    {"kiwipete", "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", false,
     {48, 2039, 97862, 4085603}},
    {"position3", "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", false, {14, 191, 2812, 43238, 674624, 11030083}},
    {"position4", "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", false,
     {6, 264, 9467, 422333}},
    {"position4 mirrored", "r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1", false,
     {6, 264, 9467, 422333}},
    {"position5", "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", false, {44, 1486, 62379, 2103487}},
    {"position6", "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10", false,
     {46, 2079, 89890, 3894594}},
    // Chess960: king g1 with rooks f1 and h1, so king-side castling leaves the king where it is.
    {"960 HFhf", "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9", true,
     {21, 528, 12189, 326672, 8146062}},
    // The same position with X-FEN letters: KQkq name the outermost rooks.
    {"960 X-FEN KQkq", "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w KQkq - 2 9", true,
     {21, 528, 12189, 326672, 8146062}},
    {"960 HEhe", "2nnrbkr/p1qppppp/8/1ppb4/6PP/3PP3/PPP2P2/BQNNRBKR w HEhe - 1 9", true, {21, 807, 18002, 667366}},
    // King f1, rook g1: king-side castling puts the king on its rook's square.
    {"960 GE", "b1q1rrkb/pppppppp/3nn3/8/P7/1PPP4/4PPPP/BQNNRKRB w GE - 1 9", true, {20, 479, 10471, 273318, 6417013}},
    {"960 hf", "qbbnnrkr/2pp2pp/p7/1p2pp2/8/P3PP2/1PPP1KPP/QBBNNR1R w hf - 0 9", true, {22, 593, 13440, 382958}},
    {"960 HFhf queen", "1nbbnrkr/p1p1ppp1/3p4/1p3P1p/3Pq2P/8/PPP1P1P1/QNBBNRKR w HFhf - 0 9", true,
     {28, 1120, 31058, 1171749}},
    {"960 HEhe 2", "qnbnr1kr/ppp1b1pp/4p3/3p1p2/8/2NPP3/PPP1BPPP/QNB1R1KR w HEhe - 1 9", true,
     {29, 899, 26578, 824055}},
};

struct singleDepthCase {
    const char* name;
    const char* fen;
    int depth;
    uint64_t count;
};

// Chess960 positions of our own, counted with a reference engine when added.
const singleDepthCase chess960Cases[] = {
    // King b1, rooks a1 and g1: O-O-O moves the king one step, O-O lands it on g1 where its rook stood.
    {"960 GAgb", "1r2k1r1/pppppppp/8/8/8/8/PPPPPPPP/RK4R1 w GAgb - 0 1", 5, 7850765},
    {"960 GAgb as KQkq", "1r2k1r1/pppppppp/8/8/8/8/PPPPPPPP/RK4R1 w KQkq - 0 1", 5, 7850765},
    // King c1 stays put castling queen side; the f1 rook stays put castling king side.
    {"960 FA", "4k3/8/8/8/8/8/8/R1K2R2 w FA - 0 1", 5, 317102},
    {"960 AGah", "r1k4r/8/8/8/8/8/8/R3K1R1 w AGah - 0 1", 4, 307227},
};

}  // namespace

TEST(Perft, PublishedCounts) {
    for (const perftCase& c : perftCases) {
        SCOPED_TRACE(c.name);
        chess960Scope scope(c.chess960);
        positionHolderStruct pos;
        ASSERT_TRUE(pos.set(c.fen)) << pos.lastError;
        for (size_t depth = 1; depth <= c.counts.size(); ++depth)
            EXPECT_EQ(perft(0, static_cast<int>(depth), pos.get()), c.counts[depth - 1]) << "depth " << depth;
    }
    for (const singleDepthCase& c : chess960Cases) {
        SCOPED_TRACE(c.name);
        chess960Scope scope(true);
        positionHolderStruct pos;
        ASSERT_TRUE(pos.set(c.fen)) << pos.lastError;
        EXPECT_EQ(perft(0, c.depth, pos.get()), c.count);
    }
}

TEST(Perft, LeavesThePositionUnchanged) {
    positionHolderStruct pos("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
    auto before = std::make_unique<positionStruct>(*pos.get());
    perft(0, 3, pos.get());
    EXPECT_EQ(0, std::memcmp(before->board, pos->board, sizeof before->board));
    EXPECT_EQ(0, std::memcmp(before->pieceBB, pos->pieceBB, sizeof before->pieceBB));
    EXPECT_EQ(before->hashKey, pos->hashKey);
    EXPECT_EQ(before->historyIndex, pos->historyIndex);
}

TEST(Perft, DepthZeroOrLessCountsThePositionItself) {
    positionHolderStruct pos{std::string(fenStartPos)};
    EXPECT_EQ(perft(0, 0, pos.get()), 1u);
    EXPECT_EQ(perft(0, -5, pos.get()), 1u);
}

TEST(Perft, InCheckAtDepthOneCountsTheEvasions) {
    // Black king in check from a rook: only evasions are counted.
    positionHolderStruct pos("4k3/8/8/8/8/8/8/4R1K1 b - - 0 1");
    EXPECT_EQ(perft(0, 1, pos.get()), 4u);  // d8, f8, d7, f7 (e7 stays on the file)
}

TEST(Perft, DeepestLineFitsTheStack) {
    // A long forced line: the stack holds plies 0..128, so depth 2 from ply 126 is the deepest.
    positionHolderStruct pos("4k3/8/8/8/8/8/8/R3K3 w - - 0 1");
    for (int p = 1; p <= 126; ++p) pos->ply[p].firstMove = pos->ply[0].firstMove;
    const uint64_t fromRoot = perft(0, 2, pos.get());
    // Copy the set-up ply into ply 126 and count from there.
    pos->ply[126] = pos->ply[0];
    EXPECT_EQ(perft(126, 2, pos.get()), fromRoot);
}
