// Reading network files: the layout, description lengths, trailing bytes, and
// files that are not (whole) networks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "eval/net.h"
#include "syntheticNetwork.h"

namespace {

namespace fs = std::filesystem;

class NetFile : public testing::Test {
protected:
    fs::path dir;

    void SetUp() override {
        dir = fs::temp_directory_path() / ("velidorn-netfile-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path write(const std::string& name, const std::string& bytes) {
        const fs::path path = dir / name;
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    // Opens the file as the front end does and calls the reader only for a
    // stream that opened in a good state; returns what the reader printed.
    static std::string load(const fs::path& path) {
        std::ifstream stream(path, std::ios::binary);
        testing::internal::CaptureStdout();
        if (stream.is_open() && stream.good()) readNet(stream);
        return testing::internal::GetCapturedStdout();
    }
};

template <typename T>
T readAt(const std::string& bytes, size_t offset) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// Every table holds the file's values at the offsets of the layout.
void expectTablesFrom(const std::string& file, uint32_t descriptionLength) {
    const size_t L = descriptionLength;
    EXPECT_EQ(std::memcmp(inBias, file.data() + 16 + L, sizeof inBias), 0);
    EXPECT_EQ(std::memcmp(inWeight, file.data() + 1552 + L, sizeof inWeight), 0);
    EXPECT_EQ(inWeight[5][7], readAt<int16_t>(file, 1552 + L + 1536 * 5 + 2 * 7));
    EXPECT_EQ(std::memcmp(hid1Bias, file.data() + 18875924 + L, sizeof hid1Bias), 0);
    EXPECT_EQ(std::memcmp(hid1Weight, file.data() + 18875956 + L, sizeof hid1Weight), 0);
    EXPECT_EQ(hid1Weight[3][100], readAt<int8_t>(file, 18875956 + L + 1536 * 3 + 100));
    EXPECT_EQ(outBias, readAt<int32_t>(file, 18888244 + L));
    for (int j = 0; j < hiddenNeurons; ++j) EXPECT_EQ(outWeight[j], readAt<int8_t>(file, 18888248 + L + j));
    for (int j = hiddenNeurons; j < outWeightSlots; ++j) EXPECT_EQ(outWeight[j], 0);
}

uint64_t tablesChecksum() {
    uint64_t sum = 1469598103934665603ull;
    auto mix = [&](const void* data, size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; i += 97) sum = (sum ^ bytes[i]) * 1099511628211ull;
    };
    mix(inBias, sizeof inBias);
    mix(inWeight, sizeof inWeight);
    mix(hid1Bias, sizeof hid1Bias);
    mix(hid1Weight, sizeof hid1Weight);
    mix(&outBias, sizeof outBias);
    mix(outWeight, sizeof outWeight);
    return sum;
}

}  // namespace

// The tables hold the file's values at the offsets of the layout; a
// description only shifts them, so the same weights with and without one
// give the same tables.
TEST_F(NetFile, ReadsEveryTableAtItsOffsetWithAndWithoutDescription) {
    uint64_t withoutDescription = 0;
    for (uint32_t descriptionLength : {0u, 5u}) {
        SCOPED_TRACE(descriptionLength);
        ASSERT_TRUE(testnet::loadSyntheticNetwork(9, testnet::realistic));  // other tables before each load
        const std::string file = testnet::makeNetworkFile(7, testnet::realistic, descriptionLength);
        ASSERT_EQ(file.size(), 18888256u + descriptionLength);
        std::memset(outWeight, 99, sizeof outWeight);  // slots 8..31 must be cleared by the load
        EXPECT_EQ(load(write("net.nnue", file)), "Net read\n");
        EXPECT_TRUE(netInitialized);
        expectTablesFrom(file, descriptionLength);
        if (descriptionLength == 0)
            withoutDescription = tablesChecksum();
        else
            EXPECT_EQ(tablesChecksum(), withoutDescription);
    }
}

// Sums computed under an earlier network must not survive a load into the
// next search.
TEST_F(NetFile, LoadingMarksTheGamePositionsAccumulatorStale) {
    GPSData.accumulator[0].computed = true;
    ASSERT_TRUE(testnet::loadSyntheticNetwork(14, testnet::realistic));
    EXPECT_FALSE(GPSData.accumulator[0].computed);
}

TEST_F(NetFile, BytesAfterTheNetworkAreIgnoredAndReloadingGivesTheSameTables) {
    const std::string file = testnet::makeNetworkFile(10, testnet::realistic, 3, 1000);
    const fs::path path = write("trailing.nnue", file);
    EXPECT_EQ(load(path), "Net read\n");
    EXPECT_TRUE(netInitialized);
    expectTablesFrom(file, 3);
    const uint64_t first = tablesChecksum();
    EXPECT_EQ(load(path), "Net read\n");
    EXPECT_EQ(tablesChecksum(), first);
}

// Files that are not whole networks are refused: nothing printed, the network
// not usable, and the tables of the earlier network untouched.
TEST_F(NetFile, RefusesFilesThatAreNotWholeNetworks) {
    const std::string good = testnet::makeNetworkFile(11, testnet::realistic, 5);
    std::string hugeDescription = good;
    const uint32_t huge = 0xfffffff0u;
    std::memcpy(hugeDescription.data() + 8, &huge, sizeof huge);
    std::string longerDescription = good;  // claims one byte more than the file holds
    const uint32_t six = 6;
    std::memcpy(longerDescription.data() + 8, &six, sizeof six);

    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"one byte short", good.substr(0, good.size() - 1)},
        {"description longer than the file", hugeDescription},
        {"description one byte too long", longerDescription},
        {"tiny text file", "not a network\n"},
        {"header cut short", good.substr(0, 10)},
        {"empty file", ""},
    };
    ASSERT_TRUE(testnet::loadSyntheticNetwork(12, testnet::realistic));
    const uint64_t before = tablesChecksum();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(load(write("bad.nnue", c.bytes)), "");
        EXPECT_FALSE(netInitialized);
        EXPECT_EQ(tablesChecksum(), before);
    }
    EXPECT_EQ(load(dir), "") << "a directory";
    EXPECT_FALSE(netInitialized);
    EXPECT_EQ(tablesChecksum(), before);
}

// The reader itself copes with a stream on a directory, whatever the caller's
// checks let through.
TEST_F(NetFile, DirectoryStreamIsRefusedByTheReader) {
    ASSERT_TRUE(testnet::loadSyntheticNetwork(13, testnet::realistic));
    const uint64_t before = tablesChecksum();
    std::ifstream stream(dir, std::ios::binary);
    testing::internal::CaptureStdout();
    readNet(stream);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(netInitialized);
    EXPECT_EQ(tablesChecksum(), before);
}
