// The network's vector kernels: the first layer's row sums and the hidden
// layer's byte dot products.  This is the one place where the builds' network
// code differs; everything else calls these functions.
#pragma once

#include <cstdint>

#include "board/buildVariant.h"
#include "eval/net.h"

// How the hidden layer adds its byte products.  The VNNI build sums them
// exactly.  The others add the products in groups of four in 16-bit
// wrap-around arithmetic before widening: with a group width W, inputs come in
// blocks of 2W bytes, and in the block starting at input b, group k holds the
// products of inputs b+2k, b+2k+1, b+W+2k and b+W+2k+1.  Width 0 means exact.
inline constexpr int exactHiddenSums = 0;
inline constexpr int hiddenGroupWidth = useVnni ? exactHiddenSums : vectorBits / 8;

// Largest number of feature rows one call of applyFeatureRows takes per list.
inline constexpr int maxFeatureRows = 64;

// out = base - the inWeight rows in `removed` + the rows in `added`, all 768
// values in 16-bit wrap-around arithmetic.  `out` and `base` are 64-byte
// aligned and may be the same array.
void applyFeatureRows(int16_t* out, const int16_t* base, const uint16_t* removed, int removedCount,
                      const uint16_t* added, int addedCount);

// The hidden layer's input: each of the 768 values of `us`, then of `them`,
// clamped into 0..127.  All three arrays are 64-byte aligned.
void clipAccumulators(const int16_t* us, const int16_t* them, uint8_t* in);

// sums[j] = the sum over i of in[i] * weights[j][i], added the way this build
// adds (see hiddenGroupWidth).  `in` and `weights` are 64-byte aligned.
void hiddenLayerSums(const uint8_t* in, const int8_t (*weights)[hiddenInputs], int32_t* sums);
