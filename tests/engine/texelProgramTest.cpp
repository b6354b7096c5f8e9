// The texel command end to end: the engine program run as a child process in
// a scratch directory holding the tuning file and network files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engineSession.h"
#include "programHarness.h"
#include "../eval/syntheticNetwork.h"
#include "../tune/texelTrials.h"

namespace {

const std::string tuningFile = "lichess-good.epd";
const std::string fixture = std::string(VELIDORN_FIXTURES) + "/lichess-good.epd";
const std::string lastFixtureFen = "r2qk1r1/p2b1p1p/3p2p1/1P1n2b1/3B4/2RBP1PP/PPQ2P1R/4K1N1 w - - 0 18";
const std::string missingFileLine = "There seems to be a problem with the tuning file. tuning not executed";
// A small table keeps the set-up that texel repeats quick.
const std::string smallHash = "setoption name Hash value 16\n";

const std::string& networkA() {
    static const std::string bytes = testnet::makeNetworkFile(31, testnet::realistic);
    return bytes;
}
const std::string& networkB() {
    static const std::string bytes = testnet::makeNetworkFile(32, testnet::realistic);
    return bytes;
}

// A scratch directory with the default network and, unless told otherwise,
// the fixture as the tuning file.
struct tuningDirectory : scratchDirectory {
    explicit tuningDirectory(bool withTuningFile = true) {
        writeFile(path / "230620-224.nnue", networkA());
        writeFile(path / "b.nnue", networkB());
        if (withTuningFile) std::filesystem::copy_file(fixture, path / tuningFile);
    }
};

// The lines after the banner, the "Net read" line and the Hash reply.
std::vector<std::string> replies(const programRun& run) {
    std::vector<std::string> lines = run.lines();
    size_t skip = 0;
    while (skip < lines.size() && lines[skip].rfind("info string Size of Hashtable", 0) != 0) ++skip;
    return {lines.begin() + std::min(skip + 1, lines.size()), lines.end()};
}

// One texel run as printed: its thread lines, trials and closing lines.
struct texelRun {
    int threads = 0;  // "Lets go" lines before "Starting texel tuning...."
    std::vector<std::string> trials;
    std::vector<std::string> closing;
};

// Splits the replies into texel runs; other lines are left in `rest`.
std::vector<texelRun> texelRuns(const std::vector<std::string>& lines, std::vector<std::string>* rest = nullptr) {
    std::vector<texelRun> runs;
    texelRun current;
    bool inRun = false;
    for (const std::string& line : lines) {
        if (line == "Lets go") {
            ++current.threads;
        } else if (line == "Starting texel tuning....") {
            inRun = true;
        } else if (inRun && line.rfind("Trying the following K value ", 0) == 0) {
            current.trials.push_back(line);
        } else if (inRun && current.closing.size() < 5) {
            current.closing.push_back(line);
            if (current.closing.size() == 5) {
                runs.push_back(current);
                current = {};
                inRun = false;
            }
        } else if (rest) {
            rest->push_back(line);
        }
    }
    return runs;
}

std::string afterPrefix(const std::string& line, const std::string& prefix) {
    EXPECT_EQ(line.rfind(prefix, 0), 0u) << line;
    return line.substr(std::min(prefix.size(), line.size()));
}

}  // namespace

TEST(TexelProgram, MissingTuningFile) {
    tuningDirectory dir(false);
    const programRun run = runProgram(smallHash + "texel\ntexel 3\nquit\n", dir.path);
    EXPECT_EQ(replies(run), std::vector<std::string>(2, missingFileLine));
    EXPECT_EQ(run.exitStatus, 0);
}

TEST(TexelProgram, EmptyTuningFile) {
    tuningDirectory dir(false);
    writeFile(dir.path / tuningFile, "");
    const programRun run = runProgram(smallHash + "texel 2\n", dir.path);
    const std::vector<texelRun> runs = texelRuns(replies(run));
    ASSERT_EQ(runs.size(), 1u) << run.output;
    EXPECT_EQ(runs[0].threads, 2);
    expectTrialsOverNoPositions(runs[0].trials, runs[0].closing[0]);
    EXPECT_EQ(run.exitStatus, 0);
}

TEST(TexelProgram, TwiceInARowThenQuit) {
    tuningDirectory dir;
    const programRun run = runProgram(smallHash + "texel 3\ntexel 2\nshowboard\nquit\n", dir.path);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitStatus, 0);
    std::vector<std::string> rest;
    const std::vector<texelRun> runs = texelRuns(replies(run), &rest);
    ASSERT_EQ(runs.size(), 2u) << run.output;
    EXPECT_EQ(runs[0].threads, 3);
    EXPECT_EQ(runs[1].threads, 2);
    double optimum[2];
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const std::vector<std::string>& closing = runs[i].closing;
        EXPECT_GT(runs[i].trials.size(), 60u);
        EXPECT_EQ(runs[i].trials[0].rfind("Trying the following K value 0 error: ", 0), 0u);
        optimum[i] = std::stod(afterPrefix(closing[0], " Optimal K calculated : "));
        const std::string startingError = afterPrefix(closing[1], "Starting error ");
        EXPECT_EQ(closing[2], "");
        EXPECT_EQ(closing[3], " Improving: 1");
        EXPECT_EQ(closing[4], "Ending error " + startingError + " Minimum error " + startingError);
    }
    // The second run adds the file's positions again, their targets computed
    // with the K the first run found instead of 3.55; the best K moves.
    EXPECT_GT(optimum[0], 0.0);
    EXPECT_NE(optimum[0], optimum[1]);
    // Each run reports the fixture's line with two white kings once.
    ASSERT_EQ(rest.size(), 2u + 17u);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(rest[i].rfind("Tuning position skipped, FEN refused (", 0), 0u) << rest[i];
    // The game position is the last line's: showboard prints its board.
    EXPECT_EQ(rest[2 + 1], "| r |   |   | q | k |   | r |   |");
    EXPECT_EQ(rest[2 + 15], "|   |   |   |   | K |   | N |   |");
}

TEST(TexelProgram, ThreadCountWords) {
    tuningDirectory dir;
    // No number: the default of 4; a word that is no number: 0 threads, so
    // every error is 0 and the first K tried, 0, is the best.
    const programRun run = runProgram(smallHash + "texel\ntexel abc\ntexel -2\n", dir.path);
    const std::vector<texelRun> runs = texelRuns(replies(run));
    ASSERT_EQ(runs.size(), 3u) << run.output;
    EXPECT_EQ(runs[0].threads, 4);
    for (int i : {1, 2}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(runs[i].threads, 0);
        EXPECT_EQ(runs[i].trials[0], "Trying the following K value 0 error: 0");
        EXPECT_EQ(runs[i].closing[0], " Optimal K calculated : 0");
    }
    EXPECT_EQ(run.exitStatus, 0);
}

TEST(TexelProgram, EndsCleanlyRightAfterTexel) {
    const struct {
        const char* name;
        std::string input;
        std::vector<std::string> arguments;
    } cases[] = {
        {"quit", smallHash + "texel 3\nquit\n", {}},
        {"end of input", smallHash + "texel 5\n", {}},
        {"command line", "", {"texel", "2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tuningDirectory dir;
        runOptions options;
        options.arguments = c.arguments;
        const programRun run = runProgram(c.input, dir.path, options);
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_NE(run.output.find("\nEnding error "), std::string::npos);
    }
}

TEST(TexelProgram, NetworkLoadedAfterTexelIsUsedWhole) {
    // texel leaves the game position's first-layer sums computed with the
    // network of the day; loading another network must not reuse them.
    tuningDirectory dir;
    const programRun afterTexel =
        runProgram(smallHash + "texel 1\nsetoption name NetFile value b.nnue\nevil\n", dir.path);
    const programRun fresh = runProgram(
        smallHash + "setoption name NetFile value b.nnue\nposition fen " + lastFixtureFen + "\nevil\n", dir.path);
    const std::vector<std::string> tuned = replies(afterTexel), direct = replies(fresh);
    ASSERT_FALSE(tuned.empty());
    ASSERT_FALSE(direct.empty());
    EXPECT_EQ(direct.back().rfind("Evaluation : ", 0), 0u);
    EXPECT_EQ(tuned.back(), direct.back());
    EXPECT_EQ(afterTexel.exitStatus, 0);
}

TEST(TexelProgram, WaitsForARunningSearch) {
    // texel rebuilds the tables a search reads: it stops a go infinite search
    // and waits for its bestmove before anything of its own is printed.
    tuningDirectory dir;
    engineSession engine(dir.path);
    ASSERT_TRUE(engine.waitForPrefix("Net read", 30000));
    engine.send("setoption name Hash value 16");
    engine.send("position startpos");
    for (const char* search : {"go infinite", "go ponder wtime 60000 btime 60000"}) {
        SCOPED_TRACE(search);
        engine.send(search);
        engine.collect(100);
        engine.send("texel 2");
        const std::string first =
            engine.waitFor([](const std::string& l) { return l.rfind("bestmove ", 0) == 0 || l == "Lets go"; }, 30000)
                .value_or("");
        EXPECT_EQ(first.rfind("bestmove ", 0), 0u) << first;
        EXPECT_TRUE(engine.waitForPrefix("Ending error ", 30000));
    }
    // A search after texel runs on the rebuilt tables, from the file's last position.
    engine.send("go depth 4");
    const std::string best = engine.waitForPrefix("bestmove ", 30000).value_or("");
    EXPECT_EQ(best.rfind("bestmove ", 0), 0u) << best;
    EXPECT_EQ(engine.finish(), 0);
}
