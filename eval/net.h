// The evaluation network's weights and the reader of the network file.
//
// The network has three layers: 12288 inputs into 768 first-layer sums, taken
// once per side (the accumulators), a hidden layer of 8 neurons fed by the
// 1536 clipped sums of both sides, and one output.  The weights come from a
// network file at run time; all tables are zero until the first load.
#pragma once

#include <cstdint>
#include <istream>

#include "board/position.h"

inline constexpr int featureCount = 12288;             // inputs of the first layer
inline constexpr int hiddenInputs = 2 * networkWidth;  // both sides' clipped sums
inline constexpr int hiddenNeurons = 8;
inline constexpr int outWeightSlots = 32;  // slots 8..31 always hold 0
inline constexpr int netAlignment = 64;    // one 512-bit load

// Layout of the network file.  All numbers are little-endian; the fields
// follow each other without gaps, and L is the description length at offset 8.
inline constexpr uint64_t netHeaderBytes = 12;  // two header words and L
inline constexpr uint64_t netSectionWordBytes = 4;
inline constexpr uint64_t netInBiasBytes = networkWidth * sizeof(int16_t);
inline constexpr uint64_t netInWeightBytes = uint64_t{featureCount} * networkWidth * sizeof(int16_t);
inline constexpr uint64_t netHid1BiasBytes = hiddenNeurons * sizeof(int32_t);
inline constexpr uint64_t netHid1WeightBytes = uint64_t{hiddenNeurons} * hiddenInputs;
inline constexpr uint64_t netOutBiasBytes = sizeof(int32_t);
inline constexpr uint64_t netOutWeightBytes = hiddenNeurons;
// Size of a complete file without its description: 18,888,256 bytes.
inline constexpr uint64_t netFixedBytes = netHeaderBytes + netSectionWordBytes + netInBiasBytes + netInWeightBytes +
                                          netSectionWordBytes + netHid1BiasBytes + netHid1WeightBytes +
                                          netOutBiasBytes + netOutWeightBytes;
static_assert(netFixedBytes == 18888256);

alignas(netAlignment) extern int16_t inBias[networkWidth];
alignas(netAlignment) extern int16_t inWeight[featureCount][networkWidth];
alignas(netAlignment) extern int32_t hid1Bias[hiddenNeurons];
alignas(netAlignment) extern int8_t hid1Weight[hiddenNeurons][hiddenInputs];
extern int32_t outBias;
alignas(netAlignment) extern int8_t outWeight[outWeightSlots];
// True once a network file has been read completely.
extern bool netInitialized;

// Reads a network file from a stream opened as raw bytes at its start, prints
// "Net read" and sets netInitialized.  A stream that does not hold a whole
// network (shorter than its layout says, or unreadable) is refused: nothing is
// printed, the tables keep what they held and netInitialized stays false.
// Either way the game position's accumulator is marked stale.
void readNet(std::istream& stream);
