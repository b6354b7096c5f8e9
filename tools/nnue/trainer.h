// The network trainer: a hand-written forward and backward pass for the
// engine's network, Adam with lazily updated first-layer rows, quantisation-
// aware training, several threads, and checkpoints that a run resumes from.
//
// Loss: (sigmoid(prediction / K) - target)^2 with the prediction in the
// engine's centipawns (the output scaling by pawns and game phase and the
// fifty-move damping included), and target = lambda * sigmoid(score / K) +
// (1 - lambda) * result when the record has a result, else sigmoid(score / K).
//
// Quantisation-aware: the forward pass uses the weights rounded to the
// engine's integer grid and the engine's integer arithmetic (the same numbers
// the engine computes, up to the final scaling); gradients pass the rounding
// unchanged (straight-through) to the float master weights.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/nnue/network.h"
#include "tools/nnue/trainingRecord.h"

struct trainingSample {
    sampleFeatures features;
    scalingInputs scaling;
    float target;  // in sigmoid space
    int16_t score; // the record's label in centipawns
};

struct lossSettings {
    float sigmoidScale = 400.0f;  // K, centipawns
    float scoreWeight = 1.0f;     // lambda: share of the score in the target when a result is known
    // Share of the gradient passed through a clipped accumulator value or
    // hidden activation.  0 is the exact gradient; a little keeps units that
    // clipping has switched off from staying off for good.
    float saturationLeak = 0.0f;
};

// Decodes a record; false for one that is not a position.
bool makeSample(const trainingRecord& r, const lossSettings& loss, trainingSample* out);

// The weights as the forward pass sees them: on the integer grid (training
// and validation) or as plain floats (the gradient check).  On the grid the
// first layer is kept in its two parts, the region rows in grid.inWeight and
// the shared rows apart, so that an optimiser step re-rounds only the rows it
// changed; the exported row is their sum (exportedNetwork).
struct forwardTables {
    bool quantised = true;
    integerNetwork grid;             // quantised: the exported tables, but inWeight holds the region parts
    std::vector<int16_t> sharedRows; // quantised: featuresPerRegion x networkWidth
    std::vector<float> rowsFloat;    // float mode: region + shared rows
    std::vector<float> inBiasFloat;
    // Hidden and output layer in float units, centring folded into the bias.
    std::vector<float> hiddenWeight;  // hiddenNeurons x hiddenInputs
    float hiddenBias[hiddenNeurons] = {};
    float outWeight[hiddenNeurons] = {};
    float outBias = 0;
    std::vector<float> inputCentre;  // the hidden inputs' centres (gradients by the hidden weights)

    explicit forwardTables(bool quantisedMode);
};

// Rebuilds all tables, or the rows that depend on one region-independent
// plane row (feature % 768), or one region row, or only the small layers.
void buildForwardTables(const floatNetwork& net, forwardTables* t);
void refreshPlaneRows(const floatNetwork& net, int planeRow, forwardTables* t);
void refreshRegionRow(const floatNetwork& net, int row, forwardTables* t);
void refreshSmallLayers(const floatNetwork& net, forwardTables* t);
// The network file's tables of grid weights (first-layer parts summed).
integerNetwork exportedNetwork(const forwardTables& t);

// Gradients of everything but the first-layer rows.
struct denseGradient {
    std::vector<float> inBias = std::vector<float>(networkWidth);
    std::vector<float> hiddenWeight = std::vector<float>(hiddenNeurons * hiddenInputs);
    float hiddenBias[hiddenNeurons] = {};
    float outWeight[hiddenNeurons] = {};
    float outBias = 0;
    void clear();
    void add(const denseGradient& other);
};

// Prediction in centipawns (float, before any truncation).
float predictCentipawns(const forwardTables& t, const trainingSample& s);
// Loss of one sample; adds its dense gradients to g and writes the gradient
// of the loss by the two accumulators (side to move's first) into dAcc[1536].
double sampleGradient(const forwardTables& t, const trainingSample& s, const lossSettings& loss, float* dAcc,
                      denseGradient* g);
double sampleLoss(const forwardTables& t, const trainingSample& s, const lossSettings& loss);

// Gradient of a whole batch by every parameter (dense; used by the gradient
// check and small runs).  Returns the mean loss; gradients are of the mean.
struct fullGradient {
    std::vector<float> regionWeight, sharedWeight;
    denseGradient dense;
};
double batchGradient(const forwardTables& t, const std::vector<trainingSample>& batch, const lossSettings& loss,
                     fullGradient* g);

// How the learning rates fall over a run: a cosine from the full rates down
// to finalRateShare of them, or steps: times stepFactor every stepEpochs
// epochs.
enum class rateSchedule { cosine, step };

struct trainerConfig {
    int threads = 4;
    int batchSize = 16384;
    int epochs = 10;
    double learningRate = 1e-3;        // first layer
    double hiddenLearningRate = 2e-4;  // hidden layer
    double outputLearningRate = 1e-3;  // output layer
    rateSchedule schedule = rateSchedule::cosine;
    double finalRateShare = 0.05;      // cosine decay down to this share
    int stepEpochs = 1;
    double stepFactor = 0.3;
    // Decoupled weight decay of the hidden layer: after every step its
    // weights shrink by hiddenRate * hiddenDecay of themselves.
    double hiddenDecay = 0;
    // Before the first step and after every epoch, a hidden neuron clipped
    // for at least stuckShare of a sample of the training positions has its
    // weights shrunk until the middle 80 % of its sums span at most the
    // range, and its bias moved so that its median sum lies mid-range (the
    // output bias takes up the change of its mean activation).
    bool reviveNeurons = false;
    double stuckShare = 0.99;
    // Before the first step and after every epoch, each hidden input is
    // centred on its mean over a sample of the training positions (the
    // hidden biases absorb the shift): the updates of the hidden weights then
    // carry no common part that moves a neuron's sums as a whole.
    bool centreInputs = false;
    lossSettings loss;
    uint64_t seed = 1;
    std::string checkpointPath;        // empty: no checkpoints
    int checkpointSeconds = 300;
    std::string exportPath;            // written at the end of every epoch
    std::string description;           // names the run in the network file
};

struct validationReport {
    double loss = 0;             // with the integer network
    double meanTeacherError = 0; // mean |integer network - label| in centipawns
    double meanQuantError = 0;   // mean |integer network - float network| in centipawns
    double maxQuantError = 0;
    size_t samples = 0;
    // Per hidden neuron, the share of positions where it is clipped; and how
    // many neurons are clipped for at least the stuck share of them.
    double clippedShare[hiddenNeurons] = {};
    double offShare[hiddenNeurons] = {};  // of them clipped at 0 (switched off)
    int stuckNeurons = 0;
};

// The hidden neurons' clipping over the records (clippedShare, stuckNeurons
// against `stuckShare`), filled into *report.
void measureClipping(const integerNetwork& net, const std::vector<trainingRecord>& records, double stuckShare,
                     validationReport* report);

// The evaluation's classic score against the same labels and loss: loss and
// meanTeacherError (mean |classic - label|) of the records that are positions.
validationReport classicBaseline(const std::vector<trainingRecord>& records, const lossSettings& loss);

// Splits records into games (a game's plies rise from record to record) and
// moves whole games, drawn by the seed, out into *heldOut until it holds at
// least `count` records; the rest stay in *records in their order.
void holdOutGames(std::vector<trainingRecord>* records, uint64_t count, uint64_t seed,
                  std::vector<trainingRecord>* heldOut);

// Holds the weights, the Adam moments and the position in the run.
class trainer {
public:
    explicit trainer(const trainerConfig& config);
    ~trainer();

    // Trains on `data` (already without the validation part) until the
    // configured epochs are done; checkpoints, exports and reports as it goes.
    void run(const std::vector<trainingRecord>& data, const std::vector<trainingRecord>& validation);
    // One optimiser step on a batch of samples.  Returns the mean loss.
    double step(const trainingSample* samples, int count);

    validationReport validate(const std::vector<trainingRecord>& validation) const;
    bool saveCheckpoint(const std::string& path) const;
    bool loadCheckpoint(const std::string& path);
    bool exportNetwork(const std::string& path, const std::string& description) const;

    floatNetwork& network() { return net_; }
    const forwardTables& tables() const { return tables_; }
    void rebuildTables();
    // Moves the stuck hidden neurons back into range (see reviveNeurons) on
    // the sample; returns how many were moved.
    int reviveStuckNeurons(const std::vector<trainingRecord>& sample);
    // Centres the hidden inputs on their means over the sample (see
    // centreInputs); the network computes the same function.
    void centreHiddenInputs(const std::vector<trainingRecord>& sample);
    double samplesPerSecond() const { return samplesPerSecond_; }

private:
    struct adamMoments {
        std::vector<float> m, v;
        explicit adamMoments(size_t n = 0) : m(n), v(n) {}
    };
    double rateFactor() const;
    // Runs the forward pass on every record of the sample the loss can use,
    // hands each state to visit and returns how many there were.
    template <typename Visit>
    size_t forwardEach(const std::vector<trainingRecord>& sample, Visit visit) const;

    trainerConfig config_;
    floatNetwork net_;
    forwardTables tables_;
    adamMoments regionMoments_, sharedMoments_, biasMoments_, hiddenMoments_, hiddenBiasMoments_, outMoments_,
        outBiasMoments_;
    uint64_t step_ = 0;
    uint64_t totalSteps_ = 1;
    int epoch_ = 0;
    uint64_t batchInEpoch_ = 0;
    double samplesPerSecond_ = 0;
    // Per-batch work areas.
    std::vector<float> batchAccGradient_;
    std::vector<uint32_t> rowStart_, rowEntries_;
};
