// The engine program end to end: started as a child process, fed commands on
// standard input (or its command line), its output and exit status checked.
#include <gtest/gtest.h>

#include <fstream>

#include "board/buildVariant.h"
#include "programHarness.h"
#include "../eval/syntheticNetwork.h"

namespace {

// The network file the program looks for in its working directory at start-up; with it present the
// start-up prints Net read, without it missingNetLine.
const std::string defaultNetName = "230620-224.nnue";
// The file the rtest and rtestRFC commands read. On POSIX the backslashes and colon are ordinary
// name characters, so the tests write it as one file in the scratch directory, where the program
// finds it.
const std::string perftFileName = "D:\\Chess\\Div\\perftFRC.txt";
const std::string startFen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// Built once on first use and then shared, so every file written from it holds the same network;
// NetFileChangeForgetsCachedScores passes a different first argument to get a network that scores
// differently.
const std::string& syntheticNetBytes() {
    static const std::string bytes = testnet::makeNetworkFile(17, testnet::realistic);
    return bytes;
}

// The start-up lines, with the build's suffix on the first; replies() skips exactly this many
// before the optional network line.
std::vector<std::string> banner() {
    return {std::string("Velidorn 3.1") + buildSuffix, "by Carrowlake", "", "enter 'help' to see the commands"};
}

const std::string missingNetLine =
    "info string NetFile not found/correct: 230620-224.nnue. Unable to calculate the best move for a position.";

// The lines printed after the start-up lines.
std::vector<std::string> replies(const programRun& run) {
    // Skips the banner and at most one network line of either form. std::min keeps the iterator in
    // range when the program printed fewer lines than the banner. Example: a uci run in an empty
    // directory prints 4 banner lines, missingNetLine and 12 replies, and this returns those 12.
    std::vector<std::string> lines = run.lines();
    size_t skip = banner().size();
    if (skip < lines.size() && (lines[skip] == missingNetLine || lines[skip] == "Net read")) ++skip;
    return {lines.begin() + std::min(skip, lines.size()), lines.end()};
}

programRun runIn(const std::string& input, const runOptions& options = {}) {
    // A fresh empty working directory, so no network is found; it is removed only after runProgram
    // has returned and the run is over.
    scratchDirectory dir;
    return runProgram(input, dir.path, options);
}

}  // namespace

// Compares the whole output, banner included. Without a network the program still answers isready
// and, with no quit, exits 0 at the end of input.
TEST(Program, StartUpWithAndWithoutANetworkFile) {
    struct startCase {
        const char* name;
        bool networkFile;  // the default network's file in the working directory
        const char* input;
        std::string networkLine;
    };
    const startCase cases[] = {
        {"no network file", false, "isready\n", missingNetLine},
        {"the default network file", true, "isready\nquit\n", "Net read"},
    };
    for (const startCase& c : cases) {
        SCOPED_TRACE(c.name);
        scratchDirectory dir;
        // Written before the program starts, since the network line is printed at start-up.
        if (c.networkFile) writeFile(dir.path / defaultNetName, syntheticNetBytes());
        const programRun run = runProgram(c.input, dir.path);
        std::vector<std::string> expected = banner();
        expected.push_back(c.networkLine);
        expected.push_back("readyok");
        EXPECT_EQ(run.lines(), expected);
        EXPECT_EQ(run.exitStatus, 0);
    }
}

TEST(Program, UciReply) {
    const programRun run = runIn("uci\n");
    const std::vector<std::string> expected = {
        std::string("id name Velidorn 3.1") + buildSuffix,
        "id author Carrowlake",
        "option name Threads type spin default 1 min 1 max 256",
        "option name Hash type spin default 256 min 1 max 262144",
        "option name Ponder type check default false",
        "option name MoveOverhead type spin default 100 min 1 max 60000",
        "option name SyzygyPath type string default <empty>",
        "option name SyzygyProbeDepth type spin default 0 min 0 max 127",
        "option name WindowsNumaNode type spin default 0 min 0 max 4",
        "option name NetFile type string default <empty>",
        "option name UCI_Chess960 type check default false",
        "uciok",
    };
    EXPECT_EQ(replies(run), expected);
}

// Command words match case-sensitively, so Uci and QUIT are unknown and the program runs on; an
// empty or blank line is unknown too, while blanks and a tab around isready are ignored.
// ucinewgame answers readyok, and help prints two lines.
TEST(Program, CommandWordsAreExact) {
    const programRun run = runIn("Uci\nQUIT\n\n   \n  isready\t\nucinewgame\nhelp\n");
    const std::vector<std::string> expected = {
        "Unknown command",
        "Unknown command",
        "Unknown command",
        "Unknown command",
        "readyok",
        "readyok",
        "supported UCI commands 'uci' 'ucinewgame' 'position' 'go' 'ponderhit' 'stop 'quit' 'setoption' 'isready'",
        "other commands 'perft depth', default depth=6, change board with 'position'; 'showboard' shows the current "
        "board",
    };
    EXPECT_EQ(replies(run), expected);
    EXPECT_EQ(run.exitStatus, 0);
}

// All commands go through one run and the replies are joined in order, so a command meant to print
// nothing that printed a line would shift every later comparison. Numbers are clamped to the
// option's bounds (Hash 0 and -5 give 1, Threads 1000 gives 256), a leading number is read from 64
// MB, and only the exact word true turns Ponder or UCI_Chess960 on. A wrong or miscased name, or a
// missing name keyword, prints nothing.
TEST(Program, SetOptionReplies) {
    struct optionCase {
        const char* command;
        std::vector<std::string> reply;
    };
    const std::string fixtures = VELIDORN_FIXTURES;
    const optionCase cases[] = {
        {"setoption name Hash value 300", {"info string Size of Hashtable set to : 300"}},
        {"setoption name Hash value 0", {"info string Size of Hashtable set to : 1"}},
        {"setoption name Hash value -5", {"info string Size of Hashtable set to : 1"}},
        {"setoption name Hash value 64 MB", {"info string Size of Hashtable set to : 64"}},
        {"setoption name Hash value   +16", {"info string Size of Hashtable set to : 16"}},
        {"setoption Hash value 64", {}},
        {"setoption name Threads value 1000", {"info string Number of threads set to : 256"}},
        {"setoption name Threads value 1", {"info string Number of threads set to : 1"}},
        {"setoption name Threads value 99999999999999999999", {"info string Number of threads set to : 256"}},
        {"setoption name Threads value -99999999999999999999", {"info string Number of threads set to : 1"}},
        {"setoption name MoveOverhead value 0", {"info string MoveOverhead set to : 1"}},
        {"setoption name MoveOverhead value 70000", {"info string MoveOverhead set to : 60000"}},
        {"setoption name Move Overhead value 50", {}},
        {"setoption name Ponder value true", {"info string Ponder set to : 1"}},
        {"setoption name Ponder value True", {"info string Ponder set to : 0"}},
        {"setoption name UCI_Chess960 value True", {"info string UCI_Chess960 set to : 0"}},
        {"setoption name UCI_Chess960 value true", {"info string UCI_Chess960 set to : 1"}},
        {"setoption name SyzygyProbeDepth value 200", {"info string SyzygyProbeDepth set to: 127"}},
        {"setoption name WindowsNumaNode value 7", {"info string WindowsNumaNode set to: 4"}},
        {"setoption name NetFile value <empty>", {}},
        {"setoption name NetFile value", {}},
        {"setoption name hash value 64", {}},
        {"setoption name Hash value abc",
         {"info string Hash value 'abc' is not a number; the option keeps Hash unchanged"}},
        {"setoption name Threads value", {"info string Threads value '' is not a number; the option keeps Threads unchanged"}},
    };
    std::string input;
    std::vector<std::string> expected;
    for (const optionCase& c : cases) {
        input += std::string(c.command) + "\n";
        expected.insert(expected.end(), c.reply.begin(), c.reply.end());
    }
    const programRun run = runIn(input);
    EXPECT_EQ(replies(run), expected);
    EXPECT_EQ(run.exitStatus, 0);
}

// The reply for tables found and for none, with the value as given; how a
// list of directories is split and read is tested in-process.
TEST(Program, SyzygyPaths) {
    const std::string tables = std::string(VELIDORN_FIXTURES) + "/syzygy";
    scratchDirectory dir;  // holds no tables, and a folder name with blanks that leads to them
    const std::filesystem::path spaced = dir.path / "end game tables";
    // A link whose name has blanks, so a path value must be taken whole rather than cut at the
    // first blank.
    std::filesystem::create_directory_symlink(tables, spaced);
    const std::string empty = dir.path.string();
    // The two replies differ in the blank after the colon, and the expected text must match each
    // exactly.
    auto found = [](const std::string& value) { return "info string Syzygy tablebases used from directory : " + value; };
    auto none = [](const std::string& value) { return "info string No Syzygy tablebases found in directory :" + value; };
    const std::pair<std::string, std::string> cases[] = {
        {tables, found(tables)},
        {"", none("")},  // the tables loaded before are dropped
        {spaced.string(), found(spaced.string())},
        {"<empty>", none("<empty>")},
        {"/nonexistent/dir", none("/nonexistent/dir")},
        {empty, none(empty)},
    };
    std::string input;
    std::vector<std::string> expected;
    for (const auto& [value, reply] : cases) {
        input += "setoption name SyzygyPath value " + value + "\n";
        expected.push_back(reply);
    }
    const programRun run = runIn(input);
    EXPECT_EQ(replies(run), expected);
    EXPECT_EQ(run.exitStatus, 0);
}

// One run sets the option seven times. A good file prints Net read and then the used line; a file
// one byte short, a text file, a directory or a missing name print only the refusal. Setting
// good.nnue again reads it again, and a path with a directory and blanks is taken whole.
TEST(Program, NetFileOption) {
    scratchDirectory dir;
    writeFile(dir.path / "good.nnue", syntheticNetBytes());
    std::filesystem::create_directory(dir.path / "my networks");
    writeFile(dir.path / "my networks" / "good net.nnue", syntheticNetBytes());
    writeFile(dir.path / "short.nnue", syntheticNetBytes().substr(0, syntheticNetBytes().size() - 1));
    writeFile(dir.path / "text.nnue", "not a network\n");
    std::filesystem::create_directory(dir.path / "folder");
    const programRun run = runProgram(
        "setoption name NetFile value good.nnue\nsetoption name NetFile value short.nnue\n"
        "setoption name NetFile value text.nnue\nsetoption name NetFile value folder\n"
        "setoption name NetFile value missing.nnue\nsetoption name NetFile value good.nnue\n"
        "setoption name NetFile value my networks/good net.nnue\n",
        dir.path);
    auto refused = [](const std::string& name) {
        return "info string NetFile not found/correct: " + name + ". Unable to calculate the best move for a position.";
    };
    const std::vector<std::string> expected = {
        "Net read",           "info string NetFile used : good.nnue", refused("short.nnue"), refused("text.nnue"),
        refused("folder"),    refused("missing.nnue"),                "Net read",
        "info string NetFile used : good.nnue",
        "Net read",           "info string NetFile used : my networks/good net.nnue",
    };
    EXPECT_EQ(replies(run), expected);
    EXPECT_EQ(run.exitStatus, 0);
}

// A new network must not find the scores of the old one in the caches.
TEST(Program, NetFileChangeForgetsCachedScores) {
    scratchDirectory dir;
    writeFile(dir.path / defaultNetName, syntheticNetBytes());
    writeFile(dir.path / "other.nnue", testnet::makeNetworkFile(29, testnet::realistic));
    // Scores the start position, switches network and scores again: four replies, since the switch
    // prints Net read and the used line. The fresh run prints those two lines and one score.
    const programRun changed =
        runProgram("position startpos\nevil\nsetoption name NetFile value other.nnue\nevil\n", dir.path);
    const programRun fresh = runProgram("setoption name NetFile value other.nnue\nposition startpos\nevil\n", dir.path);
    const std::vector<std::string> before = replies(changed), after = replies(fresh);
    ASSERT_EQ(before.size(), 4u);
    ASSERT_EQ(after.size(), 3u);
    // The score after the switch must equal that of a process that only ever used the other
    // network, so nothing cached from the first network survived.
    EXPECT_EQ(before[3], after[2]);
    EXPECT_NE(before[0], before[3]) << "the two networks should score the start position differently";
}

// Limits the child's address space to 3 GiB, so a 262144 MB table cannot be had; the program must
// fall back, report the size it got, and size the table from that. Entries are megabytes times
// 1024 * 1024 / 8, so 2048 MB gives 268435456.
TEST(Program, HashSizeTheMachineCannotGive) {
    if (addressSanitizerBuild)
        GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit in the 3 GiB address-space limit of this test";
    runOptions options;
    options.addressSpaceLimit = uint64_t{3} << 30;  // 3 GiB of address space
    const programRun run = runIn("setoption name Hash value 262144\nhashstats\n", options);
    const std::vector<std::string> lines = replies(run);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("info string Hash of 262144 MB could not be allocated, using ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("info string Size of Hashtable set to : ", 0), 0u);
    // The megabytes that follow the fixed prefix of the second line.
    const int obtained = std::stoi(lines[1].substr(std::string("info string Size of Hashtable set to : ").size()));
    EXPECT_GE(obtained, 1);
    EXPECT_LE(obtained, 2048);
    EXPECT_TRUE(run.hasLine("Number of entries " + std::to_string(uint64_t(obtained) * 1024 * 1024 / 8)));
    EXPECT_EQ(run.exitStatus, 0);
}

// Keeping standard input open means a program that read commands after its arguments would wait
// until the timeout, so finishing in time shows it runs the one command and exits. The 19 lines
// are the 17-line board, a timing line and the result, 8902 nodes at depth 3.
TEST(Program, CommandLineModeRunsOneCommand) {
    runOptions options;
    options.arguments = {"perft", "3"};
    options.keepInputOpen = true;  // it must not wait for input
    options.timeoutMs = 20000;
    const programRun run = runIn("", options);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitStatus, 0);
    const std::vector<std::string> lines = replies(run);
    ASSERT_EQ(lines.size(), 19u);
    EXPECT_EQ(lines[1], "| r | n | b | q | k | b | n | r |");
    EXPECT_NE(lines[17].find(" ns and "), std::string::npos);
    EXPECT_EQ(lines[18].rfind("Perft results for depth: 3  8902  Nodes per sec: ", 0), 0u) << lines[18];
}

TEST(Program, EndOfInputIsQuit) {
    runOptions options;
    options.timeoutMs = 20000;
    // The last line has no newline and no quit follows; it must still run, and the end of input
    // must end the program with status 0.
    const programRun run = runIn("isready", options);  // no newline, no quit
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_TRUE(run.hasLine("readyok"));
}

TEST(Program, PerftRemembersItsDepth) {
    // A bare perft reuses the last accepted depth; 0, 129 and abc are refused and leave the depth
    // at 2, so the final bare perft again gives 400.
    const programRun run = runIn("perft 1\nperft 2\nperft\nperft 0\nperft 129\nperft abc\nperft\n");
    std::vector<std::string> results;
    // Only result and refusal lines are kept, as perft also prints the board; the varying
    // nodes-per-second tail is cut off.
    for (const std::string& line : replies(run))
        if (line.rfind("Perft results", 0) == 0 || line.rfind("perft depth", 0) == 0)
            results.push_back(line.substr(0, line.find("  Nodes per sec")));
    const std::vector<std::string> expected = {
        "Perft results for depth: 1  20",
        "Perft results for depth: 2  400",
        "Perft results for depth: 2  400",
        "perft depth must be between 1 and 128; depth stays 2",
        "perft depth must be between 1 and 128; depth stays 2",
        "perft depth must be between 1 and 128; depth stays 2",
        "Perft results for depth: 2  400",
    };
    EXPECT_EQ(results, expected);
}

TEST(Program, ShowBoardAfterMoves) {
    // Rank 8 comes first, and white pieces are in upper case.
    const programRun run = runIn("position startpos moves e2e4 e7e5 g1f3\nshowboard\n");
    const std::vector<std::string> expected = {
        "+---+---+---+---+---+---+---+---+", "| r | n | b | q | k | b | n | r |",
        "+---+---+---+---+---+---+---+---+", "| p | p | p | p |   | p | p | p |",
        "+---+---+---+---+---+---+---+---+", "|   |   |   |   |   |   |   |   |",
        "+---+---+---+---+---+---+---+---+", "|   |   |   |   | p |   |   |   |",
        "+---+---+---+---+---+---+---+---+", "|   |   |   |   | P |   |   |   |",
        "+---+---+---+---+---+---+---+---+", "|   |   |   |   |   | N |   |   |",
        "+---+---+---+---+---+---+---+---+", "| P | P | P | P |   | P | P | P |",
        "+---+---+---+---+---+---+---+---+", "| R | N | B | Q | K | B |   | R |",
        "+---+---+---+---+---+---+---+---+",
    };
    EXPECT_EQ(replies(run), expected);
}

// rtest reads lines of FEN;depth;count and prints for each one a line starting 1 or 0, then the
// FEN, depth, expected and computed count; its last line shows 1 only if every check passed. A
// line reading extended ends the checks, so the count 1 after it is never tested. rtestRFC reads
// counts D1 to D6 per FEN and stops at the first wrong depth, which is why the wrong case gives
// one WRONG line though D4 to D6 are wrong too.
TEST(Program, PerftCheckFiles) {
    struct checkCase {
        const char* name;
        const char* command;
        std::string file;  // empty: no file
        std::vector<std::string> expectedPrefixes;
    };
    const std::string kiwi = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";
    // In the malformed cases an empty line, a FEN alone or a non-numeric depth is malformed, depth
    // 0 is out of range, and a FEN the board cannot take is refused.
    const checkCase cases[] = {
        {"rtest correct", "rtest", startFen + ";4;197281\n" + kiwi + ";2;2039\n",
         {"1; " + startFen + "; 4; 197281; 197281; ", "1; " + kiwi + "; 2; 2039; 2039; ",
          "Results of the perft checks is OK: 1"}},
        {"rtest wrong count", "rtest", startFen + ";3;8903\n",
         {"0; " + startFen + "; 3; 8903; 8902; ", "Results of the perft checks is OK: 0"}},
        {"rtest extended", "rtest", startFen + ";1;20\nextended\n" + startFen + ";2;1\n",
         {"1; " + startFen + "; 1; 20; 20; ", "Results of the perft checks is OK: 1"}},
        {"rtest malformed", "rtest", "\n" + startFen + "\n" + startFen + ";x;20\n" + startFen + ";0;1\n8/8 w;1;1\n",
         {"malformed line", "malformed line", "depth must be between 1 and 128", "FEN refused",
          "Results of the perft checks is OK: 0"}},
        {"rtest missing file", "rtest", "",
         {"There seems to be a problem with the perftFile. check of the move generator not executed"}},
        {"rtestRFC correct", "rtestRFC",
         startFen + ";D1 20;D2 400;D3 8902;D4 197281;D5 4865609;D6 119060324\n",
         {startFen, "Okidoki", "Results of the perft checks (0 = wrong, 1 = OK) : 1"}},
        {"rtestRFC wrong", "rtestRFC", "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1;D1 14;D2 191;D3 2813;D4 1;D5 1;D6 1\n",
         {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", "WRONGGGGGGGGGGGG 3 correct : 2813 berekend : 2812",
          "Results of the perft checks (0 = wrong, 1 = OK) : 0"}},
        {"rtestRFC malformed", "rtestRFC", startFen + ";D1 20;D2 400\n" + startFen + ";D1 20;D2;D3;D4;D5;D6\n",
         {"malformed line", "malformed line", "Results of the perft checks (0 = wrong, 1 = OK) : 0"}},
        {"rtestRFC missing file", "rtestRFC", "",
         {"There seems to be a problem with the perftFile. check of the move generator not executed"}},
    };
    for (const checkCase& c : cases) {
        SCOPED_TRACE(c.name);
        scratchDirectory dir;
        if (!c.file.empty()) writeFile(dir.path / perftFileName, c.file);
        const programRun run = runProgram(std::string(c.command) + "\n", dir.path);
        const std::vector<std::string> lines = replies(run);
        // The line counts must agree first; the whole output is shown when they do not.
        ASSERT_EQ(lines.size(), c.expectedPrefixes.size()) << run.output;
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(lines[i].rfind(c.expectedPrefixes[i], 0), 0u) << lines[i];
        EXPECT_EQ(run.exitStatus, 0);
    }
}

TEST(Program, HashStatsAfterStartUpAndAfterRtest) {
    scratchDirectory dir;
    writeFile(dir.path / perftFileName, startFen + ";1;20\n");
    const programRun run = runProgram("hashstats\nrtest\nhashstats\n", dir.path);
    const std::vector<std::string> lines = replies(run);
    // 256 MB of 32-byte buckets, then the check's own 128 MB table.
    const std::vector<std::string> head = {"Hash Statistics ", "Number of entries 33554432", "Used entries 1",
                                           "Type of entries UPPER - LOWER - EXACT 0\t - 0\t - 0\t - 0",
                                           "Percentage of entries UPPER - LOWER - EXACT 0\t - 0\t - 0",
                                           "Number of Hashmoves 0", "Age distribution nof - prcused - prctotal"};
    ASSERT_GT(lines.size(), 200u);
    EXPECT_EQ(lines[0].rfind("Size of info : pos structure : ", 0), 0u);
    for (size_t i = 0; i < head.size(); ++i) EXPECT_EQ(lines[1 + i], head[i]);
    EXPECT_EQ(lines[8], "0  0 - 0 - 0");
    EXPECT_EQ(lines[8 + 64], "Depth distribution ");
    EXPECT_EQ(lines[8 + 64 + 128], "127  0 - 0 - 0");
    EXPECT_TRUE(run.hasLine("Number of entries 16777216"));
    EXPECT_TRUE(run.hasLine("Results of the perft checks is OK: 1"));
}

TEST(Program, EvilPrintsTheStaticEvaluation) {
    scratchDirectory dir;
    writeFile(dir.path / defaultNetName, syntheticNetBytes());
    // The same position twice gives the same value; a lone-king ending is the classic score.
    const programRun run = runProgram("evil\nevil\nposition fen 4k3/8/8/8/8/8/8/QQ2K3 w - - 0 1\nevil\n", dir.path);
    const std::vector<std::string> lines = replies(run);
    // The position command prints nothing, so the three lines are the three scores.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("Evaluation : ", 0), 0u);
    EXPECT_EQ(lines[0], lines[1]);
    // 13 is the length of the Evaluation : prefix, so the number starts right after it.
    const int twoQueens = std::stoi(lines[2].substr(13));
    EXPECT_GT(twoQueens, 1500);
    EXPECT_EQ(run.exitStatus, 0);
}
