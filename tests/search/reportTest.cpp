// The boss's report after short searches: the score line printed for a
// search that never reached the depth of the ordinary score lines shows the
// answer and never changes it.  The best move is the one the search left
// (also from an unfinished iteration that changed it), no ponder move comes
// from the table walk of that line, and the line's variation begins with the
// best move.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "board/move.h"
#include "search/hashTable.h"
#include "search/score.h"
#include "search/search.h"
#include "search/searchHarness.h"

namespace {

const char* const positions[] = {
    "startpos",
    "fen r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4",
    "fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "fen 8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
};

std::vector<std::string> linesStartingWith(const std::string& output, const std::string& start) {
    std::vector<std::string> found;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(start)) found.push_back(line);
    return found;
}

// The first move of a score line's variation.
std::string firstPvMove(const std::string& line) {
    const size_t at = line.find(" pv ");
    if (at == std::string::npos) return "";
    std::istringstream rest(line.substr(at + 4));
    std::string word;
    rest >> word;
    return word;
}

// What a report of a short search must show: at most one score line (one
// when the boss finished an iteration), whose variation begins with the best
// move; the best move the boss's own; no ponder move.  A boss stopped before
// it finished any iteration answers with a legal move of its own choice.
void expectAnswerReported(const searchOutcome& outcome) {
    const std::vector<std::string> scores = linesStartingWith(outcome.output, "info score ");
    const positionStruct* boss = theWorkForce.workers[0]->pos;
    EXPECT_EQ(outcome.output.find(" ponder "), std::string::npos) << outcome.output;
    if (boss->rootScore == noScore || isEmptyMove(boss->ply[0].pvMove)) {
        EXPECT_TRUE(scores.empty()) << outcome.output;
        const std::vector<std::string> legal = legalMoveWords();
        EXPECT_NE(std::find(legal.begin(), legal.end(), outcome.bestmove), legal.end()) << outcome.output;
        return;
    }
    ASSERT_EQ(scores.size(), 1u) << outcome.output;
    EXPECT_EQ(firstPvMove(scores[0]), outcome.bestmove) << outcome.output;
    EXPECT_EQ(outcome.bestmove, moveToLA(&boss->ply[0].pvMove, GPSData.sideToMove, &GPSData)) << outcome.output;
}

// The move the table holds for the root as an exact entry, or "" when none.
std::string tableRootMove() {
    const uint64_t entry = probeHashTable(GPSData.hashKey);
    if (entryBound(entry) != boundExact) return "";
    const moveStruct move = decodePackedMove(entryPackedMove(entry), GPSData.sideToMove);
    return moveToLA(&move, GPSData.sideToMove, &GPSData);
}

// Ends every search of the test after a node budget, checked every 4097
// nodes: a stop at a known point of the tree.
struct nodeBudget {
    explicit nodeBudget(uint64_t nodes) { engine.nodeLimit = nodes; }
    ~nodeBudget() { engine.nodeLimit = 0; }
};

}  // namespace

TEST(SearchReport, ShortSearchesShowTheirAnswerOnce) {
    for (const char* position : positions) {
        for (const int depth : {3, 4, 6, 8}) {
            SCOPED_TRACE(std::string(position) + " depth " + std::to_string(depth));
            ASSERT_TRUE(prepareSearchEngine(1));
            executeCommand(std::string("position ") + position);
            const searchOutcome outcome = searchGamePosition(depth);
            EXPECT_EQ(outcome.depth, depth);
            expectAnswerReported(outcome);
        }
    }
}

// Searches every position to depth 9 with the pool as prepared, each on a
// cleared table and histories, stopped after budgets of 4097 nodes times 1,
// 1 + stride, ... up to `lastBudget`; each search that stopped short of
// depth 9 must report its answer, and is handed to `visit`.
template <class Visit>
void searchStoppedShort(int stride, int lastBudget, Visit visit) {
    for (const char* position : positions) {
        for (int budget = 1; budget <= lastBudget; budget += stride) {
            SCOPED_TRACE(std::string(position) + " budget " + std::to_string(budget * 4097));
            clearTableAndHistories();
            executeCommand(std::string("position ") + position);
            const nodeBudget stopAt(budget * 4097);
            const searchOutcome outcome = searchGamePosition(9);
            if (outcome.depth >= 9) continue;
            expectAnswerReported(outcome);
            visit(outcome);
        }
    }
}

// A search stopped inside an iteration whose first moves already found a
// new best move: that move is the answer, although the table still leads
// through the last completed iteration's move.
TEST(SearchReport, StoppedIterationKeepsItsNewBestMove) {
    ASSERT_TRUE(prepareSearchEngine(1));
    int changed = 0;
    searchStoppedShort(1, 12, [&](const searchOutcome& outcome) {
        const std::string tableMove = tableRootMove();
        if (!tableMove.empty() && tableMove != outcome.bestmove) ++changed;
    });
    EXPECT_GT(changed, 0) << "no stopped search left a best move other than the table's";
}

// Three threads, depth-limited: the boss's result is reported whatever the
// helpers did, with the same rules.
TEST(SearchReport, ThreeThreadsReportTheBossAnswer) {
    ASSERT_TRUE(prepareSearchEngine(3));
    searchStoppedShort(2, 6, [](const searchOutcome&) {});
    ASSERT_TRUE(prepareSearchEngine(1));
}
