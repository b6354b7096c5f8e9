// Network trainer and exporter.
//
//   velidorn-nnuetrain-<build> --data FILE [--data FILE ...] [options]
//   velidorn-nnuetrain-<build> --check NET.nnue --data FILE ...  [--limit N]
//       compares a network file with the labels of the records
//
// --help lists the options with their defaults.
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
#include "tools/arguments.h"
#include "tools/nnue/randomDraws.h"
#include "tools/nnue/teacher.h"
#include "tools/nnue/trainer.h"

namespace {

// Reads each file whole into one vector. The record count is the file size divided by 32, so a
// trailing partial record is ignored. A file that cannot be opened ends the program with status 1.
// The limit is applied after all files are read, so it keeps the first N records in the order the
// paths were given.
std::vector<trainingRecord> loadRecords(const std::vector<std::string>& paths, uint64_t limit) {
    std::vector<trainingRecord> records;
    for (const std::string& path : paths) {
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        if (!in) {
            std::fprintf(stderr, "cannot open %s\n", path.c_str());
            std::exit(1);
        }
        // Opening with ate puts the read position at the end, so tellg gives the file size.
        const uint64_t count = static_cast<uint64_t>(in.tellg()) / sizeof(trainingRecord);
        in.seekg(0);
        const size_t at = records.size();
        records.resize(at + count);
        // Records are read straight into the vector's memory, relying on the struct having the
        // 32-byte on-disk layout.
        in.read(reinterpret_cast<char*>(&records[at]), static_cast<std::streamsize>(count * sizeof(trainingRecord)));
        std::printf("%s: %llu records\n", path.c_str(), static_cast<unsigned long long>(count));
    }
    // A limit of 0 keeps every record.
    if (limit && records.size() > limit) records.resize(limit);
    return records;
}

// Evaluates a network file with the integer evaluation on every record that makeSample and
// setPosition both accept. It compares the result with the label and with the classic static
// score, splits the error by whether the label equals the static score, and then reports how often
// each hidden neuron is clipped.
int checkNetwork(const std::string& netPath, const std::vector<trainingRecord>& records) {
    std::ifstream in(netPath, std::ios::binary);
    integerNetwork net;
    std::string description;
    if (!in || !readNetworkFile(in, &net, &description)) {
        std::fprintf(stderr, "%s is not a complete network file\n", netPath.c_str());
        return 1;
    }
    std::printf("%s: %s\n", netPath.c_str(), description.c_str());
    // Default settings: the targets and the loss use K = 400 and the default score share, whatever
    // the training options would be.
    lossSettings loss;
    // Quiet positions: the label is the static classic score (no capture
    // changed it).  The classic score's own error shows what the network adds.
    double error = 0, loss2 = 0, quietError = 0, activeError = 0, staticError = 0;
    size_t n = 0, quiet = 0;
    auto pos = std::make_unique<positionStruct>();
    for (const trainingRecord& r : records) {
        trainingSample s;
        // Records that are not positions, or whose FEN setPosition refuses, are skipped and do not
        // count in n.
        if (!makeSample(r, loss, &s) || !setPosition(recordToFen(r), pos.get())) continue;
        const int cp = integerEvaluate(net, s.features, s.scaling);
        const int stat = staticScore(pos.get());
        error += std::abs(cp - s.score);
        staticError += std::abs(stat - s.score);
        // A label equal to the static score counts as quiet; any other label counts as having
        // captures pending.
        if (stat == s.score) {
            quietError += std::abs(cp - s.score);
            ++quiet;
        } else {
            activeError += std::abs(cp - s.score);
        }
        // Same sigmoid as the training loss, applied to the integer score: cp = 400 with K = 400
        // gives 1 / (1 + e^-1), about 0.731.
        const double p = 1 / (1 + std::exp(-cp / loss.sigmoidScale));
        loss2 += (p - s.target) * (p - s.target);
        ++n;
    }
    // With no usable record there is nothing to average, so nothing is printed and the status is
    // 1.
    if (!n) return 1;
    // The guards keep an empty quiet or active group from dividing by zero; such a group prints 0.
    std::printf("%zu positions: loss %.6f, mean |net - label| %.1f cp (classic score: %.1f cp); "
                "quiet %zu: %.1f cp, with captures pending %zu: %.1f cp\n",
                n, loss2 / n, error / n, staticError / n, quiet, quiet ? quietError / quiet : 0.0, n - quiet,
                n > quiet ? activeError / (n - quiet) : 0.0);
    validationReport clipping;
    // The stuck threshold is the default trainerConfig's stuckShare, not a command-line value.
    measureClipping(net, records, trainerConfig{}.stuckShare, &clipping);
    std::printf("hidden neurons clipped:");
    for (int j = 0; j < hiddenNeurons; ++j)
        std::printf(" %.0f%% (%.0f%% off)", 100 * clipping.clippedShare[j], 100 * clipping.offShare[j]);
    std::printf(" (%d stuck)\n", clipping.stuckNeurons);
    return 0;
}

}  // namespace

// Either checks a network file against the records (--check) or holds out validation games,
// reports the classic baseline, sets up the trainer from a checkpoint, a start network or fresh
// weights, trains, and prints the final validation report.
int main(int argc, char** argv) {
    initBitboardConstants();
    initHashCodes();
    trainerConfig config;
    std::vector<std::string> dataPaths;
    std::string checkPath, initPath, schedule = "cosine";
    // The validation count is an upper bound, reduced below to a tenth of the data.
    uint64_t validationCount = 200000, limit = 0;
    bool resume = false;
    const commandLine line{
        "Network trainer and exporter: trains the network on training records and writes the network file;\n"
        "with --check, compares a network file with the labels of the records instead.",
        {{.name = "--data", .target = &dataPaths, .valueName = "FILE",
          .help = "file of training records; give it once for each file", .required = true},
         {.name = "--threads", .target = &config.threads, .valueName = "T", .help = "worker threads", .atLeast = 1},
         {.name = "--epochs", .target = &config.epochs, .valueName = "E", .help = "passes over the training data",
          .atLeast = 1},
         {.name = "--batch", .target = &config.batchSize, .valueName = "B", .help = "samples per optimiser step",
          .atLeast = 1},
         {.name = "--lr", .target = &config.learningRate, .valueName = "R", .help = "first-layer Adam rate"},
         {.name = "--hidden-lr", .target = &config.hiddenLearningRate, .valueName = "R", .help = "hidden-layer rate"},
         {.name = "--output-lr", .target = &config.outputLearningRate, .valueName = "R", .help = "output-layer rate"},
         {.name = "--schedule", .target = &schedule, .valueName = "NAME", .help = "rate decay",
          .choices = {"cosine", "step"}},
         {.name = "--final-rate", .target = &config.finalRateShare, .valueName = "F",
          .help = "cosine: the last share of the rates"},
         {.name = "--step-epochs", .target = &config.stepEpochs, .valueName = "E",
          .help = "step: epochs between steps", .atLeast = 1},
         {.name = "--step-factor", .target = &config.stepFactor, .valueName = "G",
          .help = "step: rate factor per step"},
         {.name = "--hidden-decay", .target = &config.hiddenDecay, .valueName = "D",
          .help = "decoupled weight decay of the hidden layer"},
         {.name = "--revive", .target = &config.reviveNeurons,
          .help = "move stuck hidden neurons back into range at the start and after each epoch"},
         {.name = "--centre-inputs", .target = &config.centreInputs,
          .help = "centre the hidden inputs on their means at the start and after each epoch"},
         {.name = "--lambda", .target = &config.loss.scoreWeight, .valueName = "L",
          .help = "share of the score in the target when a result is known"},
         {.name = "--sigmoid", .target = &config.loss.sigmoidScale, .valueName = "K",
          .help = "centipawns per unit of the loss's sigmoid"},
         {.name = "--leak", .target = &config.loss.saturationLeak, .valueName = "F",
          .help = "share of the gradient passed through clipped units"},
         {.name = "--validation", .target = &validationCount, .valueName = "N",
          .help = "records of whole games held out for validation"},
         {.name = "--limit", .target = &limit, .valueName = "N", .help = "use at most N records; 0 uses all"},
         {.name = "--seed", .target = &config.seed, .valueName = "S", .help = "weights, shuffling and hold-out"},
         {.name = "--init", .target = &initPath, .valueName = "NET.nnue",
          .help = "start from this network's weights instead of random ones"},
         {.name = "--checkpoint", .target = &config.checkpointPath, .valueName = "PATH",
          .help = "save the run there every few minutes and after each epoch"},
         {.name = "--resume", .target = &resume, .help = "continue from the checkpoint when it exists"},
         {.name = "--export", .target = &config.exportPath, .valueName = "PATH",
          .help = "write the network file after each epoch"},
         {.name = "--description", .target = &config.description, .valueName = "TEXT",
          .help = "the text stored in the network file"},
         {.name = "--check", .target = &checkPath, .valueName = "NET.nnue",
          .help = "compare this network file with the labels of the records"}}};
    if (const auto status = readArguments(argc, argv, line)) return *status;
    // The option's choices allow only "cosine" and "step"; anything but "step" maps to cosine.
    config.schedule = schedule == "step" ? rateSchedule::step : rateSchedule::cosine;
    std::vector<trainingRecord> data = loadRecords(dataPaths, limit);
    // Check mode uses every loaded record; no games are held out.
    if (!checkPath.empty()) return checkNetwork(checkPath, data);

    // Whole games held out, drawn by the seed, so that the hold-out is the
    // same on every resume and shares no game with the training positions.
    std::vector<trainingRecord> validation;
    // The hold-out is capped at a tenth of the records: 1000000 records give min(200000, 100000) =
    // 100000. Because whole games move, the held-out set can end a little above that count.
    holdOutGames(&data, std::min<uint64_t>(validationCount, data.size() / 10), config.seed, &validation);
    std::printf("%zu training records, %zu held out\n", data.size(), validation.size());
    // The classic score is measured on the same held-out positions first, as a baseline for the
    // network's figures.
    const validationReport classic = classicBaseline(validation, config.loss);
    std::printf("classic score on the held-out positions: loss %.6f, mean |classic - label| %.1f cp\n", classic.loss,
                classic.meanTeacherError);

    trainer t(config);
    bool resumed = false;
    // --resume without a checkpoint path does nothing.
    if (resume && !config.checkpointPath.empty()) {
        resumed = t.loadCheckpoint(config.checkpointPath);
        if (resumed)
            std::printf("resumed from %s\n", config.checkpointPath.c_str());
        else
            std::printf("no usable checkpoint at %s: starting afresh\n", config.checkpointPath.c_str());
    }
    // --init applies only when no checkpoint was loaded, so a resumed run keeps the checkpoint's
    // weights.
    if (!resumed && !initPath.empty()) {
        std::ifstream in(initPath, std::ios::binary);
        integerNetwork start;
        std::string description;
        if (!in || !readNetworkFile(in, &start, &description)) {
            std::fprintf(stderr, "%s is not a complete network file\n", initPath.c_str());
            return 1;
        }
        int clipped = 0;
        // dequantise counts the weights it had to clip; the forward tables are rebuilt so that
        // they match the replaced float weights before validation.
        t.network() = dequantise(start, &clipped);
        t.rebuildTables();
        const validationReport v = t.validate(validation);
        std::printf("starting from %s (%d weights clipped): validation loss %.6f, |net - label| %.1f cp, stuck "
                    "neurons %d\n",
                    initPath.c_str(), clipped, v.loss, v.meanTeacherError, v.stuckNeurons);
    }
    const auto start = std::chrono::steady_clock::now();
    // run continues from the trainer's current epoch, so a resumed run trains only the epochs
    // still left.
    t.run(data, validation);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The final validation also reports the gap between the integer and float networks and the
    // training speed.
    const validationReport v = t.validate(validation);
    std::printf("done in %.1f min: validation loss %.6f, mean |net - label| %.1f cp, mean |int - float| %.2f cp "
                "(max %.0f), %.0f samples/s\nhidden neurons clipped:",
                seconds / 60, v.loss, v.meanTeacherError, v.meanQuantError, v.maxQuantError, t.samplesPerSecond());
    for (int j = 0; j < hiddenNeurons; ++j)
        std::printf(" %.0f%% (%.0f%% off)", 100 * v.clippedShare[j], 100 * v.offShare[j]);
    std::printf(" (%d stuck)\n", v.stuckNeurons);
    return 0;
}
