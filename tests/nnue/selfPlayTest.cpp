// Self-play with the engine's search: how games end and what result they
// carry, which positions are written, records that restore their positions,
// repeatable games for a seed, and the program's file: whole games only,
// continued by a new run, intact after a stop in mid-run.
#include <algorithm>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "board/fen.h"
#include "board/legality.h"
#include "board/positionHolder.h"
#include "engine/engineSettings.h"
#include "engine/programHarness.h"
#include "search/score.h"
#include "search/searchHarness.h"
#include "search/syzygy.h"
#include "nnue/nnueFixtures.h"
#include "tools/nnue/selfPlay.h"
#include "tools/nnue/teacher.h"

namespace {

const std::string tableDirectory = std::string(VELIDORN_FIXTURES) + "/syzygy";

// Each game starts from the given openings with no random plies, so the first record, when kept,
// is the opening itself at gamePly 0; 1500 nodes per search keeps a game short, and the opening
// score limit sits at the mate value.
selfPlayConfig smallConfig(std::vector<std::string> openings) {
    selfPlayConfig config;
    config.openings = std::move(openings);
    config.nodes = 1500;
    config.maxRandomPlies = 0;
    config.openingScoreLimit = mateValue;
    return config;
}

// A fresh draw source seeded here gives the same game for the same seed. The program's printed
// output is captured and thrown away.
selfPlayGame playQuietly(const selfPlayConfig& config, uint64_t seed) {
    randomDraws random;
    random.seed(seed);
    testing::internal::CaptureStdout();
    selfPlayGame game = playSelfPlayGame(config, random);
    testing::internal::GetCapturedStdout();
    return game;
}

// The engine, tablebase path, Chess960 flag, node limit and current position are global, so
// TearDown restores each of them; otherwise one test's tables or variant would carry into the
// next.
class SelfPlay : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(prepareSearchEngine(1)); }
    void TearDown() override {
        initTablebases("");
        engine.chess960 = false;
        engine.nodeLimit = 0;
        executeCommand("position startpos");
    }
};

// `tables` says whether the Syzygy tables are loaded for the case; only the two tablebase cases
// set it.
struct endingCase {
    const char* name;
    const char* fen;
    bool tables;
    gameEnding ending;
    gameResult result;
};

const endingCase endingCases[] = {
    {"mate in one", "6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", false, gameEnding::mate, gameResult::whiteWon},
    {"black mates", "r5k1/8/8/8/8/8/5PPP/6K1 b - - 0 1", false, gameEnding::mate, gameResult::blackWon},
    {"stalemated", "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", false, gameEnding::stalemate, gameResult::draw},
    {"fifty moves", "r3k3/8/8/8/8/8/8/4K2R w - - 100 90", false, gameEnding::fiftyMoves, gameResult::draw},
    {"material draw", "8/8/4k3/8/8/3NK3/8/8 w - - 0 1", false, gameEnding::materialDraw, gameResult::draw},
    {"tablebase win", "8/8/8/4k3/8/8/3QK3/8 b - - 0 1", true, gameEnding::tablebase, gameResult::whiteWon},
    {"tablebase draw", "8/8/8/4k3/8/8/R3K3/7r w - - 0 1", true, gameEnding::tablebase, gameResult::draw},
    {"queen up", "1nb1kbn1/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQ - 0 1", false, gameEnding::decisiveScores, gameResult::whiteWon},
};

// Each game must end the expected way with the expected result, and every record it wrote must
// carry that same result, not only the last one.
TEST_F(SelfPlay, GamesEndWithTheirResultOnEveryRecord) {
    for (const endingCase& c : endingCases) {
        SCOPED_TRACE(c.name);
        // Set before every game, so the tables turned on for one case are off again for the next
        // case that does not ask for them.
        initTablebases(c.tables ? tableDirectory : "");
        const selfPlayGame game = playQuietly(smallConfig({c.fen}), 5);
        EXPECT_EQ(game.ending, c.ending);
        EXPECT_EQ(game.result, c.result);
        for (const trainingRecord& r : game.records) EXPECT_EQ(recordResult(r), c.result);
    }
}

// The first record of a game from a single opening without random plies is
// the opening itself, when it is kept.
struct keptCase {
    const char* name;
    const char* fen;
    bool kept;
};

const keptCase keptCases[] = {
    {"quiet opening", "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3", true},
    {"in check", "rnbqk1nr/pppp1ppp/8/4p3/1b6/3P4/PPP1PPPP/RNBQKBNR w KQkq - 1 3", false},
    {"queen hangs", "rnb1kbnr/pppp1ppp/8/4p3/4P2q/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3", false},
    {"promotion wins", "8/1P3k2/8/8/8/8/5K2/8 w - - 0 1", false},
    {"beyond the network", "rnbqkbnr/pppppppp/8/8/8/8/8/4K3 w kq - 0 1", false},
};

// A kept opening is seen as a first record with gamePly 0. A game with no records, or whose first
// record comes later, counts as the opening not being kept.
TEST_F(SelfPlay, WritesOnlyQuietPositionsTheNetworkScores) {
    for (const keptCase& c : keptCases) {
        SCOPED_TRACE(c.name);
        const selfPlayGame game = playQuietly(smallConfig({c.fen}), 9);
        const bool firstKept = !game.records.empty() && game.records.front().gamePly == 0;
        EXPECT_EQ(firstKept, c.kept);
    }
}

// Three seeds with up to 3 random plies give games from varied openings. Every record must be a
// search label of depth 1 or more, with plies rising strictly within the game. Its FEN must
// restore a position that is not in check and that the classic score leaves to the network.
// Packing that position again must reproduce the record's first 24 bytes.
TEST_F(SelfPlay, RecordsRestoreTheirPositionsAndCarrySearchLabels) {
    selfPlayConfig config = smallConfig(testOpenings);
    config.maxRandomPlies = 3;
    size_t checked = 0;
    for (uint64_t seed = 1; seed <= 3; ++seed) {
        const selfPlayGame game = playQuietly(config, seed);
        int lastPly = -1;
        for (const trainingRecord& r : game.records) {
            EXPECT_EQ(r.kind, static_cast<uint8_t>(labelKind::search));
            EXPECT_GE(r.labelDepth, 1);
            EXPECT_GT(static_cast<int>(r.gamePly), lastPly);
            lastPly = r.gamePly;
            positionHolderStruct holder;
            ASSERT_TRUE(holder.set(recordToFen(r))) << recordToFen(r);
            positionStruct* pos = holder.get();
            generateMovesLegal(holder.moves.data(), pos);
            EXPECT_FALSE(pos->ply[0].inCheck) << recordToFen(r);
            EXPECT_LE(std::abs(staticScore(pos)), classicThreshold);
            trainingRecord again = packRecord(pos, 0);
            EXPECT_EQ(std::memcmp(&again, &r, 24), 0) << recordToFen(r);
            ++checked;
        }
    }
    EXPECT_GT(checked, 20u);
}

// The lambda plays two games, seeds `seed` and `seed + 100`, and joins their raw record bytes.
// Seed 7 twice must give identical bytes, and seed 8 different ones. Games are capped at 60 plies
// to keep the test short.
TEST_F(SelfPlay, AGameFollowsFromItsSeed) {
    selfPlayConfig config = smallConfig(testOpenings);
    config.maxRandomPlies = 4;
    config.maxGamePlies = 60;
    auto bytes = [&](uint64_t seed) {
        std::string all;
        for (int g = 0; g < 2; ++g) {
            const selfPlayGame game = playQuietly(config, seed + 100 * g);
            all.append(reinterpret_cast<const char*>(game.records.data()), game.records.size() * sizeof(trainingRecord));
        }
        return all;
    };
    const std::string first = bytes(7);
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(bytes(7), first);
    EXPECT_NE(bytes(8), first);
}

// Equal arguments give equal seeds. Changing any one of the three, as in (3,0,0) against (3,0,1),
// (3,1000,0) or (4,0,0), gives a different seed.
TEST(SelfPlaySeeds, ContinuedRunsAndWorkersDrawApart) {
    EXPECT_EQ(continuationSeed(3, 0, 0), continuationSeed(3, 0, 0));
    EXPECT_NE(continuationSeed(3, 0, 0), continuationSeed(3, 0, 1));
    EXPECT_NE(continuationSeed(3, 0, 0), continuationSeed(3, 1000, 0));
    EXPECT_NE(continuationSeed(3, 0, 0), continuationSeed(4, 0, 0));
}

// ---- the program ----------------------------------------------------------

std::vector<trainingRecord> readRecords(const std::filesystem::path& path, uintmax_t* size) {
    *size = std::filesystem::file_size(path);
    // Only whole records are read, since the division drops any partial tail. `*size` keeps the
    // full file size so callers can check that it is a multiple of the record size.
    std::vector<trainingRecord> records(*size / sizeof(trainingRecord));
    std::ifstream(path, std::ios::binary).read(reinterpret_cast<char*>(records.data()),
                                                static_cast<std::streamsize>(records.size() * sizeof(trainingRecord)));
    return records;
}

// Every record has its game's result, and a game's plies rise until the next
// game starts: a file of whole games.
void expectWholeGames(const std::vector<trainingRecord>& records) {
    // Within a game plies rise, so a record whose ply is above its predecessor's belongs to the
    // same game and must have the same result. A ply that falls or stays equal starts a new game
    // and is not compared.
    for (size_t i = 0; i < records.size(); ++i) {
        ASSERT_NE(recordResult(records[i]), gameResult::unknown) << i;
        if (i > 0 && records[i].gamePly > records[i - 1].gamePly) {
            EXPECT_EQ(recordResult(records[i]), recordResult(records[i - 1])) << i;
        }
    }
}

// The child sends stdout to /dev/null and runs the self-play program. It reads the book from
// `directory` and writes to `data.bin` there, with the default network, 800 nodes, 2 threads and
// hash 2, then any `extra` words. `_exit(127)` is reached only if execv returns. The parent gets
// the child's pid.
pid_t startSelfPlay(const std::filesystem::path& directory, const std::vector<std::string>& extra) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 1);
        std::vector<std::string> words = {VELIDORN_SELFPLAY,
                                          "--book",
                                          (directory / "book.epd").string(),
                                          "--out",
                                          (directory / "data.bin").string(),
                                          "--net",
                                          defaultNetworkFile,
                                          "--nodes",
                                          "800",
                                          "--threads",
                                          "2",
                                          "--hash",
                                          "2"};
        words.insert(words.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// A process that did not exit normally, such as one killed by a signal, gives -1, so it can never
// pass a check for 0.
int waitForExit(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SelfPlayProgram, AppendsWholeGamesAndContinuesTheFile) {
    scratchDirectory scratch;
    {
        std::ofstream book(scratch.path / "book.epd");
        for (const std::string& fen : testOpenings) book << fen << "\n";
    }
    const auto data = scratch.path / "data.bin";
    ASSERT_EQ(waitForExit(startSelfPlay(scratch.path, {"--positions", "150", "--seed", "4"})), 0);
    uintmax_t firstSize = 0;
    const std::vector<trainingRecord> first = readRecords(data, &firstSize);
    EXPECT_GE(first.size(), 150u);
    EXPECT_EQ(firstSize % sizeof(trainingRecord), 0u);
    expectWholeGames(first);

    // A second run adds to the file and leaves what was there alone.
    ASSERT_EQ(waitForExit(startSelfPlay(scratch.path, {"--positions", "100", "--seed", "4"})), 0);
    uintmax_t secondSize = 0;
    const std::vector<trainingRecord> second = readRecords(data, &secondSize);
    EXPECT_GE(second.size(), first.size() + 100);
    // The second run only appends, so the first `firstSize` bytes must equal the first run's file
    // byte for byte.
    EXPECT_EQ(std::memcmp(second.data(), first.data(), firstSize), 0);
    expectWholeGames(second);
    // ... with games of its own, not the first run's again.  One game may
    // repeat by chance (same opening, no random plies); the run as a whole
    // must not.
    const size_t added = std::min(first.size(), second.size() - first.size());
    // The appended records are compared with the start of the first run. `added` bounds the
    // comparison by whichever of the two is shorter.
    EXPECT_NE(std::memcmp(second.data() + first.size(), first.data(), added * sizeof(trainingRecord)), 0);

    // Stopped in mid-run, the file still holds whole games only, and a torn
    // record at its end is dropped by the next run.
    const pid_t running = startSelfPlay(scratch.path, {"--seed", "5"});
    // Waits up to 120 s for the file to grow past `secondSize`, so at least one game has been
    // appended before SIGTERM. The program must then still exit with status 0.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::filesystem::file_size(data) == secondSize && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    kill(running, SIGTERM);
    EXPECT_EQ(waitForExit(running), 0);
    uintmax_t stoppedSize = 0;
    const std::vector<trainingRecord> stopped = readRecords(data, &stoppedSize);
    EXPECT_GT(stoppedSize, secondSize);
    EXPECT_EQ(stoppedSize % sizeof(trainingRecord), 0u);
    expectWholeGames(stopped);

    // Four stray bytes leave the file size off a record boundary. The next run must drop them,
    // leaving a whole number of records with the stopped file's contents as its unchanged prefix.
    std::ofstream(data, std::ios::binary | std::ios::app) << "torn";
    ASSERT_EQ(waitForExit(startSelfPlay(scratch.path, {"--positions", "10", "--seed", "6"})), 0);
    uintmax_t finalSize = 0;
    const std::vector<trainingRecord> final = readRecords(data, &finalSize);
    EXPECT_EQ(finalSize % sizeof(trainingRecord), 0u);
    EXPECT_EQ(std::memcmp(final.data(), stopped.data(), stoppedSize), 0);
    expectWholeGames(final);
}

}  // namespace
