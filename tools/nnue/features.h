// The network's input features of a training position, taken from the
// engine's own feature index so that trainer and engine can never disagree.
#pragma once

#include <cstdint>

#include "eval/features.h"
#include "eval/net.h"
#include "tools/nnue/trainingRecord.h"

inline constexpr int maxActive = 32;  // pieces on the board

// Active features of both views, the side to move's view first.
struct sampleFeatures {
    int count;                      // pieces on the board (same for both views)
    uint16_t index[2][maxActive];   // [0] side to move's view, [1] the other
};

// Fills the features of a position in the order the engine feeds them to the
// hidden layer.
void collectFeatures(const recordBoard& board, sampleFeatures* out);
