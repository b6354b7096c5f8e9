// The pool of search threads.  Each worker owns a private copy of the game
// position with its move buffer, history tables and evaluation cache; the
// threads share only the transposition table, the pool's flags and a few
// counters.  Worker 0 is the boss: it wakes the others, searches itself and
// reports.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "board/position.h"
#include "board/types.h"
#include "eval/evalHash.h"

inline constexpr int maxWorkers = 256;

class alignas(64) worker {
public:
    explicit worker(int id);
    virtual ~worker();
    worker(const worker&) = delete;
    worker& operator=(const worker&) = delete;

    // One root search of this thread.
    virtual void searchRoot();

    // The body of the worker's thread: wait for work, search, report idle.
    void atTheOffice();

    positionStruct ownPosition;
    positionStruct* pos = &ownPosition;
    moveStruct moveBuffer[moveBufferSize]{};
    int16_t mainHistory[12][4][64]{};
    int16_t followUpHistory[12][64][12][64]{};
    int16_t counterMoveHistory[12][64][12][64]{};
    evalHashStruct evalHashTable[evalHashSize]{};
    std::mutex mutex;
    std::condition_variable cv;
    int32_t id;
    std::atomic<int32_t> depthInProgress{0};
    bool quitting = false;  // guarded by mutex
    bool busy = true;       // guarded by mutex
    std::thread thread;
    moveStruct savedBestMove = EMPTYMOVE;
    moveStruct savedPonderMove = EMPTYMOVE;
    // Whether the boss has shown a score (score, mate or tablebase line) in
    // the running search.
    bool scoreShown = false;
};

// Worker 0: drives the other workers and reports the search's result.
class boss : public worker {
public:
    explicit boss(int id) : worker(id) {}
    void searchRoot() override;
};

struct workForce {
    std::vector<std::unique_ptr<worker>> workers;  // [0] the boss, [i] the worker with id i
    std::atomic<bool> stopSearch{false};
    std::atomic<bool> pondering{false};
    std::atomic<bool> searchDone{false};
    std::atomic<int32_t> deepestDepth{0};

    // Replaces the whole pool by n new workers (none for n <= 0); only while
    // no search runs.  If the system refuses a thread, the pool keeps the
    // workers created so far, engine.nofThreads is set to their number and
    // the returned "info string" line says so (empty when all were created).
    // Without even a boss the engine cannot search: it says so and exits.
    std::string setNofWorkers(int n);
};

extern workForce theWorkForce;

// Returns when w's thread waits for work.
void waitUntilIdle(worker* w);
// Hands work to w's thread.
void wakeWorker(worker* w);
// After GPSData has been copied whole into *w->pos: points that copy at w's
// own move buffer, evaluation cache and history tables.
void bindWorkerPosition(worker* w);
// Zeroes w's three history tables.
void clearWorkerHistories(worker* w);
