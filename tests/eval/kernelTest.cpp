// The vector kernels of this build against the scalar models, bit for bit.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "board/buildVariant.h"
#include "eval/forwardPass.h"
#include "eval/netKernels.h"
#include "tools/netModel.h"
#include "syntheticNetwork.h"

namespace {

// Holds one input vector and one int8 weight row per neuron over those inputs; everything starts
// at zero, so entries a case leaves alone add nothing to any sum.
struct alignas(64) hiddenCase {
    uint8_t in[hiddenInputs] = {};
    int8_t weights[hiddenNeurons][hiddenInputs] = {};
};

// Neuron 0: products of 127 x 127 on inputs 0, 1, 32, 33, 64, 65, 128, 129,
// 160, 161.  Groups of width 32 put {0,1,32,33} and {128,129,160,161}
// together: two group sums of 64516 wrap.  Groups of width 64 put {0,1,64,65}
// together: one wraps.  Exact sums wrap nothing.  Neuron 1 is the same with
// weights of -128, wrapping the other way.  The other neurons stay small.
hiddenCase overflowCase() {
    hiddenCase c;
    for (int i : {0, 1, 32, 33, 64, 65, 128, 129, 160, 161}) {
        c.in[i] = 127;
        c.weights[0][i] = 127;
        c.weights[1][i] = -128;
    }
    // Neuron 2 sees only the ten inputs of 127, with weights between -3 and 3, so its sums stay
    // far inside 16 bits and every group width must give the same result.
    for (int i = 0; i < hiddenInputs; ++i) c.weights[2][i] = static_cast<int8_t>(i % 7 - 3);
    return c;
}

// The three hidden-sum arithmetics the model can emulate. Every test below runs through all of
// them.
constexpr int groupWidths[] = {exactHiddenSums, 32, 64};

}  // namespace

TEST(HiddenLayerModel, ThreeArithmeticsDifferWhenAGroupOverflows) {
    const hiddenCase c = overflowCase();
    // 10 x 16129 = 161290. With width 32, each of the two four-input groups sums to 64516 and
    // wraps to -1020, so the total is 161290 - 131072 = 30218.
    const int32_t exact = 10 * 127 * 127;
    EXPECT_EQ(netModel::hiddenSum(c.in, c.weights[0], exactHiddenSums), exact);
    EXPECT_EQ(netModel::hiddenSum(c.in, c.weights[0], 32), exact - 2 * 65536);
    EXPECT_EQ(netModel::hiddenSum(c.in, c.weights[0], 64), exact - 65536);
    // Each four-input group here sums to 4 x -16256 = -65024, which wraps up to 512. Each wrapping
    // group therefore adds 65536 to the exact -162560.
    const int32_t exactNegative = 10 * 127 * -128;
    EXPECT_EQ(netModel::hiddenSum(c.in, c.weights[1], exactHiddenSums), exactNegative);
    EXPECT_EQ(netModel::hiddenSum(c.in, c.weights[1], 32), exactNegative + 2 * 65536);
    EXPECT_EQ(netModel::hiddenSum(c.in, c.weights[1], 64), exactNegative + 65536);
    for (int w : groupWidths)
        EXPECT_EQ(netModel::hiddenSum(c.in, c.weights[2], w), netModel::hiddenSum(c.in, c.weights[2], exactHiddenSums));
}

// The build's kernel must match the model only at hiddenGroupWidth. On neurons 0 and 1 it must
// differ from every other width, which pins down which arithmetic the build really uses.
TEST(HiddenLayerKernel, MatchesThisBuildsModelOnTheOverflowCase) {
    const hiddenCase c = overflowCase();
    int32_t sums[hiddenNeurons];
    hiddenLayerSums(c.in, c.weights, sums);
    for (int w : groupWidths) {
        int32_t model[hiddenNeurons];
        netModel::hiddenSums(c.in, c.weights, model, w);
        for (int j = 0; j < hiddenNeurons; ++j) {
            if (w == hiddenGroupWidth) {
                EXPECT_EQ(sums[j], model[j]) << buildName << " neuron " << j;
            } else if (j < 2) {
                EXPECT_NE(sums[j], model[j]) << buildName << " agrees with group width " << w;
            }
        }
    }
}

TEST(HiddenLayerKernel, MatchesThisBuildsModelOnRandomData) {
    testnet::randomStream rng(21);
    // Kept on the heap and refilled in place on every trial.
    auto c = std::make_unique<hiddenCase>();
    for (int trial = 0; trial < 300; ++trial) {
        // Every third trial biases inputs and weights high, so that group sums
        // overflow often; the others are plain random data.
        const bool overflowing = trial % 3 == 0;
        for (int i = 0; i < hiddenInputs; ++i) {
            // Inputs stay within 0..127. In overflowing trials, even neurons get only positive
            // weights and odd ones only negative, so products within a group share a sign and pile
            // up instead of cancelling.
            c->in[i] = static_cast<uint8_t>(overflowing ? rng.range(100, 127) : rng.range(0, 127));
            for (int j = 0; j < hiddenNeurons; ++j)
                c->weights[j][i] = static_cast<int8_t>(overflowing ? (j % 2 ? rng.range(-128, -90) : rng.range(90, 127))
                                                                   : rng.range(-128, 127));
        }
        int32_t sums[hiddenNeurons], model[hiddenNeurons];
        hiddenLayerSums(c->in, c->weights, sums);
        netModel::hiddenSums(c->in, c->weights, model, hiddenGroupWidth);
        for (int j = 0; j < hiddenNeurons; ++j) ASSERT_EQ(sums[j], model[j]) << "trial " << trial << " neuron " << j;
    }
}

TEST(FirstLayerKernel, ClippingMatchesTheModel) {
    testnet::randomStream rng(22);
    alignas(64) int16_t us[networkWidth], them[networkWidth];
    alignas(64) uint8_t in[hiddenInputs], model[hiddenInputs];
    for (int trial = 0; trial < 50; ++trial) {
        for (int i = 0; i < networkWidth; ++i) {
            us[i] = static_cast<int16_t>(rng.range(-32768, 32767));
            // Odd trials keep the other side's sums small, so one half of the clipped output spans
            // the whole int16 range and the other half stays narrow.
            them[i] = static_cast<int16_t>(trial % 2 ? rng.range(-200, 200) : rng.range(-32768, 32767));
        }
        // Values on either side of 0 and 127, plus both int16 extremes, so each boundary of the
        // clip is hit on every trial.
        us[0] = 127, us[1] = 128, us[2] = 0, us[3] = -1, us[4] = -32768, us[5] = 32767;
        clipAccumulators(us, them, in);
        netModel::clip(us, them, model);
        ASSERT_EQ(std::memcmp(in, model, sizeof in), 0) << "trial " << trial;
    }
}

TEST(FirstLayerKernel, RowSumsMatchTheModelWithWrapAround) {
    ASSERT_TRUE(testnet::loadSyntheticNetwork(23, testnet::wrapping));
    testnet::randomStream rng(24);
    alignas(64) int16_t base[networkWidth], out[networkWidth], model[networkWidth];
    uint16_t removed[maxFeatureRows], added[maxFeatureRows];
    for (int trial = 0; trial < 40; ++trial) {
        for (int16_t& v : base) v = static_cast<int16_t>(rng.range(-32768, 32767));
        // Trial 0 removes nothing and adds the maximum number of rows. Random indices may repeat a
        // row within a list.
        const int removedCount = trial == 0 ? 0 : rng.range(0, maxFeatureRows);
        const int addedCount = trial == 0 ? maxFeatureRows : rng.range(0, maxFeatureRows);
        for (int k = 0; k < removedCount; ++k) removed[k] = static_cast<uint16_t>(rng.range(0, featureCount - 1));
        for (int k = 0; k < addedCount; ++k) added[k] = static_cast<uint16_t>(rng.range(0, featureCount - 1));
        applyFeatureRows(out, base, removed, removedCount, added, addedCount);
        netModel::applyRows(model, base, removed, removedCount, added, addedCount);
        ASSERT_EQ(std::memcmp(out, model, sizeof out), 0) << "trial " << trial;
        // Output and base are the same buffer here, and the result must still equal the model's
        // out-of-place result.
        applyFeatureRows(base, base, removed, removedCount, added, addedCount);  // in place
        ASSERT_EQ(std::memcmp(base, model, sizeof base), 0) << "trial " << trial << " in place";
    }
}

TEST(ForwardPass, RawOutputMatchesTheModel) {
    ASSERT_TRUE(testnet::loadSyntheticNetwork(25, testnet::realistic));
    testnet::randomStream rng(26);
    alignas(64) int16_t us[networkWidth], them[networkWidth];
    alignas(64) uint8_t in[hiddenInputs];
    for (int trial = 0; trial < 50; ++trial) {
        for (int i = 0; i < networkWidth; ++i) {
            // This range leaves some entries below zero and some above the clip's top, so the
            // forward pass meets both zeroed and saturated inputs.
            us[i] = static_cast<int16_t>(rng.range(-60, 200));
            them[i] = static_cast<int16_t>(rng.range(-60, 200));
        }
        netModel::clip(us, them, in);
        // The kernel path starts from the raw sums, while the model is fed already clipped inputs
        // at this build's group width.
        EXPECT_EQ(netRawOutput(us, them), netModel::rawOutput(in, hiddenGroupWidth)) << "trial " << trial;
    }
}

TEST(ForwardPass, ActivationFloorsAndClamps) {
    const struct {
        int32_t sum;
        int activation;
    } cases[] = {{0, 0},      {63, 0},     {64, 1},        {-1, 0},        {-64, 0},
                 {8191, 127}, {8192, 127}, {1 << 30, 127}, {-(1 << 30), 0}};
    for (const auto& c : cases) EXPECT_EQ(hiddenActivation(c.sum), c.activation) << c.sum;
}
