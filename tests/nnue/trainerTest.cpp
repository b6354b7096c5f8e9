// The trainer's gradients, its quantised forward pass, the network file
// writer, and training with checkpoints.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "nnue/nnueFixtures.h"
#include "tools/nnue/randomDraws.h"

namespace {

double meanLoss(const forwardTables& t, const std::vector<trainingSample>& batch, const lossSettings& loss) {
    double total = 0;
    for (const trainingSample& s : batch) total += sampleLoss(t, s, loss);
    return total / static_cast<double>(batch.size());
}

}  // namespace

// The hand-written backward pass against central differences of the loss,
// for parameters of every kind, in the float network (no rounding).
TEST(Trainer, GradientsMatchFiniteDifferences) {
    floatNetwork net = randomNetwork(5);
    forwardTables t(false);
    buildForwardTables(net, &t);
    lossSettings loss;
    loss.scoreWeight = 0.7f;
    std::vector<trainingRecord> records = generateTestRecords(8, 11);
    setRecordResult(records[0], gameResult::whiteWon);  // one target blends in a result
    const std::vector<trainingSample> batch = samplesOf(records, loss);
    ASSERT_EQ(batch.size(), 8u);
    fullGradient g;
    batchGradient(t, batch, loss, &g);

    constexpr float eps = 1e-3f;
    int checked = 0, agreeing = 0;
    auto check = [&](float* parameter, float analytic, auto refresh, const char* what) {
        const float saved = *parameter;
        *parameter = saved + eps;
        refresh();
        const double up = meanLoss(t, batch, loss);
        *parameter = saved - eps;
        refresh();
        const double down = meanLoss(t, batch, loss);
        *parameter = saved;
        refresh();
        const double numeric = (up - down) / (2 * eps);
        ++checked;
        const double tolerance = 0.02 * std::max(std::abs(numeric), std::abs(static_cast<double>(analytic))) + 1e-8;
        if (std::abs(numeric - analytic) <= tolerance) ++agreeing;
        else ADD_FAILURE() << what << ": analytic " << analytic << " numeric " << numeric;
    };
    auto small = [&] { refreshSmallLayers(net, &t); };
    randomDraws random;
    random.seed(17);
    // First-layer rows that the batch uses, region and shared parts.
    for (int n = 0; n < 12; ++n) {
        const trainingSample& s = batch[random.below(batch.size())];
        const int feature = s.features.index[random.below(2)][random.below(s.features.count)];
        const int i = static_cast<int>(random.below(networkWidth));
        const size_t at = static_cast<size_t>(feature) * networkWidth + i;
        const size_t sharedAt = static_cast<size_t>(feature % featuresPerRegion) * networkWidth + i;
        auto rows = [&] { refreshPlaneRows(net, feature % featuresPerRegion, &t); };
        check(&net.regionWeight[at], g.regionWeight[at], rows, "region weight");
        check(&net.sharedWeight[sharedAt], g.sharedWeight[sharedAt], rows, "shared weight");
    }
    for (int n = 0; n < 8; ++n) {
        const int i = static_cast<int>(random.below(networkWidth));
        check(&net.inBias[i], g.dense.inBias[i], small, "input bias");
        const int k = static_cast<int>(random.below(hiddenNeurons * hiddenInputs));
        check(&net.hiddenWeight[k], g.dense.hiddenWeight[k], small, "hidden weight");
    }
    for (int j = 0; j < hiddenNeurons; ++j) {
        check(&net.hiddenBias[j], g.dense.hiddenBias[j], small, "hidden bias");
        check(&net.outWeight[j], g.dense.outWeight[j], small, "output weight");
    }
    check(&net.outBias, g.dense.outBias, small, "output bias");
    EXPECT_EQ(agreeing, checked);
    // The gradients are not trivially zero.
    double norm = 0;
    for (float x : g.dense.hiddenWeight) norm += std::abs(x);
    EXPECT_GT(norm, 0);
}

// A hidden neuron that clipping has switched off learns nothing from the
// exact gradient; the leak passes a share of it, so that the neuron can come
// back.
TEST(Trainer, SaturationLeakReachesSwitchedOffNeurons) {
    floatNetwork net = randomNetwork(6);
    net.hiddenBias[2] = -100.0f;  // neuron 2 always clipped to 0
    forwardTables t(false);
    buildForwardTables(net, &t);
    const std::vector<trainingSample> batch = samplesOf(generateTestRecords(16, 13));
    auto neuronGradient = [&](float leak) {
        lossSettings loss;
        loss.saturationLeak = leak;
        fullGradient g;
        batchGradient(t, batch, loss, &g);
        double sum = std::abs(g.dense.hiddenBias[2]);
        for (int i = 0; i < hiddenInputs; ++i) sum += std::abs(g.dense.hiddenWeight[2 * hiddenInputs + i]);
        return sum;
    };
    EXPECT_EQ(neuronGradient(0.0f), 0.0);
    EXPECT_GT(neuronGradient(0.05f), 0.0);
}

// The quantised forward pass the trainer learns with is the integer network
// it exports, and the integer arithmetic stays within a few centipawns of
// float arithmetic on the same weights.
TEST(Trainer, QuantisedForwardPassIsTheExportedNetwork) {
    floatNetwork net = randomNetwork(8);
    forwardTables t(true);
    buildForwardTables(net, &t);
    const integerNetwork exported = quantise(net);
    EXPECT_EQ(exported.inWeight, exportedNetwork(t).inWeight);
    EXPECT_EQ(exported.inBias, t.grid.inBias);
    EXPECT_EQ(exported.hid1Weight, t.grid.hid1Weight);
    EXPECT_EQ(std::memcmp(exported.hid1Bias, t.grid.hid1Bias, sizeof exported.hid1Bias), 0);
    EXPECT_EQ(std::memcmp(exported.outWeight, t.grid.outWeight, sizeof exported.outWeight), 0);
    EXPECT_EQ(exported.outBias, t.grid.outBias);
    for (int8_t w : exported.hid1Weight) EXPECT_LE(std::abs(w), hiddenWeightLimit);

    const std::vector<trainingSample> samples = samplesOf(generateTestRecords(300, 21));
    double sum = 0, worst = 0;
    for (const trainingSample& s : samples) {
        const int32_t raw = integerRawOutput(exported, s.features);
        EXPECT_NEAR(predictCentipawns(t, s), raw * centipawnsPerUnit(s.scaling) / outputScale, 1e-3);
        const int exact = integerEvaluate(exported, s.features, s.scaling);
        const double difference = std::abs(exact - floatEvaluate(exported, s.features, s.scaling));
        sum += difference;
        worst = std::max(worst, difference);
    }
    EXPECT_LT(sum / samples.size(), 2.0);
    EXPECT_LT(worst, 6.0);
}

TEST(Trainer, QuantisationGrid) {
    floatNetwork net;
    std::fill(net.hiddenWeight.begin(), net.hiddenWeight.end(), 0.0f);
    net.hiddenBias[0] = 0.5f;
    // 0.5 * 8128 + 32: the shift by 6 rounds to nearest.
    EXPECT_EQ(quantiseHiddenBias(net, 0), 4096);
    // Centred inputs: a weight of 1 (64 on the grid) moves the bias by 0.5 * 127 * 64.
    net.hiddenWeight[3] = 1.0f;
    EXPECT_EQ(quantiseHiddenBias(net, 0), 4096 - 4064);
    EXPECT_EQ(quantiseHiddenWeight(5.0f), hiddenWeightLimit);
    EXPECT_EQ(quantiseHiddenWeight(-5.0f), -hiddenWeightLimit);
    EXPECT_EQ(quantiseHiddenWeight(0.5f), 32);
    EXPECT_EQ(quantiseInputWeight(0.5f), 64);  // round(63.5)
    EXPECT_EQ(quantiseInputWeight(-1.0f), -127);
    EXPECT_EQ(quantiseOutputWeight(1.0f), 64);
    EXPECT_EQ(quantiseOutputWeight(10.0f), 127);
    EXPECT_EQ(quantiseOutputBias(0.25f), 2032);
}

TEST(Trainer, NetworkFileLayout) {
    const integerNetwork net = quantise(randomNetwork(3));
    const std::string description = "test run";
    std::ostringstream out;
    ASSERT_TRUE(writeNetworkFile(net, description, out));
    const std::string bytes = out.str();
    ASSERT_EQ(bytes.size(), 18888256u + description.size());
    uint32_t length;
    std::memcpy(&length, bytes.data() + 8, 4);
    EXPECT_EQ(length, description.size());
    EXPECT_EQ(bytes.substr(12, length), description);
    const size_t base = 12 + length;
    int16_t firstBias, row5;
    std::memcpy(&firstBias, bytes.data() + base + 4, 2);
    EXPECT_EQ(firstBias, net.inBias[0]);
    std::memcpy(&row5, bytes.data() + base + 1540 + 1536 * 5 + 2 * 7, 2);
    EXPECT_EQ(row5, net.inWeight[5 * networkWidth + 7]);
    int32_t hiddenBias0, outBias;
    std::memcpy(&hiddenBias0, bytes.data() + base + 18875912, 4);
    EXPECT_EQ(hiddenBias0, net.hid1Bias[0]);
    EXPECT_EQ(static_cast<int8_t>(bytes[base + 18875944 + 1536 * 2 + 9]), net.hid1Weight[2 * hiddenInputs + 9]);
    std::memcpy(&outBias, bytes.data() + base + 18888232, 4);
    EXPECT_EQ(outBias, net.outBias);
    EXPECT_EQ(static_cast<int8_t>(bytes[base + 18888236 + 7]), net.outWeight[7]);

    integerNetwork back;
    std::string readDescription;
    std::istringstream in(bytes);
    ASSERT_TRUE(readNetworkFile(in, &back, &readDescription));
    EXPECT_EQ(readDescription, description);
    EXPECT_EQ(back.inWeight, net.inWeight);
    EXPECT_EQ(back.hid1Weight, net.hid1Weight);
    std::istringstream shortFile(bytes.substr(0, bytes.size() - 1));
    EXPECT_FALSE(readNetworkFile(shortFile, &back, nullptr));
}

// A few steps lower the loss; a run resumed from a checkpoint continues
// exactly as the uninterrupted run.
TEST(Trainer, TrainsAndResumesFromCheckpoint) {
    trainerConfig config;
    config.threads = 2;
    config.batchSize = 256;
    config.learningRate = 5e-3;
    config.hiddenLearningRate = 1e-3;
    config.outputLearningRate = 5e-3;
    const std::vector<trainingSample> samples = samplesOf(generateTestRecords(512, 31));
    ASSERT_EQ(samples.size(), 512u);
    const std::string checkpoint = ::testing::TempDir() + "/trainer-" + std::to_string(getpid()) + ".ckpt";

    trainer first(config);
    const double startLoss = meanLoss(first.tables(), samples, config.loss);
    for (int i = 0; i < 10; ++i) first.step(samples.data(), 256);
    ASSERT_TRUE(first.saveCheckpoint(checkpoint));
    for (int i = 0; i < 10; ++i) first.step(samples.data() + 256, 256);
    EXPECT_LT(meanLoss(first.tables(), samples, config.loss), startLoss);

    config.seed = 99;  // the checkpoint replaces the start weights
    trainer second(config);
    ASSERT_TRUE(second.loadCheckpoint(checkpoint));
    for (int i = 0; i < 10; ++i) second.step(samples.data() + 256, 256);
    EXPECT_EQ(second.network().regionWeight, first.network().regionWeight);
    EXPECT_EQ(second.network().sharedWeight, first.network().sharedWeight);
    EXPECT_EQ(second.network().hiddenWeight, first.network().hiddenWeight);
    EXPECT_EQ(second.network().outBias, first.network().outBias);
    EXPECT_EQ(second.tables().grid.inWeight, first.tables().grid.inWeight);
    EXPECT_EQ(second.tables().sharedRows, first.tables().sharedRows);
    std::remove(checkpoint.c_str());
}

// The revival moves a neuron that is clipped for every position back into
// range, keeps the others as they are, and keeps the mean output.
TEST(Trainer, RevivalMovesStuckNeuronsBackIntoRange) {
    trainerConfig config;
    config.threads = 1;
    config.reviveNeurons = true;
    trainer t(config);
    t.network().hiddenBias[3] = -40.0f;  // always off
    t.network().hiddenBias[5] = 40.0f;   // always on
    t.rebuildTables();
    const std::vector<trainingRecord> records = generateTestRecords(400, 41);
    const std::vector<trainingSample> samples = samplesOf(records);
    auto meanOutput = [&] {
        double sum = 0;
        for (const trainingSample& s : samples) sum += predictCentipawns(t.tables(), s);
        return sum / static_cast<double>(samples.size());
    };
    validationReport before;
    measureClipping(exportedNetwork(t.tables()), records, config.stuckShare, &before);
    EXPECT_EQ(before.clippedShare[3], 1.0);
    EXPECT_EQ(before.clippedShare[5], 1.0);
    const double outputBefore = meanOutput();
    const float otherBias = t.network().hiddenBias[0];

    EXPECT_EQ(t.reviveStuckNeurons(records), before.stuckNeurons);
    validationReport after;
    measureClipping(exportedNetwork(t.tables()), records, config.stuckShare, &after);
    EXPECT_LT(after.clippedShare[3], 0.5);
    EXPECT_LT(after.clippedShare[5], 0.5);
    EXPECT_EQ(after.stuckNeurons, 0);
    EXPECT_EQ(t.network().hiddenBias[0], otherBias);
    // Centipawns per unit vary by position, so the mean moves a little.
    EXPECT_NEAR(meanOutput(), outputBefore, 15.0);
}

// Hidden-layer weight decay shrinks the hidden weights against a run
// without it, and leaves the first layer's updates alone.
TEST(Trainer, HiddenDecayShrinksTheHiddenWeights) {
    trainerConfig config;
    config.threads = 1;
    config.batchSize = 128;
    config.finalRateShare = 1.0;  // full rates outside a run
    const std::vector<trainingSample> samples = samplesOf(generateTestRecords(128, 43));
    auto hiddenNorm = [&](double decay) {
        trainerConfig c = config;
        c.hiddenDecay = decay;
        trainer t(c);
        for (int i = 0; i < 5; ++i) t.step(samples.data(), 128);
        double norm = 0;
        for (float w : t.network().hiddenWeight) norm += std::abs(w);
        return norm;
    };
    EXPECT_LT(hiddenNorm(1000.0), 0.9 * hiddenNorm(0.0));
}

// The hold-out takes whole games, drawn by the seed, and keeps the rest in
// order.
TEST(Trainer, HoldsOutWholeGames) {
    std::vector<trainingRecord> records;
    const int lengths[] = {5, 3, 7, 4, 6, 2, 8, 5};
    for (int g = 0; g < 8; ++g)
        for (int p = 0; p < lengths[g]; ++p) {
            trainingRecord r{};
            r.gamePly = static_cast<uint16_t>(2 * p + (g & 1));
            r.score = static_cast<int16_t>(100 * g + p);  // game and ply, to trace records
            records.push_back(r);
        }
    auto split = [&](uint64_t seed, std::vector<trainingRecord>* kept, std::vector<trainingRecord>* held) {
        *kept = records;
        holdOutGames(kept, 9, seed, held);
    };
    std::vector<trainingRecord> kept, held;
    split(3, &kept, &held);
    EXPECT_GE(held.size(), 9u);
    EXPECT_EQ(kept.size() + held.size(), records.size());
    // Every game lies wholly on one side.
    for (const std::vector<trainingRecord>* side : {&kept, &held}) {
        std::vector<int> count(8, 0);
        for (const trainingRecord& r : *side) ++count[r.score / 100];
        for (int g = 0; g < 8; ++g) EXPECT_TRUE(count[g] == 0 || count[g] == lengths[g]) << g;
    }
    for (size_t i = 1; i < kept.size(); ++i) EXPECT_LT(kept[i - 1].score, kept[i].score);
    std::vector<trainingRecord> kept2, held2;
    split(3, &kept2, &held2);
    EXPECT_EQ(held2.size(), held.size());
    EXPECT_EQ(std::memcmp(held2.data(), held.data(), held.size() * sizeof(trainingRecord)), 0);
}

// Training can start from a network file: its weights, split into region
// and shared rows, export as the same tables.
TEST(Trainer, StartsFromANetworkFile) {
    std::ifstream file(std::string(VELIDORN_FIXTURES) + "/../../230620-224.nnue", std::ios::binary);
    integerNetwork original;
    std::string description;
    ASSERT_TRUE(readNetworkFile(file, &original, &description));
    int clipped = -1;
    const floatNetwork start = dequantise(original, &clipped);
    EXPECT_EQ(clipped, 0);
    const integerNetwork again = quantise(start);
    EXPECT_EQ(again.inWeight, original.inWeight);
    EXPECT_EQ(again.inBias, original.inBias);
    EXPECT_EQ(again.hid1Weight, original.hid1Weight);
    EXPECT_EQ(std::memcmp(again.hid1Bias, original.hid1Bias, sizeof again.hid1Bias), 0);
    EXPECT_EQ(std::memcmp(again.outWeight, original.outWeight, sizeof again.outWeight), 0);
    EXPECT_EQ(again.outBias, original.outBias);
    forwardTables t(true);
    buildForwardTables(start, &t);
    EXPECT_EQ(exportedNetwork(t).inWeight, original.inWeight);
}

// Centring the hidden inputs on their means moves the centres there and
// leaves the network's function as it was (up to the bias rounding).
TEST(Trainer, CentringKeepsTheFunction) {
    trainerConfig config;
    config.threads = 1;
    trainer t(config);
    t.network() = randomNetwork(12);
    t.rebuildTables();
    const std::vector<trainingRecord> records = generateTestRecords(300, 47);
    const std::vector<trainingSample> samples = samplesOf(records);
    std::vector<float> before;
    for (const trainingSample& s : samples) before.push_back(predictCentipawns(t.tables(), s));
    t.centreHiddenInputs(records);
    double meanCentre = 0;
    for (float c : t.network().inputCentre) {
        EXPECT_GE(c, 0.0f);
        EXPECT_LE(c, 1.0f);
        meanCentre += c;
    }
    meanCentre /= hiddenInputs;
    EXPECT_GT(std::abs(meanCentre - 0.35), 0.01);  // moved from the random centres (mean 0.35)
    for (size_t i = 0; i < samples.size(); ++i) EXPECT_NEAR(predictCentipawns(t.tables(), samples[i]), before[i], 3.0);
    EXPECT_EQ(quantise(t.network()).hid1Bias[0], t.tables().grid.hid1Bias[0]);
}

// A neuron that works as a switch (sums far beyond the range on both sides)
// is brought back with its weights shrunk, not just shifted.
TEST(Trainer, RevivalShrinksASwitchNeuron) {
    trainerConfig config;
    config.threads = 1;
    config.stuckShare = 0.9;
    trainer t(config);
    t.network() = randomNetwork(14);
    for (int i = 0; i < hiddenInputs; ++i) t.network().hiddenWeight[2 * hiddenInputs + i] *= 5.0f;
    t.rebuildTables();
    const std::vector<trainingRecord> records = generateTestRecords(400, 53);
    validationReport before;
    measureClipping(exportedNetwork(t.tables()), records, config.stuckShare, &before);
    ASSERT_GE(before.clippedShare[2], config.stuckShare);
    ASSERT_LT(before.offShare[2], 0.9);  // clipped on both sides
    EXPECT_GE(t.reviveStuckNeurons(records), 1);
    validationReport after;
    measureClipping(exportedNetwork(t.tables()), records, config.stuckShare, &after);
    EXPECT_LT(after.clippedShare[2], 0.5);
}
