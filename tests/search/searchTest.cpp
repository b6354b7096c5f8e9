// Whole searches of one thread: mates found with their exact distance,
// mated, stalemated and stalemate-trap roots, draws by repetition and by the
// fifty-move rule, and a node whose every legal move is pruned.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "board/general.h"
#include "board/makeMove.h"
#include "search/hashTable.h"
#include "search/movePicker.h"
#include "search/principalVariation.h"
#include "search/score.h"
#include "search/staticExchange.h"
#include "search/search.h"
#include "search/searchHarness.h"

namespace {

struct mateCase {
    const char* name;
    const char* fen;
    int depth;
    const char* move;
    int plies;  // to mate
};

// Mate distances and the unique best first moves were checked with a
// reference engine searching far deeper.
const mateCase mateCases[] = {
    {"back rank", "6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", 4, "a1a8", 1},
    {"back rank, black", "r5k1/8/8/8/8/8/5PPP/6K1 b - - 0 1", 4, "a8a1", 1},
    {"queen sacrifice", "r1b2k1r/ppp1bppp/8/1B1Q4/5q2/2P5/PPP2PPP/R3R1K1 w - - 1 1", 8, "d5d8", 3},
    {"rook and king", "8/8/8/8/7K/4R3/8/6k1 w - - 0 1", 6, "h4g3", 5},
    {"queen and king", "8/8/8/k7/8/3K4/6Q1/8 w - - 0 1", 12, "g2b7", 5},
    {"rook and bishop, king steps", "8/8/7B/8/7k/2R5/4K3/8 w - - 0 1", 8, "e2f3", 7},
    {"rook and bishop, rook steps", "8/8/8/5B2/8/R7/1K6/3k4 w - - 0 1", 8, "a3e3", 7},
    {"rook and bishop, five moves", "8/8/8/5Bk1/8/1R3K2/8/8 w - - 0 1", 10, "f3e4", 9},
    {"knight promotion", "6br/5Ppk/6pp/8/8/8/8/K7 w - - 0 1", 4, "f7f8n", 1},
    {"en passant", "1rbn4/1pk5/1p6/3pP3/B7/8/8/3R3K w - d6 0 2", 4, "e5d6", 1},
};

class SearchTree : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(prepareSearchEngine(1)); }
};

TEST_F(SearchTree, FindsMatesWithTheirExactDistance) {
    for (const mateCase& c : mateCases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(prepareSearchEngine(1));  // a fresh table and fresh histories for each
        executeCommand(std::string("position fen ") + c.fen);
        const searchOutcome outcome = searchGamePosition(c.depth);
        EXPECT_EQ(outcome.bestmove, c.move);
        EXPECT_EQ(outcome.score, mateValue - c.plies);
        const std::string mateLine = "info score mate " + std::to_string((c.plies + 1) / 2) + " depth ";
        EXPECT_NE(outcome.output.find(mateLine), std::string::npos) << outcome.output;
    }
}

TEST_F(SearchTree, MatedAndStalematedRoots) {
    executeCommand("position fen k7/1Q6/1K6/8/8/8/8/8 b - - 0 1");
    searchOutcome outcome = searchGamePosition(5);
    EXPECT_EQ(outcome.output, "info score mate 0\nbestmove a1a1\n");

    executeCommand("position fen k7/2Q5/1K6/8/8/8/8/8 b - - 0 1");
    outcome = searchGamePosition(5);
    EXPECT_EQ(outcome.output, "bestmove a1a1\n");
    EXPECT_EQ(outcome.score, 0);
}

// Positions where a plausible move stalemates: the winning side must find a
// mate instead, and a stalemate in the tree must never count as a mate.
TEST_F(SearchTree, StalemateTrapsAreNotMates) {
    struct trapCase {
        const char* fen;
        int depth;
        int shortestMate;  // in plies
    };
    const trapCase cases[] = {
        // Quiet queen moves that keep the king boxed in stalemate it.
        {"k7/8/1Q6/8/8/8/8/7K w - - 0 1", 16, 13},
        // Rb2 Kd1 Bd2 would be stalemate, not mate: the real mate takes four moves.
        {"8/8/8/8/8/1RB5/8/2k2K2 w - - 0 1", 10, 7},
    };
    for (const trapCase& c : cases) {
        SCOPED_TRACE(c.fen);
        ASSERT_TRUE(prepareSearchEngine(1));
        executeCommand(std::string("position fen ") + c.fen);
        const searchOutcome outcome = searchGamePosition(c.depth);
        // A mate, and never one shorter than the shortest there is.
        EXPECT_GE(outcome.score, mateThreshold);
        EXPECT_LE(outcome.score, mateValue - c.shortestMate);
        executeCommand(std::string("position fen ") + c.fen + " moves " + outcome.bestmove);
        EXPECT_FALSE(legalMoveWords().empty()) << outcome.bestmove << " stalemates";
    }
}

// The game position played on into a worker's record at plies 1, 2, ... as
// the search would play them; returns the ply reached.
uint8_t playLine(positionStruct* pos, const std::vector<std::string>& words) {
    uint8_t p = 0;
    for (const std::string& word : words) {
        plyStruct& ply = pos->ply[p];
        ply.notPinned = calcNotPinned(pos);
        generateMovesCaptures(p, ply.firstMove, pos);
        if (!ply.inCheck) generateMovesQuiets(p, ply.lastMove, pos);
        moveStruct found = EMPTYMOVE;
        for (const moveStruct* m = ply.firstMove; m < ply.lastMove; ++m)
            if (moveToLA(m, pos->sideToMove, pos) == word) found = *m;
        EXPECT_FALSE(isEmptyMove(found)) << word;
        found.aux = static_cast<uint8_t>(pos->board[found.from]);
        makeMove(found, p, pos);
        givesCheck(p, pos);
        ply.currentMove = found;
        ++p;
    }
    return p;
}

positionStruct* bossWithGamePosition() {
    worker* boss = theWorkForce.workers[0].get();
    *boss->pos = GPSData;
    bindWorkerPosition(boss);
    engine.infiniteSearch = true;  // no clock in these direct calls
    engine.timeCheckInterval = 4096;
    theWorkForce.stopSearch = 0;
    return boss->pos;
}

// A repetition inside the search line is a draw at once; positions of the
// game up to the root count only when they occurred twice.  The draw scores
// +1 or -1 by the parity of the thread's node counter.
TEST_F(SearchTree, RepetitionDraws) {
    struct drawCase {
        const char* game;
        std::vector<std::string> line;
        bool draw;
    };
    const std::vector<std::string> knightsOutAndBack = {"g1f3", "g8f6", "f3g1", "f6g8"};
    const drawCase cases[] = {
        // The start position occurred once before the root and once at it.
        {"startpos moves g1f3 g8f6 f3g1 f6g8", knightsOutAndBack, true},
        // Back at the root only: one earlier occurrence, no draw yet.
        {"startpos", knightsOutAndBack, false},
        // A position of the line itself comes back.
        {"startpos", {"g1f3", "g8f6", "f3g1", "f6g8", "g1f3"}, true},
        // After a pawn move: the position after it comes back...
        {"startpos moves g1f3 g8f6 f3g1 f6g8", {"e2e3", "g8f6", "g1f3", "f6g8", "f3g1"}, true},
        // ...but fewer than four half-moves after it nothing is looked for.
        {"startpos moves g1f3 g8f6 f3g1 f6g8", {"e2e3", "g8f6", "g1f3", "f6g8"}, false},
    };
    for (const drawCase& c : cases) {
        SCOPED_TRACE(std::string(c.game) + " line of " + std::to_string(c.line.size()));
        executeCommand(std::string("position ") + c.game);
        positionStruct* pos = bossWithGamePosition();
        const uint8_t p = playLine(pos, c.line);
        // A draw ends the node right after it is counted.
        const uint64_t nodesBefore = pos->nodes, qNodesBefore = pos->qNodes;
        const int score = alfabeta(p, 1, -1000, 1000, pos);
        const bool endedAtOnce = pos->nodes == nodesBefore + 1 && pos->qNodes == qNodesBefore;
        EXPECT_EQ(endedAtOnce, c.draw);
        const int quiet = quiescence(p, 0, -1000, 1000, pos);
        if (c.draw) {
            EXPECT_EQ(score, 2 * static_cast<int>(pos->nodes & 1) - 1);
            EXPECT_EQ(quiet, 2 * static_cast<int>(pos->qNodes & 1) - 1);
        }
    }
}

// The line read back from the table ends where the game would: with the move
// that brings a position back for the third time or completes fifty moves
// without a capture or pawn move, though the table's exact entries go round
// the cycle for ever.
TEST_F(SearchTree, VariationFromTheTableStopsWhereTheGameIsDrawn) {
    struct cycleCase {
        const char* game;
        std::vector<std::string> cycle;
        int moves;
    };
    const std::vector<std::string> whiteFirst = {"g1f3", "g8f6", "f3g1", "f6g8"};
    const cycleCase cases[] = {
        // The root occurred once before: back at it is its third time.
        {"startpos moves g1f3 g8f6 f3g1 f6g8", whiteFirst, 4},
        // The root is new: twice round the cycle.
        {"startpos", whiteFirst, 8},
        // The start position, seen twice before the root, comes back first.
        {"startpos moves g1f3 g8f6 f3g1 f6g8 g1f3", {"g8f6", "f3g1", "f6g8", "g1f3"}, 3},
        // The fifty-move rule: two half-moves to go.
        {"fen 8/8/8/4k3/8/8/8/4K2R w - - 98 60", {"e1d1", "e5d5", "d1e1", "d5e5"}, 2},
    };
    for (const cycleCase& c : cases) {
        SCOPED_TRACE(c.game);
        ASSERT_TRUE(prepareSearchEngine(1));
        executeCommand(std::string("position ") + c.game);
        positionStruct* pos = bossWithGamePosition();
        // Each position of the cycle gets an exact entry naming its move.
        const uint8_t p = playLine(pos, c.cycle);
        for (int i = 0; i < p; ++i)
            storeHashTable(pos->keyHistory[pos->historyIndex - 1 - p + i], 0, 0, 10, boundExact, true,
                           pos->ply[i].currentMove);
        for (int i = p - 1; i >= 0; --i) unmakeMove(pos->ply[i].currentMove, static_cast<uint8_t>(i), pos);
        getPVFromHashTable(pos, 20);
        EXPECT_EQ(pos->pvLast + 1, c.moves);
        std::string expected;
        for (int i = 0; i < c.moves; ++i) expected += c.cycle[i % 4] + ' ';
        EXPECT_EQ(PVToString(pos), expected);
    }
}

TEST_F(SearchTree, FiftyMoveRule) {
    // A queen up, but the game already has a hundred quiet half-moves.
    executeCommand("position fen 7k/8/8/8/8/8/8/KQ6 w - - 100 120");
    EXPECT_EQ(searchGamePosition(5).score, 0);
    executeCommand("position fen 7k/8/8/8/8/8/8/KQ6 w - - 0 120");
    EXPECT_GT(searchGamePosition(5).score, 500);
    // A mate on the hundredth half-move is still a mate.
    executeCommand("position fen 6k1/5ppp/8/8/8/8/8/R5K1 w - - 99 80");
    const searchOutcome outcome = searchGamePosition(3);
    EXPECT_EQ(outcome.bestmove, "a1a8");
    EXPECT_EQ(outcome.score, mateValue - 1);
}

// In check with one legal reply, at a node where history pruning would skip
// every move: the node must not call itself mated.
TEST_F(SearchTree, EveryLegalMovePrunedIsNoMate) {
    executeCommand("position fen kr6/8/8/8/8/8/5PP1/7K w - - 0 1");
    positionStruct* pos = bossWithGamePosition();
    const uint8_t p = playLine(pos, {"h1g1", "b8b1"});
    ASSERT_TRUE(pos->ply[p].inCheck);
    worker* boss = theWorkForce.workers[0].get();
    for (auto& byPiece : boss->mainHistory)
        for (auto& byThreat : byPiece)
            for (int16_t& entry : byThreat) entry = -100;
    std::fill(&boss->followUpHistory[0][0][0][0], &boss->followUpHistory[0][0][0][0] + sizeof boss->followUpHistory / 2,
              int16_t{-100});
    std::fill(&boss->counterMoveHistory[0][0][0][0],
              &boss->counterMoveHistory[0][0][0][0] + sizeof boss->counterMoveHistory / 2, int16_t{-100});
    const int pruned = alfabeta(p, 2, -50, -49, pos);
    EXPECT_EQ(pruned, -50);
    clearWorkerHistories(boss);
    const int searched = alfabeta(p, 2, -50, -49, pos);
    EXPECT_GT(std::abs(searched), 50);
    EXPECT_LT(std::abs(searched), mateThreshold);
}

// The singular search borrows the node's move list and both ply entries, and
// must hand them back untouched so that the node's own picker carries on.
TEST_F(SearchTree, SingularSearchGivesBackTheEntriesItBorrows) {
    executeCommand("position fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
    positionStruct* pos = bossWithGamePosition();
    const uint8_t p = playLine(pos, {"e1g1", "e8c8"});
    // The node as the search prepares it, with a table move of its own.
    plyStruct& ply = pos->ply[p];
    ply.hashMove = {35, 43, moveNormal, static_cast<uint8_t>(pos->board[35])};  // d5d6
    ASSERT_TRUE(startMovePicker(p, pos));
    pos->ply[p + 1].killers[0] = pos->ply[p + 1].killers[1] = EMPTYMOVE;
    ply.threatMap = computeThreatMap(pos);
    ASSERT_TRUE(sameMove(pickNextMove(p, pos), ply.hashMove));

    const plyStruct nodeBefore = ply, childBefore = pos->ply[p + 1];
    const uint64_t keyBefore = pos->hashKey;
    const int16_t indexBefore = pos->historyIndex;
    const int last = singularSearch(p, 0, 4, pos);
    EXPECT_GT(last, -mateValue);  // other moves were searched
    EXPECT_EQ(std::memcmp(&ply, &nodeBefore, sizeof ply), 0);
    EXPECT_EQ(std::memcmp(&pos->ply[p + 1], &childBefore, sizeof childBefore), 0);
    EXPECT_EQ(pos->hashKey, keyBefore);
    EXPECT_EQ(pos->historyIndex, indexBefore);

    // The node's picker goes on with its best capture (the bishop takes the
    // bishop), as it would have.
    const moveStruct next = pickNextMove(p, pos);
    EXPECT_EQ(moveToLA(&next, pos->sideToMove, pos), "e2a6");
    EXPECT_EQ(ply.pickStage, pickGoodCaptures);
}

}  // namespace
