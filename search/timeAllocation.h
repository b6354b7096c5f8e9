// Time allocation: the limits of one move from the clock, set when go
// arrives, and the factors by which the root search stretches or shrinks the
// soft limit while it iterates.
#pragma once

#include <cstdint>

#include "engine/engineSettings.h"

// The soft (optimumTimeMs) and hard (maximumTimeMs) time limits of the move
// for the side to move, from the clock fields, the options and the game ply
// of settings.  Also sets elapsedScale, movesToGo when none was given, and
// at the first go of a game incrementFactor.  The arithmetic is 64-bit (or
// double) and the stored limits lie in 1..INT32_MAX; a movestogo below 1
// counts as not given.  The hard limit never exceeds what the clock holds
// now: an increment is only paid after the move.
void calcTimeLimits(engineStruct& settings, int sideToMove);

// The root's time factors: instability of the best move (1.0 when calm, up
// to 2.0 when it keeps changing) and the trend of the score (below 1.0 when
// it rises, above when it falls).  The soft limit is the optimum times both.
struct timeFactorsStruct {
    double instability = 1.0;
    double trend = 1.0;
};

// After an iteration: `unrest` counts the window failures beyond the first
// and the changes of the best move; the trend compares the iteration's score
// with the one four iterations earlier.
void updateTimeFactors(timeFactorsStruct& factors, int unrest, int scoreFourBack, int score);

// The soft limit of the move under the factors, in milliseconds.
double softTimeLimit(const timeFactorsStruct& factors, int32_t optimumMs);

// How long a search must have run before a helper that goes deeper than all
// others may judge the time for the whole pool.
int64_t leaderThinkTime(int32_t optimumMs);
