#include "search/timeAllocation.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <iterator>

#include "board/buildVariant.h"

namespace {

// ---- the limits of a move ------------------------------------------------------

// With movestogo: the share of the average time per move to aim for, by the
// number of threads and then by the phase of the game.
constexpr int32_t manyThreads = 4;
constexpr double givenMovesShare = 0.73;
constexpr double givenMovesShareManyThreads = 0.80;
constexpr int32_t openingEndPly = 18;     // before it: the opening
constexpr int32_t middlegameEndPly = 51;  // before it: the middle game
constexpr double openingShareFactor = 0.9;
constexpr double middlegameShareFactor = 1.1;

// Without movestogo: the share by the number of threads (below a count),
// and the moves assumed to be left by the game ply (up to a ply).
struct threadShareRow {
    int32_t belowThreads;
    double share;
};
constexpr threadShareRow sharesByThreads[] = {{4, 0.68}, {8, 0.74}, {16, 0.81}, {32, 0.87}, {129, 0.93}};
constexpr double mostThreadsShare = 0.98;
struct movesLeftRow {
    int32_t upToPly;
    int64_t moves;
};
constexpr movesLeftRow movesLeftByPly[] = {{17, 32}, {50, 22}, {80, 25}, {200, 20}};
constexpr int64_t endgameMovesLeft = 15;
// A game of unknown length: moves left, and a bolder share.
constexpr int64_t unknownGameMovesLeft = 30;
constexpr double unknownGameShareFactor = 1.4;

// The largest share of the clock one move may take: with one move to go,
// and otherwise.
constexpr double lastMoveClockShare = 0.9;
constexpr double clockShare = 0.5;
// The hard limit is at most this many optimal moves.
constexpr double hardLimitOptimums = 5.0;
// With four moves to go the hard limit is at least this.
constexpr int64_t fourMovesMinimumMs = 40;

// At the first go of a game the ratio of clock to increment decides how many
// moves' increments to count on: 1.37 times the moves to go at a ratio up to
// 100, rising evenly to 1.75 times at 360 and beyond.
constexpr int64_t lowClockRatio = 100;
constexpr int64_t highClockRatio = 360;
constexpr double lowRatioIncrementFactor = 1.37;
constexpr float incrementFactorRisePerRatio = 0.0014615385f;

// Pondering gives the opponent's time too: aim a little higher.
constexpr double ponderShareFactor = 1.1;

// A clock of at most this many optimal moves is short: aim at half, and let
// the elapsed time count five times in the soft test.
constexpr int64_t shortClockOptimums = 3;
constexpr float shortClockElapsedScale = 5.0f;

// A move time gives the soft limit ten times the move time: only the hard
// limit ends the search.
constexpr int64_t moveTimeSoftFactor = 10;

// ---- the root's factors --------------------------------------------------------

// Unrest above 1 raises the instability: 0.2 per unit on top of 1.0, or on
// top of 0.8 of its value when already raised; calm lowers it by a tenth.
constexpr double unrestWeight = 0.2;
constexpr double raisedInstabilityMemory = 0.8;
constexpr double calmInstabilityDecay = 0.9;
constexpr double minInstability = 0.6;
constexpr double maxInstability = 2.0;
// The trend: 0.15 per centipawn the score fell in four iterations.
constexpr double trendPerCentipawn = 0.15;
constexpr double minTrend = 0.65;
constexpr double maxTrend = 1.35;

// A helper leads the time decisions only after a sixteenth of a long optimum,
// or after 100 ms.
constexpr int32_t longOptimumMs = 1600;
constexpr int32_t leaderShareDivisor = 16;
constexpr int64_t shortLeaderThinkMs = 100;

// The AVX2 build fuses the multiply-adds of the factors.
inline double instabilityUpdate(double unrest, double base, double weight) {
    if constexpr (fusedTimeFactors) return std::fma(unrestWeight, unrest, weight * base);
    return unrestWeight * unrest + weight * base;
}

}  // namespace

void calcTimeLimits(engineStruct& settings, int sideToMove) {
    const int64_t time = settings.timeLeft[sideToMove];
    const int64_t inc = settings.increment[sideToMove];
    const int32_t threads = settings.nofThreads;
    const int32_t ply = settings.gamePly;
    // The allocation divides by the moves to go: a count below 1 is taken
    // as no count at all.
    if (settings.movesToGo < 1) settings.movesToGoGiven = false;
    const bool given = settings.movesToGoGiven;

    // f: the share of the average time per move to aim for; c: the largest
    // share of the clock one move may take.
    double f, c;
    int64_t mtg;
    if (given) {
        mtg = settings.movesToGo;
        const double base = threads >= manyThreads ? givenMovesShareManyThreads : givenMovesShare;
        f = ply < openingEndPly      ? base * openingShareFactor
            : ply < middlegameEndPly ? base * middlegameShareFactor
                                     : base;
        c = mtg == 1 ? lastMoveClockShare : clockShare;
    } else {
        f = mostThreadsShare;
        for (const threadShareRow& row : sharesByThreads)
            if (threads < row.belowThreads) {
                f = row.share;
                break;
            }
        c = clockShare;
        if (ply == unknownGamePly) {
            mtg = unknownGameMovesLeft;
            f *= unknownGameShareFactor;
        } else {
            mtg = endgameMovesLeft;
            for (const movesLeftRow& row : movesLeftByPly)
                if (ply <= row.upToPly) {
                    mtg = row.moves;
                    break;
                }
        }
        settings.movesToGo = static_cast<int32_t>(mtg);
    }

    if (settings.newGame) {
        const int64_t ratio = std::max<int64_t>(std::min<int64_t>(time / (inc > 0 ? inc : 1), highClockRatio), lowClockRatio);
        const float rise = static_cast<float>(ratio - lowClockRatio) * incrementFactorRisePerRatio;
        settings.incrementFactor = static_cast<float>(static_cast<double>(rise) + lowRatioIncrementFactor);
        settings.newGame = false;
    }
    if (settings.ponderEnabled) f *= ponderShareFactor;
    settings.elapsedScale = 1.0f;

    const int64_t n = given ? mtg : static_cast<int64_t>(settings.incrementFactor * static_cast<float>(mtg));
    const int64_t total = time + inc * (n - 1);
    const int64_t left = time - settings.moveOverhead;
    int64_t optimum = static_cast<int64_t>(std::max(f * static_cast<double>(total / mtg), 1.0));
    int64_t limit;
    if (mtg == 1) {
        limit = total - settings.moveOverhead;
    } else {
        limit = static_cast<int64_t>(
            std::min(hardLimitOptimums * static_cast<double>(optimum), c * static_cast<double>(left)));
        if (given && mtg == 4) limit = std::max<int64_t>(limit, fourMovesMinimumMs);
    }
    if (!given && left / optimum <= shortClockOptimums) {
        settings.elapsedScale = shortClockElapsedScale;
        optimum /= 2;
        limit /= 2;
    }

    int64_t optimumMs, maximumMs;
    if (settings.moveTime != 0) {
        optimumMs = moveTimeSoftFactor * int64_t{settings.moveTime};
        maximumMs = settings.moveTime;
    } else {
        // The increment only arrives after the move: never plan more than
        // the clock holds now.  A clock below the move overhead still lets
        // the move take up to half of itself.
        const int64_t payable = left > 0 ? left : std::max<int64_t>(1, time / 2);
        maximumMs = std::min(std::max(optimum + 1, std::min(limit, left)), payable);
        optimumMs = std::min(optimum, maximumMs);
    }
    settings.optimumTimeMs = static_cast<int32_t>(std::clamp<int64_t>(optimumMs, 1, INT32_MAX));
    settings.maximumTimeMs = static_cast<int32_t>(std::clamp<int64_t>(maximumMs, 1, INT32_MAX));
}

void updateTimeFactors(timeFactorsStruct& factors, int unrest, int scoreFourBack, int score) {
    double& instability = factors.instability;
    if (unrest > 1)
        instability = instability > 1.0 ? instabilityUpdate(unrest, instability, raisedInstabilityMemory)
                                        : instabilityUpdate(unrest, 1.0, 1.0);
    else
        instability *= calmInstabilityDecay;
    instability = std::clamp(instability, minInstability, maxInstability);
    factors.trend = std::clamp(trendPerCentipawn * (scoreFourBack - score), minTrend, maxTrend);
}

double softTimeLimit(const timeFactorsStruct& factors, int32_t optimumMs) {
    if constexpr (fusedTimeFactors) return optimumMs * (factors.trend * factors.instability);
    return optimumMs * factors.trend * factors.instability;
}

int64_t leaderThinkTime(int32_t optimumMs) {
    return optimumMs >= longOptimumMs ? optimumMs / leaderShareDivisor : shortLeaderThinkMs;
}
