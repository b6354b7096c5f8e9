// Network trainer and exporter.
//
//   velidorn-nnuetrain-<build> --data FILE [--data FILE ...] [options]
//       --threads T          worker threads (default 4)
//       --epochs E           passes over the training data (default 10)
//       --batch B            samples per optimiser step (default 16384)
//       --lr R               first-layer Adam rate (default 1e-3)
//       --hidden-lr R        hidden-layer rate (default 2e-4)
//       --output-lr R        output-layer rate (default 1e-3)
//       --schedule cosine|step   rate decay (default cosine)
//       --final-rate F       cosine: the last share of the rates (default 0.05)
//       --step-epochs E      step: epochs between steps (default 1)
//       --step-factor G      step: rate factor per step (default 0.3)
//       --hidden-decay D     decoupled weight decay of the hidden layer (default 0)
//       --revive             move stuck hidden neurons back into range at the start and after each epoch
//       --centre-inputs      centre the hidden inputs on their means at the start and after each epoch
//       --lambda L           share of the score in the target when a result is known (default 1)
//       --sigmoid K          centipawns per unit of the loss's sigmoid (default 400)
//       --leak F             share of the gradient passed through clipped units (default 0)
//       --validation N       records of whole games held out for validation (default 200000)
//       --limit N            use at most N records
//       --seed S             weights, shuffling and hold-out (default 1)
//       --init NET.nnue      start from this network's weights instead of random ones
//       --checkpoint PATH    save the run there every few minutes and after each epoch
//       --resume             continue from the checkpoint when it exists
//       --export PATH        write the network file after each epoch
//       --description TEXT   the text stored in the network file
//   velidorn-nnuetrain-<build> --check NET.nnue --data FILE ...  [--limit N]
//       compares a network file with the labels of the records
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "board/fen.h"
#include "board/hash.h"
#include "board/moveTable.h"
#include "tools/nnue/arguments.h"
#include "tools/nnue/randomDraws.h"
#include "tools/nnue/teacher.h"
#include "tools/nnue/trainer.h"

namespace {

std::vector<trainingRecord> loadRecords(const std::vector<std::string>& paths, uint64_t limit) {
    std::vector<trainingRecord> records;
    for (const std::string& path : paths) {
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        if (!in) {
            std::fprintf(stderr, "cannot open %s\n", path.c_str());
            std::exit(1);
        }
        const uint64_t count = static_cast<uint64_t>(in.tellg()) / sizeof(trainingRecord);
        in.seekg(0);
        const size_t at = records.size();
        records.resize(at + count);
        in.read(reinterpret_cast<char*>(&records[at]), static_cast<std::streamsize>(count * sizeof(trainingRecord)));
        std::printf("%s: %llu records\n", path.c_str(), static_cast<unsigned long long>(count));
    }
    if (limit && records.size() > limit) records.resize(limit);
    return records;
}

int checkNetwork(const std::string& netPath, const std::vector<trainingRecord>& records) {
    std::ifstream in(netPath, std::ios::binary);
    integerNetwork net;
    std::string description;
    if (!in || !readNetworkFile(in, &net, &description)) {
        std::fprintf(stderr, "%s is not a complete network file\n", netPath.c_str());
        return 1;
    }
    std::printf("%s: %s\n", netPath.c_str(), description.c_str());
    lossSettings loss;
    // Quiet positions: the label is the static classic score (no capture
    // changed it).  The classic score's own error shows what the network adds.
    double error = 0, loss2 = 0, quietError = 0, activeError = 0, staticError = 0;
    size_t n = 0, quiet = 0;
    auto pos = std::make_unique<positionStruct>();
    for (const trainingRecord& r : records) {
        trainingSample s;
        if (!makeSample(r, loss, &s) || !setPosition(recordToFen(r), pos.get())) continue;
        const int cp = integerEvaluate(net, s.features, s.scaling);
        const int stat = staticScore(pos.get());
        error += std::abs(cp - s.score);
        staticError += std::abs(stat - s.score);
        if (stat == s.score) {
            quietError += std::abs(cp - s.score);
            ++quiet;
        } else {
            activeError += std::abs(cp - s.score);
        }
        const double p = 1 / (1 + std::exp(-cp / loss.sigmoidScale));
        loss2 += (p - s.target) * (p - s.target);
        ++n;
    }
    if (!n) return 1;
    std::printf("%zu positions: loss %.6f, mean |net - label| %.1f cp (classic score: %.1f cp); "
                "quiet %zu: %.1f cp, with captures pending %zu: %.1f cp\n",
                n, loss2 / n, error / n, staticError / n, quiet, quiet ? quietError / quiet : 0.0, n - quiet,
                n > quiet ? activeError / (n - quiet) : 0.0);
    validationReport clipping;
    measureClipping(net, records, trainerConfig{}.stuckShare, &clipping);
    std::printf("hidden neurons clipped:");
    for (int j = 0; j < hiddenNeurons; ++j)
        std::printf(" %.0f%% (%.0f%% off)", 100 * clipping.clippedShare[j], 100 * clipping.offShare[j]);
    std::printf(" (%d stuck)\n", clipping.stuckNeurons);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    initBitboardConstants();
    initHashCodes();
    trainerConfig config;
    std::vector<std::string> dataPaths;
    std::string checkPath, initPath;
    uint64_t validationCount = 200000, limit = 0;
    bool resume = false;
    for (argumentReader args(argc, argv); args.next();) {
        if (args.is("--data")) dataPaths.push_back(args.value());
        else if (args.is("--threads")) config.threads = args.intValue(1);
        else if (args.is("--epochs")) config.epochs = args.intValue(1);
        else if (args.is("--batch")) config.batchSize = args.intValue(1);
        else if (args.is("--lr")) config.learningRate = args.realValue();
        else if (args.is("--hidden-lr")) config.hiddenLearningRate = args.realValue();
        else if (args.is("--output-lr")) config.outputLearningRate = args.realValue();
        else if (args.is("--schedule")) {
            const std::string name = args.value();
            if (name != "cosine" && name != "step") {
                std::fprintf(stderr, "--schedule takes cosine or step, not %s\n", name.c_str());
                return 2;
            }
            config.schedule = name == "step" ? rateSchedule::step : rateSchedule::cosine;
        }
        else if (args.is("--final-rate")) config.finalRateShare = args.realValue();
        else if (args.is("--step-epochs")) config.stepEpochs = args.intValue(1);
        else if (args.is("--step-factor")) config.stepFactor = args.realValue();
        else if (args.is("--hidden-decay")) config.hiddenDecay = args.realValue();
        else if (args.is("--revive")) config.reviveNeurons = true;
        else if (args.is("--centre-inputs")) config.centreInputs = true;
        else if (args.is("--lambda")) config.loss.scoreWeight = static_cast<float>(args.realValue());
        else if (args.is("--sigmoid")) config.loss.sigmoidScale = static_cast<float>(args.realValue());
        else if (args.is("--leak")) config.loss.saturationLeak = static_cast<float>(args.realValue());
        else if (args.is("--validation")) validationCount = args.countValue();
        else if (args.is("--limit")) limit = args.countValue();
        else if (args.is("--seed")) config.seed = args.countValue();
        else if (args.is("--checkpoint")) config.checkpointPath = args.value();
        else if (args.is("--resume")) resume = true;
        else if (args.is("--export")) config.exportPath = args.value();
        else if (args.is("--description")) config.description = args.value();
        else if (args.is("--check")) checkPath = args.value();
        else if (args.is("--init")) initPath = args.value();
        else return args.unknown();
    }
    if (dataPaths.empty()) {
        std::fprintf(stderr, "usage: %s --data FILE [--data FILE ...] [options]  (see the source header)\n", argv[0]);
        return 2;
    }
    std::vector<trainingRecord> data = loadRecords(dataPaths, limit);
    if (!checkPath.empty()) return checkNetwork(checkPath, data);

    // Whole games held out, drawn by the seed, so that the hold-out is the
    // same on every resume and shares no game with the training positions.
    std::vector<trainingRecord> validation;
    holdOutGames(&data, std::min<uint64_t>(validationCount, data.size() / 10), config.seed, &validation);
    std::printf("%zu training records, %zu held out\n", data.size(), validation.size());
    const validationReport classic = classicBaseline(validation, config.loss);
    std::printf("classic score on the held-out positions: loss %.6f, mean |classic - label| %.1f cp\n", classic.loss,
                classic.meanTeacherError);

    trainer t(config);
    bool resumed = false;
    if (resume && !config.checkpointPath.empty()) {
        resumed = t.loadCheckpoint(config.checkpointPath);
        if (resumed)
            std::printf("resumed from %s\n", config.checkpointPath.c_str());
        else
            std::printf("no usable checkpoint at %s: starting afresh\n", config.checkpointPath.c_str());
    }
    if (!resumed && !initPath.empty()) {
        std::ifstream in(initPath, std::ios::binary);
        integerNetwork start;
        std::string description;
        if (!in || !readNetworkFile(in, &start, &description)) {
            std::fprintf(stderr, "%s is not a complete network file\n", initPath.c_str());
            return 1;
        }
        int clipped = 0;
        t.network() = dequantise(start, &clipped);
        t.rebuildTables();
        const validationReport v = t.validate(validation);
        std::printf("starting from %s (%d weights clipped): validation loss %.6f, |net - label| %.1f cp, stuck "
                    "neurons %d\n",
                    initPath.c_str(), clipped, v.loss, v.meanTeacherError, v.stuckNeurons);
    }
    const auto start = std::chrono::steady_clock::now();
    t.run(data, validation);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const validationReport v = t.validate(validation);
    std::printf("done in %.1f min: validation loss %.6f, mean |net - label| %.1f cp, mean |int - float| %.2f cp "
                "(max %.0f), %.0f samples/s\nhidden neurons clipped:",
                seconds / 60, v.loss, v.meanTeacherError, v.meanQuantError, v.maxQuantError, t.samplesPerSecond());
    for (int j = 0; j < hiddenNeurons; ++j)
        std::printf(" %.0f%% (%.0f%% off)", 100 * v.clippedShare[j], 100 * v.offShare[j]);
    std::printf(" (%d stuck)\n", v.stuckNeurons);
    return 0;
}
