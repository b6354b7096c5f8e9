// The pool of search threads.  Each worker owns a private copy of the game
// position with its move buffer, history tables and evaluation cache; the
// threads share only the transposition table, the pool's flags and a few
// counters.  Worker 0 is the boss: it wakes the others, searches itself and
// reports.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "board/poolThread.h"
#include "board/position.h"
#include "board/types.h"
#include "eval/evalHash.h"

inline constexpr int maxWorkers = 256;

// A search thread: each time it is woken, one root search.
class alignas(64) worker : public poolThread {
public:
    explicit worker(int id);
    virtual ~worker() = default;

    // One root search of this thread.
    virtual void searchRoot();

    positionStruct ownPosition;
    positionStruct* pos = &ownPosition;
    moveStruct moveBuffer[moveBufferSize]{};
    int16_t mainHistory[12][4][64]{};
    int16_t followUpHistory[12][64][12][64]{};
    int16_t counterMoveHistory[12][64][12][64]{};
    evalHashStruct evalHashTable[evalHashSize]{};
    int32_t id;
    std::atomic<int32_t> depthInProgress{0};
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

// Why the search threads stop, as bits of workForce::stopSearch.  Either bit
// ends every thread's search.
// - stopAsked: stop and quit; ponderhit once a pondering search is done; the
//   gate before a command that must wait for the search; the time, depth and
//   mate ends of a search that is not held; the tools' node budget.  Of the
//   bits, only this one ends the boss's hold of a go infinite or go ponder
//   answer (ponderhit ends a go ponder hold also by clearing `pondering`).
//   The clock and the depth limit never end a hold.
// - stopAnsweredAtRoot: the boss has answered at the root itself (mated, a
//   tablebase move).  The helpers stop, the answer is still held where the
//   mode holds it, and the report takes the boss's answer.
// go clears the flag before the boss starts; during a search bits are only
// added, and stopAnsweredAtRoot only by the boss's own end, so at the report
// it tells whether this search ended that way.  (stop, quit or ponderhit
// while no search runs may set stopAsked; the next go clears it.)
inline constexpr uint8_t stopAsked = 1;
inline constexpr uint8_t stopAnsweredAtRoot = 2;

struct workForce {
    std::vector<std::unique_ptr<worker>> workers;  // [0] the boss, [i] the worker with id i
    std::atomic<uint8_t> stopSearch{0};  // the bits above; 0 while the search may go on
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

// Stops every search thread and ends the hold of a go infinite or go ponder
// answer.
inline void askSearchStop() { theWorkForce.stopSearch.fetch_or(stopAsked, std::memory_order_relaxed); }

// After GPSData has been copied whole into *w->pos: points that copy at w's
// own move buffer, evaluation cache and history tables.
void bindWorkerPosition(worker* w);
// Zeroes w's three history tables.
void clearWorkerHistories(worker* w);
