// Runs whole searches inside the test process: the default network, a small
// transposition table and a pool of workers, a position given as a position
// command, and a search through the real hand-over to the boss, as go starts
// it: with a depth limit, or held under go infinite or go ponder until the
// test sends stop or ponderhit.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "board/general.h"
#include "board/legality.h"
#include "board/move.h"
#include "engine/commands.h"
#include "engine/engineSettings.h"
#include "engine/uci.h"
#include "eval/net.h"
#include "search/clock.h"
#include "search/hashTable.h"
#include "search/syzygy.h"
#include "search/workForce.h"

inline const std::string defaultNetworkFile = std::string(VELIDORN_FIXTURES) + "/../../230620-224.nnue";

// What one search left behind.
struct searchOutcome {
    std::string output;   // everything the boss printed
    std::string bestmove; // the move word of the bestmove line
    int score = 0;        // the boss's root score
    int depth = 0;        // the boss's root depth
};

// A fingerprint of the loaded network: every table but the large first
// layer whole, and a sample of that layer.  Any other network, synthetic or
// trained, differs from the default one in it.
inline uint64_t networkFingerprint() {
    uint64_t sum = 1469598103934665603ull;
    auto mix = [&sum](const void* data, size_t bytes, size_t stride) {
        const auto* at = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i + sizeof(uint64_t) <= bytes; i += stride) {
            uint64_t word;
            std::memcpy(&word, at + i, sizeof word);
            sum = (sum ^ word) * 1099511628211ull;
        }
    };
    mix(inBias, sizeof inBias, sizeof(uint64_t));
    mix(inWeight, sizeof inWeight, 61 * sizeof(uint64_t));
    mix(hid1Bias, sizeof hid1Bias, sizeof(uint64_t));
    mix(hid1Weight, sizeof hid1Weight, sizeof(uint64_t));
    mix(&outBias, sizeof outBias, 1);
    mix(outWeight, sizeof outWeight, sizeof(uint64_t));
    return sum;
}

// Makes the default network the loaded one.  Other tests load networks of
// their own or leave none, in whatever order the tests run: the network is
// read again unless the loaded one is the default.  The workers' evaluation
// caches are emptied either way: scores of another network, or of earlier
// tests' searches, may sit in them.
[[nodiscard]] inline testing::AssertionResult ensureDefaultNetwork() {
    static std::optional<uint64_t> defaultFingerprint;
    if (!netInitialized || !defaultFingerprint || networkFingerprint() != *defaultFingerprint) {
        std::ifstream file(defaultNetworkFile, std::ios::binary);
        if (!file.is_open()) return testing::AssertionFailure() << "cannot open " << defaultNetworkFile;
        testing::internal::CaptureStdout();
        readNet(file);
        testing::internal::GetCapturedStdout();
        if (!netInitialized) return testing::AssertionFailure() << defaultNetworkFile << " is not read as a network";
        defaultFingerprint = networkFingerprint();
    }
    for (const auto& w : theWorkForce.workers)
        std::fill(std::begin(w->evalHashTable), std::end(w->evalHashTable), evalHashStruct{});
    return testing::AssertionSuccess();
}

// A fresh transposition table and fresh histories for the next search.  The
// workers' evaluation caches carry over, as from one search of a game to the
// next (a cached score depends on the path to its position).
inline void clearTableAndHistories() {
    clearHashTableMT();
    for (auto& w : theWorkForce.workers) clearWorkerHistories(w.get());
}

// The engine's state for in-process searches, the same whatever ran before:
// the default network, a cleared table of hashMb, a pool of `threads`
// workers with cleared histories and empty caches, no tablebases, standard
// chess, no node budget and the start position.  A failure (no network) is
// returned for the caller to assert on: ASSERT_TRUE(prepareSearchEngine()).
[[nodiscard]] inline testing::AssertionResult prepareSearchEngine(int threads = 1, int hashMb = 16) {
    if (hashTable == nullptr || engine.hashSizeMb != hashMb) {
        engine.hashSizeMb = hashMb;
        resizeHashTable(hashMb);
    }
    if (static_cast<int>(theWorkForce.workers.size()) != threads) {
        engine.nofThreads = threads;
        theWorkForce.setNofWorkers(threads);
    }
    clearTableAndHistories();
    engine.chess960 = false;
    engine.nodeLimit = 0;
    engine.syzygyProbeDepth = 0;
    if (tablebaseLargest() != 0) initTablebases("");
    executeCommand("position startpos");
    return ensureDefaultNetwork();
}

// How a search of the game position is limited: a depth, or none (0) with
// go infinite or go ponder, which hold the answer until stop or ponderhit.
struct searchModeStruct {
    int depth = 0;
    bool infinite = false;
    bool ponder = false;
};

// Hands the game position (set with executeCommand("position ...")) to the
// boss as go does and returns at once; standard output is captured until
// finishGamePositionSearch.
inline void startGamePositionSearch(searchModeStruct mode) {
    engine.depthLimit = mode.depth;
    engine.moveTime = 0;
    engine.infiniteSearch = mode.infinite;
    engine.timeCheckInterval = 4096;
    engine.optimumTimeMs = 1 << 30;
    engine.maximumTimeMs = 1 << 30;
    engine.elapsedScale = 1.0f;
    theWorkForce.pondering = mode.ponder;
    engine.startTimeMs = monotonicMs();
    theWorkForce.stopSearch = 0;
    theWorkForce.searchDone = false;
    theWorkForce.deepestDepth = 0;
    advanceHashAge();
    for (auto& w : theWorkForce.workers) {
        *w->pos = GPSData;
        bindWorkerPosition(w.get());
    }
    testing::internal::CaptureStdout();
    wakeWorker(theWorkForce.workers[0].get());
}

// Waits for the bestmove line of the search started above.
inline searchOutcome finishGamePositionSearch() {
    waitUntilIdle(theWorkForce.workers[0].get());
    searchOutcome outcome;
    outcome.output = testing::internal::GetCapturedStdout();
    const size_t at = outcome.output.rfind("bestmove ");
    if (at != std::string::npos) {
        const size_t end = outcome.output.find_first_of(" \n", at + 9);
        outcome.bestmove = outcome.output.substr(at + 9, end - at - 9);
    }
    const positionStruct* pos = theWorkForce.workers[0]->pos;
    outcome.score = pos->rootScore;
    outcome.depth = pos->rootDepth;
    return outcome;
}

// Searches the game position to `depth` and waits for the bestmove line.
inline searchOutcome searchGamePosition(int depth) {
    startGamePositionSearch({.depth = depth});
    return finishGamePositionSearch();
}

// The legal moves of the game position as move words.
inline std::vector<std::string> legalMoveWords() {
    generateMovesLegal(GPSData.ply[0].firstMove, &GPSData);
    std::vector<std::string> words;
    for (const moveStruct* m = GPSData.ply[0].firstMove; m < GPSData.ply[0].lastMove; ++m)
        words.push_back(moveToLA(m, GPSData.sideToMove, &GPSData));
    return words;
}
