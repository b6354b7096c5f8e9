// Vector kernels of the network, one code path per vector width.  Only the
// path of this build is instantiated.
#include "eval/netKernels.h"

#include <immintrin.h>

namespace {

constexpr int valuesPer256 = 16;  // int16 values in a 256-bit register
constexpr int valuesPer512 = 32;
constexpr int slicesOf256 = 3;  // a view is three slices of 16 registers
constexpr int registersPerSlice = networkWidth / slicesOf256 / valuesPer256;
constexpr int registersFor512 = networkWidth / valuesPer512;  // the whole view in 24 registers

// The two checks together allow only a width of 768: 768 / 3 / 16 = 16 registers per slice, and
// 768 / 32 = 24.
static_assert(networkWidth % (slicesOf256 * valuesPer256) == 0 && registersPerSlice == 16);
static_assert(registersFor512 == 24);

// Computes out = base minus the removed rows plus the added rows, in 16-bit wrap-around. Only
// aligned loads and stores are used, so every pointer must be aligned to the vector width. out and
// base may be one buffer, because each part of base is loaded before that part is stored.
template <int bits>
inline void applyRows(int16_t* out, const int16_t* base, const uint16_t* removed, int removedCount,
                      const uint16_t* added, int addedCount) {
    if constexpr (bits == 512) {
        // The 24 running sums of the whole view stay in registers while the rows stream through.
        __m512i sum[registersFor512];
#pragma GCC unroll 24
        for (int r = 0; r < registersFor512; ++r) sum[r] = _mm512_load_si512(base + r * valuesPer512);
        for (int k = 0; k < removedCount; ++k) {
            const int16_t* row = inWeight[removed[k]];
#pragma GCC unroll 24
            for (int r = 0; r < registersFor512; ++r)
                sum[r] = _mm512_sub_epi16(sum[r], _mm512_load_si512(row + r * valuesPer512));
        }
        for (int k = 0; k < addedCount; ++k) {
            const int16_t* row = inWeight[added[k]];
#pragma GCC unroll 24
            for (int r = 0; r < registersFor512; ++r)
                sum[r] = _mm512_add_epi16(sum[r], _mm512_load_si512(row + r * valuesPer512));
        }
#pragma GCC unroll 24
        for (int r = 0; r < registersFor512; ++r) _mm512_store_si512(out + r * valuesPer512, sum[r]);
    } else {
        // With 256-bit vectors a whole view would need 48 registers, so the view is done in three
        // slices of 16, and every row is read once per slice at that slice's offset.
        for (int slice = 0; slice < slicesOf256; ++slice) {
            const int offset = slice * registersPerSlice * valuesPer256;
            __m256i sum[registersPerSlice];
#pragma GCC unroll 16
            for (int r = 0; r < registersPerSlice; ++r)
                sum[r] = _mm256_load_si256(reinterpret_cast<const __m256i*>(base + offset + r * valuesPer256));
            for (int k = 0; k < removedCount; ++k) {
                const int16_t* row = inWeight[removed[k]] + offset;
#pragma GCC unroll 16
                for (int r = 0; r < registersPerSlice; ++r)
                    sum[r] = _mm256_sub_epi16(
                        sum[r], _mm256_load_si256(reinterpret_cast<const __m256i*>(row + r * valuesPer256)));
            }
            for (int k = 0; k < addedCount; ++k) {
                const int16_t* row = inWeight[added[k]] + offset;
#pragma GCC unroll 16
                for (int r = 0; r < registersPerSlice; ++r)
                    sum[r] = _mm256_add_epi16(
                        sum[r], _mm256_load_si256(reinterpret_cast<const __m256i*>(row + r * valuesPer256)));
            }
#pragma GCC unroll 16
            for (int r = 0; r < registersPerSlice; ++r)
                _mm256_store_si256(reinterpret_cast<__m256i*>(out + offset + r * valuesPer256), sum[r]);
        }
    }
}

// Saturating pack to signed bytes and a maximum with zero give 0..127.  The
// pack interleaves its two sources by 128-bit lane; the permute restores the
// order of the values.
template <int bits>
inline void clipView(const int16_t* values, uint8_t* in) {
    if constexpr (bits == 512) {
        const __m512i laneOrder = _mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7);
        const __m512i zero = _mm512_setzero_si512();
        // With every lane selected, the masked permute acts as a plain one.
        constexpr __mmask8 allLanes = 0xff;
        // The pack's saturation to -128..127, followed by the maximum with zero, gives the clip:
        // 300 becomes 127 and -5 becomes 0.
        for (int i = 0; i < networkWidth; i += 2 * valuesPer512) {
            const __m512i packed =
                _mm512_packs_epi16(_mm512_load_si512(values + i), _mm512_load_si512(values + i + valuesPer512));
            _mm512_store_si512(in + i,
                               _mm512_maskz_permutexvar_epi64(allLanes, laneOrder, _mm512_max_epi8(packed, zero)));
        }
    } else {
        const __m256i zero = _mm256_setzero_si256();
        // Each step turns 32 values into 32 bytes at the same offsets of in.
        for (int i = 0; i < networkWidth; i += 2 * valuesPer256) {
            const __m256i packed =
                _mm256_packs_epi16(_mm256_load_si256(reinterpret_cast<const __m256i*>(values + i)),
                                   _mm256_load_si256(reinterpret_cast<const __m256i*>(values + i + valuesPer256)));
            _mm256_store_si256(reinterpret_cast<__m256i*>(in + i),
                               _mm256_permute4x64_epi64(_mm256_max_epi8(packed, zero), 0xd8));
        }
    }
}

// Each step adds the vector to a shuffled copy of itself, cutting the distinct partial sums from
// eight to four, two and one; lane 0 then holds the 32-bit wrap-around total.
inline int32_t horizontalSum(__m256i v) {
    __m128i x = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    x = _mm_add_epi32(x, _mm_shuffle_epi32(x, 0x4e));
    x = _mm_add_epi32(x, _mm_shuffle_epi32(x, 0xb1));
    return _mm_cvtsi128_si32(x);
}

// A template, so that builds without 512-bit vectors never compile it.  The
// masked extracts spare the compiler's undefined-register placeholders.
template <typename vector512>
inline int32_t horizontalSum512(vector512 v) {
    constexpr __mmask8 allLanes = 0xff;
    return horizontalSum(_mm256_add_epi32(_mm512_maskz_extracti64x4_epi64(allLanes, v, 0),
                                          _mm512_maskz_extracti64x4_epi64(allLanes, v, 1)));
}

// Byte products of unsigned inputs and signed weights.  maddubs adds adjacent
// products into 16 bits (a pair always fits: inputs are at most 127); the
// pairs of the two halves of a block are added in 16-bit wrap-around, which
// makes the groups of four, and madd by one widens the groups into 32 bits.
template <int groupWidth>
inline void hiddenSums(const uint8_t* in, const int8_t (*weights)[hiddenInputs], int32_t* sums) {
    // dpbusd multiplies unsigned inputs by signed weights and adds each group of four products
    // straight into 32 bits, so this path has no 16-bit step.
    if constexpr (groupWidth == exactHiddenSums) {
        constexpr int bytes = 64;
        __m512i sum[hiddenNeurons];
        for (int j = 0; j < hiddenNeurons; ++j) sum[j] = _mm512_setzero_si512();
        for (int b = 0; b < hiddenInputs; b += bytes) {
            const __m512i x = _mm512_load_si512(in + b);
#pragma GCC unroll 8
            for (int j = 0; j < hiddenNeurons; ++j)
                sum[j] = _mm512_dpbusd_epi32(sum[j], x, _mm512_load_si512(weights[j] + b));
        }
        // Each neuron's sixteen lane sums collapse to one through the two 256-bit halves.
        for (int j = 0; j < hiddenNeurons; ++j) sums[j] = horizontalSum512(sum[j]);
    } else if constexpr (groupWidth == 64) {
        const __m512i ones = _mm512_set1_epi16(1);
        __m512i sum[hiddenNeurons];
        for (int j = 0; j < hiddenNeurons; ++j) sum[j] = _mm512_setzero_si512();
        // Each step covers 128 inputs, 12 steps in all. The pair at bytes 2i and 2i+1 of low is
        // grouped with the pair at the same offsets of high, 64 bytes further on. The terms are
        // grouped in a different order from the weights, but the total over all inputs is the
        // same.
        for (int b = 0; b < hiddenInputs; b += 2 * groupWidth) {
            const __m512i low = _mm512_load_si512(in + b);
            const __m512i high = _mm512_load_si512(in + b + groupWidth);
#pragma GCC unroll 8
            for (int j = 0; j < hiddenNeurons; ++j) {
                // The worst pair, 2 * 127 * -128 = -32512, stays within 16 bits, so maddubs never
                // saturates here; a group of four can reach 4 * 127 * 127 = 64516 and wraps in the
                // add.
                const __m512i pairsLow = _mm512_maddubs_epi16(low, _mm512_load_si512(weights[j] + b));
                const __m512i pairsHigh = _mm512_maddubs_epi16(high, _mm512_load_si512(weights[j] + b + groupWidth));
                const __m512i groups = _mm512_add_epi16(pairsLow, pairsHigh);
                sum[j] = _mm512_add_epi32(sum[j], _mm512_madd_epi16(groups, ones));
            }
        }
        for (int j = 0; j < hiddenNeurons; ++j) sums[j] = horizontalSum512(sum[j]);
    } else {
        // The 256-bit path does the same with 32-byte halves: 64 inputs per step, 24 steps for
        // 1536 inputs.
        static_assert(groupWidth == 32);
        const __m256i ones = _mm256_set1_epi16(1);
        __m256i sum[hiddenNeurons];
        for (int j = 0; j < hiddenNeurons; ++j) sum[j] = _mm256_setzero_si256();
        for (int b = 0; b < hiddenInputs; b += 2 * groupWidth) {
            const __m256i low = _mm256_load_si256(reinterpret_cast<const __m256i*>(in + b));
            const __m256i high = _mm256_load_si256(reinterpret_cast<const __m256i*>(in + b + groupWidth));
#pragma GCC unroll 8
            for (int j = 0; j < hiddenNeurons; ++j) {
                const __m256i pairsLow =
                    _mm256_maddubs_epi16(low, _mm256_load_si256(reinterpret_cast<const __m256i*>(weights[j] + b)));
                const __m256i pairsHigh = _mm256_maddubs_epi16(
                    high, _mm256_load_si256(reinterpret_cast<const __m256i*>(weights[j] + b + groupWidth)));
                const __m256i groups = _mm256_add_epi16(pairsLow, pairsHigh);
                sum[j] = _mm256_add_epi32(sum[j], _mm256_madd_epi16(groups, ones));
            }
        }
        for (int j = 0; j < hiddenNeurons; ++j) sums[j] = horizontalSum(sum[j]);
    }
}

}  // namespace

// Dispatches to the vector width of this build.
void applyFeatureRows(int16_t* out, const int16_t* base, const uint16_t* removed, int removedCount,
                      const uint16_t* added, int addedCount) {
    applyRows<vectorBits>(out, base, removed, removedCount, added, addedCount);
}

// The side to move's bytes fill in[0..767] and the other side's fill in[768..1535], the order in
// which the hidden layer takes its inputs.
void clipAccumulators(const int16_t* us, const int16_t* them, uint8_t* in) {
    clipView<vectorBits>(us, in);
    clipView<vectorBits>(them, in + networkWidth);
}

// This build's hiddenGroupWidth picks the dpbusd path or the 64- or 32-byte maddubs path.
void hiddenLayerSums(const uint8_t* in, const int8_t (*weights)[hiddenInputs], int32_t* sums) {
    hiddenSums<hiddenGroupWidth>(in, weights, sums);
}
