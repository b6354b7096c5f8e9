// Input features, and the lazy upkeep of the accumulators: update from an
// ancestor must give exactly what a refresh gives, and the budget decides
// between them at the right places.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "board/fen.h"
#include "board/legality.h"
#include "board/makeMove.h"
#include "board/positionHolder.h"
#include "eval/accumulator.h"
#include "eval/eval.h"
#include "eval/features.h"
#include "tools/netModel.h"
#include "syntheticNetwork.h"

namespace {

bool viewsMatchRefresh(const positionStruct* pos, int ply) {
    alignas(64) int16_t model[networkWidth];
    for (int view : {white, black}) {
        netModel::refresh(pos, view, model);
        if (std::memcmp(model, pos->accumulator[ply].values[view], sizeof model) != 0) return false;
    }
    return true;
}

// FEN of the position's mirror image: colours exchanged and ranks flipped
// (every square XOR 56), the other side to move; no castling or en passant.
std::string colourFlippedFen(const positionStruct* pos) {
    int8_t flipped[64];
    for (int square = 0; square < 64; ++square) {
        const int piece = pos->board[square ^ 56];
        flipped[square] = static_cast<int8_t>(piece ? piece ^ 1 : 0);
    }
    return placementToFen(flipped) + (pos->sideToMove == white ? " b - - " : " w - - ") +
           std::to_string(pos->fiftyMoveCounter) + " 1";
}

moveStruct findMove(int p, positionStruct* pos, const std::string& text) {
    const int from = (text[0] - 'a') + 8 * (text[1] - '1');
    const int to = (text[2] - 'a') + 8 * (text[3] - '1');
    for (moveStruct m : legalMovesAt(p, pos)) {
        const int landing = m.type == moveEnPassant ? enPassantLanding(m.to, pos->sideToMove) : m.to;
        if (m.from != from || landing != to || isPromotion(m.type) != (text.size() == 5)) continue;
        if (isPromotion(m.type) && promotionLabels[m.type] != text[4]) continue;
        return m;
    }
    ADD_FAILURE() << "no legal move " << text;
    return EMPTYMOVE;
}

}  // namespace

TEST(Features, IndexExamplesAndRange) {
    // White king e1: region 3, mirrored (e-h half).  White pawn e2 seen by white.
    EXPECT_EQ(featureIndex(white, pawnCode, 12, kingViewSquare(white, 4)), 3 * 768 + 0 + (12 ^ 7));
    // Black king e8 seen by black is e1 of its orientation: the white pawn on
    // e2 is an enemy pawn on e7 mirrored, square 12 ^ 63 = 51.
    EXPECT_EQ(featureIndex(black, pawnCode, 12, kingViewSquare(black, 60)), 3 * 768 + 64 + 51);
    // White king a8 (region 14, not mirrored); black queen h1 seen by white.
    EXPECT_EQ(featureIndex(white, queenCode + black, 7, kingViewSquare(white, 56)), 14 * 768 + 576 + 7);
    for (int view : {white, black})
        for (int king = 0; king < 64; ++king)
            for (int piece = pawnCode; piece <= kingCode + black; ++piece)
                for (int square = 0; square < 64; ++square) {
                    const int f = featureIndex(view, piece, square, kingViewSquare(view, king));
                    ASSERT_GE(f, 0);
                    ASSERT_LT(f, featureCount);
                }
    for (int square = 0; square < 64; ++square) EXPECT_EQ(kingSquareMapping[square], kingSquareMapping[square ^ 7]);
}

// Black's view of a position equals white's view of the colour-flipped,
// rank-mirrored position.
TEST(Features, ColourSymmetry) {
    ASSERT_TRUE(testnet::loadSyntheticNetwork(31, testnet::realistic));
    positionHolderStruct game, mirror;
    testnet::randomStream rng(32);
    const char* fens[] = {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
                          "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
                          "6k1/5ppp/8/3n4/2B5/8/5PPP/2R3K1 b - - 3 40"};
    for (const char* fen : fens) {
        ASSERT_TRUE(game.set(fen));
        for (int step = 0; step < 40; ++step) {
            ASSERT_TRUE(mirror.set(colourFlippedFen(game.pos.get())));
            game.pos->accumulator[0].computed = false;
            mirror.pos->accumulator[0].computed = false;
            calcNetOutput(0, game.pos.get());
            calcNetOutput(0, mirror.pos.get());
            ASSERT_EQ(std::memcmp(game.pos->accumulator[0].values[black], mirror.pos->accumulator[0].values[white],
                                  sizeof(int16_t) * networkWidth),
                      0)
                << positionToFen(game.pos.get());
            ASSERT_EQ(std::memcmp(game.pos->accumulator[0].values[white], mirror.pos->accumulator[0].values[black],
                                  sizeof(int16_t) * networkWidth),
                      0);
            // The side to move sees the same either way, so the raw outputs agree.
            EXPECT_EQ(calcNetOutput(0, game.pos.get()), calcNetOutput(0, mirror.pos.get()));
            const std::vector<moveStruct> moves = legalMovesAt(0, game.pos.get());
            if (moves.empty()) break;
            const moveStruct move = moves[rng.next() % moves.size()];
            makeMove(move, 0, game.pos.get());
            ASSERT_TRUE(game.set(positionToFen(game.pos.get(), 1)));  // back to ply 0
        }
    }
}

// Random walks up and down the ply stack with null moves mixed in, evaluating
// the network at random plies: whatever chain of updates produced them, the
// sums equal a refresh, also when they wrap around 16 bits.
TEST(Accumulators, UpdateEqualsRefreshOverRandomPlayouts) {
    ASSERT_TRUE(testnet::loadSyntheticNetwork(33, testnet::wrapping));
    testnet::randomStream rng(34);
    const char* fens[] = {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
                          "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
                          "r3k2r/1P4P1/8/8/8/8/1p4p1/R3K2R w KQkq - 0 1", "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1"};
    positionHolderStruct game;
    int checked = 0, updates = 0;
    for (const char* fen : fens) {
        ASSERT_TRUE(game.set(fen));
        positionStruct* pos = game.pos.get();
        struct step {
            moveStruct move;
            bool null;
            uint64_t savedKey;
        };
        std::vector<step> line;
        for (int i = 0; i < 3000; ++i) {
            const int ply = static_cast<int>(line.size());
            if (rng.next() % 3 == 0) {
                const int base = findAccumulatorBase(pos, ply);
                updates += base != noAccumulatorBase && base != ply;
                calcNetOutput(ply, pos);
                ASSERT_TRUE(viewsMatchRefresh(pos, ply)) << fen << " step " << i << " ply " << ply;
                ++checked;
            }
            const std::vector<moveStruct> moves = legalMovesAt(ply, pos);
            const bool deeper = ply < 100 && !moves.empty() && (ply == 0 || rng.next() % 4 != 0);
            if (deeper) {
                const bool lastWasNull = !line.empty() && line.back().null;
                if (!pos->ply[ply].inCheck && !lastWasNull && rng.next() % 8 == 0) {
                    line.push_back({EMPTYMOVE, true, makeNullMove(ply, pos)});
                } else {
                    const moveStruct move = moves[rng.next() % moves.size()];
                    makeMove(move, static_cast<uint8_t>(ply), pos);
                    line.push_back({move, false, 0});
                }
            } else if (!line.empty()) {
                const step last = line.back();
                line.pop_back();
                if (last.null)
                    unmakeNullMove(last.savedKey, pos);
                else
                    unmakeMove(last.move, static_cast<uint8_t>(line.size()), pos);
            }
        }
    }
    EXPECT_GT(checked, 3000);
    EXPECT_GT(updates, checked / 3) << "the walk should mostly update, not refresh";
}

// The choice between update and refresh.  The base ply's sums are poisoned
// with a constant while marked valid: an update carries the poison into the
// evaluated ply, a refresh does not.
TEST(Accumulators, BudgetRuleBoundaries) {
    ASSERT_TRUE(testnet::loadSyntheticNetwork(35, testnet::realistic));
    const std::string start(fenStartPos);
    const char* knightShuffle[] = {"g1f3", "g8f6", "f3g1", "f6g8"};
    auto shuffle = [&](int n) {
        std::vector<std::string> moves;
        for (int i = 0; i < n; ++i) moves.push_back(knightShuffle[i % 4]);
        return moves;
    };
    const struct {
        const char* name;
        std::string fen;
        std::vector<std::string> moves;  // "null" for a null move
        int expectedBase;                // noAccumulatorBase for a refresh
    } cases[] = {
        {"32 pieces, 15 quiet moves", start, shuffle(15), 0},
        {"32 pieces, 16 quiet moves", start, shuffle(16), noAccumulatorBase},
        {"3 pieces, one quiet move", "4k3/8/8/8/8/8/8/R3K3 w - - 0 1", {"a1a2"}, 0},
        {"3 pieces, two quiet moves", "4k3/8/8/8/8/8/8/R3K3 w - - 0 1", {"a1a2", "e8d8"}, noAccumulatorBase},
        {"king move into the ply", start, {"e2e4", "e7e5", "e1e2"}, noAccumulatorBase},
        {"castling into the ply", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", {"e1g1"}, noAccumulatorBase},
        {"castling earlier on the walk", "r3k2r/p7/8/8/8/8/P7/R3K2R w KQkq - 0 1", {"e1c1", "a7a6"}, noAccumulatorBase},
        {"capture costs 3, 3 pieces left", "n3k3/8/8/8/8/8/8/R3K3 w - - 0 1", {"a1a8"}, noAccumulatorBase},
        {"capture costs 3, 4 pieces left", "n3k3/8/8/8/8/8/7P/R3K3 w - - 0 1", {"a1a8"}, 0},
        {"promotion with capture costs 4, 4 pieces left",
         "r3k3/1P6/8/8/8/8/7P/4K3 w - - 0 1",
         {"b7a8q"},
         noAccumulatorBase},
        {"promotion with capture costs 4, 5 pieces left", "r3k3/1P6/8/8/8/8/6PP/4K3 w - - 0 1", {"b7a8q"}, 0},
        {"null move over an invalid parent, 3 pieces",
         "4k3/8/8/8/8/8/8/R3K3 w - - 0 1",
         {"a1a2", "null"},
         noAccumulatorBase},
        {"null move over an invalid parent, 4 pieces", "4k3/8/8/8/8/8/7P/R3K3 w - - 0 1", {"a1a2", "null"}, 0},
        {"null move over the valid ply 0, then a quiet move", "r3k3/8/8/8/8/8/8/4K3 w - - 0 1", {"null", "a8a7"}, 1},
    };
    constexpr int16_t poison = 1000;
    positionHolderStruct game;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(game.set(c.fen));
        positionStruct* pos = game.pos.get();
        EXPECT_EQ(findAccumulatorBase(pos, 0), noAccumulatorBase) << "ply 0 not computed";
        calcNetOutput(0, pos);
        for (int16_t& v : pos->accumulator[0].values[white]) v = static_cast<int16_t>(v + poison);
        int ply = 0;
        for (const std::string& text : c.moves) {
            if (text == "null") {
                makeNullMove(ply, pos);
            } else {
                makeMove(findMove(ply, pos, text), static_cast<uint8_t>(ply), pos);
            }
            ++ply;
        }
        EXPECT_EQ(findAccumulatorBase(pos, ply), c.expectedBase);
        calcNetOutput(ply, pos);
        alignas(64) int16_t model[networkWidth];
        netModel::refresh(pos, white, model);
        const int16_t shift = c.expectedBase == noAccumulatorBase ? 0 : poison;
        for (int i = 0; i < networkWidth; ++i)
            ASSERT_EQ(pos->accumulator[ply].values[white][i], static_cast<int16_t>(model[i] + shift)) << i;
        EXPECT_TRUE(pos->accumulator[ply].computed);
    }
}

TEST(Accumulators, NullMoveOverAValidParentCopiesTheSums) {
    ASSERT_TRUE(testnet::loadSyntheticNetwork(36, testnet::realistic));
    positionHolderStruct game;
    ASSERT_TRUE(game.set(std::string(fenStartPos)));
    positionStruct* pos = game.pos.get();
    makeMove(findMove(0, pos, "e2e4"), 0, pos);
    calcNetOutput(1, pos);
    for (int16_t& v : pos->accumulator[1].values[black]) v = static_cast<int16_t>(v ^ 0x5555);  // marks the copy
    makeNullMove(1, pos);
    EXPECT_EQ(findAccumulatorBase(pos, 2), 2);
    EXPECT_TRUE(pos->accumulator[2].computed);
    EXPECT_EQ(std::memcmp(pos->accumulator[2].values, pos->accumulator[1].values, sizeof pos->accumulator[1].values),
              0);
}
