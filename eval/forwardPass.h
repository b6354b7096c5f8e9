// The network's integer forward pass, from the two views' first-layer sums to
// the scaled score.  Shared by the evaluation and by tools that need to score
// positions exactly as the engine does.
#pragma once

#include <algorithm>
#include <cstdint>

#include "eval/net.h"
#include "eval/netKernels.h"

inline constexpr int hiddenShift = 6;      // hidden sums are divided by 64 before clipping
inline constexpr int activationMax = 127;  // clip range of accumulator values and activations
inline constexpr int outputScaleBase = 880;
inline constexpr int outputScalePerPawn = 16;
inline constexpr int outputScalePerPhase = 11;
inline constexpr int outputScaleDivisor = 26000;

// Two's-complement 32-bit result of a wider computation: the evaluation's
// products are 32-bit by definition, and wrap the way 32-bit hardware does.
inline int32_t wrap32(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

// A hidden neuron's activation: its sum shifted right arithmetically by 6 and
// clamped into 0..127.
inline int hiddenActivation(int32_t sum) { return std::clamp(sum >> hiddenShift, 0, activationMax); }

// The raw network output for the hidden layer's 1536 input bytes (see
// clipAccumulators), side to move's view first.
inline int32_t netRawOutput(const uint8_t* in) {
    int32_t sums[hiddenNeurons];
    hiddenLayerSums(in, hid1Weight, sums);
    int64_t raw = outBias;
    for (int j = 0; j < hiddenNeurons; ++j)
        raw += static_cast<int64_t>(hiddenActivation(wrap32(int64_t{hid1Bias[j]} + sums[j]))) * outWeight[j];
    return wrap32(raw);
}

// The raw output for two views of first-layer sums, `us` the side to move's.
inline int32_t netRawOutput(const int16_t* us, const int16_t* them) {
    alignas(netAlignment) uint8_t in[hiddenInputs];
    clipAccumulators(us, them, in);
    return netRawOutput(in);
}

// The raw output in centipawns: scaled up with the pawns on the board and the
// game phase (0..24), truncating toward zero.
inline int32_t scaleNetOutput(int32_t raw, int pawns, int phase) {
    const int factor = outputScaleBase + outputScalePerPawn * pawns + outputScalePerPhase * phase;
    return wrap32(int64_t{raw} * factor) / outputScaleDivisor;
}
