// The go command's words and the time allocation of a move, without a search:
// the limits a go line leaves in a settings record.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>

#include "engine/go.h"

namespace {

struct goSetting {
    int threads = 1;
    int gamePly = 0;
    bool ponderOption = false;
    bool firstGoOfGame = true;    // newGame
    float incrementFactor = 1.37f;  // carried over from an earlier go
    int sideToMove = 0;
};

// Runs the go words through the reader and the time allocation, as the go
// command does, into a fresh settings record with MoveOverhead 100.
void allocate(const std::string& words, const goSetting& setting, engineStruct& settings) {
    settings.nofThreads = setting.threads;
    settings.gamePly = setting.gamePly;
    settings.ponderEnabled = setting.ponderOption;
    settings.newGame = setting.firstGoOfGame;
    settings.incrementFactor = setting.incrementFactor;
    settings.moveOverhead = 100;
    wordReader reader(words);
    readGoLimits(reader, settings);
    calcTimeLimits(settings, setting.sideToMove);
}

struct allocationCase {
    const char* name;
    const char* words;
    goSetting setting;
    int32_t optimum;
    int32_t maximum;
    float elapsedScale;
    float incrementFactor;
    int32_t movesToGo;
    bool movesToGoGiven = false;  // as the allocation leaves it
};

// Whatever the words, a move never plans beyond the clock: the hard limit
// is at most the clock less the move overhead, or half of a clock below the
// overhead, and the soft limit lies within the hard.  (go movetime ignores
// the clock and puts its soft limit ten times further out.)
void expectWithinTheClock(const engineStruct& settings, int sideToMove) {
    if (settings.moveTime != 0) return;
    EXPECT_LE(settings.optimumTimeMs, settings.maximumTimeMs);
    const int64_t clock = settings.timeLeft[sideToMove];
    const int64_t left = clock - settings.moveOverhead;
    const int64_t payable = left > 0 ? left : std::max<int64_t>(1, clock / 2);
    EXPECT_LE(settings.maximumTimeMs, payable) << "clock " << clock;
}

TEST(TimeAllocation, LimitsOfAMove) {
    const float keep = 1.37f;  // incrementFactor left as it was
    const allocationCase cases[] = {
        // First go of a game: the clock-to-increment ratio 60 counts as 100.
        {"clock with increment", "wtime 60000 btime 60000 winc 1000 binc 1000", {}, 2167, 10835, 1.0f, 1.37f, 32},
        {"no increment: ratio 360 and more", "wtime 60000 btime 60000", {}, 1275, 6375, 1.0f, 1.75f, 32},
        {"ponder option", "wtime 60000 btime 60000 winc 1000 binc 1000", {.ponderOption = true}, 2383, 11915, 1.0f,
         1.37f, 32},
        {"black to move reads btime and binc", "wtime 1000 btime 60000 winc 7 binc 1000", {.sideToMove = 1}, 2167,
         10835, 1.0f, 1.37f, 32},
        {"ratio 230 lies between", "wtime 230000 winc 1000", {}, 5907, 29535, 1.0f, 1.56f, 32},
        {"movestogo 1", "wtime 5000 movestogo 1", {.gamePly = 20, .firstGoOfGame = false}, 4015, 4900, 1.0f, keep, 1,
         true},
        {"movestogo 4", "wtime 30000 movestogo 4", {.gamePly = 20, .firstGoOfGame = false}, 6022, 14950, 1.0f, keep, 4,
         true},
        {"movestogo with eight threads late in the game", "wtime 60000 winc 1000 movestogo 10",
         {.threads = 8, .gamePly = 60, .firstGoOfGame = false}, 5520, 27600, 1.0f, keep, 10, true},
        {"short clock: elapsed time counts five times", "wtime 1000 winc 1000", {}, 456, 457, 5.0f, 1.37f, 32},
        {"FEN without history (game ply 1024)", "wtime 60000", {.gamePly = 1024}, 1904, 9520, 1.0f, 1.75f, 30},
        {"movetime whatever the clock", "movetime 1000 wtime 5", {}, 10000, 1000, 5.0f, 1.37f, 32},
        {"no words: 15 minutes each", "", {}, 19125, 95625, 1.0f, 1.75f, 32},
        {"later go keeps the factor", "wtime 60000 winc 1000", {.firstGoOfGame = false, .incrementFactor = 1.75f},
         2443, 12215, 1.0f, 1.75f, 32},
        {"middle game, 20 moves assumed", "wtime 60000 winc 1000", {.gamePly = 100, .firstGoOfGame = false}, 2924,
         14620, 1.0f, keep, 20},
        {"four threads", "wtime 60000 winc 1000", {.threads = 4}, 2358, 11790, 1.0f, 1.37f, 32},
        {"clock below the move overhead", "wtime 50", {}, 1, 1, 5.0f, 1.37f, 32},
        // movestogo below 1 counts as not given.
        {"movestogo 0", "wtime 60000 btime 60000 winc 1000 binc 1000 movestogo 0", {}, 2167, 10835, 1.0f, 1.37f, 32},
        {"movestogo negative", "wtime 60000 btime 60000 winc 1000 binc 1000 movestogo -5", {}, 2167, 10835, 1.0f,
         1.37f, 32},
        {"movestogo not a number", "wtime 60000 winc 1000 movestogo x", {}, 2167, 10835, 1.0f, 1.37f, 32},
        // ... also without a clock (15 minutes), in the middle game.
        {"movestogo 0, no clock", "movestogo 0", {.gamePly = 40}, 27818, 139090, 1.0f, 1.75f, 22},
        {"movestogo -3, no clock", "movestogo -3", {.gamePly = 40}, 27818, 139090, 1.0f, 1.75f, 22},
        {"smallest movestogo, no clock", "movestogo -2147483648", {.gamePly = 40}, 27818, 139090, 1.0f, 1.75f, 22},
        // Without movestogo the moves to go follow the game ply.
        {"game ply 0: 32 moves to go", "wtime 60000", {.gamePly = 0}, 1275, 6375, 1.0f, 1.75f, 32},
        {"game ply 17: 32 moves to go", "wtime 60000", {.gamePly = 17}, 1275, 6375, 1.0f, 1.75f, 32},
        {"game ply 18: 22 moves to go", "wtime 60000", {.gamePly = 18}, 1854, 9270, 1.0f, 1.75f, 22},
        {"game ply 50: 22 moves to go", "wtime 60000", {.gamePly = 50}, 1854, 9270, 1.0f, 1.75f, 22},
        {"game ply 51: 25 moves to go", "wtime 60000", {.gamePly = 51}, 1632, 8160, 1.0f, 1.75f, 25},
        {"game ply 80: 25 moves to go", "wtime 60000", {.gamePly = 80}, 1632, 8160, 1.0f, 1.75f, 25},
        {"game ply 81: 20 moves to go", "wtime 60000", {.gamePly = 81}, 2040, 10200, 1.0f, 1.75f, 20},
        {"game ply 200: 20 moves to go", "wtime 60000", {.gamePly = 200}, 2040, 10200, 1.0f, 1.75f, 20},
        {"game ply 201: 15 moves to go", "wtime 60000", {.gamePly = 201}, 2720, 13600, 1.0f, 1.75f, 15},
        {"game ply 1023: 15 moves to go", "wtime 60000", {.gamePly = 1023}, 2720, 13600, 1.0f, 1.75f, 15},
        // Clocks and increments at the top of 32 bits do not overflow.
        {"largest clock and increment", "wtime 2147483647 winc 2147483647", {}, 981131591, 981131592, 5.0f, 1.37f,
         32},
        {"largest clock, movestogo 1", "wtime 2147483647 winc 2147483647 movestogo 1", {}, 1410896756, 2147483547,
         1.0f, 1.37f, 1, true},
        {"largest movestogo", "wtime 2147483647 winc 2147483647 movestogo 2147483647", {}, 1410896756, 1410896757,
         1.0f, 1.37f, INT32_MAX, true},
        {"clock beyond 32 bits saturates", "wtime 99999999999", {}, 45634026, 228170130, 1.0f, 1.75f, 32},
        {"negative clock", "wtime -1000", {}, 1, 1, 5.0f, 1.37f, 32},
        {"movetime whose soft limit exceeds 32 bits", "movetime 300000000", {}, INT32_MAX, 300000000, 1.0f, 1.75f, 32},
        {"largest movetime", "movetime 2147483647", {}, INT32_MAX, INT32_MAX, 1.0f, 1.75f, 32},
        {"negative movetime", "movetime -5", {}, 1, 1, 1.0f, 1.75f, 32},
        // An increment larger than the clock comes only after the move: the
        // move gets what the clock holds less the overhead, or half of a
        // clock below the overhead.
        {"increment ten times the clock", "wtime 100 btime 100 winc 1000 binc 1000", {}, 50, 50, 5.0f, 1.37f, 32},
        {"increment beyond the clock, two moves to go", "wtime 60 btime 60 winc 2000 binc 2000 movestogo 2", {}, 30, 30,
         1.0f, 1.37f, 2, true},
        {"increment beyond the clock", "wtime 150 btime 150 winc 2000 binc 2000", {}, 50, 50, 5.0f, 1.37f, 32},
        {"increment four times the clock, later go", "wtime 500 winc 2000", {.gamePly = 60, .firstGoOfGame = false},
         400, 400, 5.0f, keep, 25},
        {"increment beyond the clock, one move to go: the limit fits", "wtime 400 winc 1000 movestogo 1",
         {.gamePly = 60, .firstGoOfGame = false}, 292, 300, 1.0f, keep, 1, true},
    };
    for (const allocationCase& c : cases) {
        SCOPED_TRACE(c.name);
        engineStruct settings;
        allocate(c.words, c.setting, settings);
        EXPECT_EQ(settings.optimumTimeMs, c.optimum);
        EXPECT_EQ(settings.maximumTimeMs, c.maximum);
        EXPECT_EQ(settings.elapsedScale, c.elapsedScale);
        EXPECT_FLOAT_EQ(settings.incrementFactor, c.incrementFactor);
        EXPECT_EQ(settings.movesToGo, c.movesToGo);
        EXPECT_EQ(settings.movesToGoGiven, c.movesToGoGiven);
        EXPECT_FALSE(settings.newGame);
        expectWithinTheClock(settings, c.setting.sideToMove);
    }
}

struct wordCase {
    const char* words;
    int32_t whiteTime, blackTime, whiteIncrement, blackIncrement, movesToGo;
    bool movesToGoGiven;
    int32_t depth, moveTime;
    bool infinite, ponder;
};

TEST(GoWords, NumbersAndWords) {
    constexpr int32_t clock = 900000;
    const wordCase cases[] = {
        {"", clock, clock, 0, 0, 30, false, 0, 0, false, false},
        {"wtime 1 btime 2 winc 3 binc 4 movestogo 5 depth 6 movetime 7", 1, 2, 3, 4, 5, true, 6, 7, false, false},
        {"ponder infinite", clock, clock, 0, 0, 30, false, 0, 0, true, true},
        // A word that is no number sets the field to 0 and ends the line.
        {"wtime abc btime 5000", 0, clock, 0, 0, 30, false, 0, 0, false, false},
        {"btime 5000 wtime -x depth 3", 0, 5000, 0, 0, 30, false, 0, 0, false, false},
        {"searchmoves e2e4 depth 5", clock, clock, 0, 0, 30, false, 5, 0, false, false},
        {"searchmoves e2e4 d2d4 infinite", clock, clock, 0, 0, 30, false, 0, 0, true, false},
        // The digits end the number; the rest of the word is the next word.
        {"depth 5x", clock, clock, 0, 0, 30, false, 5, 0, false, false},
        {"depth 5infinite", clock, clock, 0, 0, 30, false, 5, 0, true, false},
        {"wtime 1000btime 2000", 1000, 2000, 0, 0, 30, false, 0, 0, false, false},
        {"movetime 12.5 depth 3", clock, clock, 0, 0, 30, false, 3, 12, false, false},
        {"depth +7 wtime -20", -20, clock, 0, 0, 30, false, 7, 0, false, false},
        {"depth\t7\twinc  9", clock, clock, 9, 0, 30, false, 7, 0, false, false},
        // Nothing after the keyword: the field keeps its value.
        {"depth", clock, clock, 0, 0, 30, false, 0, 0, false, false},
        {"movestogo", clock, clock, 0, 0, 30, true, 0, 0, false, false},
        // Outside 32 bits: the nearest bound, and the rest of the line is not read.
        {"wtime 2147483647 btime -2147483648 winc 7", INT32_MAX, INT32_MIN, 7, 0, 30, false, 0, 0, false, false},
        {"wtime 2147483648 winc 7", INT32_MAX, clock, 0, 0, 30, false, 0, 0, false, false},
        {"btime -2147483649 winc 7", clock, INT32_MIN, 0, 0, 30, false, 0, 0, false, false},
        {"depth 99999999999999999999999 infinite", clock, clock, 0, 0, 30, false, INT32_MAX, 0, false, false},
        // nodes reads an unsigned 64-bit number, mate a number; neither has an effect.
        {"nodes 18446744073709551615 depth 3", clock, clock, 0, 0, 30, false, 3, 0, false, false},
        {"nodes -5 depth 3", clock, clock, 0, 0, 30, false, 3, 0, false, false},
        {"nodes 18446744073709551616 depth 3", clock, clock, 0, 0, 30, false, 0, 0, false, false},
        {"nodes many depth 3", clock, clock, 0, 0, 30, false, 0, 0, false, false},
        {"mate 3 depth 4", clock, clock, 0, 0, 30, false, 4, 0, false, false},
        {"mate x depth 4", clock, clock, 0, 0, 30, false, 0, 0, false, false},
        {"mate 2147483648 depth 4", clock, clock, 0, 0, 30, false, 0, 0, false, false},
        {"Depth 4 DEPTH 5", clock, clock, 0, 0, 30, false, 0, 0, false, false},
    };
    for (const wordCase& c : cases) {
        SCOPED_TRACE(c.words);
        engineStruct settings;
        // Leftovers of an earlier go that every go resets.
        settings.depthLimit = 9;
        settings.moveTime = 9;
        settings.infiniteSearch = true;
        settings.movesToGoGiven = true;
        settings.timeCheckInterval = 1;
        wordReader reader(c.words);
        const bool ponder = readGoLimits(reader, settings);
        EXPECT_EQ(settings.timeLeft[0], c.whiteTime);
        EXPECT_EQ(settings.timeLeft[1], c.blackTime);
        EXPECT_EQ(settings.increment[0], c.whiteIncrement);
        EXPECT_EQ(settings.increment[1], c.blackIncrement);
        EXPECT_EQ(settings.movesToGo, c.movesToGo);
        EXPECT_EQ(settings.movesToGoGiven, c.movesToGoGiven);
        EXPECT_EQ(settings.depthLimit, c.depth);
        EXPECT_EQ(settings.moveTime, c.moveTime);
        EXPECT_EQ(settings.infiniteSearch, c.infinite);
        EXPECT_EQ(ponder, c.ponder);
        EXPECT_EQ(settings.timeCheckInterval, 4096);
    }
}

}  // namespace
