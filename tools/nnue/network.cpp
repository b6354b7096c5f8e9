/*
 * Converts between the trainer's floatNetwork and the engine's integerNetwork, reads and writes
 * the network file, and evaluates an integer network on sample features. Each floatNetwork input
 * row is a region row plus a shared row, and it feeds the hidden layer centred by inputCentre.
 * quantise folds both back into the integer layout that writeNetworkFile stores. readNetworkFile
 * fills an integerNetwork, and dequantise splits it back into float form. integerEvaluate follows
 * the engine's integer path; floatEvaluate uses the same quantised weights in floating point.
 */
#include "tools/nnue/network.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <istream>
#include <ostream>

#include "board/classicTables.h"
#include "eval/eval.h"
#include "tools/nnue/randomDraws.h"

// The file is written and read as raw memory, so the host byte order must be the file's.
static_assert(std::endian::native == std::endian::little, "the network file is little-endian");

// featuresPerRegion shared rows serve every king region, and each region row adds to them; every
// input centre starts at hiddenInputCentre.
floatNetwork::floatNetwork()
    : regionWeight(static_cast<size_t>(featureCount) * networkWidth),
      sharedWeight(static_cast<size_t>(featuresPerRegion) * networkWidth),
      inBias(networkWidth),
      hiddenWeight(hiddenNeurons * hiddenInputs),
      hiddenBias(hiddenNeurons),
      inputCentre(hiddenInputs, hiddenInputCentre),
      outWeight(hiddenNeurons) {}

void floatNetwork::randomise(uint64_t seed) {
    randomDraws random;
    random.seed(seed);
    // The region rows start at zero, so every king region begins with the shared rows alone.
    std::fill(regionWeight.begin(), regionWeight.end(), 0.0f);
    for (float& w : sharedWeight) w = static_cast<float>(0.08 * random.normal());
    for (float& b : inBias) b = static_cast<float>(0.25 + 0.05 * random.normal());
    for (float& w : hiddenWeight) w = static_cast<float>(0.03 * random.normal());
    for (float& b : hiddenBias) b = 0.5f;
    // Output weights alternate +0.5 and -0.5 by neuron.
    for (int j = 0; j < hiddenNeurons; ++j) outWeight[j] = (j & 1) ? -0.5f : 0.5f;
    outBias = 0;
}

integerNetwork::integerNetwork()
    : inWeight(static_cast<size_t>(featureCount) * networkWidth),
      inBias(networkWidth),
      hid1Weight(hiddenNeurons * hiddenInputs) {}

// Rounding to the nearest grid point (ties to even), written so that whole
// rows vectorise.
int16_t quantiseInputWeight(float w) {
    // Clamped to the limit, then rounded by nearbyint under the default mode: 2.5 grid units give
    // 2, and 3.5 give 4.
    return static_cast<int16_t>(std::nearbyint(std::clamp(inputScale * w, -1.0f * inputWeightLimit, 1.0f * inputWeightLimit)));
}
void quantiseInputRow(const float* __restrict w, int16_t* __restrict q) {
    for (int i = 0; i < networkWidth; ++i)
        q[i] = static_cast<int16_t>(
            std::nearbyint(std::clamp(inputScale * w[i], -1.0f * inputWeightLimit, 1.0f * inputWeightLimit)));
}
int16_t quantiseInputBias(float b) {
    return static_cast<int16_t>(std::nearbyint(std::clamp(inputScale * b, -1.0f * inputBiasLimit, 1.0f * inputBiasLimit)));
}
int8_t quantiseHiddenWeight(float w) {
    return static_cast<int8_t>(std::nearbyint(
        std::clamp(hiddenWeightScale * w, -1.0f * hiddenWeightLimit, 1.0f * hiddenWeightLimit)));
}
int8_t quantiseOutputWeight(float w) {
    // The weight is scaled by outputScale/activationMax and clamped to plus or minus 127.
    return static_cast<int8_t>(std::nearbyint(std::clamp(outputScale * static_cast<double>(w) / activationMax, -127.0, 127.0)));
}
int32_t quantiseOutputBias(float b) { return static_cast<int32_t>(std::nearbyint(outputScale * static_cast<double>(b))); }

// The float net feeds each hidden neuron x - c, while the integer net feeds x. The bias therefore
// subtracts c times the quantised weights, so weight rounding is counted.
int32_t quantiseHiddenBias(const floatNetwork& net, int j) {
    // The centred input x - c times w sums to x * w minus c * w.
    double centreSum = 0;
    for (int i = 0; i < hiddenInputs; ++i)
        centreSum += quantiseHiddenWeight(net.hiddenWeight[j * hiddenInputs + i]) * static_cast<double>(net.inputCentre[i]);
    const double bias = static_cast<double>(hiddenBiasScale) * net.hiddenBias[j] - inputScale * centreSum;
    // + 32 makes the arithmetic shift by 6 round to nearest.
    return static_cast<int32_t>(std::nearbyint(bias)) + (1 << (hiddenShift - 1));
}

integerNetwork quantise(const floatNetwork& net) {
    integerNetwork q;
    // Region part and shared part are rounded separately and then added, so each file row is a sum
    // of two grid values that dequantise can split again.
    for (int f = 0; f < featureCount; ++f) {
        const float* region = &net.regionWeight[static_cast<size_t>(f) * networkWidth];
        // Feature f belongs to plane f % featuresPerRegion; the rows are laid out as region *
        // featuresPerRegion + plane.
        const float* shared = &net.sharedWeight[static_cast<size_t>(f % featuresPerRegion) * networkWidth];
        int16_t* row = &q.inWeight[static_cast<size_t>(f) * networkWidth];
        int16_t regionPart[networkWidth], sharedPart[networkWidth];
        quantiseInputRow(region, regionPart);
        quantiseInputRow(shared, sharedPart);
        for (int i = 0; i < networkWidth; ++i) row[i] = static_cast<int16_t>(regionPart[i] + sharedPart[i]);
    }
    for (int i = 0; i < networkWidth; ++i) q.inBias[i] = quantiseInputBias(net.inBias[i]);
    for (int j = 0; j < hiddenNeurons; ++j) {
        for (int i = 0; i < hiddenInputs; ++i)
            q.hid1Weight[j * hiddenInputs + i] = quantiseHiddenWeight(net.hiddenWeight[j * hiddenInputs + i]);
        q.hid1Bias[j] = quantiseHiddenBias(net, j);
        q.outWeight[j] = quantiseOutputWeight(net.outWeight[j]);
    }
    q.outBias = quantiseOutputBias(net.outBias);
    return q;
}

floatNetwork dequantise(const integerNetwork& q, int* clippedWeights) {
    floatNetwork net;
    int clipped = 0;
    // The shared row of a plane takes the regions' mean, each region row the
    // rest, both on the grid so that export gives back the file's rows.
    for (int p = 0; p < featuresPerRegion; ++p)
        for (int i = 0; i < networkWidth; ++i) {
            // If three regions hold 10, 12 and 14, the shared row gets 12 and the region rows get
            // -2, 0 and 2. A rest beyond inputWeightLimit is clamped and counted in clipped, and
            // it will not export back to the same row.
            long sum = 0;
            for (int region = 0; region < kingRegions; ++region)
                sum += q.inWeight[static_cast<size_t>(region * featuresPerRegion + p) * networkWidth + i];
            const long shared = std::clamp<long>(std::lround(static_cast<double>(sum) / kingRegions),
                                                 -inputWeightLimit, inputWeightLimit);
            net.sharedWeight[static_cast<size_t>(p) * networkWidth + i] = static_cast<float>(shared) / inputScale;
            for (int region = 0; region < kingRegions; ++region) {
                const size_t at = static_cast<size_t>(region * featuresPerRegion + p) * networkWidth + i;
                const long rest = q.inWeight[at] - shared;
                clipped += std::abs(rest) > inputWeightLimit;
                net.regionWeight[at] = static_cast<float>(std::clamp<long>(rest, -inputWeightLimit, inputWeightLimit)) /
                                       inputScale;
            }
        }
    for (int i = 0; i < networkWidth; ++i) net.inBias[i] = static_cast<float>(q.inBias[i]) / inputScale;
    for (int j = 0; j < hiddenNeurons; ++j) {
        double centreSum = 0;
        for (int i = 0; i < hiddenInputs; ++i) {
            const int8_t w = q.hid1Weight[j * hiddenInputs + i];
            net.hiddenWeight[j * hiddenInputs + i] = static_cast<float>(w) / hiddenWeightScale;
            centreSum += w * static_cast<double>(net.inputCentre[i]);
        }
        // This inverts quantiseHiddenBias: the rounding half is removed and the centre term is
        // added back.
        const double bias = q.hid1Bias[j] - (1 << (hiddenShift - 1)) + inputScale * centreSum;
        net.hiddenBias[j] = static_cast<float>(bias / hiddenBiasScale);
        net.outWeight[j] = static_cast<float>(static_cast<double>(q.outWeight[j]) * activationMax / outputScale);
    }
    net.outBias = static_cast<float>(static_cast<double>(q.outBias) / outputScale);
    // clippedWeights may be null when the count is not wanted.
    if (clippedWeights) *clippedWeights = clipped;
    return net;
}

namespace {

// Header words: a format tag and the network's shape (read and ignored by the engine).
constexpr uint32_t fileTag = 0x56454c31;       // "VEL1"
// The shape word packs featureCount and networkWidth with the low bit set.
constexpr uint32_t fileShape = (featureCount << 12) | (networkWidth << 1) | 1;
constexpr uint32_t sectionWord = 0x4c415952;   // "LAYR"

// Writes the object's bytes exactly as they lie in memory.
template <typename T>
void put(std::ostream& out, const T& value) {
    out.write(reinterpret_cast<const char*>(&value), sizeof value);
}
template <typename T>
void putArray(std::ostream& out, const T* values, size_t count) {
    out.write(reinterpret_cast<const char*>(values), static_cast<std::streamsize>(sizeof(T) * count));
}
template <typename T>
bool get(std::istream& in, T& value) {
    return static_cast<bool>(in.read(reinterpret_cast<char*>(&value), sizeof value));
}
template <typename T>
bool getArray(std::istream& in, T* values, size_t count) {
    return static_cast<bool>(in.read(reinterpret_cast<char*>(values), static_cast<std::streamsize>(sizeof(T) * count)));
}

}  // namespace

bool writeNetworkFile(const integerNetwork& net, const std::string& description, std::ostream& out) {
    // File layout: tag, shape, description length and bytes, section word, input biases and
    // weights, section word, hidden biases and weights, then output bias and weights.
    put(out, fileTag);
    put(out, fileShape);
    put(out, static_cast<uint32_t>(description.size()));
    out.write(description.data(), static_cast<std::streamsize>(description.size()));
    put(out, sectionWord);
    putArray(out, net.inBias.data(), net.inBias.size());
    putArray(out, net.inWeight.data(), net.inWeight.size());
    put(out, sectionWord);
    putArray(out, net.hid1Bias, hiddenNeurons);
    putArray(out, net.hid1Weight.data(), net.hid1Weight.size());
    put(out, net.outBias);
    putArray(out, net.outWeight, hiddenNeurons);
    return static_cast<bool>(out);
}

bool writeNetworkFile(const integerNetwork& net, const std::string& description, const std::string& path) {
    // The file goes to path + ".part" and replaces path only after it has been written and closed;
    // on failure the .part file is left behind.
    const std::string temporary = path + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out || !writeNetworkFile(net, description, out)) return false;
        out.close();
        // close() flushes, so write errors that show only at the flush are caught here.
        if (!out) return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

bool readNetworkFile(std::istream& in, integerNetwork* net, std::string* description) {
    uint32_t header[2], length, section;
    if (!get(in, header[0]) || !get(in, header[1]) || !get(in, length)) return false;
    // A description longer than 1 MiB is refused before any allocation.
    if (length > (1u << 20)) return false;
    std::string text(length, '\0');
    if (length && !in.read(text.data(), length)) return false;
    if (description) *description = text;
    // The tag, shape and section words are read without being compared; the result is false when
    // the stream ends before the last array.
    return get(in, section) && getArray(in, net->inBias.data(), net->inBias.size()) &&
           getArray(in, net->inWeight.data(), net->inWeight.size()) && get(in, section) &&
           getArray(in, net->hid1Bias, hiddenNeurons) && getArray(in, net->hid1Weight.data(), net->hid1Weight.size()) &&
           get(in, net->outBias) && getArray(in, net->outWeight, hiddenNeurons);
}

scalingInputs scalingOf(const recordBoard& board) {
    // pieceValueGamePhase is indexed by type - 1; the phase is clamped to 0..24, and the
    // fifty-move counter is passed through.
    scalingInputs s{0, 0, board.fiftyMoveCounter};
    for (int k = 0; k < board.count; ++k) {
        const int type = typeOf(board.piece[k]);
        if (type == pawnType) ++s.pawns;
        s.phase += pieceValueGamePhase[type - 1];
    }
    s.phase = std::clamp(s.phase, 0, 24);
    return s;
}

float centipawnsPerUnit(const scalingInputs& s) {
    // The factor grows linearly with pawns and phase. It is damped by (fiftyMoveSpan - fifty) /
    // fiftyMoveSpan: full at a counter of 0, zero when the counter reaches fiftyMoveSpan.
    const int factor = outputScaleBase + outputScalePerPawn * s.pawns + outputScalePerPhase * s.phase;
    return static_cast<float>(outputScale) * static_cast<float>(factor) / outputScaleDivisor *
           static_cast<float>(fiftyMoveSpan - s.fifty) / fiftyMoveSpan;
}

namespace {

// Both views' first-layer sums in 16-bit arithmetic, clipped to 0..127.
void clippedInputs(const integerNetwork& net, const sampleFeatures& f, uint8_t input[hiddenInputs]) {
    for (int v = 0; v < 2; ++v) {
        int16_t acc[networkWidth];
        // Each view starts from the input biases and adds its feature rows with 16-bit
        // wrap-around, then clamps each sum to 0..activationMax.
        std::memcpy(acc, net.inBias.data(), sizeof acc);
        for (int k = 0; k < f.count; ++k) {
            const int16_t* row = &net.inWeight[static_cast<size_t>(f.index[v][k]) * networkWidth];
            for (int i = 0; i < networkWidth; ++i) acc[i] = static_cast<int16_t>(acc[i] + row[i]);
        }
        for (int i = 0; i < networkWidth; ++i)
            input[v * networkWidth + i] = static_cast<uint8_t>(std::clamp<int>(acc[i], 0, activationMax));
    }
}

}  // namespace

void integerHiddenSums(const integerNetwork& net, const sampleFeatures& f, int32_t sums[hiddenNeurons]) {
    uint8_t input[hiddenInputs];
    clippedInputs(net, f, input);
    for (int j = 0; j < hiddenNeurons; ++j) {
        // Exact 32-bit sum with no grouping; the bias already holds the half that rounds the
        // shift.
        int32_t h = net.hid1Bias[j];
        const int8_t* w = &net.hid1Weight[j * hiddenInputs];
        for (int i = 0; i < hiddenInputs; ++i) h += input[i] * w[i];
        sums[j] = h;
    }
}

int32_t integerRawOutput(const integerNetwork& net, const sampleFeatures& f) {
    int32_t sums[hiddenNeurons];
    integerHiddenSums(net, f, sums);
    int32_t raw = net.outBias;
    for (int j = 0; j < hiddenNeurons; ++j) raw += hiddenActivation(sums[j]) * net.outWeight[j];
    return raw;
}

int integerEvaluate(const integerNetwork& net, const sampleFeatures& f, const scalingInputs& s) {
    const int32_t raw = integerRawOutput(net, f);
    // Scaled by pawns and phase, damped by the fifty-move counter, then cast to int16_t.
    return static_cast<int16_t>(dampByFiftyMoveCounter(scaleNetOutput(raw, s.pawns, s.phase), s.fifty));
}

float floatEvaluate(const integerNetwork& net, const sampleFeatures& f, const scalingInputs& s) {
    uint8_t input[hiddenInputs];
    clippedInputs(net, f, input);
    float x[hiddenInputs];
    // Inputs are scaled to 0..1, the rounding half is taken out of the hidden bias, and the
    // activation is clamped to 0..1. The output weight is rescaled as quantiseOutputWeight's
    // inverse, and centipawnsPerUnit converts the result.
    for (int i = 0; i < hiddenInputs; ++i) x[i] = input[i] / static_cast<float>(activationMax);
    double y = net.outBias / static_cast<double>(outputScale);
    for (int j = 0; j < hiddenNeurons; ++j) {
        double h = (net.hid1Bias[j] - (1 << (hiddenShift - 1))) / static_cast<double>(hiddenBiasScale);
        for (int i = 0; i < hiddenInputs; ++i)
            h += x[i] * (net.hid1Weight[j * hiddenInputs + i] / static_cast<double>(hiddenWeightScale));
        y += std::clamp(h, 0.0, 1.0) * net.outWeight[j] * activationMax / static_cast<double>(outputScale);
    }
    return static_cast<float>(y * centipawnsPerUnit(s));
}
