// The labels the generator can compute today: the evaluation's classic score
// (material and piece-square sums tapered by the game phase, with the tempo
// bonus and the fifty-move damping) and a capture-resolving quiescence search
// over it.
#pragma once

#include <cstdint>

#include "board/position.h"
// isMaterialDraw, and classicThreshold: beyond it the evaluation never asks
// the network.
#include "eval/eval.h"

// The static score the network stands in for, from the side to move's view:
// 0 for a material draw, else the evaluation's classic score (calcClassicScore).
int staticScore(const positionStruct* pos);

// Quiescence search at ply p over staticScore: stand pat, then captures and
// promotions (check evasions when in check), fail-soft alpha-beta.  The side
// to move's in-check flag at ply p must be set.  Mated scores are
// p - mateValue.
int quiescence(positionStruct* pos, int p, int alpha, int beta, int depth = 0);
