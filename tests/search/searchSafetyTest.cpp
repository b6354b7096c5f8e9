// No illegal move ever leaves the search, even when the transposition table
// is one bucket that every position shares (so that entries of other
// positions are read all the time), and a search leaves the position it was
// given exactly as it found it.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "eval/eval.h"
#include "search/searchHarness.h"

namespace {

struct gameStart {
    const char* position;  // the position command's words before "moves"
    bool chess960;
};

const gameStart starts[] = {
    {"startpos", false},
    {"fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", false},
    {"fen 8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", false},
    {"fen bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9", true},
    {"fen 2nnrbkr/p1qppppp/8/1ppb4/6PP/3PP3/PPP2P2/BQNNRBKR w HEhe - 1 9", true},
};

// The words of every "pv" in the output, one list per info line.
std::vector<std::vector<std::string>> principalVariations(const std::string& output) {
    std::vector<std::vector<std::string>> lines;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        const size_t at = line.find(" pv ");
        if (line.rfind("info ", 0) != 0 || at == std::string::npos) continue;
        std::istringstream words(line.substr(at + 4));
        std::vector<std::string> pv;
        for (std::string word; words >> word;) pv.push_back(word);
        lines.push_back(pv);
    }
    return lines;
}

// Does the position command take every move of the line?  It refuses an
// illegal one with an info line.
bool legalLine(const std::string& game, const std::vector<std::string>& moves) {
    std::string command = "position " + game;
    for (const std::string& move : moves) command += " " + move;
    testing::internal::CaptureStdout();
    executeCommand(command);
    return testing::internal::GetCapturedStdout().empty();
}

// The part of a position record that a search must hand back unchanged.
void expectSameGamePosition(const positionStruct& before, positionStruct& after) {
    EXPECT_EQ(after.hashKey, before.hashKey);
    EXPECT_EQ(after.pawnKey, before.pawnKey);
    EXPECT_EQ(after.historyIndex, before.historyIndex);
    EXPECT_TRUE(std::equal(before.keyHistory, before.keyHistory + before.historyIndex, after.keyHistory));
    EXPECT_EQ(after.fiftyMoveCounter, before.fiftyMoveCounter);
    EXPECT_EQ(after.sideToMove, before.sideToMove);
    EXPECT_TRUE(std::equal(before.board, before.board + 64, after.board));
    EXPECT_TRUE(std::equal(before.pieceBB, before.pieceBB + 14, after.pieceBB));
    EXPECT_EQ(after.material[0], before.material[0]);
    EXPECT_EQ(after.material[1], before.material[1]);
    EXPECT_EQ(after.pstScore[0], before.pstScore[0]);
    EXPECT_EQ(after.pstScore[1], before.pstScore[1]);
    EXPECT_EQ(after.gamePhase, before.gamePhase);
    EXPECT_EQ(after.ply[0].castlingRights, before.ply[0].castlingRights);
    EXPECT_EQ(after.ply[0].epSquare, before.ply[0].epSquare);
    // The root's first-layer sums, if the search left them computed, are
    // those of the position itself.
    auto fresh = std::make_unique<positionStruct>(before);
    fresh->evalHashTable = nullptr;
    fresh->accumulator[0].computed = false;
    after.evalHashTable = nullptr;
    EXPECT_EQ(evaluateN(0, &after), evaluateN(0, fresh.get()));
}

void searchRandomGames(int threads, int gamesPerStart, int depth) {
    ASSERT_TRUE(prepareSearchEngine(threads, 1));
    hashKeyMask = 0;  // one bucket for every position
    std::mt19937 random(2024 + threads);
    for (const gameStart& start : starts) {
        testing::internal::CaptureStdout();
        executeCommand(std::string("setoption name UCI_Chess960 value ") + (start.chess960 ? "true" : "false"));
        testing::internal::GetCapturedStdout();
        for (int game = 0; game < gamesPerStart; ++game) {
            std::string moves;
            for (int ply = 0; ply < 60; ++ply) {
                const std::string gameText = std::string(start.position) + " moves" + moves;
                executeCommand("position " + gameText);
                const std::vector<std::string> legal = legalMoveWords();
                if (legal.empty()) break;
                if (ply % 9 == 4) {
                    SCOPED_TRACE("position " + gameText);
                    const auto before = std::make_unique<positionStruct>(GPSData);
                    const searchOutcome outcome = searchGamePosition(depth);
                    EXPECT_NE(std::find(legal.begin(), legal.end(), outcome.bestmove), legal.end())
                        << outcome.output;
                    const size_t ponder = outcome.output.rfind(" ponder ");
                    if (ponder != std::string::npos) {
                        const std::string reply = outcome.output.substr(ponder + 8, outcome.output.find('\n', ponder) - ponder - 8);
                        EXPECT_TRUE(legalLine(gameText, {outcome.bestmove, reply})) << outcome.output;
                    }
                    for (const auto& pv : principalVariations(outcome.output))
                        EXPECT_TRUE(legalLine(gameText, pv)) << outcome.output;
                    expectSameGamePosition(*before, *theWorkForce.workers[0]->pos);
                    executeCommand("position " + gameText);
                }
                moves += " " + legal[random() % legal.size()];
            }
        }
    }
    testing::internal::CaptureStdout();
    executeCommand("setoption name UCI_Chess960 value false");
    testing::internal::GetCapturedStdout();
    resizeHashTable(engine.hashSizeMb);
}

TEST(SearchSafety, OneThreadWithATableOfOneBucket) { searchRandomGames(1, 3, 10); }

TEST(SearchSafety, ThreeThreadsWithATableOfOneBucket) { searchRandomGames(3, 1, 10); }

}  // namespace
