// Malformed input over standard input: a clear line, never a crash, a hang or
// a corrupted game position; and a fuzz run over random and mutated lines.
#include <gtest/gtest.h>

#include "board/fen.h"
#include "board/general.h"
#include "board/position.h"
#include "programHarness.h"
#include "board/random.h"

namespace {

// name feeds SCOPED_TRACE, and input is the whole standard input of one run, ending in showboard.
struct badInputCase {
    const char* name;
    std::string input;
    std::vector<std::string> expected;  // every line after the start-up lines
};

// The first four lines are skipped, plus a fifth when it reports a missing net file. The min keeps
// a short output from moving the iterator past the end.
std::vector<std::string> afterStartUp(const programRun& run) {
    std::vector<std::string> lines = run.lines();
    size_t skip = 4;
    if (skip < lines.size() && lines[skip].rfind("info string NetFile not found/correct: ", 0) == 0) ++skip;
    return {lines.begin() + std::min(skip, lines.size()), lines.end()};
}

// The board lines of showboard for a position, through the board code itself.
std::vector<std::string> boardLines(const std::string& fen) {
    // The position is static, so each call overwrites the same one; the lines are copied into
    // strings before returning. Only valid FENs are passed, so the result of setPosition is not
    // checked.
    static positionStruct pos;
    setPosition(fen, &pos);
    std::vector<std::string> lines;
    const std::string text = boardToString(&pos);
    // Each line ends at a newline, which is dropped; the board text ends with one, so the loop
    // stops at the text's end without an empty last line.
    for (size_t start = 0; start < text.size(); start = text.find('\n', start) + 1)
        lines.push_back(text.substr(start, text.find('\n', start) - start));
    return lines;
}

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

// Expected board lines come from boardLines, so the output is compared with the board code's own
// format rather than a copied picture. The no-kings case shows that a refused FEN as the first
// command leaves the start position.
TEST(BadInput, ClearLinesAndAnIntactPosition) {
    // The first case expects this board because the refused FEN keeps the position set by the line
    // before it.
    const std::string afterE4 = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1";
    const std::string start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
    const badInputCase cases[] = {
        {"malformed FEN keeps the previous position",
         "position startpos moves e2e4\nposition fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP w KQkq - 0 1\nshowboard\n",
         concat({"info string FEN refused (the piece placement does not describe 8 ranks of 8 squares); the position "
                 "stays as it was"},
                boardLines(afterE4))},
        {"no kings", "position fen 8/8/8/8/8/8/8/8 w - - 0 1\nshowboard\n",
         concat({"info string FEN refused (white must have exactly one king); the position stays as it was"},
                boardLines(start))},
        {"empty fen", "position fen\nposition fen moves e2e4\nshowboard\n",
         concat({"info string FEN refused (a FEN needs at least the piece placement and the side to move); the "
                 "position stays as it was",
                 "info string FEN refused (a FEN needs at least the piece placement and the side to move); the "
                 "position stays as it was"},
                boardLines(start))},
        {"illegal move stops the list", "position startpos moves e2e4 e7e5 e1e3 g1f3\nshowboard\n",
         concat({"info string Move e1e3 is not legal here; the moves from it on are ignored"},
                boardLines("rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2"))},
        {"malformed move words",
         "position startpos moves e2e4 e7\nposition startpos moves z9z9\nposition startpos moves e2e4e\n"
         "position startpos moves e2e4 e7e5x\nposition startpos moves e7e5\nposition startpos moves e1g1\n"
         "position startpos moves e2e1q\nshowboard\n",
         concat({"info string Move e7 is not legal here; the moves from it on are ignored",
                 "info string Move z9z9 is not legal here; the moves from it on are ignored",
                 "info string Move e2e4e is not legal here; the moves from it on are ignored",
                 "info string Move e7e5x is not legal here; the moves from it on are ignored",
                 "info string Move e7e5 is not legal here; the moves from it on are ignored",
                 "info string Move e1g1 is not legal here; the moves from it on are ignored",
                 "info string Move e2e1q is not legal here; the moves from it on are ignored"},
                boardLines(start))},
        {"ignored position words", "position\nposition startfen\nposition startpos e2e4\nshowboard\n",
         boardLines(start)},
        {"en passant and promotion", "position fen 4k3/1P6/8/3pP3/8/8/8/4K3 w - d6 0 1 moves e5d6 e8f7 b7b8n\nshowboard\n",
         boardLines("1N6/5k2/3P4/8/8/8/8/4K3 b - - 0 2")},
        {"chess960 castling as king takes rook",
         "setoption name UCI_Chess960 value true\n"
         "position fen 1r2k1r1/pppppppp/8/8/8/8/PPPPPPPP/RK4R1 w GAgb - 0 1 moves b1a1 e8g8\nshowboard\n",
         concat({"info string UCI_Chess960 set to : 1"},
                boardLines("1r3rk1/pppppppp/8/8/8/8/PPPPPPPP/2KR2R1 w - - 2 2"))},
        {"king step is no castling in chess960",
         "setoption name UCI_Chess960 value true\nposition startpos moves g1f3 g8f6 g2g3 g7g6 f1g2 f8g7 e1g1\n"
         "showboard\n",
         concat({"info string UCI_Chess960 set to : 1",
                 "info string Move e1g1 is not legal here; the moves from it on are ignored"},
                boardLines("rnbqk2r/ppppppbp/5np1/8/8/5NP1/PPPPPPBP/RNBQK2R w KQkq - 4 4"))},
        {"standard castling", "position startpos moves g1f3 g8f6 g2g3 g7g6 f1g2 f8g7 e1g1 e8g8\nshowboard\n",
         boardLines("rnbq1rk1/ppppppbp/5np1/8/8/5NP1/PPPPPPBP/RNBQ1RK1 w - - 6 5")},
        {"king takes rook is no castling in standard chess",
         "position startpos moves g1f3 g8f6 g2g3 g7g6 f1g2 f8g7 e1h1\nshowboard\n",
         concat({"info string Move e1h1 is not legal here; the moves from it on are ignored"},
                boardLines("rnbqk2r/ppppppbp/5np1/8/8/5NP1/PPPPPPBP/RNBQK2R w KQkq - 4 4"))},
    };
    // A fresh run in its own scratch directory for each case keeps state from carrying over. The
    // exit status must be 0 even after refusals.
    for (const badInputCase& c : cases) {
        SCOPED_TRACE(c.name);
        scratchDirectory dir;
        const programRun run = runProgram(c.input, dir.path);
        EXPECT_EQ(afterStartUp(run), c.expected);
        EXPECT_EQ(run.exitStatus, 0);
    }
}

TEST(BadInput, VeryLongGame) {
    // Knights out and back, far beyond the key history's 1024 entries.
    std::string moves;
    // 1000 rounds of four moves give 4000 moves, all on one position command.
    for (int i = 0; i < 1000; ++i) moves += " g1f3 g8f6 f3g1 f6g8";
    scratchDirectory dir;
    const programRun run = runProgram("position startpos moves" + moves + " e2e4\nshowboard\nperft 2\n", dir.path);
    std::vector<std::string> lines = afterStartUp(run);
    // The first 17 lines are the showboard board. Perft is checked in the raw output, where 600
    // nodes at depth 2 confirms that the position after the long line can still be searched.
    ASSERT_GE(lines.size(), 17u);
    lines.resize(17);
    EXPECT_EQ(lines, boardLines("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1"));
    EXPECT_NE(run.output.find("\nPerft results for depth: 2  600  Nodes per sec: "), std::string::npos);
    EXPECT_EQ(run.exitStatus, 0);
}

TEST(BadInput, FuzzedLinesNeverBreakTheProgram) {
    // Fixed seed: the same few thousand lines every run.
    scratchDirectory dir;  // the working directory, and a folder without tables
    // A fixed seed makes a failure reproducible with the same input.
    splitMix rng(0x5eed);
    auto next = [&rng] { return rng.next(); };
    // The modulo keeps the index inside the list, which is never empty here.
    auto pick = [&next](const std::vector<std::string>& from) { return from[next() % from.size()]; };
    // SyzygyPath points at the scratch directory, which holds no tables, and NetFile names a file
    // that does not exist, so both failure paths are exercised.
    const std::vector<std::string> corpus = {
        "uci", "isready", "ucinewgame", "showboard", "help", "hashstats", "stop", "ponderhit",
        "position startpos", "position startpos moves e2e4 e7e5 g1f3 b8c6 f1b5",
        "position fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1 moves e1g1",
        "position fen 4k3/1P6/8/3pP3/8/8/8/4K3 w - d6 0 1 moves e5d6", "perft 1", "perft 2", "perft 3",
        "setoption name Hash value 8", "setoption name Threads value 3", "setoption name UCI_Chess960 value true",
        "setoption name UCI_Chess960 value false", "setoption name SyzygyPath value " + dir.path.string(),
        "setoption name NetFile value nothing.nnue", "setoption name MoveOverhead value 30", "rtest", "rtestRFC",
        "evil",
    };
    // The words include an empty string, a tab, control bytes and a number beyond 64 bits.
    const std::vector<std::string> words = {"position", "fen", "startpos", "moves", "setoption", "name", "value",
                                            "Hash", "Threads", "perft", "-1", "0", "99999999999999999999", "e2e4",
                                            "e1g1", "e8c8", "a7a8q", "h2h1n", "KQkq", "-", "w", "b", "8/8/8",
                                            "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR", "\t", "", "\x01\xff"};
    std::string input;
    for (int i = 0; i < 3000; ++i) {
        std::string line;
        // Each of the three line kinds is picked by next() % 3.
        switch (next() % 3) {
        case 0:
            line = pick(corpus);
            break;
        case 1: {  // a corpus line with a few bytes changed
            line = pick(corpus);
            // k starts at 0 to 3, so 1 to 4 bytes change, and the same byte may be hit again. Each
            // becomes printable ASCII from 32 to 126, and the empty check avoids a modulo by zero.
            for (int k = static_cast<int>(next() % 4); k >= 0 && !line.empty(); --k)
                line[next() % line.size()] = static_cast<char>(32 + next() % 95);
            break;
        }
        default:  // random words
            // Each line gets 1 to 12 words, each followed by a space.
            for (int k = static_cast<int>(next() % 12); k >= 0; --k) line += pick(words) + " ";
        }
        // Keep the run short: no deep perft, no huge table.
        if (line.rfind("perft", 0) == 0 && line.find_first_of("456789", 5) != std::string::npos) line = "perft 2";
        // Any line naming Hash is replaced, which covers mutated and random ones too.
        if (line.find("Hash") != std::string::npos) line = "setoption name Hash value 4";
        input += line + "\n";
    }
    runOptions options;
    // 300000 ms is five minutes for all 3000 lines; the test asserts only that the run neither
    // timed out nor ended with a nonzero status.
    options.timeoutMs = 300000;
    const programRun run = runProgram(input, dir.path, options);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitStatus, 0);
}
