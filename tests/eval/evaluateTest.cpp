// The evaluation entry on each of its paths: cache, material draw, classic
// score, network; with the scaling and fifty-move arithmetic.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "board/bitboard.h"
#include "board/makeMove.h"
#include "board/positionHolder.h"
#include "eval/eval.h"
#include "eval/evalHash.h"
#include "eval/forwardPass.h"
#include "tools/netModel.h"
#include "syntheticNetwork.h"

namespace {

const std::string startBlackToMove = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1";

// Sets the classic sums so that the packed white-minus-black difference,
// tempo included, is (mg, eg).
void setClassicDifference(positionStruct* pos, int mg, int eg, int phase) {
    const int32_t tempo = pos->sideToMove == white ? tempoBonus : -tempoBonus;
    pos->material[white] = packScore(mg, eg) - tempo;
    pos->material[black] = 0;
    pos->pstScore[white] = pos->pstScore[black] = 0;
    pos->gamePhase = static_cast<int16_t>(phase);
}

struct cachedBoard : positionHolderStruct {
    std::vector<evalHashStruct> cache = std::vector<evalHashStruct>(evalHashSize);
    bool setCached(const std::string& fen) {
        if (!set(fen)) return false;
        std::fill(cache.begin(), cache.end(), evalHashStruct{});
        pos->evalHashTable = cache.data();
        return true;
    }
    const evalHashStruct& entry() const { return cache[pos->hashKey & evalHashMask]; }
};

}  // namespace

TEST(ClassicScore, StartPositionIsTheTempoAlone) {
    positionHolderStruct game;
    ASSERT_TRUE(game.set(std::string(fenStartPos)));
    EXPECT_EQ(calcClassicScore(game.pos.get()), 25);
    ASSERT_TRUE(game.set(startBlackToMove));
    EXPECT_EQ(calcClassicScore(game.pos.get()), -25);
}

TEST(ClassicScore, TaperedAndDampedArithmetic) {
    const struct {
        int mg, eg, phase, fifty, side, expected;
    } cases[] = {
        {100, 200, 12, 0, white, 150},    {100, 200, 24, 0, white, 100},     {100, 200, 0, 0, white, 200},
        {100, 200, 30, 0, white, 100},    {100, 200, -3, 0, white, 200},     {100, 200, 12, 0, black, 150},
        {-100, -200, 12, 0, white, -150}, {1, 2, 12, 0, white, 1},           {-1, -2, 12, 0, white, -1},
        {100, 200, 12, 100, white, 75},   {-100, -200, 12, 100, black, -75}, {100, 200, 12, 200, white, 0},
        {100, 200, 12, 300, white, -75},  {101, 101, 24, 1, white, 100},
    };
    positionHolderStruct game;
    for (const auto& c : cases) {
        ASSERT_TRUE(game.set(c.side == white ? std::string(fenStartPos) : startBlackToMove));
        setClassicDifference(game.pos.get(), c.mg, c.eg, c.phase);
        game.pos->fiftyMoveCounter = static_cast<int16_t>(c.fifty);
        EXPECT_EQ(calcClassicScore(game.pos.get()), c.expected)
            << c.mg << "/" << c.eg << " phase " << c.phase << " fifty " << c.fifty << " side " << c.side;
    }
}

TEST(NetworkScore, ScalingAndDampingArithmetic) {
    const struct {
        int32_t raw;
        int pawns, phase, fifty, expected;
    } cases[] = {
        {1000, 16, 24, 0, 53}, {1000, 16, 24, 100, 26}, {-1000, 16, 24, 0, -53}, {-1000, 16, 24, 100, -26},
        {1000, 0, 0, 0, 33},   {1000, 8, 12, 0, 43},    {1000, 16, 24, 200, 0},  {1000, 16, 24, 300, -26},
        {0, 16, 24, 0, 0},     {25, 16, 24, 0, 1},      {-25, 16, 24, 0, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dampByFiftyMoveCounter(scaleNetOutput(c.raw, c.pawns, c.phase), c.fifty), c.expected)
            << c.raw << " pawns " << c.pawns << " phase " << c.phase << " fifty " << c.fifty;
}

// A network whose raw output is 1000 (or -1000) in the start position: 16
// pawns at phase 24 give 53, halved by a fifty-move counter of 100.  The
// network sees the side to move first, so both sides get the same score; the
// cache keeps white's view.
TEST(EvaluateN, NetworkPathScalesForTheSideToMove) {
    const struct {
        int32_t raw;
        int fifty, phase;
        bool blackToMove;
        int expected;
    } cases[] = {
        {1000, 0, 24, false, 53},  {1000, 0, 24, true, 53},    {1000, 100, 24, false, 26},
        {1000, 100, 24, true, 26}, {-1000, 0, 24, false, -53}, {-1000, 100, 24, true, -26},
        {1000, 0, 30, false, 53},  {1000, 200, 24, false, 0},  {1000, 300, 24, true, -26},
    };
    cachedBoard game;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.raw << " fifty " << c.fifty << " phase " << c.phase << " black "
                                        << c.blackToMove);
        ASSERT_TRUE(testnet::loadConstantNetwork(c.raw));
        ASSERT_TRUE(game.setCached(c.blackToMove ? startBlackToMove : std::string(fenStartPos)));
        game.pos->fiftyMoveCounter = static_cast<int16_t>(c.fifty);
        game.pos->gamePhase = static_cast<int16_t>(c.phase);
        EXPECT_EQ(evaluateN(0, game.pos.get()), c.expected);
        EXPECT_TRUE(game.pos->accumulator[0].computed);
        EXPECT_EQ(game.entry().key, game.pos->hashKey);
        EXPECT_EQ(game.entry().score, c.blackToMove ? -c.expected : c.expected);
    }
}

// A damped classic score of +-399 still goes to the network; +-400 is
// returned as it is, negated for black to move, and cached in white's view.
TEST(EvaluateN, ClassicCutOffAt400) {
    ASSERT_TRUE(testnet::loadConstantNetwork(1000));  // the network says 53 here
    const struct {
        int classic, fifty;
        bool blackToMove;
        int expected;
    } cases[] = {
        {399, 0, false, 53},    {400, 0, false, 400},  {-399, 0, false, 53}, {-400, 0, false, -400},
        {399, 0, true, 53},     {400, 0, true, -400},  {-399, 0, true, 53},  {-400, 0, true, 400},
        {800, 100, false, 400}, {799, 100, false, 53},  // the cut-off applies to the damped score
    };
    cachedBoard game;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.classic << " fifty " << c.fifty << " black " << c.blackToMove);
        ASSERT_TRUE(game.setCached(c.blackToMove ? startBlackToMove : std::string(fenStartPos)));
        setClassicDifference(game.pos.get(), c.classic, c.classic, 24);
        game.pos->fiftyMoveCounter = static_cast<int16_t>(c.fifty);
        const int network = c.fifty == 100 ? 26 : 53;
        const int expected = c.expected == 53 ? network : c.expected;
        EXPECT_EQ(evaluateN(0, game.pos.get()), expected);
        EXPECT_EQ(game.pos->accumulator[0].computed, c.expected == 53) << "the network is used only inside the cut-off";
        EXPECT_EQ(game.entry().score, c.blackToMove ? -expected : expected);
    }
}

TEST(EvaluateN, CacheHitReturnsTheStoredScoreForEitherSide) {
    ASSERT_TRUE(testnet::loadConstantNetwork(1000));
    cachedBoard game;
    ASSERT_TRUE(game.setCached(std::string(fenStartPos)));
    positionStruct* pos = game.pos.get();
    EXPECT_EQ(evaluateN(0, pos), 53);
    // The counter has moved on, yet the cached value comes back unchanged.
    pos->fiftyMoveCounter = 100;
    pos->accumulator[0].computed = false;
    EXPECT_EQ(evaluateN(0, pos), 53);
    EXPECT_FALSE(pos->accumulator[0].computed) << "a hit does no other work";
    // A stored white-view score is negated for black to move.
    game.cache[pos->hashKey & evalHashMask].score = 77;
    EXPECT_EQ(evaluateN(0, pos), 77);
    pos->sideToMove = black;
    EXPECT_EQ(evaluateN(0, pos), -77);
    // Another key in the same slot is no hit; the slot is replaced.
    pos->sideToMove = white;
    game.cache[pos->hashKey & evalHashMask].key ^= uint64_t{1} << 40;
    EXPECT_EQ(evaluateN(0, pos), 26);
    EXPECT_EQ(game.entry().key, pos->hashKey);
    // Without a cache the position is evaluated and nothing is stored.
    pos->evalHashTable = nullptr;
    pos->fiftyMoveCounter = 0;
    EXPECT_EQ(evaluateN(0, pos), 53);
    EXPECT_EQ(game.entry().score, 26);
}

TEST(EvaluateN, MaterialDraw) {
    ASSERT_TRUE(testnet::loadConstantNetwork(20000));  // a network path would not give 0
    const struct {
        const char* fen;
        bool drawn;
    } cases[] = {
        {"4k3/8/8/8/8/8/8/3NK3 w - - 0 1", true},    {"4k3/8/8/8/8/8/8/3NK3 b - - 0 1", true},
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", true},     {"3bk3/8/8/8/8/8/8/3NK3 b - - 0 1", true},
        {"3bk3/8/8/8/8/8/8/2BNK3 w - - 0 1", false}, {"4k3/8/8/8/8/8/8/2BNK3 w - - 0 1", false},
        {"4k3/8/8/8/8/8/8/2NNK3 b - - 0 1", false},  {"4k3/8/8/8/8/8/P7/3NK3 w - - 0 1", false},
        {"4k3/8/8/8/8/8/8/3RK3 w - - 0 1", false},
    };
    cachedBoard game;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fen);
        ASSERT_TRUE(game.setCached(c.fen));
        const int score = evaluateN(0, game.pos.get());
        EXPECT_EQ(score == 0, c.drawn) << score;
        EXPECT_EQ(game.entry().key, game.pos->hashKey);
        if (c.drawn) {
            EXPECT_EQ(game.entry().score, 0);
        }
    }
}

// Over random games with a random network, at every ply of the line (the
// accumulators updated lazily), evaluateN gives the classic score beyond the
// cut-off and otherwise the scalar model's raw output from scratch, scaled
// and damped (the arithmetic the tests above check by hand), for either side
// to move.
TEST(EvaluateN, MatchesTheModelOverRandomGames) {
    ASSERT_TRUE(testnet::loadSyntheticNetwork(41, testnet::realistic));
    testnet::randomStream rng(42);
    const char* fens[] = {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
                          "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
                          "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", "4k3/8/8/3n4/8/8/8/2B1K3 b - - 0 1"};
    int paths[2] = {0, 0};  // classic, network
    cachedBoard game;
    for (const char* fen : fens) {
        for (int game_ = 0; game_ < 8; ++game_) {
            ASSERT_TRUE(game.setCached(fen));
            positionStruct* pos = game.pos.get();
            for (int ply = 0; ply < 60; ++ply) {
                pos->fiftyMoveCounter = static_cast<int16_t>(rng.range(0, 120));
                const int classic = calcClassicScore(pos);
                const bool classicDecides = classic > classicThreshold || classic < -classicThreshold;
                int expected;
                if (classicDecides) {
                    expected = pos->sideToMove == white ? classic : -classic;
                } else {
                    const int32_t raw = netModel::rawOutput(pos, hiddenGroupWidth);
                    const int pawns = popCount(pos->pieceBB[pawnCode] | pos->pieceBB[pawnCode + black]);
                    const int phase = std::clamp<int>(pos->gamePhase, 0, maxGamePhase);
                    expected = static_cast<int16_t>(
                        dampByFiftyMoveCounter(scaleNetOutput(raw, pawns, phase), pos->fiftyMoveCounter));
                }
                const bool drawn = isMaterialDraw(pos);
                if (drawn) expected = 0;
                if (game.entry().key == pos->hashKey)  // a position met before on this line
                    expected = pos->sideToMove == white ? game.entry().score : -game.entry().score;
                ASSERT_EQ(evaluateN(ply, pos), expected) << fen << " ply " << ply;
                if (!drawn) ++paths[classicDecides ? 0 : 1];
                const std::vector<moveStruct> moves = legalMovesAt(ply, pos);
                if (moves.empty()) break;
                makeMove(moves[rng.next() % moves.size()], static_cast<uint8_t>(ply), pos);
            }
        }
    }
    EXPECT_GT(paths[0], 20);
    EXPECT_GT(paths[1], 200);
}
