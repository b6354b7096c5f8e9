// The evaluation tuner: loading positions with their targets, the shares of
// the tuner threads, the error function and the search for K.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "board/fen.h"
#include "board/poolThread.h"
#include "board/position.h"
#include "eval/eval.h"
#include "eval/net.h"
#include "tune/texel.h"
#include "../eval/syntheticNetwork.h"
#include "texelTrials.h"

namespace {

// The fixture's path is fixed when the tests are built, through VELIDORN_FIXTURES.
const std::string fixtureFile = std::string(VELIDORN_FIXTURES) + "/lichess-good.epd";

// getline drops each '\n', and a last line without one is still returned; empty text gives no
// lines.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Every test starts with no tuning positions, no tuner threads and K at its
// start value, and leaves it so.
class Texel : public testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override {
        // The starter seam is restored first because RefusedThreadsLeaveTheThreadsCreated swaps it
        // for a rationed one.
        startThread = savedStarter;
        reset();
    }
    static void reset() {
        // Threads are stopped before the positions are cleared; K goes back to 3.55, the value
        // every test starts from.
        stopTexelWorkers();
        texelPositions.clear();
        K = 3.55;
        nofTexelThreads = 1;
    }
    // Creates n tuner threads, swallowing their start-up lines.
    static std::string workers(int n) {
        // Every started tuner thread prints a line (see WorkersStartAndStopAnyNumberOfTimes), so
        // output is captured and thrown away. The notice returned is empty when all n threads
        // started.
        testing::internal::CaptureStdout();
        const std::string notice = setNofTexelWorkers(n);
        testing::internal::GetCapturedStdout();
        return notice;
    }
    static void loadFixture() {
        std::ifstream in(fixtureFile);
        ASSERT_TRUE(in.is_open()) << fixtureFile;
        // Lines the loader reports as skipped are swallowed here.
        testing::internal::CaptureStdout();
        loadTexelPositions(in);
        testing::internal::GetCapturedStdout();
    }
    threadStarterFunction savedStarter = startThread;
};

// The mean squared error computed here, position by position from the FEN
// lines of the fixture, without the tuner's records and threads.
double directError(const std::vector<std::string>& fens, const std::vector<double>& targets) {
    auto pos = std::make_unique<positionStruct>();
    pos->evalHashTable = nullptr;  // no cache
    double sum = 0;
    for (size_t i = 0; i < fens.size(); ++i) {
        EXPECT_TRUE(setPosition(fens[i], pos.get()));
        // The score is read from the side to move's view and turned to White's view on the next
        // line, the view the targets use.
        const int v = evaluateN(0, pos.get());
        const int whiteView = pos->sideToMove == white ? v : -v;
        // The logistic curve the targets use: with K = 1 and a white score of 400, the prediction
        // is 1/(1 + e^-1), about 0.731.
        const double prediction = 1.0 / (1.0 + std::exp(-K * whiteView / 400.0));
        sum += (targets[i] - prediction) * (targets[i] - prediction);
    }
    return sum / static_cast<double>(fens.size());
}

}  // namespace

// The FEN is every word before the first word that is exactly "c9" (not "C9"), with leading blanks
// dropped and tabs and runs of spaces joined to single spaces, keeping one trailing space. Fewer
// than two words before "c9", or no "c9" at all, refuses the line.
TEST(TexelLines, FenWordsBeforeC9) {
    const struct {
        const char* line;
        bool taken;
        const char* fen;
    } cases[] = {
        {"8/8/8/8/8/8/8/K1k5 w - - c9 \"1-0\";", true, "8/8/8/8/8/8/8/K1k5 w - - "},
        {"8/8/8/8/8/8/8/K1k5 b c9", true, "8/8/8/8/8/8/8/K1k5 b "},
        {"  8/8/8/8/8/8/8/K1k5\tw  - - 3 40 c9 \"0-1\"; c0 \"c9\"; id \"x\"\r", true,
         "8/8/8/8/8/8/8/K1k5 w - - 3 40 "},
        {"8/8/8/8/8/8/8/K1k5 w c9 c9", true, "8/8/8/8/8/8/8/K1k5 w "},
        {"8/8/8/8/8/8/8/K1k5 w - - \"1-0\";", false, ""},
        {"8/8/8/8/8/8/8/K1k5 c9 \"1-0\";", false, ""},
        {"c9 \"1-0\";", false, ""},
        {"", false, ""},
        {" \t ", false, ""},
        {"8/8/8/8/8/8/8/K1k5 w - - C9 \"1-0\";", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Only checked when the line is taken; a refused line's output is not examined.
        std::string fen = "unchanged";
        EXPECT_EQ(texelLineFen(c.line, &fen), c.taken);
        if (c.taken) {
            EXPECT_EQ(fen, c.fen);
        }
    }
}

// The raw output divided by 58, truncated toward zero, gives a score s kept in 16 bits. The target
// is 1/(1 + exp(-K*s/400)) from White's view with K = 3.55. For example, 1000 gives s = 17, and
// 3.55*17/400 = 0.150875, so 1/(1 + e^-0.150875) = 0.537647. 58*65537 keeps low bits 1, so s = 1
// and the target is 0.502219.
TEST_F(Texel, TargetsFromTheRawOutput) {
    const std::string whiteToMove = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3";
    const std::string blackToMove = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 2 3";
    const struct {
        int32_t raw;
        const std::string& fen;
        bool kept;
        double target;
    } cases[] = {
        {1000, whiteToMove, true, 0.537647},    // 1000 / 58 = 17.2: s = 17
        {-1000, whiteToMove, true, 0.462353},   // truncated toward zero: -17
        {0, whiteToMove, true, 0.5},
        {57, whiteToMove, true, 0.5},
        {1000, blackToMove, true, 0.462353},    // white's view: -17
        {58 * 32767, whiteToMove, false, 0},    // s = 32767 is never loaded
        {58 * 32767 + 57, blackToMove, false, 0},
        {58 * 32766, whiteToMove, true, 1.0},   // 1 / (1 + exp(-290.8)): 1 in a double
        {58 * 32768, whiteToMove, true, 0.0},   // the quotient's low 16 bits: -32768
        {58 * 65537, whiteToMove, true, 0.502219},
        {58 * 98303, whiteToMove, false, 0},    // low 16 bits 32767
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        // Each case loads a network built from the case's raw value, and the expected targets
        // follow from that value as the case comments trace.
        ASSERT_TRUE(testnet::loadConstantNetwork(c.raw));
        texelPositions.clear();
        EXPECT_EQ(loadTexelPosition(c.fen), c.kept);
        ASSERT_EQ(texelPositions.size(), c.kept ? 1u : 0u);
        if (c.kept) {
            EXPECT_NEAR(texelPositions[0].target, c.target, 5e-7);
        }
    }
    // 0.5 exactly for s = 0.
    ASSERT_TRUE(testnet::loadConstantNetwork(0));
    texelPositions.clear();
    ASSERT_TRUE(loadTexelPosition(whiteToMove));
    EXPECT_EQ(texelPositions[0].target, 0.5);
}

TEST_F(Texel, TargetsUseKAtLoadTimeAndRunsAppend) {
    const std::string whiteToMove = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3";
    const std::string blackToMove = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 2 3";
    // The "1-0" and "0-1" results on the lines do not set the targets; the network's s = 17 does,
    // for both loads.
    ASSERT_TRUE(testnet::loadConstantNetwork(1000));  // s = 17
    std::istringstream first(whiteToMove + " c9 \"1-0\";\n" + blackToMove + " c9 \"0-1\";\n");
    loadTexelPositions(first);
    // Positions already loaded keep the targets made with K = 3.55; only the second load uses K =
    // 1.
    K = 1.0;
    std::istringstream second(first.str());
    // A second load appends rather than replacing, giving four records. With K = 1, 17/400 =
    // 0.0425, and 1/(1 + e^-0.0425) = 0.510623.
    loadTexelPositions(second);
    ASSERT_EQ(texelPositions.size(), 4u);
    EXPECT_NEAR(texelPositions[0].target, 0.537647, 5e-7);
    EXPECT_NEAR(texelPositions[1].target, 0.462353, 5e-7);
    EXPECT_NEAR(texelPositions[2].target, 0.510623, 5e-7);
    EXPECT_NEAR(texelPositions[3].target, 0.489377, 5e-7);
}

// The same position seen from the other side: colours exchanged, ranks
// mirrored, the other side to move.
std::string mirroredFen(const std::string& fen) {
    // The halfmove and fullmove words, if any, are carried over unchanged in rest.
    std::istringstream in(fen);
    std::string placement, side, castling, enPassant, rest, word;
    in >> placement >> side >> castling >> enPassant;
    while (in >> word) rest += " " + word;
    std::vector<std::string> ranks;
    std::istringstream rankText(placement);
    // Inserting each rank at the front reverses their order, so the eighth rank comes out first.
    for (std::string rank; std::getline(rankText, rank, '/');) ranks.insert(ranks.begin(), rank);
    std::string mirrored;
    for (const std::string& rank : ranks) {
        if (!mirrored.empty()) mirrored += '/';
        for (char c : rank) mirrored += std::isupper(c) ? std::tolower(c) : std::toupper(c);
    }
    std::string otherCastling;
    for (char c : castling) otherCastling += c == '-' ? c : std::isupper(c) ? std::tolower(c) : std::toupper(c);
    // The en passant square moves between the third and sixth ranks: "e3" becomes "e6".
    if (enPassant != "-") enPassant[1] = enPassant[1] == '3' ? '6' : '3';
    return mirrored + (side == "w" ? " b " : " w ") + otherCastling + " " + enPassant + rest;
}

// Mirroring negates the white-view score, and since 1/(1 + e^x) = 1 - 1/(1 + e^-x), the two
// targets must add to 1. Requiring a target other than 0.5 keeps a zero score from passing
// trivially.
TEST_F(Texel, MirroredPositionsHaveComplementaryTargets) {
    ASSERT_TRUE(testnet::loadSyntheticNetwork(5, testnet::realistic));
    const std::string fens[] = {
        "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3",
        "r2qk1r1/p2b1p1p/3p2p1/1P1n2b1/3B4/2RBP1PP/PPQ2P1R/4K1N1 w - - 0 18",
        "1rb2q1r/1ppkppbp/p1n2np1/8/Q1p2P2/1P1P3P/P2NP1P1/R1B1KBNR b - - 0 8",
    };
    for (const std::string& fen : fens) {
        SCOPED_TRACE(fen);
        texelPositions.clear();
        ASSERT_TRUE(loadTexelPosition(fen));
        ASSERT_TRUE(loadTexelPosition(mirroredFen(fen)));
        EXPECT_NE(texelPositions[0].target, 0.5);
        EXPECT_NEAR(texelPositions[0].target + texelPositions[1].target, 1.0, 1e-15);
    }
}

TEST_F(Texel, EndGameBalanceFilter) {
    // With the constant network at 0 every target is 0.5, so only the filter decides whether a
    // position is kept.
    ASSERT_TRUE(testnet::loadConstantNetwork(0));
    const struct {
        const char* fen;
        int balance;  // end-game material and piece-square balance, white minus black
    } cases[] = {
        {"4k3/8/8/8/2n5/8/6Q1/4K3 w - - 0 1", 599},   {"4k3/8/8/8/2b5/8/6Q1/4K3 b - - 0 1", 599},
        {"4k3/8/8/8/6b1/8/6Q1/4K3 w - - 0 1", 600},   {"4k3/8/8/5b2/8/8/6Q1/4K3 b - - 0 1", 600},
        {"4k3/7q/8/8/5N2/8/8/4K3 w - - 0 1", -599},   {"4k3/6q1/8/2N5/8/8/8/4K3 b - - 0 1", -599},
        {"4k3/6q1/8/8/5B2/8/8/4K3 w - - 0 1", -600},  {"4k3/7q/8/8/6B1/8/8/4K3 b - - 0 1", -600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fen);
        texelPositions.clear();
        const bool kept = loadTexelPosition(c.fen);
        // Read from GPSData, which loadTexelPosition has just set up with the case's position,
        // kept or not.
        const int32_t balance = (GPSData.material[white] + GPSData.pstScore[white]) -
                                (GPSData.material[black] + GPSData.pstScore[black]);
        ASSERT_EQ(egScore(balance), c.balance);  // the case is what it says
        // A magnitude of 599 is kept and 600 is dropped, whichever side is ahead and whichever is
        // to move.
        EXPECT_EQ(kept, std::abs(c.balance) <= 599);
        EXPECT_EQ(texelPositions.size(), kept ? 1u : 0u);
    }
}

TEST_F(Texel, WithoutANetworkNothingIsLoadedButEveryLineIsSetUp) {
    // The failed load is what leaves the loader without a network for this test.
    ASSERT_FALSE(testnet::loadNetwork("not a network"));
    loadFixture();
    EXPECT_TRUE(texelPositions.empty());
    auto last = std::make_unique<positionStruct>();
    ASSERT_TRUE(setPosition("r2qk1r1/p2b1p1p/3p2p1/1P1n2b1/3B4/2RBP1PP/PPQ2P1R/4K1N1 w - - 0 18", last.get()));
    // Each line is still set up in GPSData, so after the whole fixture it holds the last line's
    // position.
    EXPECT_EQ(GPSData.hashKey, last->hashKey);
}

TEST_F(Texel, MalformedLinesOfTheFixture) {
    ASSERT_TRUE(testnet::loadConstantNetwork(0));
    std::ifstream in(fixtureFile);
    ASSERT_TRUE(in.is_open());
    testing::internal::CaptureStdout();
    loadTexelPositions(in);
    const std::vector<std::string> printed = splitLines(testing::internal::GetCapturedStdout());
    // The one line with a FEN that cannot be set up (two white kings) is
    // reported; blank lines and lines without "c9" or a FEN are skipped.
    ASSERT_EQ(printed.size(), 1u);
    // Exactly one line is reported; blank lines and lines without "c9" or a FEN pass silently.
    EXPECT_EQ(printed[0].rfind("Tuning position skipped, FEN refused (", 0), 0u) << printed[0];
    EXPECT_NE(printed[0].find("RNBQKKNR"), std::string::npos);
    // 32 well-formed lines; the balance filter leaves out a few.
    EXPECT_GT(texelPositions.size(), 20u);
    EXPECT_LE(texelPositions.size(), 32u);
    // The game position is the last line's.
    auto last = std::make_unique<positionStruct>();
    ASSERT_TRUE(setPosition("r2qk1r1/p2b1p1p/3p2p1/1P1n2b1/3B4/2RBP1PP/PPQ2P1R/4K1N1 w - - 0 18", last.get()));
    EXPECT_EQ(GPSData.hashKey, last->hashKey);
}

// Shares are half-open ranges: each worker gets count/shares positions and the last also takes the
// remainder. For 10 over 3, 10/3 = 3 gives [0,3), [3,6) and [6,10). When there are fewer positions
// than shares, every share but the last is empty.
TEST(TexelShares, ContiguousWithTheRemainderLast) {
    const struct {
        size_t count;
        int shares;
        std::vector<texelShare> expected;
    } cases[] = {
        {10, 3, {{0, 3}, {3, 6}, {6, 10}}},
        {1, 2, {{0, 0}, {0, 1}}},
        {0, 3, {{0, 0}, {0, 0}, {0, 0}}},
        {5, 1, {{0, 5}}},
        {7, 7, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}}},
        {9, 4, {{0, 2}, {2, 4}, {4, 6}, {6, 9}}},
    };
    for (const auto& c : cases) {
        for (int id = 0; id < c.shares; ++id) {
            SCOPED_TRACE(testing::Message() << c.count << " over " << c.shares << ", worker " << id);
            const texelShare share = texelShareOf(id, c.shares, c.count);
            EXPECT_EQ(share.first, c.expected[id].first);
            EXPECT_EQ(share.last, c.expected[id].last);
        }
    }
}

TEST_F(Texel, ErrorEqualsTheSumOverEveryPosition) {
    ASSERT_TRUE(testnet::loadSyntheticNetwork(9, testnet::realistic));
    std::ifstream in(fixtureFile);
    std::vector<std::string> fens;
    // Lines go through the same FEN reader and loader as the tuner, so fens lines up index by
    // index with texelPositions.
    for (std::string line, fen; std::getline(in, line);)
        if (texelLineFen(line, &fen) && loadTexelPosition(fen)) fens.push_back(fen);
    ASSERT_EQ(texelPositions.size(), fens.size());
    ASSERT_GT(fens.size(), 10u);
    std::vector<double> targets;
    for (const texelPosStruct& p : texelPositions) targets.push_back(p.target);

    for (double k : {0.5, 1.7, 3.55}) {
        K = k;
        const double expected = directError(fens, targets);
        EXPECT_GT(expected, 0.0);
        // One thread, several, and more threads than positions (empty shares).
        for (int n : {1, 3, 7, 40}) {
            SCOPED_TRACE(testing::Message() << "K " << k << ", " << n << " threads");
            ASSERT_EQ(workers(n), "");
            ASSERT_EQ(theTexelWorkForce.size(), static_cast<size_t>(n));
            EXPECT_NEAR(texelWorkForce::calcTexelError(), expected, 1e-15);
        }
    }
}

TEST_F(Texel, OnePositionOverTwoThreads) {
    ASSERT_TRUE(testnet::loadSyntheticNetwork(9, testnet::realistic));
    const std::string fen = "r2qk1r1/p2b1p1p/3p2p1/1P1n2b1/3B4/2RBP1PP/PPQ2P1R/4K1N1 w - - 0 18";
    ASSERT_TRUE(loadTexelPosition(fen));
    K = 1.0;
    ASSERT_EQ(workers(2), "");
    // One position over two shares gives worker 0 the empty range [0,0), so worker 0's sum is zero
    // and worker 1's sum, divided by a count of one, is the whole error.
    const double error = texelWorkForce::calcTexelError();
    EXPECT_EQ(theTexelWorkForce[0]->errorSum, 0.0);
    EXPECT_EQ(theTexelWorkForce[1]->errorSum, error);
    EXPECT_NEAR(error, directError({fen}, {texelPositions[0].target}), 1e-15);
    EXPECT_GT(error, 0.0);
}

TEST_F(Texel, NoPositionsNoThreads) {
    ASSERT_TRUE(testnet::loadSyntheticNetwork(9, testnet::realistic));
    // No positions: the mean is not a number, whatever the threads.
    ASSERT_EQ(workers(2), "");
    // With no positions, the mean divides zero by zero.
    EXPECT_TRUE(isNotANumber(texelWorkForce::calcTexelError()));
    // Positions but no thread: nothing is summed.
    loadFixture();
    ASSERT_FALSE(texelPositions.empty());
    // Zero or negative counts start no thread and are stored as given; the error then sums nothing
    // and comes out 0.
    for (int n : {0, -5}) {
        ASSERT_EQ(workers(n), "");
        EXPECT_TRUE(theTexelWorkForce.empty());
        EXPECT_EQ(nofTexelThreads, n);
        EXPECT_EQ(texelWorkForce::calcTexelError(), 0.0);
    }
}

// Lets the first `allowedStarts` thread starts through, then refuses every one.
int allowedStarts = 0;
bool rationedStarter(std::thread& thread, std::function<void()> body) {
    // Post-decrement: with 2 allowed, the first two calls see 2 and 1 and start threads, while the
    // third sees 0 and is refused. && then skips startSystemThread, so no thread is made.
    return allowedStarts-- > 0 && startSystemThread(thread, std::move(body));
}

TEST_F(Texel, RefusedThreadsLeaveTheThreadsCreated) {
    ASSERT_TRUE(testnet::loadSyntheticNetwork(9, testnet::realistic));
    loadFixture();
    ASSERT_EQ(workers(3), "");
    K = 2.0;
    const double fullError = texelWorkForce::calcTexelError();

    startThread = rationedStarter;
    allowedStarts = 2;
    EXPECT_EQ(workers(5), "Only 2 of 5 tuning threads could be started");
    ASSERT_EQ(theTexelWorkForce.size(), 2u);
    EXPECT_EQ(nofTexelThreads, 2);
    // The two threads share every position between them.
    EXPECT_NEAR(texelWorkForce::calcTexelError(), fullError, 1e-15);

    allowedStarts = 0;
    EXPECT_EQ(workers(4), "Only 0 of 4 tuning threads could be started");
    EXPECT_TRUE(theTexelWorkForce.empty());
    EXPECT_EQ(nofTexelThreads, 0);
    EXPECT_EQ(texelWorkForce::calcTexelError(), 0.0);
}

TEST_F(Texel, WorkersStartAndStopAnyNumberOfTimes) {
    testing::internal::CaptureStdout();
    setNofTexelWorkers(3);
    setNofTexelWorkers(2);
    stopTexelWorkers();
    setNofTexelWorkers(1);
    const std::vector<std::string> printed = splitLines(testing::internal::GetCapturedStdout());
    // Three, then two, then one: six lines, so every resize starts a whole new set of threads and
    // the last set numbers its ids from 0.
    EXPECT_EQ(printed, std::vector<std::string>(6, "Lets go"));
    ASSERT_EQ(theTexelWorkForce.size(), 1u);
    EXPECT_EQ(theTexelWorkForce[0]->id, 0);
}

// ---- the K search -------------------------------------------------------------------

namespace {

// searchTexelK sets the global K before each call, so every error function records the K it was
// tried at.
std::vector<double> triedK;
// Minimum at 1.23456; notANumber never compares, flat never improves, and vee falls until 3.05.
double parabola() {
    triedK.push_back(K);
    return (K - 1.23456) * (K - 1.23456);
}
double notANumber() {
    triedK.push_back(K);
    return std::numeric_limits<double>::quiet_NaN();
}
double flat() {
    triedK.push_back(K);
    return 0.25;
}
double vee() {
    triedK.push_back(K);
    return std::abs(K - 3.05);
}

struct kSearchRun {
    double bestK;
    std::vector<std::string> lines;
    std::vector<double> tried;
};

kSearchRun runKSearch(double (*error)()) {
    triedK.clear();
    testing::internal::CaptureStdout();
    const double bestK = searchTexelK(error);
    return {bestK, splitLines(testing::internal::GetCapturedStdout()), triedK};
}

}  // namespace

TEST_F(Texel, KSearchStagesAndLines) {
    const kSearchRun run = runKSearch(parabola);
    // Stages of 22, 24, 26, 17 and 16 trials (the bound follows the best value
    // as it moves), then the closing lines, whose two errors use the final K.
    ASSERT_EQ(run.lines.size(), 110u);
    // 105 trial K values, then two more calls at the final K for the starting and ending errors in
    // the closing lines.
    ASSERT_EQ(run.tried.size(), 105u + 2u);
    const struct {
        size_t index;
        const char* line;
    } lines[] = {
        {0, "Trying the following K value 0 error: 1.52414"},
        {1, "Trying the following K value 0.1 error: 1.28723"},
        {3, "Trying the following K value 0.3 error: 0.873402"},
        {21, "Trying the following K value 2.1 error: 0.748986"},
        {22, "Trying the following K value 1.1 error: 0.0181064"},
        {45, "Trying the following K value 1.33 error: 0.00910879"},
        {46, "Trying the following K value 1.22 error: 0.000211994"},
        {72, "Trying the following K value 1.234 error: 3.136e-07"},
        {89, "Trying the following K value 1.2345 error: 3.6e-09"},
        {104, "Trying the following K value 1.23465 error: 8.1e-09"},
        {105, " Optimal K calculated : 1.23456"},
        {106, "Starting error 1.77494e-30"},
        {107, ""},
        {108, " Improving: 1"},
        {109, "Ending error 1.77494e-30 Minimum error 1.77494e-30"},
    };
    for (const auto& l : lines) EXPECT_EQ(run.lines[l.index], l.line) << l.index;
    // k grows by repeated addition in double precision.
    EXPECT_EQ(run.tried[3], 0.30000000000000004);
    EXPECT_EQ(run.tried[21], 2.1000000000000005);
    // Each stage starts one step of the previous stage below the best K so far and steps ten times
    // finer: stage 0 steps by 0.1 from 0, stage 1 by 0.01 from 1.1.
    EXPECT_EQ(run.tried[22], 1.0999999999999999);  // stage 1 starts 0.1 below 1.2000000000000002
    EXPECT_EQ(run.tried[104], 1.2346499999999994);
    // Printed as 1.23456, but carrying the error of repeated addition.
    EXPECT_EQ(run.bestK, 1.2345599999999988);
    EXPECT_EQ(K, run.bestK);
    EXPECT_EQ(run.tried[105], run.bestK);
    EXPECT_EQ(run.tried[106], run.bestK);
}

TEST_F(Texel, KSearchEdgeCases) {
    const struct {
        const char* name;
        double (*error)();
        // The number of trials in stage 0 and the last K it tried.
        size_t stageZeroTrials;
        double lastOfStageZero;
        double bestK;
    } cases[] = {
        // Never a number: nothing beats the start, bestK stays 1.
        {"not a number", notANumber, 20, 1.9000000000000006, 1.0},
        // All equal: the first trial wins.
        {"flat", flat, 11, 0.9999999999999999, 0.0},
        // Falling up to 3.05: stage 0 keeps going to 1.0 beyond the best.
        {"falling far", vee, 41, 4.000000000000002, 3.0500000000000003},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const kSearchRun run = runKSearch(c.error);
        ASSERT_GT(run.tried.size(), c.stageZeroTrials);
        EXPECT_EQ(run.tried[c.stageZeroTrials - 1], c.lastOfStageZero);
        EXPECT_LT(run.tried[c.stageZeroTrials], run.tried[c.stageZeroTrials - 1]);  // stage 1 starts lower
        EXPECT_EQ(run.bestK, c.bestK);
        EXPECT_EQ(K, c.bestK);
    }
}

TEST_F(Texel, KSearchOverNoPositions) {
    ASSERT_EQ(workers(2), "");
    testing::internal::CaptureStdout();
    // Every error is not a number, so no trial improves and the search keeps its starting 1.
    const double bestK = searchTexelK(texelWorkForce::calcTexelError);
    const std::vector<std::string> lines = splitLines(testing::internal::GetCapturedStdout());
    EXPECT_EQ(bestK, 1.0);
    // Five stages of trial lines plus the five closing lines, which are split off for the check.
    ASSERT_EQ(lines.size(), 20u + 21u + 21u + 21u + 20u + 5u);
    expectTrialsOverNoPositions({lines.begin(), lines.end() - 5}, lines[lines.size() - 5]);
}

TEST_F(Texel, KSearchOverTheFixture) {
    ASSERT_TRUE(testnet::loadSyntheticNetwork(9, testnet::realistic));
    loadFixture();
    ASSERT_EQ(workers(3), "");
    testing::internal::CaptureStdout();
    const double bestK = searchTexelK(texelWorkForce::calcTexelError);
    const std::vector<std::string> lines = splitLines(testing::internal::GetCapturedStdout());
    EXPECT_EQ(K, bestK);
    const double atBest = texelWorkForce::calcTexelError();
    // The K found must be at least a local minimum, both close by and a tenth away.
    for (double offset : {-0.001, 0.001, -0.1, 0.1}) {
        K = bestK + offset;
        EXPECT_GE(texelWorkForce::calcTexelError(), atBest) << offset;
    }
    ASSERT_GE(lines.size(), 5u);
    const std::string& last = lines.back();
    const size_t minimum = last.find(" Minimum error ");
    ASSERT_NE(minimum, std::string::npos);
    // 15 is the length of " Minimum error ", and the final error must equal the minimum.
    EXPECT_EQ("Ending error " + last.substr(minimum + 15), last.substr(0, minimum));
    // Four from the end is the "Starting error " line, also 15 characters; the starting error must
    // match the minimum too.
    EXPECT_EQ(lines[lines.size() - 4].substr(15), last.substr(minimum + 15));  // "Starting error "
}

TEST(TexelNumbers, NotANumberByItsBits) {
    // volatile makes 0/0 happen at run time, giving a real NaN to test.
    volatile double zero = 0.0;
    EXPECT_TRUE(isNotANumber(zero / zero));
    EXPECT_TRUE(isNotANumber(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_TRUE(isNotANumber(-std::numeric_limits<double>::quiet_NaN()));
    // Infinity has every exponent bit set but a zero fraction, so it is not a NaN; neither is the
    // smallest denormal.
    EXPECT_FALSE(isNotANumber(std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(isNotANumber(0.0));
    EXPECT_FALSE(isNotANumber(99999999999.0));
    EXPECT_FALSE(isNotANumber(std::numeric_limits<double>::denorm_min()));
}
