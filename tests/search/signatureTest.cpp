// The search's signature: the benchmark positions searched to a reduced
// depth, one thread, a fresh table for each, the default network.  The total
// node count changes with anything the search does differently, so a change
// meant only to tidy or speed up the code must leave it exactly as recorded.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "search/searchHarness.h"
#include "tools/searchBench.h"

namespace {

constexpr int signatureDepth = 9;
constexpr int signatureHashMb = 64;  // the benchmark's own table size
// The total at signatureDepth.  The full benchmark at depth 13 gives 18218130.
constexpr uint64_t recordedSignature = 1256072;

}  // namespace

TEST(SearchSignature, BenchmarkNodeCountIsUnchanged) {
    ASSERT_TRUE(prepareSearchEngine(1, signatureHashMb));
    testing::internal::CaptureStdout();
    uint64_t total = 0;
    for (const benchPosition& position : benchPositions) total += benchSearch(position, signatureDepth);
    executeCommand("setoption name UCI_Chess960 value false");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(total, recordedSignature)
        << "The search visits a different number of nodes in the benchmark positions.\n"
           "If this change was meant to leave play alone (a refactor, a speed-up), it changed the search: find out "
           "why.\nIf it is meant to change play, prove it in games first (an SPRT against the previous build), then "
           "record the new value here (recordedSignature) and the depth-13 signature of "
           "`build/tools/velidorn-searchbench-<build>` in this file and in the README.";
}
