// Searches over the real program: go with its limits, stop, ponderhit, quit,
// commands that arrive while a search runs, and the bestmove line every go
// owes its user interface.  The engine runs in its own build folder, where
// the build has put the default network.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

#include "../board/boardTestUtil.h"
#include "board/general.h"
#include "board/makeMove.h"
#include "board/positionHolder.h"
#include "board/random.h"
#include "engineSession.h"
#include "programHarness.h"

namespace {

const std::string startFen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
const std::string kiwiFen = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";
const std::string afterE4Fen = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1";
const std::string matedFen = "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3";
const std::string stalemateFen = "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1";
const std::string oneMoveFen = "k7/8/8/8/8/8/1q6/K7 w - - 0 1";  // Kxb2 only
const std::string mateInOneFen = "6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1";

// Bounds for a loaded machine: the suites of four builds and a sanitised run
// share it (a load of 16 on 8 cores), and under AddressSanitizer the engine
// starts (table clearing, network reading) and resizes its pool many times
// slower.  The waits are only upper bounds; a search that ignores its limit
// or a stop runs on far beyond them.
constexpr int startUpTimeoutMs = 60000;
constexpr int searchTimeoutMs = 30000;
constexpr int replyTimeoutMs = 5000;
// How late a bestmove may come after the limit of its search, and after a
// stop or ponderhit, on such a machine.
constexpr int lateReplyMarginMs = 3000;

std::filesystem::path programFolder() { return std::filesystem::path(VELIDORN_PROGRAM).parent_path(); }

bool isBestmove(const std::string& line) { return line.rfind("bestmove ", 0) == 0; }

size_t countBestmoves(const std::vector<std::string>& lines) {
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), isBestmove));
}

std::vector<std::string> moveTexts(const std::vector<moveStruct>& moves, positionStruct* pos) {
    std::vector<std::string> texts;
    for (const moveStruct& m : moves) texts.push_back(moveToLA(&m, pos->sideToMove, pos));
    return texts;
}

// Empty when the moves are legal one after the other from the position;
// otherwise what is wrong.
std::string lineFault(const std::string& fen, const std::vector<std::string>& moves, bool chess960 = false) {
    chess960Scope variant(chess960);
    positionHolderStruct position(fen);
    for (size_t ply = 0; ply < moves.size(); ++ply) {
        positionStruct* pos = position.get();
        const std::vector<moveStruct> legal = legalMovesAt(static_cast<uint8_t>(ply), pos);
        const std::vector<std::string> texts = moveTexts(legal, pos);
        const auto found = std::find(texts.begin(), texts.end(), moves[ply]);
        if (found == texts.end()) return "move " + std::to_string(ply + 1) + " (" + moves[ply] + ") is illegal";
        makeMove(legal[static_cast<size_t>(found - texts.begin())], static_cast<uint8_t>(ply), pos);
    }
    return "";
}

// Empty when the bestmove line names a legal move of the position and, if it
// has one, a legal reply as ponder move; otherwise what is wrong.  "a1a1" is
// right only for a root without legal moves.
std::string bestmoveFault(const std::string& fen, const std::string& line, bool chess960 = false) {
    std::istringstream words(line);
    std::string keyword, best, ponderWord, ponder, extra;
    words >> keyword >> best >> ponderWord >> ponder >> extra;
    if (keyword != "bestmove" || best.empty() || !extra.empty() || (!ponderWord.empty() && ponderWord != "ponder") ||
        (ponderWord == "ponder" && ponder.empty()))
        return "malformed: '" + line + "'";
    {
        chess960Scope variant(chess960);
        positionHolderStruct position(fen);
        if (legalMovesAt(0, position.get()).empty())
            return best == "a1a1" && ponderWord.empty() ? "" : "no legal move, yet: '" + line + "'";
    }
    std::vector<std::string> moves = {best};
    if (!ponder.empty()) moves.push_back(ponder);
    const std::string fault = lineFault(fen, moves, chess960);
    return fault.empty() ? "" : fault + ": '" + line + "'";
}

// The move word of a bestmove line.
std::string bestmoveWord(const std::string& line) {
    std::istringstream words(line);
    std::string keyword, best;
    words >> keyword >> best;
    return keyword == "bestmove" ? best : "";
}

// An engine in its build folder, past its start-up lines.
std::unique_ptr<engineSession> startEngine() {
    auto session = std::make_unique<engineSession>(programFolder());
    EXPECT_TRUE(session->waitForPrefix("Net read", startUpTimeoutMs)) << "no network read in the program's folder";
    return session;
}

// The next bestmove line (empty when none came in time).
std::string awaitBestmove(engineSession& engine, int timeoutMs = replyTimeoutMs) {
    return engine.waitFor(isBestmove, timeoutMs).value_or("");
}

// Sends go and returns its bestmove line.
std::string searchFor(engineSession& engine, const std::string& go, int timeoutMs = searchTimeoutMs) {
    engine.send(go);
    return awaitBestmove(engine, timeoutMs);
}

// Ends the session: nothing more after a short wait but the exit with status
// 0, and one bestmove line for each of the given number of go commands.
void expectEnd(engineSession& engine, size_t gos) {
    engine.collect(100);
    EXPECT_EQ(engine.finish(), 0);
    EXPECT_EQ(countBestmoves(engine.lines), gos);
}

// No bestmove comes between the one just read and the reply to isready.
void expectNoSecondBestmove(engineSession& engine) {
    std::vector<std::string> after;
    engine.send("isready");
    EXPECT_TRUE(engine.waitFor([&](const std::string& line) { after.push_back(line); return line == "readyok"; },
                               replyTimeoutMs));
    EXPECT_EQ(countBestmoves(after), 0u);
}

// A search that has its answer at once but must hold it: the lines `shown`
// come at once, no bestmove until `end` is sent, then exactly one.  Returns
// that bestmove line (checked against `expected` when one is given).
std::string expectHeldUntil(engineSession& engine, const std::string& go, const std::string& end,
                            const std::vector<std::string>& shown, const std::string& expected = "") {
    engine.send(go);
    for (const std::string& line : shown) EXPECT_EQ(engine.nextLine(searchTimeoutMs).value_or(""), line);
    EXPECT_EQ(countBestmoves(engine.collect(400)), 0u) << "bestmove before " << end;
    engine.send(end);
    const std::string best = awaitBestmove(engine);
    if (!expected.empty()) {
        EXPECT_EQ(best, expected);
    }
    expectNoSecondBestmove(engine);
    return best;
}

// The line without the fields that depend on the clock.
std::string withoutTimes(const std::string& line) {
    static const std::regex times(" (time|nps) [0-9]+");
    return std::regex_replace(line, times, "");
}

}  // namespace

TEST(SearchProgram, GoRefusesWithoutANetwork) {
    scratchDirectory dir;
    const programRun run = runProgram("go depth 1\ngo infinite\nstop\nponderhit\nisready\n", dir.path);
    const std::string refusal =
        "info string NetFile not found/correct: 230620-224.nnue. Unable to calculate the best move for the position.";
    const std::vector<std::string> lines = run.lines();
    ASSERT_GE(lines.size(), 3u);
    const std::vector<std::string> tail(lines.end() - 3, lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{refusal, refusal, "readyok"}));
    EXPECT_EQ(countBestmoves(lines), 0u);
    EXPECT_EQ(run.exitStatus, 0);
}

TEST(SearchProgram, DepthLimitedSearchesGiveOneLegalBestmove) {
    struct rootCase {
        std::string fen;
        bool chess960;
    };
    const rootCase roots[] = {
        {startFen, false},
        {kiwiFen, false},
        {afterE4Fen, false},
        {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", false},
        {"4k3/1P6/8/3pP3/8/8/6p1/4K3 w - d6 0 1", false},
        {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", false},
        {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9", true},
        {"1r2k1r1/8/8/8/8/8/8/R3K2R w KQ - 0 1", true},
    };
    auto engine = startEngine();
    size_t gos = 0;
    for (const rootCase& root : roots) {
        engine->send(std::string("setoption name UCI_Chess960 value ") + (root.chess960 ? "true" : "false"));
        engine->send("position fen " + root.fen);
        for (int depth : {1, 4, 8}) {
            SCOPED_TRACE(root.fen + " depth " + std::to_string(depth));
            const std::string best = searchFor(*engine, "go depth " + std::to_string(depth));
            ++gos;
            EXPECT_EQ(bestmoveFault(root.fen, best, root.chess960), "");
        }
    }
    expectEnd(*engine, gos);
}

TEST(SearchProgram, MatedStalematedAndSingleMoveRoots) {
    auto engine = startEngine();
    // Mated: no iteration, "info score mate 0" and the empty move, at once;
    // under go infinite and go ponder the move waits for stop or ponderhit.
    engine->send("position fen " + matedFen);
    engine->send("go depth 5");
    EXPECT_EQ(engine->nextLine(searchTimeoutMs).value_or(""), "info score mate 0");
    EXPECT_EQ(engine->nextLine(searchTimeoutMs).value_or(""), "bestmove a1a1");
    expectHeldUntil(*engine, "go infinite", "stop", {"info score mate 0"}, "bestmove a1a1");
    expectHeldUntil(*engine, "go ponder", "ponderhit", {"info score mate 0"}, "bestmove a1a1");

    // Stalemate: searched like any root; under go infinite held until stop.
    engine->send("position fen " + stalemateFen);
    EXPECT_EQ(searchFor(*engine, "go depth 5"), "bestmove a1a1");
    engine->send("go infinite");
    EXPECT_EQ(countBestmoves(engine->collect(300)), 0u);
    engine->send("stop");
    EXPECT_EQ(awaitBestmove(*engine), "bestmove a1a1");

    // One legal move: played at once whatever the limits.
    engine->send("position fen " + oneMoveFen);
    for (const char* go : {"go wtime 60000 btime 60000", "go depth 30", "go movetime 100000"}) {
        SCOPED_TRACE(go);
        const auto start = sessionClock::now();
        const std::string best = searchFor(*engine, go);
        EXPECT_EQ(bestmoveWord(best), "a1b2") << best;
        EXPECT_EQ(bestmoveFault(oneMoveFen, best), "");
        EXPECT_LT(millisecondsSince(start), 10000);
    }

    // Mate in one: the mate line, then the mating move.
    engine->send("position fen " + mateInOneFen);
    engine->send("go depth 5");
    EXPECT_TRUE(engine->waitForPrefix("info score mate 1 ", searchTimeoutMs));
    EXPECT_EQ(bestmoveWord(awaitBestmove(*engine, searchTimeoutMs)), "a1a8");

    expectEnd(*engine, 9u);
}

TEST(SearchProgram, MoveTimeAndClockLimits) {
    auto engine = startEngine();
    for (int threads : {1, 4}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        engine->send("setoption name Threads value " + std::to_string(threads));
        EXPECT_TRUE(engine->waitForPrefix("info string Number of threads set to", replyTimeoutMs));

        // movetime is a hard limit; the soft limit lies ten times further out.
        engine->send("position startpos");
        auto start = sessionClock::now();
        std::string best = searchFor(*engine, "go movetime 200");
        long long elapsed = millisecondsSince(start);
        EXPECT_EQ(bestmoveFault(startFen, best), "");
        EXPECT_GE(elapsed, 190);
        EXPECT_LT(elapsed, 200 + lateReplyMarginMs);

        // White's clock: a hard limit of 1505 ms (1640 ms with four threads)
        // by the allocation, and the move well inside the 10 s.
        start = sessionClock::now();
        best = searchFor(*engine, "go wtime 10000 btime 10000 winc 100 binc 100");
        elapsed = millisecondsSince(start);
        EXPECT_EQ(bestmoveFault(startFen, best), "");
        EXPECT_LT(elapsed, 1640 + lateReplyMarginMs);

        // Black to move on a 1-second clock (hard limit 105 ms), white on a
        // long one: black's clock counts.  White's would give a soft limit
        // of 12.75 s, which the time factors shorten to no less than 4.9 s.
        engine->send("position startpos moves e2e4");
        start = sessionClock::now();
        best = searchFor(*engine, "go wtime 600000 btime 1000 winc 0 binc 0");
        elapsed = millisecondsSince(start);
        EXPECT_EQ(bestmoveFault(afterE4Fen, best), "");
        EXPECT_LT(elapsed, 105 + lateReplyMarginMs);

        // Short clock with movestogo 1 (hard limit 200 ms), and a movestogo
        // of 0, taken as none (hard limit 315 ms).
        const std::pair<const char*, int> shortClocks[] = {{"go wtime 300 btime 300 movestogo 1", 200},
                                                           {"go wtime 3000 btime 3000 movestogo 0", 315}};
        for (const auto& [go, hardLimitMs] : shortClocks) {
            SCOPED_TRACE(go);
            start = sessionClock::now();
            best = searchFor(*engine, go);
            EXPECT_EQ(bestmoveFault(afterE4Fen, best), "");
            EXPECT_LT(millisecondsSince(start), hardLimitMs + lateReplyMarginMs);
        }
    }
    expectEnd(*engine, 10u);
}

TEST(SearchProgram, InfiniteSearchWaitsForStop) {
    auto engine = startEngine();
    for (int threads : {1, 3}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        engine->send("setoption name Threads value " + std::to_string(threads));
        engine->send("position fen " + kiwiFen);
        engine->send("go infinite");
        EXPECT_EQ(countBestmoves(engine->collect(400)), 0u);
        engine->send("stop");
        const auto stopped = sessionClock::now();
        const std::string best = awaitBestmove(*engine);
        EXPECT_LT(millisecondsSince(stopped), lateReplyMarginMs);
        EXPECT_EQ(bestmoveFault(kiwiFen, best), "");
    }
    // A stop right after go still gives a legal move.
    engine->send("position startpos");
    engine->send("go infinite");
    engine->send("stop");
    EXPECT_EQ(bestmoveFault(startFen, awaitBestmove(*engine)), "");
    expectEnd(*engine, 3u);
}

TEST(SearchProgram, PonderhitAndStopEndAPonderSearch) {
    auto engine = startEngine();
    engine->send("position startpos");

    // Past its soft limit (about 21 ms on this clock) the pondering search
    // holds its result; ponderhit releases it at once.
    engine->send("go ponder wtime 1000 btime 1000");
    EXPECT_EQ(countBestmoves(engine->collect(500)), 0u);
    engine->send("ponderhit");
    auto sent = sessionClock::now();
    EXPECT_EQ(bestmoveFault(startFen, awaitBestmove(*engine)), "");
    EXPECT_LT(millisecondsSince(sent), lateReplyMarginMs);

    // ponderhit well before the soft limit (637 ms, at least 248 ms with the
    // time factors): nothing at once, then the search ends on its own clock,
    // counted from go (hard limit 3185 ms).
    const auto go = sessionClock::now();
    engine->send("go ponder wtime 30000 btime 30000");
    engine->collect(30);
    engine->send("ponderhit");
    EXPECT_EQ(countBestmoves(engine->collect(100)), 0u);
    EXPECT_EQ(bestmoveFault(startFen, awaitBestmove(*engine, searchTimeoutMs)), "");
    EXPECT_LT(millisecondsSince(go), 3185 + lateReplyMarginMs);

    // stop ends a pondering search.
    engine->send("go ponder wtime 30000 btime 30000");
    EXPECT_EQ(countBestmoves(engine->collect(200)), 0u);
    engine->send("stop");
    EXPECT_EQ(bestmoveFault(startFen, awaitBestmove(*engine)), "");

    // A root with one move and a depth limit reach their end long before
    // ponderhit or stop, and still hold the bestmove for them.
    for (const char* end : {"ponderhit", "stop"}) {
        SCOPED_TRACE(end);
        engine->send("position fen " + oneMoveFen);
        engine->send("go ponder wtime 1000 btime 1000");
        EXPECT_EQ(countBestmoves(engine->collect(400)), 0u);
        engine->send(end);
        EXPECT_EQ(bestmoveWord(awaitBestmove(*engine)), "a1b2");
        engine->send("position startpos");
        engine->send("go ponder depth 3");
        EXPECT_EQ(countBestmoves(engine->collect(400)), 0u);
        engine->send(end);
        EXPECT_EQ(bestmoveFault(startFen, awaitBestmove(*engine)), "");
    }
    expectEnd(*engine, 7u);
}

TEST(SearchProgram, QuitAndEndOfInputEndASearch) {
    struct endCase {
        const char* input;
        std::vector<std::string> arguments;
    };
    const endCase cases[] = {
        {"go infinite\nquit\n", {}},
        {"go infinite\n", {}},
        {"go ponder wtime 1000 btime 1000\n", {}},
        {"go ponder\nisready\n", {}},
        {"go depth 8\nquit\n", {}},
        {"go wtime 100000 btime 100000\n", {}},
        {"", {"go", "depth", "5"}},
        {"", {"go", "infinite"}},
        {"", {"go", "ponder", "wtime", "1000"}},
    };
    for (const endCase& c : cases) {
        std::string trace = c.input;
        for (const std::string& a : c.arguments) trace += a + " ";
        SCOPED_TRACE(trace);
        runOptions options;
        options.arguments = c.arguments;
        options.keepInputOpen = !c.arguments.empty();  // the command line must not wait for input
        options.timeoutMs = 20000;
        const programRun run = runProgram(c.input, programFolder(), options);
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitStatus, 0);
        const std::vector<std::string> lines = run.lines();
        ASSERT_EQ(countBestmoves(lines), 1u) << run.output;
        const auto best = std::find_if(lines.begin(), lines.end(), isBestmove);
        EXPECT_EQ(bestmoveFault(startFen, *best), "");
        if (std::string(c.input).find("isready") != std::string::npos) {
            EXPECT_TRUE(run.hasLine("readyok"));
        }
    }
}

TEST(SearchProgram, GatedCommandsWaitForTheSearchToEnd) {
    struct gatedCase {
        const char* command;
        std::string reply;
        bool wholeLine;  // false: the reply's first words, followed by what is not known here
    };
    const gatedCase cases[] = {
        {"go depth 1", "bestmove ", false},
        {"setoption name Hash value 16", "info string Size of Hashtable set to : 16", true},
        {"setoption name Threads value 2", "info string Number of threads set to : 2", true},
        {"ucinewgame", "readyok", true},
        {"evil", "Evaluation : ", false},
        {"rtest", "There seems to be a problem with the perftFile. check of the move generator not executed", true},
        {"texel", "There seems to be a problem with the tuning file. tuning not executed", true},
    };
    auto engine = startEngine();
    engine->send("position fen " + kiwiFen);
    size_t gos = 0;
    for (const gatedCase& c : cases) {
        for (const char* search : {"go infinite", "go ponder wtime 60000 btime 60000"}) {
            for (int pauseMs : {0, 100}) {
                SCOPED_TRACE(std::string(search) + " then " + c.command + " after " + std::to_string(pauseMs));
                engine->send(search);
                ++gos;
                if (pauseMs) {
                    EXPECT_EQ(countBestmoves(engine->collect(pauseMs)), 0u);
                }
                engine->send(c.command);
                if (std::string(c.command).rfind("go", 0) == 0) ++gos;
                // The running search's info lines may come first, then its
                // bestmove, then the command's reply.
                auto isReply = [&](const std::string& l) { return c.wholeLine ? l == c.reply : l.starts_with(c.reply); };
                const std::string first =
                    engine->waitFor([&](const std::string& l) { return isBestmove(l) || isReply(l); }, searchTimeoutMs)
                        .value_or("");
                EXPECT_EQ(bestmoveFault(kiwiFen, first), "");
                EXPECT_TRUE(engine->waitFor(isReply, searchTimeoutMs));
            }
        }
    }
    expectEnd(*engine, gos);
}

TEST(SearchProgram, UngatedCommandsAnswerDuringASearch) {
    auto engine = startEngine();
    engine->send("position startpos");
    engine->send("go infinite");
    engine->collect(50);
    const std::pair<const char*, const char*> commands[] = {
        {"isready", "readyok"},
        {"uci", "uciok"},
        {"position startpos moves e2e4", nullptr},
        {"showboard", "| P | P | P | P |   | P | P | P |"},
        {"perft 2", "Perft results for depth: 2  600  Nodes per sec: "},
        {"help", "other commands"},
        {"hashstats", "Hash Statistics "},
        {"isready", "readyok"},
    };
    for (const auto& [command, reply] : commands) {
        SCOPED_TRACE(command);
        engine->send(command);
        if (!reply) continue;
        const std::optional<std::string> line =
            engine->waitFor([&](const std::string& l) { return isBestmove(l) || l.rfind(reply, 0) == 0; },
                            replyTimeoutMs);
        EXPECT_EQ(line.value_or("").rfind(reply, 0), 0u) << line.value_or("");
    }
    engine->send("stop");
    // The search kept its own root; the next one searches the new position.
    EXPECT_EQ(bestmoveFault(startFen, awaitBestmove(*engine)), "");
    EXPECT_EQ(bestmoveFault(afterE4Fen, searchFor(*engine, "go depth 4")), "");
    expectEnd(*engine, 2u);
}

TEST(SearchProgram, StopAndPonderhitWithoutASearchAreSilent) {
    auto engine = startEngine();
    engine->send("stop");
    engine->send("ponderhit");
    engine->send("isready");
    EXPECT_EQ(engine->nextLine(replyTimeoutMs).value_or(""), "readyok");
    // The stop left behind does not cut the next search short.
    const auto start = sessionClock::now();
    EXPECT_EQ(bestmoveFault(startFen, searchFor(*engine, "go movetime 200")), "");
    EXPECT_GE(millisecondsSince(start), 190);
    engine->send("stop");
    engine->send("ponderhit");
    engine->send("isready");
    EXPECT_EQ(engine->nextLine(replyTimeoutMs).value_or(""), "readyok");
    EXPECT_EQ(engine->finish(), 0);
    EXPECT_EQ(countBestmoves(engine->lines), 1u);
}

TEST(SearchProgram, ThreadsAndHashChangeBetweenSearches) {
    auto engine = startEngine();
    const std::pair<int, int> settings[] = {{1, 16}, {2, 1}, {3, 64}, {4, 16}, {8, 8}, {5, 32}, {2, 16}, {1, 4}};
    size_t gos = 0;
    for (const auto& [threads, hash] : settings) {
        SCOPED_TRACE("threads " + std::to_string(threads) + " hash " + std::to_string(hash));
        engine->send("setoption name Threads value " + std::to_string(threads));
        engine->send("setoption name Hash value " + std::to_string(hash));
        const std::string hashReply = "info string Size of Hashtable set to : " + std::to_string(hash);
        EXPECT_TRUE(engine->waitFor([&](const std::string& l) { return l == hashReply; }, replyTimeoutMs));
        engine->send("position fen " + kiwiFen);
        EXPECT_EQ(bestmoveFault(kiwiFen, searchFor(*engine, "go depth 7")), "");
        engine->send("position startpos moves e2e4");
        EXPECT_EQ(bestmoveFault(afterE4Fen, searchFor(*engine, "go movetime 100")), "");
        engine->send("go infinite");
        engine->collect(50);
        engine->send("stop");
        EXPECT_EQ(bestmoveFault(afterE4Fen, awaitBestmove(*engine)), "");
        gos += 3;
    }
    expectEnd(*engine, gos);
}

TEST(SearchProgram, OneThreadIsDeterministic) {
    const std::vector<std::string> script = {
        "position fen " + kiwiFen, "go depth 8", "position startpos moves e2e4 e7e5", "go depth 8",
        "position fen 8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", "go depth 12", "position fen " + mateInOneFen,
        "go depth 4"};
    auto runScript = [&] {
        auto engine = startEngine();
        for (const std::string& line : script) {
            if (line.rfind("go", 0) == 0) {
                searchFor(*engine, line);
            } else {
                engine->send(line);
            }
        }
        engine->finish();
        std::vector<std::string> lines;
        for (const std::string& line : engine->lines) lines.push_back(withoutTimes(line));
        return lines;
    };
    const std::vector<std::string> first = runScript();
    const std::vector<std::string> second = runScript();
    EXPECT_EQ(countBestmoves(first), 4u);
    EXPECT_EQ(first, second);
}

TEST(SearchProgram, TablebaseRootMoveIsPlayedAtOnceOrHeld) {
    const std::string kqk = "8/8/8/4k3/8/8/8/KQ6 w - - 0 1";
    const std::string rootLine = "info score cp 31855 depth 127 seldepth 127 nodes 1 tbhits 1 time 1 pv a1b2";
    auto engine = startEngine();
    engine->send(std::string("setoption name SyzygyPath value ") + VELIDORN_FIXTURES + "/syzygy");
    EXPECT_TRUE(engine->waitForPrefix("info string Syzygy tablebases used from directory", replyTimeoutMs));
    engine->send("position fen " + kqk);
    // The root move needs no search: a timed search answers at once.
    for (const char* go : {"go depth 5", "go wtime 1000 btime 1000"}) {
        SCOPED_TRACE(go);
        engine->send(go);
        EXPECT_EQ(engine->nextLine(searchTimeoutMs).value_or(""), rootLine);
        EXPECT_EQ(bestmoveFault(kqk, engine->nextLine(searchTimeoutMs).value_or("")), "");
    }
    // go infinite and go ponder show the line at once but hold the move.
    const std::pair<const char*, const char*> held[] = {
        {"go infinite", "stop"},
        {"go ponder wtime 1000 btime 1000", "ponderhit"},
        {"go ponder wtime 1000 btime 1000", "stop"},
    };
    for (const auto& [go, end] : held) {
        SCOPED_TRACE(std::string(go) + ", then " + end);
        const std::string best = expectHeldUntil(*engine, go, end, {rootLine});
        EXPECT_EQ(bestmoveFault(kqk, best), "");
    }
    expectEnd(*engine, 5u);

    // quit during the hold ends the program normally, with the move.
    runOptions options;
    options.timeoutMs = 20000;
    const programRun run = runProgram(std::string("setoption name SyzygyPath value ") + VELIDORN_FIXTURES +
                                          "/syzygy\nposition fen " + kqk + "\ngo infinite\nquit\n",
                                      programFolder(), options);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(countBestmoves(run.lines()), 1u) << run.output;
}

// When the boss answers at the root itself (a tablebase move: a win, a loss,
// a draw; a mated root), that answer is the search's with any number of
// threads and in every mode: its line is the only score line, the bestmove
// is the line's move without a ponder move (a1a1 when mated), go infinite and
// go ponder hold it until stop or ponderhit (ponderhit ends a held go ponder
// infinite search too, however late the helpers start), and exactly one
// bestmove comes.  The held searches of a root come before its timed ones,
// which so meet a table the earlier searches have filled: should helpers
// ever search on beside the boss's own answer, that table would give them
// deep results of their own to put forward, and the timed rows would show it.
TEST(SearchProgram, OwnRootAnswerWithAnyThreadsInEveryMode) {
    struct rootCase {
        const char* fen;
        const char* line;  // the search's only score line
        const char* move;
    };
    const rootCase roots[] = {
        {"8/8/2k5/8/8/8/1R6/4K3 w - - 0 1",  // KRvK, won
         "info score cp 31845 depth 127 seldepth 127 nodes 1 tbhits 1 time 1 pv e1d2", "e1d2"},
        {"8/8/8/4k3/8/8/8/4K2Q w - - 0 1",  // KQvK, won
         "info score cp 31859 depth 127 seldepth 127 nodes 1 tbhits 1 time 1 pv h1c6", "h1c6"},
        {"2k5/8/8/6N1/8/8/8/KB6 w - - 0 1",  // KBNvK, won
         "info score cp 31818 depth 127 seldepth 127 nodes 1 tbhits 1 time 1 pv a1b2", "a1b2"},
        {"8/8/2k5/8/8/8/1R6/4K3 b - - 0 1",  // KRvK, lost for the side to move
         "info score cp -31842 depth 127 seldepth 127 nodes 1 tbhits 1 time 1 pv c6d5", "c6d5"},
        {"8/4k3/8/4P3/4K3/8/8/8 w - - 0 1",  // KPvK, drawn
         "info score cp 0 depth 127 seldepth 127 nodes 1 tbhits 1 time 1 pv e4d4", "e4d4"},
        {matedFen.c_str(), "info score mate 0", "a1a1"},
    };
    struct modeCase {
        const char* go;
        const char* end;  // what releases a held answer; "" when it comes at once
    };
    const modeCase modes[] = {
        {"go infinite", "stop"},
        {"go ponder wtime 3000 btime 3000", "ponderhit"},
        {"go ponder wtime 3000 btime 3000", "stop"},
        {"go ponder infinite", "ponderhit"},
        {"go wtime 3000 btime 3000", ""},
        {"go movetime 1000", ""},
    };
    auto engine = startEngine();
    engine->send(std::string("setoption name SyzygyPath value ") + VELIDORN_FIXTURES + "/syzygy");
    EXPECT_TRUE(engine->waitForPrefix("info string Syzygy tablebases used from directory", replyTimeoutMs));
    size_t gos = 0;
    for (int threads : {1, 3, 8}) {
        engine->send("setoption name Threads value " + std::to_string(threads));
        EXPECT_TRUE(engine->waitForPrefix("info string Number of threads set to", replyTimeoutMs));
        for (const rootCase& root : roots) {
            engine->send(std::string("position fen ") + root.fen);
            for (const modeCase& mode : modes) {
                SCOPED_TRACE("Threads " + std::to_string(threads) + ", " + root.fen + ", " + mode.go +
                             (*mode.end ? std::string(", then ") + mode.end : std::string()));
                engine->send(mode.go);
                ++gos;
                std::vector<std::string> lines;
                if (*mode.end) {
                    lines = engine->collect(400);
                    EXPECT_EQ(countBestmoves(lines), 0u) << "bestmove before " << mode.end;
                    engine->send(mode.end);
                }
                const std::string best = engine->waitFor(
                    [&](const std::string& l) { lines.push_back(l); return isBestmove(l); }, searchTimeoutMs)
                                             .value_or("");
                EXPECT_EQ(best, std::string("bestmove ") + root.move);
                std::vector<std::string> scoreLines;
                for (const std::string& line : lines)
                    if (line.starts_with("info score ")) scoreLines.push_back(line);
                EXPECT_EQ(scoreLines, std::vector<std::string>{root.line});
                expectNoSecondBestmove(*engine);
            }
        }
    }
    expectEnd(*engine, gos);
}

// The side to move is mated whatever it plays: the mate lines count its
// moves negative.  (The distances agree with a reference engine.)
TEST(SearchProgram, MateAgainstTheSideToMove) {
    struct matedCase {
        const char* fen;
        const char* mateLine;  // its start, up to the depth's number
        const char* onlyMove;  // the one move that is not mated sooner; "" for any
    };
    const matedCase cases[] = {
        {"7k/8/5K2/8/8/8/8/6Q1 b - - 0 1", "info score mate -1 depth ", ""},
        {"k7/8/1K6/8/8/8/8/7R b - - 0 1", "info score mate -1 depth ", ""},
        {"6k1/8/6K1/8/8/8/8/R7 b - - 0 1", "info score mate -2 depth ", "g8f8"},  // Kh8 is mated at once
    };
    auto engine = startEngine();
    for (const matedCase& c : cases) {
        SCOPED_TRACE(c.fen);
        engine->send(std::string("position fen ") + c.fen);
        engine->send("go depth 10");
        std::vector<std::string> lines;
        const std::string best =
            engine->waitFor([&](const std::string& l) { lines.push_back(l); return isBestmove(l); }, searchTimeoutMs)
                .value_or("");
        size_t mateLines = 0;
        for (const std::string& line : lines) {
            if (!line.starts_with("info score mate ")) continue;
            ++mateLines;
            EXPECT_TRUE(line.starts_with(c.mateLine)) << line;
        }
        EXPECT_GT(mateLines, 0u) << "no mate line";
        EXPECT_EQ(bestmoveFault(c.fen, best), "");
        if (*c.onlyMove) {
            EXPECT_EQ(bestmoveWord(best), c.onlyMove) << best;
        }
    }
    expectEnd(*engine, std::size(cases));
}

// Every line a search prints, up to and including its bestmove.
std::vector<std::string> searchLines(engineSession& engine, const std::string& go) {
    std::vector<std::string> lines;
    engine.send(go);
    engine.waitFor([&](const std::string& l) { lines.push_back(l); return isBestmove(l); }, searchTimeoutMs);
    return lines;
}

// After ucinewgame a one-thread search goes as in a fresh engine: the same
// lines (but for the clock's fields), so the same nodes and bestmove.
// Without ucinewgame the earlier game's table, histories and counter moves
// change that search.  The evaluation caches, which hold a score by position
// alone, outlive ucinewgame by design: the new game is one whose positions
// the earlier game never reached.
TEST(SearchProgram, UcinewgameStartsAsAFreshEngine) {
    const std::string newGame = "position startpos moves e2e4 e7e5";
    auto timeless = [](std::vector<std::string> lines) {
        for (std::string& line : lines) line = withoutTimes(line);
        return lines;
    };
    auto fresh = startEngine();
    fresh->send(newGame);
    const std::vector<std::string> expected = timeless(searchLines(*fresh, "go depth 11"));
    ASSERT_TRUE(isBestmove(expected.back()));
    ASSERT_GE(expected.size(), 2u) << "the search should show its lines from depth 10 on";
    expectEnd(*fresh, 1);

    for (bool clear : {true, false}) {
        SCOPED_TRACE(clear ? "ucinewgame" : "no ucinewgame");
        auto engine = startEngine();
        engine->send("position fen " + kiwiFen);
        EXPECT_EQ(bestmoveFault(kiwiFen, searchFor(*engine, "go depth 11")), "");
        engine->send("position fen " + kiwiFen + " moves e2a6 b4c3");
        EXPECT_NE(searchFor(*engine, "go depth 9"), "");
        if (clear) {
            engine->send("ucinewgame");
            EXPECT_TRUE(engine->waitFor([](const std::string& l) { return l == "readyok"; }, searchTimeoutMs));
        }
        engine->send(newGame);
        const std::vector<std::string> lines = timeless(searchLines(*engine, "go depth 11"));
        if (clear)
            EXPECT_EQ(lines, expected);
        else
            EXPECT_NE(lines, expected) << "the earlier game left nothing that ucinewgame would have to clear";
        expectEnd(*engine, 3);
    }
}

// Searches of every kind with malformed and odd go words, and commands and
// malformed lines between go and the stop that ends each round: every go
// gets exactly one legal bestmove, for the position it was given, and (in
// the sanitised run) nothing is reported.
TEST(SearchProgram, MalformedAndInterleavedCommandsDuringSearches) {
    struct root {
        std::string command;
        std::string fen;  // the game position after the command
    };
    const root roots[] = {
        {"position startpos", startFen},
        {"position fen " + kiwiFen, kiwiFen},
        {"position startpos moves e2e4", afterE4Fen},
        {"position fen 8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1"},
        // An illegal move ends the list; the moves before it stand.
        {"position startpos moves e2e4 e7", afterE4Fen},
    };
    // A FEN that is refused: the position stays as it was.
    const std::string refusedFen = "position fen rnbqkbnr/pppppppp/8 w KQkq - 0 1";
    struct goCase {
        const char* words;
        bool endsSoon;  // by a depth, a short clock, or held for stop; else it would think for seconds
    };
    const goCase gos[] = {
        {"go depth 3", true},
        {"go depth 5", true},
        {"go depth 4x", true},
        {"go depth +2", true},
        {"go depth 3 depth 2", true},
        {"go depth 2 nodes -5", true},
        {"go depth 3 mate x", true},
        {"go depth 2 searchmoves e2e4", true},
        {"go depth 3 movestogo 0", true},
        {"go depth 2 wtime -100", true},
        {"go depth 2 movetime 0", true},
        {"go movetime 30", true},
        {"go movetime -5", true},
        {"go movetime 12.5", true},
        {"go wtime 300 btime 300", true},
        {"go wtime 0 btime 0", true},
        {"go wtime -1000 btime -1000 winc 5000 binc 5000", true},
        {"go wtime 100 btime 100 winc 1000 binc 1000", true},
        {"go infinite", true},
        {"go infinite depth 4", true},
        {"go ponder wtime 300 btime 300", true},
        {"go ponder depth 3", true},
        {"go depth 99999999999999999999", false},
        {"go depth abc", false},
        {"go depth", false},
        {"go wtime 99999999999", false},
        {"go winc 100", false},
        {"go", false},
        {"go nonsense 5", false},
    };
    // Commands that act at once, and those that wait for (or stop) the search.
    const std::vector<std::string> atOnce = {"isready", "stop", "ponderhit", "stop now", "ponderhit 5", "isready x",
                                             "Go depth 2", "uci", refusedFen};
    const std::vector<std::string> waiting = {"setoption name Hash value 8", "setoption name Threads value 2",
                                              "setoption name Threads value 1", "setoption name MoveOverhead value 30",
                                              "setoption name Ponder value true", "ucinewgame", "go depth 2",
                                              "go movetime 20"};
    splitMix random(0x90);
    auto engine = startEngine();
    size_t gosSent = 0;
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const root& start = roots[random.below(std::size(roots))];
        std::string fen = start.fen;
        engine->send(start.command);
        const goCase& go = gos[random.below(std::size(gos))];
        std::vector<std::string> searched = {fen};  // the root of each go of the round
        std::string sent = go.words;
        engine->send(go.words);
        for (int k = random.below(5); k > 0; --k) {
            std::string line;
            switch (random.below(go.endsSoon ? 3 : 2)) {
            case 0:
                line = atOnce[random.below(atOnce.size())];
                break;
            case 1: {
                const root& next = roots[random.below(std::size(roots))];
                line = next.command;
                fen = next.fen;
                break;
            }
            default:
                line = waiting[random.below(waiting.size())];
                if (line.starts_with("go ")) searched.push_back(fen);
            }
            sent += " | " + line;
            std::this_thread::sleep_for(std::chrono::milliseconds(random.below(20)));
            engine->send(line);
        }
        // Now and then the search has time to end by itself first.
        std::this_thread::sleep_for(std::chrono::milliseconds(random.below(2) ? random.below(80) : 0));
        engine->send("stop");
        SCOPED_TRACE(sent);
        for (const std::string& rootFen : searched) ASSERT_EQ(bestmoveFault(rootFen, awaitBestmove(*engine, searchTimeoutMs)), "");
        gosSent += searched.size();
        engine->send("isready");
        std::vector<std::string> after;
        ASSERT_TRUE(engine->waitFor([&](const std::string& l) { after.push_back(l); return l == "readyok"; },
                                    searchTimeoutMs));
        EXPECT_EQ(countBestmoves(after), 0u) << "a second bestmove";
    }
    expectEnd(*engine, gosSent);
}

// The ordinary info lines of searches: their fields in order, the counts
// never falling, the depth within the limit, and each variation a line of
// legal moves from the root.
TEST(SearchProgram, InfoLinesHaveTheirFieldsInOrderAndLegalVariations) {
    const std::regex scoreLine(
        "info score (?:cp -?[0-9]+ depth ([0-9]+) seldepth [0-9]+|mate -?[1-9][0-9]* depth ([0-9]+)) nodes ([0-9]+) nps "
        "[0-9]+ time ([0-9]+) tbhits [0-9]+ pv((?: [a-h][1-8][a-h][1-8][qrbn]?)+) ?");
    struct formatCase {
        std::string fen;
        bool chess960;
        int threads;
        const char* go;
        int depthLimit;  // 0: none
    };
    const formatCase cases[] = {
        {startFen, false, 1, "go depth 13", 13},
        {kiwiFen, false, 1, "go depth 12", 12},
        {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", false, 1, "go depth 16", 16},
        {"r1b2k1r/ppp1bppp/8/1B1Q4/5q2/2P5/PPP2PPP/R3R1K1 w - - 1 1", false, 1, "go depth 11", 11},  // mate in 3
        {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9", true, 1, "go depth 12", 12},
        {kiwiFen, false, 3, "go movetime 500", 0},
    };
    auto engine = startEngine();
    for (const formatCase& c : cases) {
        SCOPED_TRACE(c.fen + " " + c.go + " threads " + std::to_string(c.threads));
        engine->send(std::string("setoption name UCI_Chess960 value ") + (c.chess960 ? "true" : "false"));
        engine->send("setoption name Threads value " + std::to_string(c.threads));
        engine->send("position fen " + c.fen);
        const std::vector<std::string> lines = searchLines(*engine, c.go);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(bestmoveFault(c.fen, lines.back(), c.chess960), "");
        uint64_t lastNodes = 0, lastTime = 0;
        size_t scoreLines = 0;
        for (const std::string& line : lines) {
            if (!line.starts_with("info score ")) continue;
            ++scoreLines;
            std::smatch fields;
            ASSERT_TRUE(std::regex_match(line, fields, scoreLine)) << line;
            const int depth = std::stoi(fields[1].matched ? fields[1].str() : fields[2].str());
            const uint64_t nodes = std::stoull(fields[3].str()), time = std::stoull(fields[4].str());
            if (c.depthLimit) {
                EXPECT_LE(depth, c.depthLimit) << line;
            }
            EXPECT_GE(nodes, lastNodes) << line;
            EXPECT_GE(time, lastTime) << line;
            lastNodes = nodes;
            lastTime = time;
            std::istringstream pv(fields[5].str());
            std::vector<std::string> moves;
            for (std::string move; pv >> move;) moves.push_back(move);
            EXPECT_EQ(lineFault(c.fen, moves, c.chess960), "") << line;
        }
        EXPECT_GT(scoreLines, 0u);
    }
    expectEnd(*engine, std::size(cases));
}

// Many short searches of every kind with the pool resized now and then: each
// go gets one legal bestmove, nothing hangs, and (in the sanitised run) no
// data race is reported, which would end the engine with a failure status.
TEST(SearchStress, ShortSearchesAcrossThreadCounts) {
    const std::string roots[] = {startFen, kiwiFen, "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", afterE4Fen};
    splitMix random(2024);
    auto engine = startEngine();
    constexpr int rounds = 240;
    for (int round = 0; round < rounds; ++round) {
        if (round % 12 == 0) {
            engine->send("setoption name Threads value " + std::to_string(random.range(1, 8)));
            EXPECT_TRUE(engine->waitForPrefix("info string Number of threads set to", startUpTimeoutMs));
        }
        const std::string& fen = roots[random.below(4)];
        engine->send("position fen " + fen);
        const int kind = random.below(3);
        if (kind == 0) {
            engine->send("go depth " + std::to_string(random.range(1, 7)));
        } else {
            engine->send(kind == 1 ? "go infinite" : "go ponder wtime 500 btime 500");
            std::this_thread::sleep_for(std::chrono::milliseconds(random.below(40)));
            engine->send(kind == 1 || random.below(2) ? "stop" : "ponderhit");
        }
        const std::string best = awaitBestmove(*engine, searchTimeoutMs);
        ASSERT_EQ(bestmoveFault(fen, best), "") << "round " << round;
    }
    expectEnd(*engine, rounds);
}
