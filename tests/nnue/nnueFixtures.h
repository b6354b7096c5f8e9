// Small position sets for the network toolchain's tests.
#pragma once

#include <string>
#include <vector>

#include "engine/engineSettings.h"
#include "tools/nnue/generator.h"
#include "tools/nnue/randomDraws.h"
#include "tools/nnue/trainer.h"

// Openings, standard and Chess960, that the tests play out from.
inline const std::vector<std::string> testOpenings = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3",
    "rnbqkb1r/pp3ppp/4pn2/2pp4/3P4/2PBPN2/PP3PPP/RNBQK2R b KQkq - 0 5",
    "r2q1rk1/ppp2ppp/2npbn2/2b1p3/2B1P3/2NP1N2/PPP1QPPP/R1B2RK1 w - - 4 8",
};
inline const std::vector<std::string> testOpenings960 = {
    "bqnbrkrn/pppppppp/8/8/8/8/PPPPPPPP/BQNBRKRN w EGeg - 0 1",
    "nrkbbqrn/pppppppp/8/8/8/8/PPPPPPPP/NRKBBQRN w BGbg - 0 1",
};

// Plays out from the test openings until `count` records are written.
inline std::vector<trainingRecord> generateTestRecords(size_t count, uint64_t seed, bool chess960 = false,
                                                       int threads = 1) {
    generatorConfig config;
    config.openings = chess960 ? testOpenings960 : testOpenings;
    config.chess960 = chess960;
    config.positions = count;
    config.threads = threads;
    config.seed = seed;
    std::vector<trainingRecord> records;
    generatePositions(config, [&](const std::vector<trainingRecord>& batch) {
        records.insert(records.end(), batch.begin(), batch.end());
    });
    engine.chess960 = false;
    return records;
}

// A random network whose first-layer regions differ from each other and whose
// hidden neurons are all alive.
inline floatNetwork randomNetwork(uint64_t seed) {
    floatNetwork net;
    net.randomise(seed);
    randomDraws random;
    random.seed(seed + 99);
    for (float& w : net.regionWeight) w = static_cast<float>(0.03 * random.normal());
    for (float& w : net.hiddenWeight) w = static_cast<float>(0.2 * random.normal());
    for (float& b : net.hiddenBias) b = static_cast<float>(0.4 + 0.2 * random.normal());
    for (int j = 0; j < hiddenNeurons; ++j) net.outWeight[j] = static_cast<float>(random.normal());
    net.outBias = 0.1f;
    // Inputs centred on values of their own, as after the trainer's centring.
    for (float& c : net.inputCentre) c = static_cast<float>(0.1 + 0.5 * random.uniform());
    return net;
}

inline std::vector<trainingSample> samplesOf(const std::vector<trainingRecord>& records,
                                             const lossSettings& loss = lossSettings{}) {
    std::vector<trainingSample> samples;
    for (const trainingRecord& r : records) {
        trainingSample s;
        if (makeSample(r, loss, &s)) samples.push_back(s);
    }
    return samples;
}
