// The network's input features of a training position, taken from the
// engine's own feature index so that trainer and engine can never disagree.
#pragma once

#include <cstdint>

#include "tools/nnue/trainingRecord.h"

inline constexpr int featureCount = 12288;   // rows of the first layer
inline constexpr int kingRegions = 16;
inline constexpr int regionFeatures = 768;   // 12 piece planes x 64 squares
inline constexpr int maxActive = 32;

// Active features of both views, the side to move's view first.
struct sampleFeatures {
    int count;                      // pieces on the board (same for both views)
    uint16_t index[2][maxActive];   // [0] side to move's view, [1] the other
};

// Fills the features of a position in the order the engine feeds them to the
// hidden layer.
void collectFeatures(const recordBoard& board, sampleFeatures* out);

// The row of the first layer for a piece on a square, seen from `view` whose
// own king stands on kingSq (board orientation).
int viewFeatureIndex(int view, int piece, int square, int kingSq);
