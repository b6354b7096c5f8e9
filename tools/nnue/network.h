// The evaluation network as the trainer holds it (float master weights) and as
// the engine reads it (the integer tables of the network file), with the
// mapping between the two, the file writer and reader, and forward passes.
//
// Float units: an accumulator value of 1.0 is 127 in the engine, a hidden
// activation of 1.0 is 127, and the output y is the engine's raw output
// divided by outputScale.  The engine's centipawns are then
//   raw * (880 + 16 * pawns + 11 * phase) / 26000, damped by the fifty-move counter.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "eval/forwardPass.h"
#include "tools/nnue/features.h"

inline constexpr int inputScale = activationMax;  // inWeight, inBias = round(127 w)
inline constexpr int hiddenWeightScale = 64;      // hid1Weight = round(64 w): 1 << hiddenShift
inline constexpr int hiddenBiasScale = inputScale * hiddenWeightScale;  // 8128
inline constexpr int outputScale = 8128;        // outBias = round(S b), outWeight = round(S w / 127)
inline constexpr int hiddenWeightLimit = 64;    // keeps the 16-bit group sums of every build exact
inline constexpr int inputWeightLimit = 500;    // per part (region, shared): 32 rows of two parts
                                                // and the bias always fit in 16 bits
inline constexpr int inputBiasLimit = 700;
// The hidden layer sees its inputs centred while training, on 0.5 at the
// start (or on their real means, see the trainer); the shift is folded into
// the hidden bias on export.
inline constexpr float hiddenInputCentre = 0.5f;

// Trainer's weights.  The first layer is factorised: each of the 16 king
// regions has its own 768 rows, and a shared block of 768 rows is added into
// every region, so that rarely seen regions still learn from all data.
struct floatNetwork {
    std::vector<float> regionWeight;   // featureCount x networkWidth
    std::vector<float> sharedWeight;   // featuresPerRegion x networkWidth
    std::vector<float> inBias;         // networkWidth
    std::vector<float> hiddenWeight;   // hiddenNeurons x hiddenInputs
    std::vector<float> hiddenBias;     // hiddenNeurons (centred inputs)
    std::vector<float> inputCentre;    // hiddenInputs: what each hidden input is centred on
    std::vector<float> outWeight;      // hiddenNeurons
    float outBias = 0;

    floatNetwork();
    // Small random start: shared rows random, region rows zero, hidden bias 0.5.
    void randomise(uint64_t seed);
};

// The engine's tables, in the order and types of the network file.
struct integerNetwork {
    std::vector<int16_t> inWeight;     // featureCount x networkWidth
    std::vector<int16_t> inBias;       // networkWidth
    int32_t hid1Bias[hiddenNeurons] = {};
    std::vector<int8_t> hid1Weight;    // hiddenNeurons x hiddenInputs
    int32_t outBias = 0;
    int8_t outWeight[hiddenNeurons] = {};

    integerNetwork();
};

// Grid values of single weights, as used by export and by the
// quantisation-aware forward pass.
// A first-layer weight part (region or shared) on the grid; the exported
// weight is the sum of the two parts.
int16_t quantiseInputWeight(float w);
void quantiseInputRow(const float* w, int16_t* q);  // networkWidth weights
int16_t quantiseInputBias(float b);
int8_t quantiseHiddenWeight(float w);
int8_t quantiseOutputWeight(float w);
int32_t quantiseOutputBias(float b);
// The hidden bias of neuron j with the centring folded in and the rounding
// offset of the shift by 6 added.
int32_t quantiseHiddenBias(const floatNetwork& net, int j);

integerNetwork quantise(const floatNetwork& net);
// Float weights that quantise back to the tables of `net`, to train on from
// an existing network: each plane's shared row is the regions' mean.  Counts
// in *clippedWeights the region weights beyond the per-part limit (clipped).
floatNetwork dequantise(const integerNetwork& net, int* clippedWeights = nullptr);

// The network file: two header words, the description, then the tables.
bool writeNetworkFile(const integerNetwork& net, const std::string& description, std::ostream& out);
bool writeNetworkFile(const integerNetwork& net, const std::string& description, const std::string& path);
// Reads a complete file; false for a short or malformed one.
bool readNetworkFile(std::istream& in, integerNetwork* net, std::string* description);

// Pawns and game phase of a position, as the output scaling counts them.
struct scalingInputs {
    int pawns;
    int phase;   // clamped into 0..24
    int fifty;
};
scalingInputs scalingOf(const recordBoard& board);

// The engine's network path in integers: accumulators, hidden layer, raw
// output, scaling and fifty-move damping.  Side to move's view.
int integerEvaluate(const integerNetwork& net, const sampleFeatures& f, const scalingInputs& s);
// The raw output before scaling.
int32_t integerRawOutput(const integerNetwork& net, const sampleFeatures& f);
// The hidden neurons' sums before the activation (bias included).
void integerHiddenSums(const integerNetwork& net, const sampleFeatures& f, int32_t sums[hiddenNeurons]);
// Is a hidden neuron with this sum clipped (at 0 or at full activation), so
// that no gradient passes through it?
inline bool hiddenSumClipped(int32_t sum) { return sum <= 0 || sum >= activationMax * (1 << hiddenShift); }

// The same weights with float arithmetic after the accumulators: no rounding
// of the hidden activations and no truncation of the scaled output.  It shows
// how much the integer arithmetic itself costs.
float floatEvaluate(const integerNetwork& net, const sampleFeatures& f, const scalingInputs& s);
// Centipawns per unit of y for a position: outputScale * scale / 26000 * damping.
float centipawnsPerUnit(const scalingInputs& s);
