// Plain scalar models of the network's arithmetic, written for clarity and
// independent of the vector kernels: the tests hold every build's vector code
// to them bit for bit, and the evaluation benchmark times them for comparison.
#pragma once

#include <algorithm>
#include <cstdint>

#include "board/position.h"
#include "eval/features.h"
#include "eval/net.h"

namespace netModel {

// Wrap-around 16-bit addition, the first layer's arithmetic.
inline int16_t add16(int16_t a, int b) { return static_cast<int16_t>(static_cast<uint16_t>(a + b)); }

// The first-layer sums of one view computed from the board alone.
inline void refresh(const positionStruct* pos, int view, int16_t* out) {
    int ownKing = -1;
    for (int square = 0; square < 64; ++square)
        if (pos->board[square] == kingCode + view) ownKing = square;
    const int kv = kingViewSquare(view, ownKing);
    std::copy(inBias, inBias + networkWidth, out);
    for (int square = 0; square < 64; ++square) {
        const int piece = pos->board[square];
        if (piece == 0) continue;
        const int16_t* row = inWeight[featureIndex(view, piece, square, kv)];
        for (int i = 0; i < networkWidth; ++i) out[i] = add16(out[i], row[i]);
    }
}

// out = base - rows(removed) + rows(added).
inline void applyRows(int16_t* out, const int16_t* base, const uint16_t* removed, int removedCount,
                      const uint16_t* added, int addedCount) {
    for (int i = 0; i < networkWidth; ++i) {
        int16_t value = base[i];
        for (int k = 0; k < removedCount; ++k) value = add16(value, -inWeight[removed[k]][i]);
        for (int k = 0; k < addedCount; ++k) value = add16(value, inWeight[added[k]][i]);
        out[i] = value;
    }
}

inline void clip(const int16_t* us, const int16_t* them, uint8_t* in) {
    for (int i = 0; i < networkWidth; ++i) {
        in[i] = static_cast<uint8_t>(std::clamp<int>(us[i], 0, 127));
        in[networkWidth + i] = static_cast<uint8_t>(std::clamp<int>(them[i], 0, 127));
    }
}

// The three ways of adding a hidden neuron's 1536 byte products.  groupWidth 0:
// exactly.  groupWidth W (32 or 64): in each block of 2W inputs starting at b,
// group k is the products of inputs b+2k, b+2k+1, b+W+2k, b+W+2k+1, added in
// 16-bit wrap-around; the group sums are then added exactly.
inline int32_t hiddenSum(const uint8_t* in, const int8_t* weights, int groupWidth) {
    auto product = [&](int i) { return int32_t{in[i]} * weights[i]; };
    int32_t sum = 0;
    if (groupWidth == 0) {
        for (int i = 0; i < hiddenInputs; ++i) sum += product(i);
        return sum;
    }
    for (int b = 0; b < hiddenInputs; b += 2 * groupWidth)
        for (int k = 0; k < groupWidth / 2; ++k) {
            const int group = product(b + 2 * k) + product(b + 2 * k + 1) + product(b + groupWidth + 2 * k) +
                              product(b + groupWidth + 2 * k + 1);
            sum += static_cast<int16_t>(static_cast<uint16_t>(group));
        }
    return sum;
}

inline void hiddenSums(const uint8_t* in, const int8_t (*weights)[hiddenInputs], int32_t* sums, int groupWidth) {
    for (int j = 0; j < hiddenNeurons; ++j) sums[j] = hiddenSum(in, weights[j], groupWidth);
}

// The raw output for the hidden layer's input bytes, with the loaded weights.
inline int32_t rawOutput(const uint8_t* in, int groupWidth) {
    int64_t raw = outBias;
    for (int j = 0; j < hiddenNeurons; ++j) {
        const int64_t h = int64_t{hid1Bias[j]} + hiddenSum(in, hid1Weight[j], groupWidth);
        const int64_t shifted = h >= 0 ? h / 64 : -((-h + 63) / 64);  // floor division
        raw += std::clamp<int64_t>(shifted, 0, 127) * outWeight[j];
    }
    return static_cast<int32_t>(raw);
}

// The raw output for a position from scratch, side to move's view first.
inline int32_t rawOutput(const positionStruct* pos, int groupWidth) {
    alignas(64) int16_t views[2][networkWidth];
    alignas(64) uint8_t in[hiddenInputs];
    refresh(pos, white, views[white]);
    refresh(pos, black, views[black]);
    clip(views[pos->sideToMove], views[pos->sideToMove ^ 1], in);
    return rawOutput(in, groupWidth);
}

}  // namespace netModel
