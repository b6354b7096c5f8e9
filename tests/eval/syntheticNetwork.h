// Synthetic network files for the tests: random weights from a fixed seed,
// written in the network file's byte layout.  Never a trained network.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "eval/net.h"
#include "board/random.h"

namespace testnet {

using randomStream = splitMix;

// How large the weights are.  `realistic` keeps every sum well inside 16 bits,
// as a trained network does; `wrapping` spreads the first layer over the whole
// 16-bit range, so that sums wrap around all the time.
struct netShape {
    int inWeightRange;
    int inBiasRange;
    int hidBiasRange;
    int outBiasRange;
};
inline constexpr netShape realistic{60, 120, 3000, 200};
inline constexpr netShape wrapping{32767, 32767, 3000, 200};

// Appends a value's little-endian bytes.
template <typename T>
void put(std::string& out, T value) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.append(bytes, sizeof(T));
}

// A complete network file: two header words, description, section words and
// the weights in file order, plus `trailing` extra bytes at the end.
inline std::string makeNetworkFile(uint64_t seed, netShape shape, uint32_t descriptionLength = 0,
                                   uint32_t trailing = 0) {
    randomStream rng(seed);
    std::string file;
    file.reserve(netFixedBytes + descriptionLength + trailing);
    put<uint32_t>(file, 0x7af32f20u);
    put<uint32_t>(file, 0x3e5aa6eeu);
    put<uint32_t>(file, descriptionLength);
    for (uint32_t i = 0; i < descriptionLength; ++i) file.push_back(static_cast<char>('a' + i % 26));
    put<uint32_t>(file, 0x5d69d7b8u);
    for (int i = 0; i < networkWidth; ++i)
        put<int16_t>(file, static_cast<int16_t>(rng.range(-shape.inBiasRange, shape.inBiasRange)));
    for (int i = 0; i < featureCount * networkWidth; ++i)
        put<int16_t>(file, static_cast<int16_t>(rng.range(-shape.inWeightRange, shape.inWeightRange)));
    put<uint32_t>(file, 0x63337156u);
    for (int j = 0; j < hiddenNeurons; ++j) put<int32_t>(file, rng.range(-shape.hidBiasRange, shape.hidBiasRange));
    for (int i = 0; i < hiddenNeurons * hiddenInputs; ++i) put<int8_t>(file, static_cast<int8_t>(rng.range(-128, 127)));
    put<int32_t>(file, rng.range(-shape.outBiasRange, shape.outBiasRange));
    for (int j = 0; j < hiddenNeurons; ++j) put<int8_t>(file, static_cast<int8_t>(rng.range(-128, 127)));
    for (uint32_t i = 0; i < trailing; ++i) file.push_back(static_cast<char>(i));
    return file;
}

// Loads a network from bytes in memory through the engine's reader; returns
// whether it was accepted.  The reader's "Net read" line is swallowed.
inline bool loadNetwork(const std::string& bytes) {
    std::istringstream stream(bytes, std::ios::binary);
    testing::internal::CaptureStdout();
    readNet(stream);
    testing::internal::GetCapturedStdout();
    return netInitialized;
}

inline bool loadSyntheticNetwork(uint64_t seed, netShape shape) { return loadNetwork(makeNetworkFile(seed, shape)); }

// A network whose output is its output bias alone: every hidden weight and
// bias is zero, so every activation is 0 and the raw output is `bias`.
inline bool loadConstantNetwork(int32_t bias) {
    std::string file = makeNetworkFile(1, {0, 0, 0, 0});
    const size_t outBiasOffset = netFixedBytes - netOutWeightBytes - netOutBiasBytes;
    std::memcpy(file.data() + outBiasOffset, &bias, sizeof bias);
    return loadNetwork(file);
}

}  // namespace testnet
