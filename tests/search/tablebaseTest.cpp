// Syzygy tablebases with real tables (3- and 4-piece fixtures): the root move
// and its line, the in-tree probe's scores, bounds and stored depths, the
// cases where no probe may run, answers no real table gives (through the
// seam over the kit), and many threads probing freshly loaded tables.
#include <gtest/gtest.h>

#include <tbprobe.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "board/fen.h"
#include "search/hashTable.h"
#include "search/score.h"
#include "search/search.h"
#include "search/searchHarness.h"
#include "search/syzygy.h"

namespace {

const std::string tableDirectory = std::string(VELIDORN_FIXTURES) + "/syzygy";

class Tablebases : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(prepareSearchEngine(1));
        ASSERT_EQ(initTablebases(tableDirectory), 4);
        engine.syzygyProbeDepth = 0;
    }
    void TearDown() override {
        tablebaseKit = savedKit;
        initTablebases("");
        engine.syzygyProbeDepth = 0;
    }
    tablebaseKitStruct savedKit = tablebaseKit;
};

std::string rootLine(int score, const std::string& move) {
    return "info score cp " + std::to_string(score) + " depth 127 seldepth 127 nodes 1 tbhits 1 time 1 pv " + move +
           "\nbestmove " + move + "\n";
}

TEST_F(Tablebases, RootMoveIsPlayedWithItsLine) {
    struct rootCase {
        const char* fen;
        int score;
        const char* move;
    };
    const rootCase cases[] = {
        {"8/8/8/8/4k3/8/1Q6/K7 b - - 0 1", 20 - mateThreshold, "e4f5"},   // lost, 20 plies to zeroing
        {"8/8/7k/8/8/3P3K/8/8 w - - 0 1", mateThreshold - 17, "h3h4"},    // only the king move wins
        {"8/8/8/8/3pP3/8/8/K6k b - e3 0 1", mateThreshold - 1, "d4e3"},   // en passant wins
        {"8/4k3/8/4P3/4K3/8/8/8 w - - 0 1", 0, "e4d4"},                   // drawn
    };
    for (const rootCase& c : cases) {
        SCOPED_TRACE(c.fen);
        executeCommand(std::string("position fen ") + c.fen);
        EXPECT_EQ(searchGamePosition(6).output, rootLine(c.score, c.move));
    }
}

TEST_F(Tablebases, NoRootProbeWhereItMustNotRun) {
    const char* fens[] = {
        "4k3/8/8/8/8/8/8/R3K3 w Q - 0 1",   // a castling right
        "k7/2Q5/1K6/8/8/8/8/8 b - - 0 1",   // stalemate: the kit has no move
        "8/8/8/2k5/8/8/4PP2/4K3 w - - 0 1", // five pieces: no table this size
    };
    for (const char* fen : fens) {
        SCOPED_TRACE(fen);
        executeCommand(std::string("position fen ") + fen);
        const searchOutcome outcome = searchGamePosition(4);
        EXPECT_EQ(outcome.output.find("depth 127"), std::string::npos) << outcome.output;
        EXPECT_NE(outcome.output.find("bestmove "), std::string::npos);
    }
    executeCommand("position fen k7/1Q6/1K6/8/8/8/8/8 b - - 0 1");
    EXPECT_EQ(searchGamePosition(4).output, "info score mate 0\nbestmove a1a1\n");
}

// A kit answer as the root probe gives it.
unsigned rootWord(unsigned outcome, int from, int to, unsigned promotion, bool enPassant, unsigned distance) {
    return outcome | static_cast<unsigned>(to) << 4 | static_cast<unsigned>(from) << 10 | promotion << 16 |
           unsigned{enPassant} << 19 | distance << 20;
}
unsigned fakeRootAnswer = 0;
unsigned fakeRoot(const tablebasePositionStruct&) { return fakeRootAnswer; }

TEST_F(Tablebases, RootAnswersNoRealTableGives) {
    tablebaseKit.probeRoot = fakeRoot;
    struct fakeCase {
        const char* fen;
        unsigned answer;
        const char* expected;  // the whole output, or "" for a normal search
    };
    const int b7 = 49, b8 = 57, e2 = 12, e3 = 20, e1 = 4;
    const fakeCase cases[] = {
        // A cursed win and a blessed loss score as draws; the move is played.
        {"8/1P6/8/8/8/8/k7/4K3 w - - 0 1", rootWord(3, b7, b8, 1, false, 116), "0 b7b8q"},
        {"8/1P6/8/8/8/8/k7/4K3 w - - 0 1", rootWord(1, e1, e2, 0, false, 30), "0 e1e2"},
        // The kit's knight promotion code.
        {"8/1P6/8/8/8/8/k7/4K3 w - - 0 1", rootWord(4, b7, b8, 4, false, 1), "31871 b7b8n"},
        // A move that does not fit the position is not played.
        {"8/1P6/8/8/8/8/k7/4K3 w - - 0 1", rootWord(4, e1, e3, 0, false, 1), ""},
        // A failed probe: the engine searches instead.  (Debian's kit really
        // fails this root, whose winning move promotes at once; the seam
        // keeps the test from depending on that.)
        {"8/1P6/8/8/8/8/k7/4K3 w - - 0 1", TB_RESULT_FAILED, ""},
    };
    for (const fakeCase& c : cases) {
        SCOPED_TRACE(c.expected);
        fakeRootAnswer = c.answer;
        executeCommand(std::string("position fen ") + c.fen);
        const std::string output = searchGamePosition(3).output;
        const std::string expected = c.expected;
        if (expected.empty()) {
            EXPECT_EQ(output.find("depth 127"), std::string::npos) << output;
        } else {
            const size_t blank = expected.find(' ');
            EXPECT_EQ(output, rootLine(std::stoi(expected.substr(0, blank)), expected.substr(blank + 1)));
        }
    }
}

// The position record of a node at ply 3 reached by a capture or pawn move.
std::unique_ptr<positionStruct> nodeAtPlyThree(const std::string& fen) {
    auto pos = std::make_unique<positionStruct>();
    EXPECT_TRUE(setPosition(fen, pos.get())) << fen;
    pos->ply[3] = pos->ply[0];
    return pos;
}

struct inTreeCase {
    const char* name;
    const char* fen;
    int depth, alpha, beta;
    bool settles;
    int score, bound;
};

TEST_F(Tablebases, InTreeScoresBoundsAndDepths) {
    const int win = mateThreshold - 3, loss = 3 - mateThreshold;
    const inTreeCase cases[] = {
        {"win at beta", "8/8/8/8/4k3/8/1Q6/K7 w - - 0 1", 5, 0, win, true, win, boundLower},
        {"win below beta", "8/8/8/8/4k3/8/1Q6/K7 w - - 0 1", 5, 0, win + 1, false, 0, 0},
        {"loss at alpha", "8/8/8/8/4k3/8/1Q6/K7 b - - 0 1", 5, loss, 0, true, loss, boundUpper},
        {"loss above alpha", "8/8/8/8/4k3/8/1Q6/K7 b - - 0 1", 5, loss - 1, 0, false, 0, 0},
        {"draw", "8/8/3k4/3r4/8/3R4/3K4/8 w - - 0 1", 5, -50, 50, true, 0, boundExact},
    };
    for (const inTreeCase& c : cases) {
        SCOPED_TRACE(c.name);
        clearHashTableMT();
        auto pos = nodeAtPlyThree(c.fen);
        int16_t score = 1234;
        EXPECT_EQ(probeTablebasesInTree(3, c.depth, c.alpha, c.beta, true, pos.get(), &score), c.settles);
        EXPECT_EQ(pos->tbHits, 1u);
        const uint64_t entry = probeHashTable(pos->hashKey);
        if (!c.settles) {
            EXPECT_EQ(entryBound(entry), 0);
            continue;
        }
        EXPECT_EQ(score, c.score);
        EXPECT_EQ(entryBound(entry), c.bound);
        EXPECT_EQ(entryDepth(entry), c.depth + 4);
        EXPECT_EQ(entryScore(entry), c.score);  // tablebase scores are stored as they are
        EXPECT_EQ(entryPackedMove(entry), noPackedMove);
        EXPECT_TRUE(entryPv(entry));
    }
}

TEST_F(Tablebases, NoTreeProbeWhereItMustNotRun) {
    struct gateCase {
        const char* name;
        const char* fen;
        int depth, probeDepth;
        bool probes;
    };
    const gateCase cases[] = {
        {"after a quiet move", "8/8/8/8/4k3/8/1Q6/K7 w - - 3 1", 5, 0, false},
        {"castling right", "4k3/8/8/8/8/8/8/R3K3 w Q - 0 1", 5, 0, false},
        {"five pieces", "8/8/8/2k5/8/8/4PP2/4K3 w - - 0 1", 5, 0, false},
        {"largest size below the probe depth", "8/8/3k4/3r4/8/3R4/3K4/8 w - - 0 1", 4, 5, false},
        {"largest size at the probe depth", "8/8/3k4/3r4/8/3R4/3K4/8 w - - 0 1", 5, 5, true},
        {"fewer pieces at any depth", "8/8/8/8/4k3/8/1Q6/K7 w - - 0 1", 1, 5, true},
    };
    for (const gateCase& c : cases) {
        SCOPED_TRACE(c.name);
        engine.syzygyProbeDepth = c.probeDepth;
        auto pos = nodeAtPlyThree(c.fen);
        int16_t score;
        probeTablebasesInTree(3, c.depth, -32000, 32000, false, pos.get(), &score);
        EXPECT_EQ(pos->tbHits, c.probes ? 1u : 0u);
    }
    initTablebases("");
    auto pos = nodeAtPlyThree("8/8/8/8/4k3/8/1Q6/K7 w - - 0 1");
    int16_t score;
    EXPECT_FALSE(probeTablebasesInTree(3, 5, -32000, 32000, false, pos.get(), &score));
    EXPECT_EQ(pos->tbHits, 0u);
}

unsigned fakeWdlAnswer = 0;
unsigned fakeWdl(const tablebasePositionStruct&) { return fakeWdlAnswer; }

TEST_F(Tablebases, InTreeWinsAndLossesSpoiltByTheFiftyMoveRuleAreDraws) {
    tablebaseKit.probeWdl = fakeWdl;
    for (unsigned answer : {1u, 3u}) {  // blessed loss, cursed win
        clearHashTableMT();
        fakeWdlAnswer = answer;
        auto pos = nodeAtPlyThree("8/8/8/8/4k3/8/1Q6/K7 w - - 0 1");
        int16_t score = 1234;
        EXPECT_TRUE(probeTablebasesInTree(3, 2, -100, 100, false, pos.get(), &score));
        EXPECT_EQ(score, 0);
        EXPECT_EQ(entryBound(probeHashTable(pos->hashKey)), boundExact);
    }
    fakeWdlAnswer = TB_RESULT_FAILED;
    auto pos = nodeAtPlyThree("8/8/8/8/4k3/8/1Q6/K7 w - - 0 1");
    int16_t score;
    EXPECT_FALSE(probeTablebasesInTree(3, 2, -100, 100, false, pos.get(), &score));
    EXPECT_EQ(pos->tbHits, 0u);
}

TEST(TablebasePath, EmptyPartsAreDroppedAndTheTablesOfTheRestRead) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},          {"<empty>", ""},   {":", ""},          {"::", ""},
        {"/a:", "/a"},     {":/a", "/a"},     {"/a::/b", "/a:/b"}, {"/a:/b", "/a:/b"},
    };
    for (const auto& [given, used] : cases) EXPECT_EQ(usableTablebasePath(given), used) << given;

    // The largest table size read, in this order: a list with no tables
    // after one with tables reads as none.
    const std::string missing = "/nonexistent/dir";
    const std::pair<std::string, int> lists[] = {
        {tableDirectory, 4},
        {"", 0},
        {missing + ":" + tableDirectory, 4},
        {"<empty>", 0},
        {tableDirectory + ":", 4},
        {":", 0},
        {"::" + tableDirectory + "::", 4},
        {"::", 0},
        {tableDirectory, 4},
        {missing, 0},
    };
    for (const auto& [list, largest] : lists) {
        EXPECT_EQ(initTablebases(list), largest) << list;
        EXPECT_EQ(tablebaseLargest(), largest) << list;
    }
}

// Random legal positions of the fixtures' materials, none of them in check
// for the side not to move.
std::vector<std::string> tablebasePositions(int count) {
    const char* materials[] = {"KQk", "KRk", "KPk", "KRkr", "KPkp", "Kkq", "Kkp"};
    std::mt19937 random(7);
    std::vector<std::string> fens;
    auto pos = std::make_unique<positionStruct>();
    while (static_cast<int>(fens.size()) < count) {
        const std::string pieces = materials[fens.size() % std::size(materials)];
        int8_t board[64] = {};
        bool placed = true;
        for (char piece : pieces) {
            const int square = static_cast<int>(random() % 64);
            if (board[square] || ((piece == 'P' || piece == 'p') && (square < 8 || square >= 56))) placed = false;
            board[square] = static_cast<int8_t>(fenLabelPieces.find(piece));
        }
        if (!placed) continue;
        const std::string fen = placementToFen(board) + (random() % 2 ? " w - - 0 1" : " b - - 0 1");
        if (setPosition(fen, pos.get())) fens.push_back(fen);
    }
    return fens;
}

// Debian's kit crashes when threads probe it together: every probe is
// serialised, so eight threads on freshly loaded tables neither crash nor
// disagree with one thread.
TEST(TablebaseThreads, EightThreadsProbeFreshlyLoadedTables) {
    const std::vector<std::string> fens = tablebasePositions(400);
    std::vector<std::unique_ptr<positionStruct>> positions;
    for (const std::string& fen : fens) {
        positions.push_back(std::make_unique<positionStruct>());
        setPosition(fen, positions.back().get());
    }
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(initTablebases(tableDirectory), 4);
        std::vector<std::vector<int>> results(8, std::vector<int>(positions.size()));
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&, t] {
                for (size_t i = 0; i < positions.size(); ++i) {
                    const size_t k = (i + 53 * t) % positions.size();
                    results[t][k] = probeWdl(0, positions[k].get());
                }
            });
        for (std::thread& thread : threads) thread.join();
        for (size_t k = 0; k < positions.size(); ++k) {
            const int alone = probeWdl(0, positions[k].get());
            EXPECT_NE(alone, wdlFailed) << fens[k];
            for (int t = 0; t < 8; ++t) ASSERT_EQ(results[t][k], alone) << fens[k];
        }
    }
    initTablebases("");
}

// Several threads search a position whose captures lead into the tables:
// the hit counters are bumped while the boss adds them up for its lines.
TEST(TablebaseThreads, ThreeThreadsSearchIntoTheTables) {
    ASSERT_TRUE(prepareSearchEngine(3));
    ASSERT_EQ(initTablebases(tableDirectory), 4);
    engine.syzygyProbeDepth = 0;
    executeCommand("position fen 8/8/4k3/3r4/8/3QK3/3P4/8 w - - 0 1");
    const searchOutcome outcome = searchGamePosition(12);
    const std::vector<std::string> legal = legalMoveWords();
    EXPECT_NE(std::find(legal.begin(), legal.end(), outcome.bestmove), legal.end()) << outcome.output;
    const size_t hits = outcome.output.rfind(" tbhits ");
    ASSERT_NE(hits, std::string::npos) << outcome.output;
    EXPECT_GT(std::stoull(outcome.output.substr(hits + 8)), 0u) << outcome.output;
    initTablebases("");
    ASSERT_TRUE(prepareSearchEngine(1));
}

// Whether w's thread waits for work.
bool isIdle(worker* w) {
    std::lock_guard lock(w->mutex);
    return !w->busy;
}

uint64_t poolNodes() {
    uint64_t nodes = 0;
    for (const auto& w : theWorkForce.workers) nodes += readCounter(w->pos->nodes) + readCounter(w->pos->qNodes);
    return nodes;
}

// Polls `done` every millisecond for up to `ms`; whether it came true.
template <typename condition>
bool waitUntil(condition done, int64_t ms) {
    const int64_t deadline = monotonicMs() + ms;
    while (!done()) {
        if (monotonicMs() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool bossAnsweredAtRoot() { return (theWorkForce.stopSearch.load() & stopAnsweredAtRoot) != 0; }

// A helper whose thread begins its run only after the boss has answered at
// the root, as a helper the system schedules late does.
class lateHelper : public worker {
public:
    explicit lateHelper(int id) : worker(id) {}
    void searchRoot() override {
        waitUntil(bossAnsweredAtRoot, 10000);
        worker::searchRoot();
    }
};

// What a held root answer looked like, step by step.  Gathered while the
// engine's output is captured and checked after: a failure message written
// then would land in the captured text.
struct heldAnswerStruct {
    bool answered = false;        // the boss answered at the root
    bool helpersIdle = false;     // then every helper finished its run
    bool nodesStill = false;      // and the pool's node count stood still
    bool held = false;            // while the answer waited
    bool released = false;        // the end command brought the bestmove
    std::string output;
};

// When the boss answers at the root itself (a tablebase move, a mated root)
// under go infinite or go ponder, the helpers stop at once while it holds
// its answer: they go idle, the pool's node count stands still, and after
// stop or ponderhit the boss's line and move are the only answer.  A helper
// whose run starts only after that answer leaves it as it is: ponderhit
// still ends a held go ponder infinite search at once.
TEST(TablebaseThreads, HeldRootAnswerLeavesTheHelpersIdle) {
    ASSERT_TRUE(prepareSearchEngine(3));
    struct poolRestorer {
        ~poolRestorer() { theWorkForce.setNofWorkers(engine.nofThreads); }
    } restorer;
    ASSERT_EQ(initTablebases(tableDirectory), 4);
    struct heldCase {
        const char* fen;
        const char* answer;  // every line the search prints
    };
    const heldCase roots[] = {
        {"8/8/8/4k3/8/8/8/4K2Q w - - 0 1",
         "info score cp 31859 depth 127 seldepth 127 nodes 1 tbhits 1 time 1 pv h1c6\nbestmove h1c6\n"},
        {"rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3", "info score mate 0\nbestmove a1a1\n"},
    };
    const std::pair<searchModeStruct, const char*> modes[] = {
        {{.infinite = true}, "stop"},
        {{.ponder = true}, "ponderhit"},
        {{.infinite = true, .ponder = true}, "ponderhit"},
    };
    worker* chief = theWorkForce.workers[0].get();
    for (bool late : {false, true}) {
        if (late) theWorkForce.workers[2] = std::make_unique<lateHelper>(2);
        for (const heldCase& root : roots) {
            for (const auto& [mode, end] : modes) {
                SCOPED_TRACE(std::string(root.fen) + (mode.infinite ? ", infinite" : "") +
                             (mode.ponder ? ", ponder" : "") + ", ended by " + end +
                             (late ? ", one helper starting late" : ""));
                executeCommand(std::string("position fen ") + root.fen);
                heldAnswerStruct seen;
                startGamePositionSearch(mode);
                // The boss has woken its helpers and then answered ...
                seen.answered = waitUntil(bossAnsweredAtRoot, 10000);
                // ... and the helpers stop, a late one as soon as it starts.
                seen.helpersIdle = waitUntil(
                    [] {
                        return std::all_of(theWorkForce.workers.begin() + 1, theWorkForce.workers.end(),
                                           [](const auto& w) { return isIdle(w.get()); });
                    },
                    10000);
                const uint64_t nodes = poolNodes();
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                seen.nodesStill = poolNodes() == nodes;
                seen.held = !isIdle(chief);
                executeCommand(end);
                seen.released = waitUntil([chief] { return isIdle(chief); }, 10000);
                if (!seen.released) executeCommand("stop");  // so that the next row can start
                seen.output = finishGamePositionSearch().output;

                EXPECT_TRUE(seen.answered) << "no answer at the root";
                EXPECT_TRUE(seen.helpersIdle) << "the helpers still search while the answer is held";
                EXPECT_TRUE(seen.nodesStill) << "the pool's node count moved while the answer was held";
                EXPECT_TRUE(seen.held) << "the answer was not held";
                EXPECT_TRUE(seen.released) << "the answer stayed held after " << end;
                EXPECT_EQ(seen.output, root.answer);
            }
        }
    }
    initTablebases("");
}

// The kit's own root answer for the game position as a move word ("" when
// the probe fails), asked straight from the kit.
std::string kitRootMoveWord() {
    const uint64_t* bb = GPSData.pieceBB;
    const unsigned result =
        tb_probe_root(bb[white], bb[black], bb[kingCode] | bb[kingCode + 1], bb[queenCode] | bb[queenCode + 1],
                      bb[rookCode] | bb[rookCode + 1], bb[bishopCode] | bb[bishopCode + 1],
                      bb[knightCode] | bb[knightCode + 1], bb[pawnCode] | bb[pawnCode + 1], 0, 0, 0,
                      GPSData.sideToMove == white, nullptr);
    if (result == TB_RESULT_FAILED) return "";
    auto square = [](unsigned s) { return std::string{static_cast<char>('a' + s % 8), static_cast<char>('1' + s / 8)}; };
    return square(TB_GET_FROM(result)) + square(TB_GET_TO(result));
}

// Where the tables' best move is a pawn's first two-square step, the engine
// plays that move at the root, with its one depth-127 line, whatever the
// number of threads.
TEST(TablebaseThreads, DoubleStepRootMoves) {
    struct doubleStepCase {
        const char* fen;
        int score;
        const char* move;
    };
    const doubleStepCase cases[] = {
        {"8/7p/8/8/8/8/8/K5k1 b - - 0 1", mateThreshold - 1, "h7h5"},     // KPvK, black wins
        {"8/8/8/8/1k6/8/P7/K7 w - - 0 1", 0, "a2a4"},                     // KPvK, drawn
        {"8/1K6/8/8/5k2/8/3N3P/8 w - - 0 1", mateThreshold - 1, "h2h4"},  // KNPvK, white wins
        {"8/1p6/8/8/6K1/8/7P/5k2 w - - 0 1", mateThreshold - 1, "h2h4"},  // KPvKP, white wins
        {"1K6/4p3/8/8/5k2/8/6P1/8 b - - 0 1", mateThreshold - 1, "e7e5"},  // KPvKP, black wins
        {"4k3/2p5/8/3P4/3K4/8/8/8 b - - 0 1", 0, "c7c5"},                 // KPvKP, drawn; d5xc6 e.p. follows
    };
    for (int threads : {1, 3}) {
        ASSERT_TRUE(prepareSearchEngine(threads));
        ASSERT_EQ(initTablebases(tableDirectory), 4);
        for (const doubleStepCase& c : cases) {
            SCOPED_TRACE(std::string(c.fen) + ", Threads " + std::to_string(threads));
            executeCommand(std::string("position fen ") + c.fen);
            EXPECT_EQ(kitRootMoveWord(), c.move) << "the fixture's answer";
            EXPECT_EQ(searchGamePosition(6).output, rootLine(c.score, c.move));
        }
    }
    initTablebases("");
    ASSERT_TRUE(prepareSearchEngine(1));
}

}  // namespace
