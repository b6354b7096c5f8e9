#include "eval/net.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>

static_assert(std::endian::native == std::endian::little, "the network file is read straight into the tables");

alignas(netAlignment) int16_t inBias[networkWidth];
alignas(netAlignment) int16_t inWeight[featureCount][networkWidth];
alignas(netAlignment) int32_t hid1Bias[hiddenNeurons];
alignas(netAlignment) int8_t hid1Weight[hiddenNeurons][hiddenInputs];
int32_t outBias;
alignas(netAlignment) int8_t outWeight[outWeightSlots];
bool netInitialized = false;

namespace {

// The weights as they follow each other in the file after the description.
struct netImage {
    uint32_t inSection;
    int16_t inBias[networkWidth];
    int16_t inWeight[featureCount][networkWidth];
    uint32_t hiddenSection;
    int32_t hid1Bias[hiddenNeurons];
    int8_t hid1Weight[hiddenNeurons][hiddenInputs];
    int32_t outBias;
    int8_t outWeight[hiddenNeurons];
};

bool readBytes(std::istream& stream, void* to, uint64_t bytes) {
    stream.read(static_cast<char*>(to), static_cast<std::streamsize>(bytes));
    return stream.good() && static_cast<uint64_t>(stream.gcount()) == bytes;
}

// Bytes from the current position to the end of the stream, or -1 when the
// stream cannot tell.
int64_t bytesLeft(std::istream& stream) {
    const std::istream::pos_type here = stream.tellg();
    if (here == std::istream::pos_type(-1) || !stream.seekg(0, std::ios::end)) return -1;
    const std::istream::pos_type end = stream.tellg();
    stream.seekg(here);
    if (end == std::istream::pos_type(-1) || !stream) return -1;
    return static_cast<int64_t>(end - here);
}

}  // namespace

void readNet(std::istream& stream) {
    netInitialized = false;
    // The game position's sums belong to whatever network was there before.
    GPSData.accumulator[0].computed = false;

    uint32_t header[3];
    if (!readBytes(stream, header, sizeof header)) return;
    const uint64_t descriptionLength = header[2];

    // A file too short for its own layout is not a network: it is refused
    // before anything is read into the tables.  The description is skipped,
    // never held in memory, so a huge length costs nothing.
    const int64_t left = bytesLeft(stream);
    const uint64_t needed = descriptionLength + (netFixedBytes - netHeaderBytes);
    if (left < 0 || static_cast<uint64_t>(left) < needed) return;
    if (descriptionLength != 0 && !stream.seekg(static_cast<std::streamoff>(descriptionLength), std::ios::cur)) return;

    // The weights go through a staging copy, so that a read that fails half
    // way (a directory, a file that shrank) leaves the loaded network intact.
    auto image = std::make_unique_for_overwrite<netImage>();
    const bool complete =
        readBytes(stream, &image->inSection, sizeof image->inSection) &&
        readBytes(stream, image->inBias, netInBiasBytes) && readBytes(stream, image->inWeight, netInWeightBytes) &&
        readBytes(stream, &image->hiddenSection, sizeof image->hiddenSection) &&
        readBytes(stream, image->hid1Bias, netHid1BiasBytes) &&
        readBytes(stream, image->hid1Weight, netHid1WeightBytes) &&
        readBytes(stream, &image->outBias, netOutBiasBytes) && readBytes(stream, image->outWeight, netOutWeightBytes);
    if (!complete) return;

    std::memcpy(inBias, image->inBias, sizeof inBias);
    std::memcpy(inWeight, image->inWeight, sizeof inWeight);
    std::memcpy(hid1Bias, image->hid1Bias, sizeof hid1Bias);
    std::memcpy(hid1Weight, image->hid1Weight, sizeof hid1Weight);
    outBias = image->outBias;
    std::memset(outWeight, 0, sizeof outWeight);
    std::memcpy(outWeight, image->outWeight, sizeof image->outWeight);

    std::fputs("Net read\n", stdout);
    std::fflush(stdout);
    netInitialized = true;
}
