// Runs whole searches inside the test process: the default network, a small
// transposition table and a pool of workers, a position given as a position
// command, and a go with a depth limit through the real hand-over to the boss.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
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
#include "search/workForce.h"

inline const std::string defaultNetworkFile = std::string(VELIDORN_FIXTURES) + "/../../230620-224.nnue";

// What one search left behind.
struct searchOutcome {
    std::string output;   // everything the boss printed
    std::string bestmove; // the move word of the bestmove line
    int score = 0;        // the boss's root score
    int depth = 0;        // the boss's root depth
};

// The engine's state for in-process searches: network, table and pool.
inline void prepareSearchEngine(int threads = 1, int hashMb = 16) {
    static bool networkLoaded = false;
    if (!networkLoaded) {
        std::ifstream file(defaultNetworkFile, std::ios::binary);
        testing::internal::CaptureStdout();
        readNet(file);
        testing::internal::GetCapturedStdout();
        networkLoaded = netInitialized;
    }
    ASSERT_TRUE(netInitialized) << defaultNetworkFile;
    if (hashTable == nullptr || engine.hashSizeMb != hashMb) {
        engine.hashSizeMb = hashMb;
        resizeHashTable(hashMb);
    }
    clearHashTableMT();
    if (static_cast<int>(theWorkForce.workers.size()) != threads) {
        engine.nofThreads = threads;
        theWorkForce.setNofWorkers(threads);
    }
    for (auto& w : theWorkForce.workers) clearWorkerHistories(w.get());
    executeCommand("position startpos");
}

// Searches the game position (set with executeCommand("position ...")) to
// `depth` and waits for the bestmove line.
inline searchOutcome searchGamePosition(int depth) {
    engine.depthLimit = depth;
    engine.moveTime = 0;
    engine.infiniteSearch = false;
    engine.timeCheckInterval = 4096;
    engine.optimumTimeMs = 1 << 30;
    engine.maximumTimeMs = 1 << 30;
    engine.elapsedScale = 1.0f;
    theWorkForce.pondering = false;
    engine.startTimeMs = monotonicMs();
    theWorkForce.stopSearch = false;
    theWorkForce.searchDone = false;
    theWorkForce.deepestDepth = 0;
    advanceHashAge();
    for (auto& w : theWorkForce.workers) {
        *w->pos = GPSData;
        bindWorkerPosition(w.get());
    }
    testing::internal::CaptureStdout();
    wakeWorker(theWorkForce.workers[0].get());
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

// The legal moves of the game position as move words.
inline std::vector<std::string> legalMoveWords() {
    generateMovesLegal(GPSData.ply[0].firstMove, &GPSData);
    std::vector<std::string> words;
    for (const moveStruct* m = GPSData.ply[0].firstMove; m < GPSData.ply[0].lastMove; ++m)
        words.push_back(moveToLA(m, GPSData.sideToMove, &GPSData));
    return words;
}
