/*
 * Trains the network by minibatch Adam on records that makeSample turns into active features and a
 * target in 0..1. The target blends the sigmoid of the record's score with the game outcome.
 * forwardTables hold what the forward pass reads: in quantised mode (the only mode trainer uses),
 * integer region rows plus shared plane rows, matching the engine's integer arithmetic; in float
 * mode, float rows with the shared part already added. step runs sampleGradient over the batch in
 * parallel, groups the accumulator gradients by first-layer row with a counting sort, applies
 * Adam, and refreshes the tables from net_. run drives epochs of shuffled batches, reporting,
 * neuron revival, checkpoints and export; any change to net_ must be followed by a table refresh.
 */
#include "tools/nnue/trainer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <numeric>
#include <thread>

#include "board/fen.h"
#include "tools/nnue/randomDraws.h"
#include "tools/nnue/teacher.h"

namespace {

// Adam's decay rates for the first and second moment averages; step also uses them to compute the
// bias correction it folds into the learning rate.
constexpr double adamBeta1 = 0.9;
constexpr double adamBeta2 = 0.999;
constexpr float adamEpsilon = 1e-8f;
// step clamps every float hidden weight to plus or minus this bound after the decay, so that the
// weight times hiddenWeightScale stays within hiddenWeightLimit.
constexpr float hiddenWeightBound = static_cast<float>(hiddenWeightLimit) / hiddenWeightScale;  // 1.0
// step clamps every float output weight to plus or minus this bound after each Adam update.
constexpr float outWeightBound = 127.0f * activationMax / outputScale;  // keeps round(S w / 127) within int8
// How many plane rows a thread claims per fetch_add in step's first-layer update; a larger chunk
// means fewer atomic operations but a coarser balance between threads.
constexpr int planeChunk = 4;

// Runs work(id) for ids 0 to threads - 1, running id 0 on the calling thread, and returns once all
// have finished; with threads at 1 or below only work(0) runs, on the caller.
template <typename F>
void runParallel(int threads, F&& work) {
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t) pool.emplace_back(work, t);
    work(0);
    for (auto& th : pool) th.join();
}

inline float sigmoid(float x) { return 1.0f / (1.0f + std::exp(-x)); }

// Small kernels written so that the compiler vectorises them.
inline void addRow(int16_t* __restrict acc, const int16_t* __restrict row) {
    for (int i = 0; i < networkWidth; ++i) acc[i] = static_cast<int16_t>(acc[i] + row[i]);
}
// Not inlined: inlined into the gradient gather, the compiler turns the loops
// round and sums each column with scalar adds.
[[gnu::noinline]] void addRow(float* __restrict acc, const float* __restrict row) {
    for (int i = 0; i < networkWidth; ++i) acc[i] += row[i];
}
// Both operands are widened to int16 before multiplying, so each product of a byte in 0..255 and a
// weight in -128..127 is exact, and the sum is kept in int32.
inline int32_t dotBytes(const uint8_t* __restrict input, const int8_t* __restrict w) {
    int32_t sum = 0;
    for (int i = 0; i < hiddenInputs; ++i) sum += static_cast<int16_t>(input[i]) * static_cast<int16_t>(w[i]);
    return sum;
}

// One Adam step on n weights; rate already carries the bias correction.
inline void adamUpdate(float* w, float* m, float* v, const float* g, int n, float rate) {
    const float b1 = static_cast<float>(adamBeta1), b2 = static_cast<float>(adamBeta2);
    for (int i = 0; i < n; ++i) {
        m[i] = b1 * m[i] + (1 - b1) * g[i];
        v[i] = b2 * v[i] + (1 - b2) * g[i] * g[i];
        w[i] -= rate * m[i] / (std::sqrt(v[i]) + adamEpsilon);
    }
}

}  // namespace

// Returns false, leaving out partly unset, when unpackRecord rejects the record; callers drop such
// records. Example with scoreWeight 0.75: a score sigmoid of 0.6 and a win for the side to move
// give a target of 0.75 * 0.6 + 0.25 * 1 = 0.7.
bool makeSample(const trainingRecord& r, const lossSettings& loss, trainingSample* out) {
    recordBoard board;
    if (!unpackRecord(r, &board)) return false;
    collectFeatures(board, &out->features);
    out->scaling = scalingOf(board);
    out->score = r.score;
    const float scoreTarget = sigmoid(r.score / loss.sigmoidScale);
    const gameResult result = recordResult(r);
    // With no known result the target is the score's sigmoid alone, whatever scoreWeight is.
    if (result == gameResult::unknown) {
        out->target = scoreTarget;
    } else {
        // The outcome is taken from the side to move's view: 1 if it won, 0 if it lost, and 0.5
        // for any other result, draws included.
        float outcome = 0.5f;
        if (result == gameResult::whiteWon) outcome = board.sideToMove == white ? 1.0f : 0.0f;
        if (result == gameResult::blackWon) outcome = board.sideToMove == black ? 1.0f : 0.0f;
        out->target = loss.scoreWeight * scoreTarget + (1 - loss.scoreWeight) * outcome;
    }
    return true;
}

// Quantised tables keep one shared row per plane (sharedRows) and receive grid.inWeight in
// buildForwardTables. Float tables keep one summed float row per feature (rowsFloat), and
// grid.inWeight is emptied because the float forward pass never reads it.
forwardTables::forwardTables(bool quantisedMode)
    : quantised(quantisedMode),
      rowsFloat(quantisedMode ? 0 : static_cast<size_t>(featureCount) * networkWidth),
      inBiasFloat(networkWidth),
      hiddenWeight(hiddenNeurons * hiddenInputs),
      inputCentre(hiddenInputs, hiddenInputCentre) {
    if (quantisedMode)
        sharedRows.resize(static_cast<size_t>(featuresPerRegion) * networkWidth);
    else
        grid.inWeight.clear();
}

// row is region * featuresPerRegion + plane. In quantised mode only the region part is quantised
// into the grid row, because forward adds the matching sharedRows row itself. In float mode the
// stored row is region plus shared weights, so it goes stale whenever either part changes.
void refreshRegionRow(const floatNetwork& net, int row, forwardTables* t) {
    const size_t at = static_cast<size_t>(row) * networkWidth;
    const float* w = &net.regionWeight[at];
    if (t->quantised) {
        quantiseInputRow(w, &t->grid.inWeight[at]);
    } else {
        const float* shared = &net.sharedWeight[static_cast<size_t>(row % featuresPerRegion) * networkWidth];
        float* f = &t->rowsFloat[at];
        for (int i = 0; i < networkWidth; ++i) f[i] = w[i] + shared[i];
    }
}

// After a shared plane row changes, every region's copy of that plane row must be refreshed. Float
// rows contain the shared weights directly, and in quantised mode the shared row itself is
// requantised here.
void refreshPlaneRows(const floatNetwork& net, int planeRow, forwardTables* t) {
    if (t->quantised) {
        const size_t at = static_cast<size_t>(planeRow) * networkWidth;
        quantiseInputRow(&net.sharedWeight[at], &t->sharedRows[at]);
    }
    for (int region = 0; region < kingRegions; ++region) refreshRegionRow(net, region * featuresPerRegion + planeRow, t);
}

// Folds each feature's shared plane row into its grid row, so the exported network has one
// complete int16 row per feature: the same sum forward's quantised path adds on the fly. It reads
// sharedRows, which are sized only in quantised tables.
integerNetwork exportedNetwork(const forwardTables& t) {
    integerNetwork net = t.grid;
    for (int f = 0; f < featureCount; ++f) {
        int16_t* row = &net.inWeight[static_cast<size_t>(f) * networkWidth];
        const int16_t* shared = &t.sharedRows[static_cast<size_t>(f % featuresPerRegion) * networkWidth];
        for (int i = 0; i < networkWidth; ++i) row[i] = static_cast<int16_t>(row[i] + shared[i]);
    }
    return net;
}

// The grid always receives freshly quantised biases and small-layer weights. The float copies used
// by forward and the backward pass are, in quantised mode, the grid values converted back to
// float, so gradients are taken through the very weights that the integer forward pass uses; in
// float mode they are net_'s weights.
void refreshSmallLayers(const floatNetwork& net, forwardTables* t) {
    for (int i = 0; i < networkWidth; ++i) {
        t->grid.inBias[i] = quantiseInputBias(net.inBias[i]);
        t->inBiasFloat[i] = t->quantised ? t->grid.inBias[i] / static_cast<float>(inputScale) : net.inBias[i];
    }
    t->inputCentre = net.inputCentre;
    for (int j = 0; j < hiddenNeurons; ++j) {
        float centreSum = 0;
        for (int i = 0; i < hiddenInputs; ++i) {
            const int k = j * hiddenInputs + i;
            t->grid.hid1Weight[k] = quantiseHiddenWeight(net.hiddenWeight[k]);
            t->hiddenWeight[k] =
                t->quantised ? t->grid.hid1Weight[k] / static_cast<float>(hiddenWeightScale) : net.hiddenWeight[k];
            // centreSum is w · c for neuron j. The float bias below becomes b - w · c, so
            // forward's b + w · x equals b + w (x - c) without subtracting the centre per input.
            centreSum += net.hiddenWeight[k] * net.inputCentre[i];
        }
        t->grid.hid1Bias[j] = quantiseHiddenBias(net, j);
        t->grid.outWeight[j] = quantiseOutputWeight(net.outWeight[j]);
        if (t->quantised) {
            t->hiddenBias[j] = (t->grid.hid1Bias[j] - (1 << (hiddenShift - 1))) / static_cast<float>(hiddenBiasScale);
            // Converts to float units so that a * outWeight, with a in 0..1, equals forward's
            // integer term act * grid weight / outputScale, where act = a * activationMax.
            t->outWeight[j] = t->grid.outWeight[j] * static_cast<float>(activationMax) / outputScale;
        } else {
            t->hiddenBias[j] = net.hiddenBias[j] - centreSum;
            t->outWeight[j] = net.outWeight[j];
        }
    }
    t->grid.outBias = quantiseOutputBias(net.outBias);
    t->outBias = t->quantised ? t->grid.outBias / static_cast<float>(outputScale) : net.outBias;
}

// Builds the complete tables from net, sizing grid.inWeight the first time in quantised mode;
// needed after net_ is replaced as a whole (construction, checkpoint load), while step refreshes
// only what it changed.
void buildForwardTables(const floatNetwork& net, forwardTables* t) {
    if (t->quantised && t->grid.inWeight.empty())
        t->grid.inWeight.resize(static_cast<size_t>(featureCount) * networkWidth);
    for (int p = 0; p < featuresPerRegion; ++p) refreshPlaneRows(net, p, t);
    refreshSmallLayers(net, t);
}

// Zeroes in place and keeps the sizes; sampleGradient only adds, so each per-thread gradient must
// be cleared or freshly built before a batch.
void denseGradient::clear() {
    std::fill(inBias.begin(), inBias.end(), 0.0f);
    std::fill(hiddenWeight.begin(), hiddenWeight.end(), 0.0f);
    std::fill(std::begin(hiddenBias), std::end(hiddenBias), 0.0f);
    std::fill(std::begin(outWeight), std::end(outWeight), 0.0f);
    outBias = 0;
}

// Sums another thread's partial gradients into this one, element by element; both must have the
// same vector sizes.
void denseGradient::add(const denseGradient& other) {
    for (size_t i = 0; i < inBias.size(); ++i) inBias[i] += other.inBias[i];
    for (size_t i = 0; i < hiddenWeight.size(); ++i) hiddenWeight[i] += other.hiddenWeight[i];
    for (int j = 0; j < hiddenNeurons; ++j) {
        hiddenBias[j] += other.hiddenBias[j];
        outWeight[j] += other.outWeight[j];
    }
    outBias += other.outBias;
}

namespace {

// Forward pass.  x: clipped accumulator values (0..1), accLinear: whether each
// accumulator value lies inside the clipping range, a: hidden activations
// (0..1), hiddenLinear likewise.  Returns y, the output in float units.
struct forwardState {
    float x[hiddenInputs];
    bool accLinear[hiddenInputs];
    float h[hiddenNeurons];  // hidden sums in float units (1.0: full activation)
    float a[hiddenNeurons];
    bool hiddenLinear[hiddenNeurons];
};

// An integer hidden sum of activationMax << hiddenShift maps to 1.0, the sum that gives full
// activation, so h is comparable with the float mode's sums.
constexpr float hiddenSumUnit = static_cast<float>(activationMax * (1 << hiddenShift));

// Computes one accumulator per perspective v, filling x and accLinear at offsets v * networkWidth,
// then the hidden layer from both halves. Each accumulator starts at the input bias and adds one
// row per active feature; a feature listed twice is added twice. The quantised branch uses int16
// accumulators, byte inputs and int32 hidden sums; the float branch clamps to 0..1 and sums hidden
// inputs in double.
float forward(const forwardTables& t, const trainingSample& s, forwardState* st) {
    const sampleFeatures& f = s.features;
    if (t.quantised) {
        // The engine's integer arithmetic, number for number.
        alignas(64) uint8_t input[hiddenInputs];
        for (int v = 0; v < 2; ++v) {
            alignas(64) int16_t acc[networkWidth];
            std::memcpy(acc, t.grid.inBias.data(), sizeof acc);
            for (int k = 0; k < f.count; ++k) {
                const int feature = f.index[v][k];
                addRow(acc, &t.grid.inWeight[static_cast<size_t>(feature) * networkWidth]);
                addRow(acc, &t.sharedRows[static_cast<size_t>(feature % featuresPerRegion) * networkWidth]);
            }
            for (int i = 0; i < networkWidth; ++i) {
                const int c = std::clamp<int>(acc[i], 0, activationMax);
                input[v * networkWidth + i] = static_cast<uint8_t>(c);
                st->x[v * networkWidth + i] = c * (1.0f / activationMax);
                // A value sitting at either clip bound counts as saturated, so sampleGradient
                // passes back only saturationLeak times its gradient.
                st->accLinear[v * networkWidth + i] = acc[i] > 0 && acc[i] < activationMax;
            }
        }
        int32_t raw = t.grid.outBias;
        for (int j = 0; j < hiddenNeurons; ++j) {
            const int8_t* w = &t.grid.hid1Weight[j * hiddenInputs];
            // dotBytes takes the clamped bytes of both perspectives, so input must hold all
            // hiddenInputs values before any hidden sum is formed.
            const int32_t h = t.grid.hid1Bias[j] + dotBytes(input, w);
            const int act = hiddenActivation(h);
            st->h[j] = static_cast<float>(h) / hiddenSumUnit;
            st->a[j] = act * (1.0f / activationMax);
            st->hiddenLinear[j] = !hiddenSumClipped(h);
            // raw starts at the output bias, so the result is (outBias + sum of act * outWeight) /
            // outputScale in float units.
            raw += act * t.grid.outWeight[j];
        }
        return raw / static_cast<float>(outputScale);
    }
    for (int v = 0; v < 2; ++v) {
        float acc[networkWidth];
        std::copy(t.inBiasFloat.begin(), t.inBiasFloat.end(), acc);
        for (int k = 0; k < f.count; ++k) {
            const float* row = &t.rowsFloat[static_cast<size_t>(f.index[v][k]) * networkWidth];
            for (int i = 0; i < networkWidth; ++i) acc[i] += row[i];
        }
        for (int i = 0; i < networkWidth; ++i) {
            st->x[v * networkWidth + i] = std::clamp(acc[i], 0.0f, 1.0f);
            st->accLinear[v * networkWidth + i] = acc[i] > 0 && acc[i] < 1;
        }
    }
    float y = t.outBias;
    for (int j = 0; j < hiddenNeurons; ++j) {
        double h = t.hiddenBias[j];
        for (int i = 0; i < hiddenInputs; ++i) h += st->x[i] * t.hiddenWeight[j * hiddenInputs + i];
        st->h[j] = static_cast<float>(h);
        st->a[j] = std::clamp(static_cast<float>(h), 0.0f, 1.0f);
        st->hiddenLinear[j] = h > 0 && h < 1;
        y += st->a[j] * t.outWeight[j];
    }
    return y;
}

}  // namespace

// Multiplies forward's float-unit output by the sample's centipawnsPerUnit factor, taken from
// scalingOf in makeSample.
float predictCentipawns(const forwardTables& t, const trainingSample& s) {
    forwardState st;
    return forward(t, s, &st) * centipawnsPerUnit(s.scaling);
}

// Squared error between the sigmoid of the predicted centipawns and the target, both in 0..1; for
// example a prediction sigmoid of 0.6 against a target of 0.5 gives 0.01.
double sampleLoss(const forwardTables& t, const trainingSample& s, const lossSettings& loss) {
    const float p = sigmoid(predictCentipawns(t, s) / loss.sigmoidScale);
    return static_cast<double>(p - s.target) * (p - s.target);
}

// Backpropagates one sample. It adds the small-layer gradients into g without clearing it and
// writes the accumulator gradient for both perspectives into dAcc (hiddenInputs floats). It
// returns the unscaled squared error, and the caller divides by the batch size.
double sampleGradient(const forwardTables& t, const trainingSample& s, const lossSettings& loss, float* dAcc,
                      denseGradient* g) {
    forwardState st;
    const float perUnit = centipawnsPerUnit(s.scaling);
    const float y = forward(t, s, &st);
    const float p = sigmoid(y * perUnit / loss.sigmoidScale);
    const float diff = p - s.target;
    // d loss / d y through the sigmoid and the output scaling.
    const float dy = 2 * diff * p * (1 - p) * perUnit / loss.sigmoidScale;
    g->outBias += dy;
    float dh[hiddenNeurons];
    for (int j = 0; j < hiddenNeurons; ++j) {
        g->outWeight[j] += dy * st.a[j];
        // A clipped neuron passes back only saturationLeak of its gradient; with a leak of 0 it
        // blocks the gradient entirely, and dh becomes 0.
        dh[j] = dy * t.outWeight[j] * (st.hiddenLinear[j] ? 1.0f : loss.saturationLeak);
        g->hiddenBias[j] += dh[j];
    }
    float dx[hiddenInputs] = {};
    for (int j = 0; j < hiddenNeurons; ++j) {
        // Skipping zero dh saves the full pass over the inputs for neurons that are blocked or
        // have a zero output weight.
        if (dh[j] == 0) continue;
        const float d = dh[j];
        float* gw = &g->hiddenWeight[j * hiddenInputs];
        const float* w = &t.hiddenWeight[j * hiddenInputs];
        for (int i = 0; i < hiddenInputs; ++i) {
            // The hidden sum is treated as b + w (x - c), as in refreshSmallLayers' float bias, so
            // each weight's gradient is d times the centred input x - c rather than x.
            gw[i] += d * (st.x[i] - t.inputCentre[i]);
            dx[i] += d * w[i];
        }
    }
    for (int i = 0; i < hiddenInputs; ++i) dAcc[i] = st.accLinear[i] ? dx[i] : loss.saturationLeak * dx[i];
    // Both perspectives' accumulators start from the same input bias, so the bias receives both
    // halves of dAcc.
    for (int i = 0; i < networkWidth; ++i) g->inBias[i] += dAcc[i] + dAcc[networkWidth + i];
    return static_cast<double>(diff) * diff;
}

// Computes the same mean gradient that step applies, but single-threaded and into dense arrays
// over every first-layer row. Each active feature's row and its shared plane row f %
// featuresPerRegion both receive that perspective's dAcc. An empty batch yields all zeros and a
// loss of 0.
double batchGradient(const forwardTables& t, const std::vector<trainingSample>& batch, const lossSettings& loss,
                     fullGradient* g) {
    g->regionWeight.assign(static_cast<size_t>(featureCount) * networkWidth, 0.0f);
    g->sharedWeight.assign(static_cast<size_t>(featuresPerRegion) * networkWidth, 0.0f);
    g->dense.clear();
    double total = 0;
    std::vector<float> dAcc(hiddenInputs);
    for (const trainingSample& s : batch) {
        total += sampleGradient(t, s, loss, dAcc.data(), &g->dense);
        for (int v = 0; v < 2; ++v)
            for (int k = 0; k < s.features.count; ++k) {
                const int f = s.features.index[v][k];
                float* region = &g->regionWeight[static_cast<size_t>(f) * networkWidth];
                float* shared = &g->sharedWeight[static_cast<size_t>(f % featuresPerRegion) * networkWidth];
                for (int i = 0; i < networkWidth; ++i) {
                    region[i] += dAcc[v * networkWidth + i];
                    shared[i] += dAcc[v * networkWidth + i];
                }
            }
    }
    const float scale = batch.empty() ? 0.0f : 1.0f / static_cast<float>(batch.size());
    for (float& x : g->regionWeight) x *= scale;
    for (float& x : g->sharedWeight) x *= scale;
    for (float& x : g->dense.inBias) x *= scale;
    for (float& x : g->dense.hiddenWeight) x *= scale;
    for (int j = 0; j < hiddenNeurons; ++j) {
        g->dense.hiddenBias[j] *= scale;
        g->dense.outWeight[j] *= scale;
    }
    g->dense.outBias *= scale;
    return batch.empty() ? 0.0 : total / static_cast<double>(batch.size());
}

// ---------------------------------------------------------------------------

trainer::trainer(const trainerConfig& config)
    : config_(config),
      tables_(true),
      regionMoments_(static_cast<size_t>(featureCount) * networkWidth),
      sharedMoments_(static_cast<size_t>(featuresPerRegion) * networkWidth),
      biasMoments_(networkWidth),
      hiddenMoments_(hiddenNeurons * hiddenInputs),
      hiddenBiasMoments_(hiddenNeurons),
      outMoments_(hiddenNeurons),
      outBiasMoments_(1) {
    // tables_ was constructed in quantised mode, so every forward and backward pass in training
    // goes through the engine's integer arithmetic, while Adam updates net_'s float weights; the
    // tables must be built once before the first step.
    net_.randomise(config.seed);
    rebuildTables();
}

trainer::~trainer() = default;

void trainer::rebuildTables() { buildForwardTables(net_, &tables_); }

// Step schedule: stepFactor raised to the integer quotient epoch / stepEpochs, so factor 0.5,
// stepEpochs 3 and epoch 7 give 0.25. Cosine schedule: falls from 1 at step 0 to finalRateShare at
// totalSteps_ and stays there; with a share of 0.1, halfway gives 0.1 + 0.9 * 0.5 = 0.55.
double trainer::rateFactor() const {
    if (config_.schedule == rateSchedule::step)
        return std::pow(config_.stepFactor, epoch_ / std::max(1, config_.stepEpochs));
    const double progress = std::min(1.0, static_cast<double>(step_) / static_cast<double>(totalSteps_));
    const double cosine = 0.5 * (1 + std::cos(3.141592653589793 * progress));
    return config_.finalRateShare + (1 - config_.finalRateShare) * cosine;
}

// Applies one Adam step on count samples and returns their mean loss; a count of 0 or below
// changes nothing and returns 0. The first-layer rows and the shared rows are updated through the
// counting sort below, the small layers last, and the tables are refreshed alongside so that the
// next step sees the new weights.
double trainer::step(const trainingSample* samples, int count) {
    const int threads = std::max(1, config_.threads);
    if (count <= 0) return 0;
    batchAccGradient_.resize(static_cast<size_t>(count) * hiddenInputs);
    std::vector<denseGradient> partial(threads);
    std::vector<double> losses(threads, 0.0);

    // Forward and backward pass through the small layers, sample by sample.
    runParallel(threads, [&](int id) {
        // The samples are split into contiguous ranges, with the products in int64 so that count *
        // id cannot overflow. Each thread writes only its own samples' slices of batchAccGradient_
        // and its own partial gradient, so no locking is needed.
        const int begin = static_cast<int>(static_cast<int64_t>(count) * id / threads);
        const int end = static_cast<int>(static_cast<int64_t>(count) * (id + 1) / threads);
        double loss = 0;
        for (int s = begin; s < end; ++s)
            loss += sampleGradient(tables_, samples[s], config_.loss, &batchAccGradient_[static_cast<size_t>(s) * hiddenInputs],
                                   &partial[id]);
        losses[id] = loss;
    });
    // The partials are summed into partial[0], which then holds the batch's unscaled small-layer
    // gradient.
    for (int id = 1; id < threads; ++id) partial[0].add(partial[id]);
    const denseGradient& dense = partial[0];

    // Which samples touched which first-layer rows (a counting sort).
    rowStart_.assign(featureCount + 1, 0);
    // Counts entries per row into rowStart_[row + 1]; each (sample, perspective, feature)
    // occurrence is one entry, duplicates included, matching forward adding a repeated row twice.
    for (int s = 0; s < count; ++s)
        for (int v = 0; v < 2; ++v)
            for (int k = 0; k < samples[s].features.count; ++k) ++rowStart_[samples[s].features.index[v][k] + 1];
    // The prefix sum turns the counts into start offsets, so row r's entries occupy rowStart_[r]
    // up to rowStart_[r + 1]. For example, counts of 2 for row 3 and 1 for row 4 leave row 4
    // starting two past row 3.
    for (int r = 0; r < featureCount; ++r) rowStart_[r + 1] += rowStart_[r];
    rowEntries_.resize(rowStart_[featureCount]);
    {
        // fill holds each row's next write position; an entry 2 * s + v stores the sample in its
        // upper bits and the perspective in bit 0.
        std::vector<uint32_t> fill(rowStart_.begin(), rowStart_.end() - 1);
        for (int s = 0; s < count; ++s)
            for (int v = 0; v < 2; ++v)
                for (int k = 0; k < samples[s].features.count; ++k)
                    rowEntries_[fill[samples[s].features.index[v][k]]++] = static_cast<uint32_t>(2 * s + v);
    }

    ++step_;
    // Adam's bias correction sqrt(1 - beta2^t) / (1 - beta1^t), folded into the rate; at t = 1 it
    // is sqrt(0.001) / 0.1, about 0.316, and it approaches 1 as t grows.
    const double correction =
        std::sqrt(1 - std::pow(adamBeta2, static_cast<double>(step_))) / (1 - std::pow(adamBeta1, static_cast<double>(step_)));
    const double factor = rateFactor() * correction;
    const float inRate = static_cast<float>(config_.learningRate * factor);
    // Every gradient below is divided by the number of samples actually passed in, not the
    // configured batch size.
    const float scale = 1.0f / static_cast<float>(count);

    // Row gradients, lazy Adam on the touched region rows and on the shared
    // rows, and the new grid rows; plane row by plane row, so that no two
    // threads ever write the same weights.
    std::atomic<int> nextPlane{0};
    // A thread owns whole plane rows: for plane p it updates the region rows of every region and
    // the shared row p, so no region row, shared row, moment or table row is ever written by two
    // threads.
    runParallel(threads, [&](int) {
        alignas(64) float rowGradient[networkWidth];
        alignas(64) float sharedGradient[networkWidth];
        for (;;) {
            const int first = nextPlane.fetch_add(planeChunk);
            if (first >= featuresPerRegion) break;
            for (int p = first; p < std::min(first + planeChunk, featuresPerRegion); ++p) {
                bool touched = false;
                std::fill(std::begin(sharedGradient), std::end(sharedGradient), 0.0f);
                for (int region = 0; region < kingRegions; ++region) {
                    const int row = region * featuresPerRegion + p;
                    // An unused row is skipped entirely, so its Adam moments do not decay in this
                    // step; this is the lazy part of the update.
                    if (rowStart_[row] == rowStart_[row + 1]) continue;
                    touched = true;
                    std::fill(std::begin(rowGradient), std::end(rowGradient), 0.0f);
                    for (uint32_t e = rowStart_[row]; e < rowStart_[row + 1]; ++e) {
                        const uint32_t entry = rowEntries_[e];
                        addRow(rowGradient, &batchAccGradient_[static_cast<size_t>(entry >> 1) * hiddenInputs +
                                                               (entry & 1) * networkWidth]);
                    }
                    for (int i = 0; i < networkWidth; ++i) {
                        rowGradient[i] *= scale;
                        // The shared row's gradient is the sum of its region rows' mean gradients,
                        // because every use of a region row also adds the shared row in forward.
                        sharedGradient[i] += rowGradient[i];
                    }
                    const size_t at = static_cast<size_t>(row) * networkWidth;
                    adamUpdate(&net_.regionWeight[at], &regionMoments_.m[at], &regionMoments_.v[at], rowGradient,
                               networkWidth, inRate);
                    // Quantises the updated region part right away; since quantised tables store
                    // the shared part separately, the shared row's update below does not make this
                    // row stale.
                    refreshRegionRow(net_, row, &tables_);
                }
                // A plane no sample used keeps its shared row and moments unchanged, as the region
                // rows do.
                if (!touched) continue;
                const size_t at = static_cast<size_t>(p) * networkWidth;
                adamUpdate(&net_.sharedWeight[at], &sharedMoments_.m[at], &sharedMoments_.v[at], sharedGradient,
                           networkWidth, inRate);
                quantiseInputRow(&net_.sharedWeight[at], &tables_.sharedRows[at]);
            }
        }
    });

    // The small layers.
    {
        // g is sized for the hidden weights and first reused for the networkWidth input-bias
        // gradients, which take the first-layer rate inRate.
        std::vector<float> g(hiddenNeurons * hiddenInputs);
        for (int i = 0; i < networkWidth; ++i) g[i] = dense.inBias[i] * scale;
        adamUpdate(net_.inBias.data(), biasMoments_.m.data(), biasMoments_.v.data(), g.data(), networkWidth, inRate);
        for (size_t i = 0; i < g.size(); ++i) g[i] = dense.hiddenWeight[i] * scale;
        const float hiddenRate = static_cast<float>(config_.hiddenLearningRate * factor);
        adamUpdate(net_.hiddenWeight.data(), hiddenMoments_.m.data(), hiddenMoments_.v.data(), g.data(),
                   hiddenNeurons * hiddenInputs, hiddenRate);
        // Weight decay as a multiplicative shrink after the Adam step, scaled by the hidden rate;
        // for example a decay of 0.01 at a rate of 0.001 multiplies each weight by 0.99999 before
        // the clamp.
        const float shrink = 1.0f - static_cast<float>(config_.hiddenDecay) * hiddenRate;
        for (float& w : net_.hiddenWeight) w = std::clamp(w * shrink, -hiddenWeightBound, hiddenWeightBound);
        float small[hiddenNeurons];
        for (int j = 0; j < hiddenNeurons; ++j) small[j] = dense.hiddenBias[j] * scale;
        adamUpdate(net_.hiddenBias.data(), hiddenBiasMoments_.m.data(), hiddenBiasMoments_.v.data(), small,
                   hiddenNeurons, hiddenRate);
        const float outRate = static_cast<float>(config_.outputLearningRate * factor);
        for (int j = 0; j < hiddenNeurons; ++j) small[j] = dense.outWeight[j] * scale;
        adamUpdate(net_.outWeight.data(), outMoments_.m.data(), outMoments_.v.data(), small, hiddenNeurons, outRate);
        for (float& w : net_.outWeight) w = std::clamp(w, -outWeightBound, outWeightBound);
        const float outBiasGradient = dense.outBias * scale;
        adamUpdate(&net_.outBias, outBiasMoments_.m.data(), outBiasMoments_.v.data(), &outBiasGradient, 1, outRate);
    }
    // Requantises the biases and small layers that were just updated; the first-layer rows were
    // already refreshed inside the parallel loop.
    refreshSmallLayers(net_, &tables_);
    double total = 0;
    for (double l : losses) total += l;
    // The mean loss over the count samples used, from the losses the forward pass computed before
    // any update.
    return total / count;
}

namespace {

// Per neuron: [0] clipped, [1] clipped at 0.
using clipCounts = uint64_t[2][hiddenNeurons];

// Computes the hidden sums of the integer network for one sample and counts, per neuron, whether
// the sum was clipped and whether it was at or below 0.
void countClipped(const integerNetwork& net, const trainingSample& s, clipCounts& counts) {
    int32_t sums[hiddenNeurons];
    integerHiddenSums(net, s.features, sums);
    for (int j = 0; j < hiddenNeurons; ++j) {
        counts[0][j] += hiddenSumClipped(sums[j]);
        counts[1][j] += sums[j] <= 0;
    }
}

// Converts the counts into shares of n samples; a neuron is stuck when its clipped share reaches
// stuckShare. With n of 0 every share is 0 and no neuron counts as stuck.
void fillClipping(const clipCounts& counts, size_t n, double stuckShare, validationReport* r) {
    r->stuckNeurons = 0;
    for (int j = 0; j < hiddenNeurons; ++j) {
        r->clippedShare[j] = n ? static_cast<double>(counts[0][j]) / static_cast<double>(n) : 0.0;
        r->offShare[j] = n ? static_cast<double>(counts[1][j]) / static_cast<double>(n) : 0.0;
        r->stuckNeurons += n && r->clippedShare[j] >= stuckShare;
    }
}

}  // namespace

// Evaluates the exported integer network, the one the engine would load, on every record that
// makeSample accepts. Thread id takes records id, id + threads and so on into its own part; the
// parts are summed afterwards. Loss and teacher error use the integer result; the quantisation
// error compares it with floatEvaluate of the same network. With no usable records, the fields
// keep their initial values.
validationReport trainer::validate(const std::vector<trainingRecord>& validation) const {
    const int threads = std::max(1, config_.threads);
    struct part {
        double loss = 0, teacher = 0, quant = 0, maxQuant = 0;
        size_t n = 0;
        clipCounts clipped = {};
    };
    std::vector<part> parts(threads);
    const integerNetwork exported = exportedNetwork(tables_);
    runParallel(threads, [&](int id) {
        part& out = parts[id];
        for (size_t i = id; i < validation.size(); i += threads) {
            trainingSample s;
            if (!makeSample(validation[i], config_.loss, &s)) continue;
            const int exact = integerEvaluate(exported, s.features, s.scaling);
            const float real = floatEvaluate(exported, s.features, s.scaling);
            const float p = sigmoid(exact / config_.loss.sigmoidScale);
            out.loss += static_cast<double>(p - s.target) * (p - s.target);
            out.teacher += std::abs(exact - s.score);
            out.quant += std::abs(exact - real);
            out.maxQuant = std::max<double>(out.maxQuant, std::abs(exact - real));
            countClipped(exported, s, out.clipped);
            ++out.n;
        }
    });
    validationReport r;
    clipCounts clipped = {};
    for (const part& p : parts) {
        for (int k = 0; k < 2; ++k)
            for (int j = 0; j < hiddenNeurons; ++j) clipped[k][j] += p.clipped[k][j];
        r.loss += p.loss;
        r.meanTeacherError += p.teacher;
        r.meanQuantError += p.quant;
        r.maxQuantError = std::max(r.maxQuantError, p.maxQuant);
        r.samples += p.n;
    }
    if (r.samples) {
        r.loss /= r.samples;
        r.meanTeacherError /= r.samples;
        r.meanQuantError /= r.samples;
    }
    fillClipping(clipped, r.samples, config_.stuckShare, &r);
    return r;
}

// Only the features are needed here, so default loss settings suffice; only the clipping fields of
// report are written.
void measureClipping(const integerNetwork& net, const std::vector<trainingRecord>& records, double stuckShare,
                     validationReport* report) {
    const lossSettings loss;
    clipCounts clipped = {};
    size_t n = 0;
    for (const trainingRecord& r : records) {
        trainingSample s;
        if (!makeSample(r, loss, &s)) continue;
        countClipped(net, s, clipped);
        ++n;
    }
    fillClipping(clipped, n, stuckShare, report);
}

// Scores the same records with staticScore from the position rebuilt from the record's FEN, giving
// the loss and teacher error that the network is compared against. Records that fail makeSample or
// setPosition are skipped.
validationReport classicBaseline(const std::vector<trainingRecord>& records, const lossSettings& loss) {
    validationReport r;
    auto pos = std::make_unique<positionStruct>();
    for (const trainingRecord& record : records) {
        trainingSample s;
        if (!makeSample(record, loss, &s) || !setPosition(recordToFen(record), pos.get())) continue;
        const int classic = staticScore(pos.get());
        const float p = sigmoid(classic / loss.sigmoidScale);
        r.loss += static_cast<double>(p - s.target) * (p - s.target);
        r.meanTeacherError += std::abs(classic - s.score);
        ++r.samples;
    }
    if (r.samples) {
        r.loss /= r.samples;
        r.meanTeacherError /= r.samples;
    }
    return r;
}

// Moves whole games, picked at random, from records into heldOut until at least count records are
// held, so the last game taken can overshoot count. A new game starts wherever gamePly does not
// increase; for example plies 0, 1, 2, 0, 1 give starts 0 and 3. The kept records stay in their
// original order, compacted in place.
void holdOutGames(std::vector<trainingRecord>* records, uint64_t count, uint64_t seed,
                  std::vector<trainingRecord>* heldOut) {
    std::vector<trainingRecord>& all = *records;
    std::vector<size_t> starts;
    for (size_t i = 0; i < all.size(); ++i)
        if (i == 0 || all[i].gamePly <= all[i - 1].gamePly) starts.push_back(i);
    starts.push_back(all.size());
    const size_t games = starts.size() - 1;
    std::vector<uint32_t> order(games);
    std::iota(order.begin(), order.end(), 0u);
    randomDraws shuffle;
    shuffle.seed(seed);
    // A Fisher-Yates shuffle of the game indices, drawing each swap partner with shuffle.below(i)
    // from the given seed, so the same seed holds out the same games.
    for (size_t i = games; i > 1; --i) std::swap(order[i - 1], order[shuffle.below(i)]);
    std::vector<char> held(games, 0);
    uint64_t taken = 0;
    for (size_t k = 0; k < games && taken < count; ++k) {
        held[order[k]] = 1;
        taken += starts[order[k] + 1] - starts[order[k]];
    }
    heldOut->clear();
    heldOut->reserve(taken);
    size_t write = 0;
    for (size_t g = 0; g < games; ++g)
        for (size_t i = starts[g]; i < starts[g + 1]; ++i) {
            if (held[g])
                heldOut->push_back(all[i]);
            else
                all[write++] = all[i];
        }
    all.resize(write);
}

template <typename Visit>
size_t trainer::forwardEach(const std::vector<trainingRecord>& sample, Visit visit) const {
    size_t n = 0;
    for (const trainingRecord& r : sample) {
        trainingSample s;
        if (!makeSample(r, config_.loss, &s)) continue;
        forwardState st;
        forward(tables_, s, &st);
        visit(st);
        ++n;
    }
    return n;
}

// Sets each hidden input's centre to its mean clipped value over sample and compensates the hidden
// biases, so the network's output is unchanged up to requantisation. With no usable records,
// nothing changes.
void trainer::centreHiddenInputs(const std::vector<trainingRecord>& sample) {
    std::vector<double> sum(hiddenInputs, 0.0);
    const size_t n = forwardEach(sample, [&](const forwardState& st) {
        for (int i = 0; i < hiddenInputs; ++i) sum[i] += st.x[i];
    });
    if (n == 0) return;
    for (int i = 0; i < hiddenInputs; ++i) {
        const float centre = static_cast<float>(sum[i] / static_cast<double>(n));
        // b + w (x - c) = b + w (c' - c) + w (x - c'): the bias takes the
        // shift, by the weights on the grid that the forward pass uses.
        for (int j = 0; j < hiddenNeurons; ++j)
            net_.hiddenBias[j] += tables_.hiddenWeight[j * hiddenInputs + i] * (centre - net_.inputCentre[i]);
        net_.inputCentre[i] = centre;
    }
    refreshSmallLayers(net_, &tables_);
}

// A neuron is stuck when its sum is clipped in at least stuckShare of the sample. Such a neuron's
// weights and bias are rescaled, and the output bias absorbs the change in its mean activation. It
// returns the number of neurons changed and refreshes the tables only if there were any.
int trainer::reviveStuckNeurons(const std::vector<trainingRecord>& sample) {
    std::vector<std::vector<float>> sums(hiddenNeurons);
    uint64_t clipped[hiddenNeurons] = {};
    double activation[hiddenNeurons] = {};
    const size_t n = forwardEach(sample, [&](const forwardState& st) {
        for (int j = 0; j < hiddenNeurons; ++j) {
            sums[j].push_back(st.h[j]);
            clipped[j] += !st.hiddenLinear[j];
            activation[j] += st.a[j];
        }
    });
    if (n == 0) return 0;
    int revived = 0;
    for (int j = 0; j < hiddenNeurons; ++j) {
        if (static_cast<double>(clipped[j]) < config_.stuckShare * static_cast<double>(n)) continue;
        std::vector<float>& h = sums[j];
        std::sort(h.begin(), h.end());
        // A neuron whose sums spread far beyond the range works as a switch:
        // its weights shrink until the middle 80 % of its sums fit the range.
        const float spread = h[n * 9 / 10] - h[n / 10];
        const float scale = spread > 1.0f ? 1.0f / spread : 1.0f;
        const float shift = 0.5f - scale * h[n / 2];
        double moved = 0;
        for (float x : h) moved += std::clamp(scale * x + shift, 0.0f, 1.0f);
        for (int i = 0; i < hiddenInputs; ++i) net_.hiddenWeight[j * hiddenInputs + i] *= scale;
        // Scaling both the weights and the bias by scale and adding shift to the bias turns every
        // sum h into scale * h + shift, the mapping that moved was computed with.
        net_.hiddenBias[j] = scale * net_.hiddenBias[j] + shift;
        // The output keeps its mean: the bias takes up the neuron's change.
        net_.outBias -= static_cast<float>(net_.outWeight[j] * (moved - activation[j]) / static_cast<double>(n));
        ++revived;
    }
    if (revived) refreshSmallLayers(net_, &tables_);
    return revived;
}

namespace {

// Version 2 adds the hidden inputs' centres; version 1 files had them all at 0.5.
constexpr char checkpointTag[8] = {'V', 'E', 'L', 'C', 'K', 'P', 'T', '2'};
// Files with this tag are still read, as version 1; they carry no input centres.
constexpr char checkpointTagV1[8] = {'V', 'E', 'L', 'C', 'K', 'P', 'T', '1'};

// Writes the element count as a uint64, then the raw elements, both in the host's byte layout.
template <typename T>
void putVector(std::ostream& out, const std::vector<T>& v) {
    const uint64_t n = v.size();
    out.write(reinterpret_cast<const char*>(&n), sizeof n);
    out.write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(n * sizeof(T)));
}
// Requires the stored count to equal v's current size, so every target vector must already have
// its expected size; a mismatch or a short read returns false.
template <typename T>
bool getVector(std::istream& in, std::vector<T>& v) {
    uint64_t n = 0;
    if (!in.read(reinterpret_cast<char*>(&n), sizeof n) || n != v.size()) return false;
    return static_cast<bool>(in.read(reinterpret_cast<char*>(v.data()), static_cast<std::streamsize>(n * sizeof(T))));
}

}  // namespace

// Writes to path.part and renames it over path only after the stream closes without error, so an
// interrupted write leaves any earlier checkpoint at path in place. Layout: tag, the four
// counters, the output bias, seven weight vectors, then each moment pair's m and v vectors.
bool trainer::saveCheckpoint(const std::string& path) const {
    const std::string temporary = path + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(checkpointTag, sizeof checkpointTag);
        const uint64_t counters[4] = {step_, totalSteps_, static_cast<uint64_t>(epoch_), batchInEpoch_};
        out.write(reinterpret_cast<const char*>(counters), sizeof counters);
        out.write(reinterpret_cast<const char*>(&net_.outBias), sizeof net_.outBias);
        for (const auto* v : {&net_.regionWeight, &net_.sharedWeight, &net_.inBias, &net_.hiddenWeight,
                              &net_.hiddenBias, &net_.outWeight, &net_.inputCentre})
            putVector(out, *v);
        for (const adamMoments* m : {&regionMoments_, &sharedMoments_, &biasMoments_, &hiddenMoments_,
                                     &hiddenBiasMoments_, &outMoments_, &outBiasMoments_}) {
            putVector(out, m->m);
            putVector(out, m->v);
        }
        out.close();
        if (!out) return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

// Reads a version 1 or 2 checkpoint. The network is read into a local copy and moved into net_
// only once every read has succeeded. Version 1 leaves inputCentre at floatNetwork's default.
// totalSteps_ is kept at 1 or more, and the tables are rebuilt from the loaded weights.
bool trainer::loadCheckpoint(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char tag[sizeof checkpointTag];
    if (!in.read(tag, sizeof tag)) return false;
    const bool version1 = std::memcmp(tag, checkpointTagV1, sizeof tag) == 0;
    if (!version1 && std::memcmp(tag, checkpointTag, sizeof tag) != 0) return false;
    uint64_t counters[4];
    if (!in.read(reinterpret_cast<char*>(counters), sizeof counters)) return false;
    floatNetwork net;
    if (!in.read(reinterpret_cast<char*>(&net.outBias), sizeof net.outBias)) return false;
    for (auto* v : {&net.regionWeight, &net.sharedWeight, &net.inBias, &net.hiddenWeight, &net.hiddenBias,
                    &net.outWeight})
        if (!getVector(in, *v)) return false;
    if (!version1 && !getVector(in, net.inputCentre)) return false;
    for (adamMoments* m : {&regionMoments_, &sharedMoments_, &biasMoments_, &hiddenMoments_, &hiddenBiasMoments_,
                           &outMoments_, &outBiasMoments_})
        if (!getVector(in, m->m) || !getVector(in, m->v)) return false;
    net_ = std::move(net);
    step_ = counters[0];
    totalSteps_ = std::max<uint64_t>(1, counters[1]);
    epoch_ = static_cast<int>(counters[2]);
    batchInEpoch_ = counters[3];
    rebuildTables();
    return true;
}

// Writes the integer network with the shared rows folded in, as validate measures it.
bool trainer::exportNetwork(const std::string& path, const std::string& description) const {
    return writeNetworkFile(exportedNetwork(tables_), description, path);
}

// Trains for config_.epochs epochs, continuing from epoch_ and batchInEpoch_, so a loaded
// checkpoint resumes mid-epoch. Each epoch uses floor(data size / batch) full batches, and the
// records left over after the last full batch go unused that epoch. Data too small for one batch
// prints a message and trains nothing.
void trainer::run(const std::vector<trainingRecord>& data, const std::vector<trainingRecord>& validation) {
    const int threads = std::max(1, config_.threads);
    const uint64_t batch = static_cast<uint64_t>(config_.batchSize);
    const uint64_t batchesPerEpoch = data.size() / batch;
    if (batchesPerEpoch == 0) {
        std::printf("not enough data for one batch of %llu\n", static_cast<unsigned long long>(batch));
        return;
    }
    totalSteps_ = batchesPerEpoch * static_cast<uint64_t>(config_.epochs);
    std::vector<uint32_t> order(data.size());
    std::vector<trainingSample> samples(batch);
    std::vector<char> valid(batch);
    auto lastCheckpoint = std::chrono::steady_clock::now();
    auto lastReport = lastCheckpoint;
    const auto runStart = lastCheckpoint;
    uint64_t samplesDone = 0;
    double lossSum = 0;
    uint64_t lossBatches = 0;

    // An even spread of the training positions for the neuron revival and
    // the centring.
    std::vector<trainingRecord> revivalSample;
    constexpr size_t revivalSampleSize = 20000;
    // The stride is data size / 20000, at least 1; for example 1,000,000 records give every 50th,
    // while fewer than 40,000 records give stride 1 and the whole set.
    for (size_t i = 0; i < data.size(); i += std::max<size_t>(1, data.size() / revivalSampleSize))
        revivalSample.push_back(data[i]);
    auto revive = [&] {
        if (config_.centreInputs) centreHiddenInputs(revivalSample);
        if (!config_.reviveNeurons) return;
        const int revived = reviveStuckNeurons(revivalSample);
        if (revived) std::printf("moved %d stuck hidden neurons back into range\n", revived);
    };
    // Centring and revival run before training only on a fresh start; after loading a checkpoint
    // with steps taken, they wait for the next epoch end.
    if (step_ == 0) revive();

    // Validates, prints the training loss averaged since the last report, and then resets that
    // average.
    auto report = [&](const char* what) {
        const validationReport v = validate(validation);
        const double minutes = std::chrono::duration<double>(std::chrono::steady_clock::now() - runStart).count() / 60;
        std::printf("%s epoch %d: train loss %.6f  validation loss %.6f  |net - label| %.1f cp  |int - float| %.2f cp "
                    "(max %.0f)  stuck neurons %d  %.0f samples/s  %.1f min\n",
                    what, epoch_, lossBatches ? lossSum / lossBatches : 0.0, v.loss, v.meanTeacherError,
                    v.meanQuantError, v.maxQuantError, v.stuckNeurons, samplesPerSecond_, minutes);
        std::fflush(stdout);
        lossSum = 0;
        lossBatches = 0;
    };

    while (epoch_ < config_.epochs) {
        std::iota(order.begin(), order.end(), 0u);
        randomDraws shuffle;
        // The shuffle seed depends only on the configured seed and the epoch, so a resumed epoch
        // replays the same order and batchInEpoch_ picks up where it stopped.
        shuffle.seed(config_.seed * 1000003 + static_cast<uint64_t>(epoch_));
        // Fisher-Yates shuffle of the record indices; data holds at least one full batch here, so
        // order.size() - 1 does not wrap.
        for (size_t i = order.size() - 1; i > 0; --i) std::swap(order[i], order[shuffle.below(i + 1)]);
        const auto epochStart = std::chrono::steady_clock::now();
        uint64_t epochSamples = 0;
        for (; batchInEpoch_ < batchesPerEpoch; ++batchInEpoch_) {
            // Batch b uses positions b * batch up to (b + 1) * batch of the shuffled order.
            const uint32_t* picks = &order[batchInEpoch_ * batch];
            runParallel(threads, [&](int id) {
                for (uint64_t i = id; i < batch; i += threads)
                    valid[i] = makeSample(data[picks[i]], config_.loss, &samples[i]);
            });
            // Records that are not positions are dropped from the batch.
            int n = 0;
            // Moves the valid samples to the front in order; n can fall short of batch, and if it
            // reaches 0, step makes no update but the batch still counts in the loss average.
            for (uint64_t i = 0; i < batch; ++i)
                if (valid[i]) samples[n++] = samples[i];
            lossSum += step(samples.data(), n);
            ++lossBatches;
            samplesDone += n;
            epochSamples += n;
            const auto now = std::chrono::steady_clock::now();
            // Throughput over the current epoch only, guarded against a zero elapsed time.
            samplesPerSecond_ = epochSamples / std::max(1e-9, std::chrono::duration<double>(now - epochStart).count());
            if (now - lastReport > std::chrono::seconds(60)) {
                lastReport = now;
                std::printf("epoch %d batch %llu/%llu: train loss %.6f  %.0f samples/s  rate x%.3f\n", epoch_,
                            static_cast<unsigned long long>(batchInEpoch_ + 1),
                            static_cast<unsigned long long>(batchesPerEpoch), lossSum / lossBatches,
                            samplesPerSecond_, rateFactor());
                std::fflush(stdout);
            }
            if (!config_.checkpointPath.empty() &&
                now - lastCheckpoint > std::chrono::seconds(config_.checkpointSeconds)) {
                lastCheckpoint = now;
                // The checkpoint records the next batch as the place to resume; the decrement
                // restores the counter before the loop's own increment.
                ++batchInEpoch_;  // the checkpoint resumes after this batch
                if (!saveCheckpoint(config_.checkpointPath))
                    std::printf("writing checkpoint %s failed\n", config_.checkpointPath.c_str());
                --batchInEpoch_;
            }
        }
        ++epoch_;
        batchInEpoch_ = 0;
        report("end of");
        // Revival runs between epochs only, never after the last one, so the exported final
        // network is the trained one.
        if (epoch_ < config_.epochs) revive();
        // The end-of-epoch checkpoint holds the new epoch and batch 0, so a resume starts the next
        // epoch from its beginning.
        if (!config_.checkpointPath.empty() && !saveCheckpoint(config_.checkpointPath))
            std::printf("writing checkpoint %s failed\n", config_.checkpointPath.c_str());
        if (!config_.exportPath.empty() && !exportNetwork(config_.exportPath, config_.description))
            std::printf("writing network %s failed\n", config_.exportPath.c_str());
    }
}
