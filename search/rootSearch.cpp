// The root search of every search thread (iterative deepening with
// aspiration windows and the time tests) and the boss's start, hold, vote and
// report.
#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <thread>

#include "board/general.h"
#include "board/legality.h"
#include "board/makeMove.h"
#include "board/move.h"
#include "engine/engineSettings.h"
#include "search/clock.h"
#include "search/hashTable.h"
#include "search/principalVariation.h"
#include "search/score.h"
#include "search/search.h"
#include "search/syzygy.h"
#include "search/timeAllocation.h"
#include "search/workForce.h"

namespace {

// Half width of the first aspiration window and the first re-search margin,
// one row per worker number modulo 32, so that the threads look at the root
// through different windows.
struct aspirationStruct {
    int16_t halfWidth;
    int16_t margin;
};
constexpr aspirationStruct aspMatrix[32] = {
    {15, 100}, {9, 10},   {15, 100}, {54, 20},  {100, 40}, {100, 40}, {14, 37},  {10, 76},
    {100, 40}, {100, 40}, {100, 40}, {63, 73},  {30, 40},  {15, 43},  {100, 40}, {14, 70},
    {12, 46},  {100, 40}, {100, 40}, {10, 67},  {100, 40}, {100, 40}, {15, 49},  {15, 64},
    {14, 52},  {100, 40}, {100, 40}, {15, 61},  {100, 40}, {13, 55},  {100, 40}, {15, 58}};

constexpr int maxIterationDepth = 127;
constexpr int firstInfoDepth = 10;       // score lines, the root entry and the table walk from here
constexpr int firstSkipDepth = 10;       // helpers share out depths from here
constexpr int firstWindowDepth = 6;      // aspiration windows from here
constexpr int maxWindowWidenings = 4;    // then the failing side of the window opens fully
constexpr int openWindowEdge = 32000;
constexpr int skipGroupSize = 128;

inline bool stopSet() { return theWorkForce.stopSearch.load(std::memory_order_relaxed) != 0; }
// Is this reason among those the stop flag holds?  go clears the flag and a
// search only adds to it, so at the report it still tells how it ended.
inline bool stopFor(uint8_t reason) { return (theWorkForce.stopSearch.load(std::memory_order_relaxed) & reason) != 0; }
inline bool ponderingNow() { return theWorkForce.pondering.load(std::memory_order_relaxed); }

// The boss's root search ends itself (mated at the root, a tablebase root
// move), and its answer is the answer: the helpers stop at once.  A timed
// search answers at once; go infinite and go ponder keep the answer until
// stop or quit, or ponderhit, which ends the search at once as it is done.
inline void endOwnSearch() {
    theWorkForce.searchDone.store(true, std::memory_order_relaxed);
    theWorkForce.stopSearch.fetch_or(stopAnsweredAtRoot, std::memory_order_relaxed);
}

inline int64_t takeElapsed() {
    const int64_t elapsed = monotonicMs() - engine.startTimeMs;
    engine.elapsedMs.store(elapsed, std::memory_order_relaxed);
    return elapsed;
}

// Node and tablebase counts summed over the pool, for the info lines.
struct poolCountsStruct {
    uint64_t nodes = 0;
    uint64_t tbHits = 0;
};
poolCountsStruct poolCounts() {
    poolCountsStruct counts;
    for (const auto& w : theWorkForce.workers) {
        counts.nodes += readCounter(w->pos->nodes) + readCounter(w->pos->qNodes);
        counts.tbHits += readCounter(w->pos->tbHits);
    }
    return counts;
}

// " nodes N nps P time T tbhits B" with the time at least 1 ms.
std::string countFields() {
    const poolCountsStruct counts = poolCounts();
    int64_t time = engine.elapsedMs.load(std::memory_order_relaxed);
    if (time <= 0) {
        time = 1;
        engine.elapsedMs.store(1, std::memory_order_relaxed);
    }
    const uint64_t t = static_cast<uint64_t>(time);
    return " nodes " + std::to_string(counts.nodes) + " nps " + std::to_string(counts.nodes * 1000 / t) + " time " +
           std::to_string(t) + " tbhits " + std::to_string(counts.tbHits);
}

void printScoreLine(int score, int depth, const positionStruct* pos) {
    printLine("info score cp " + std::to_string(score) + " depth " + std::to_string(depth) + " seldepth " +
              std::to_string(pos->selDepth) + countFields() + " pv " + PVToString(pos));
}

void printMateLine(int score, int depth, const positionStruct* pos) {
    const int moves = (mateValue - std::abs(score) + 1) / 2;
    printLine("info score mate " + std::to_string(score > 0 ? moves : -moves) + " depth " + std::to_string(depth) +
              countFields() + " pv " + PVToString(pos));
}

// How many other workers must already be searching a depth for a helper to
// skip it.
int skipThreshold() {
    const int c = std::min(engine.nofThreads, 128);
    return c > 3 ? c / 2 + 1 : c / 2;
}

// Do enough other workers of this one's group already search depth d?
bool depthTaken(const worker& self, int d, int threshold) {
    const auto& workers = theWorkForce.workers;
    const int n = static_cast<int>(workers.size());
    int first = 0, last = n;
    if (n > skipGroupSize) {
        first = skipGroupSize * (self.id / skipGroupSize);
        if (first + skipGroupSize > n) first = n - skipGroupSize;
        last = first + skipGroupSize;
    }
    int count = 0;
    for (int i = first; i < last && count < threshold; ++i)
        if (i != self.id && workers[i]->depthInProgress.load(std::memory_order_relaxed) >= d) ++count;
    return count >= threshold;
}

// The boss's own end of the search before any iteration: mated at the root,
// or a root move from the tablebases.  True when the search is over.
bool endsBeforeIterating(worker& self, long rootMoves) {
    positionStruct* pos = self.pos;
    if (pos->ply[0].inCheck && rootMoves == 0) {  // mated at the root
        endOwnSearch();
        printLine("info score mate 0");
        self.scoreShown = true;
        pos->ply[0].pvMove = EMPTYMOVE;
        pos->pvLast = 0;
        engine.elapsedMs.store(1, std::memory_order_relaxed);
        return true;
    }
    const int largest = tablebaseLargest();
    if (largest > 0 && pos->ply[0].castlingRights == 0 &&
        popCount(pos->pieceBB[white] | pos->pieceBB[black]) <= largest) {
        const moveStruct tableMove = syzygyProbeDTZ(pos);
        if (!isEmptyMove(tableMove)) {
            self.scoreShown = true;
            endOwnSearch();
            pos->ply[0].pvMove = tableMove;
            pos->pvLast = 0;
            engine.elapsedMs.store(1, std::memory_order_relaxed);
            pos->iterationComplete = 1;
            pos->rootDepth = maxIterationDepth;
            return true;
        }
    }
    return false;
}

// The window of one iteration and how often it failed on each side.
struct windowStruct {
    int alpha;
    int beta;
    int failHigh = 0;
    int failLow = 0;
};

// One iteration at depth d through aspiration windows around the previous
// score: after a fail the failing side widens by a growing margin, fully
// after maxWindowWidenings; after a fail high the depth is one less per fail
// until a fail low.  Returns the last score (the previous one when stopped
// before the first search).
int aspirationSearch(worker& self, int d, int previousScore, windowStruct& window, const timeFactorsStruct& factors,
                     int depthLimit) {
    positionStruct* pos = self.pos;
    const aspirationStruct asp = aspMatrix[self.id % 32];
    int margin = asp.margin;
    if (d >= firstWindowDepth) {
        window.alpha = std::max(previousScore - asp.halfWidth, -windowBound);
        window.beta = std::min(previousScore + asp.halfWidth, windowBound);
    }
    window.failHigh = window.failLow = 0;
    int reduction = 0;
    int v = previousScore;
    if (stopSet()) return v;
    for (;;) {
        v = alfabeta(0, std::max(d - reduction, 1), window.alpha, window.beta, pos);
        if (v > window.alpha && v < window.beta) break;
        if (v >= window.beta) {
            window.beta =
                window.failHigh < maxWindowWidenings ? std::min(v + margin, windowBound) : openWindowEdge;
            ++window.failHigh;
            ++reduction;
        } else {
            window.beta = (window.alpha + window.beta) / 2;
            window.alpha =
                window.failLow < maxWindowWidenings ? std::max(v - margin, -windowBound) : -openWindowEdge;
            ++window.failLow;
            reduction = 0;
        }
        margin += margin / 4 + 2;
        // After a fail high the boss may call it a day inside the iteration
        // when the time is up.
        if (depthLimit == 0 && self.id == 0 && !engine.infiniteSearch && !ponderingNow() && window.failLow == 0 &&
            softTimeLimit(factors, engine.optimumTimeMs) < static_cast<double>(takeElapsed())) {
            askSearchStop();
            break;
        }
        if (stopSet()) break;
    }
    return v;
}

// The boss's lines after an iteration: from firstInfoDepth the score line
// with the variation from the table (whose reply it keeps), and a mate line
// once the depth reaches the mate.  True when a mate found ends the search.
bool reportIteration(worker& self, int d, int score) {
    positionStruct* pos = self.pos;
    if (d >= firstInfoDepth) {
        getPVFromHashTable(pos, d);
        if (!stopSet() && pos->pvLast != 0) {
            self.savedBestMove = pos->ply[0].pvMove;
            self.savedPonderMove = pos->ply[1].pvMove;
        }
        printScoreLine(score, d, pos);
        self.scoreShown = true;
    }
    if (std::abs(score) >= mateThreshold && d >= mateValue - std::abs(score) && !stopSet()) {
        printMateLine(score, d, pos);
        self.scoreShown = true;
        return !ponderingNow() && !engine.infiniteSearch;
    }
    return false;
}

// What follows an iteration, decided by the boss or by the helper that has
// gone deepest.
enum class afterIteration { iterate, end, hold };

afterIteration keepIterating(int d, int depthLimit, int64_t elapsed, const timeFactorsStruct& factors) {
    if (depthLimit != 0) {
        if (d < depthLimit) return afterIteration::iterate;
        // Pondering: the answer is ready but waits for ponderhit or stop, as
        // under go infinite.
        if (ponderingNow() && !engine.infiniteSearch) {
            theWorkForce.searchDone.store(true, std::memory_order_relaxed);
            return afterIteration::hold;
        }
    } else {
        const float scaled = static_cast<float>(elapsed) * engine.elapsedScale;
        if (softTimeLimit(factors, engine.optimumTimeMs) < scaled)
            theWorkForce.searchDone.store(true, std::memory_order_relaxed);
        if (ponderingNow() || !theWorkForce.searchDone.load(std::memory_order_relaxed))
            return afterIteration::iterate;
    }
    return engine.infiniteSearch ? afterIteration::iterate : afterIteration::end;
}

// One thread's iterative deepening over the root.
void iterate(worker& self) {
    positionStruct* pos = self.pos;
    const bool isBoss = self.id == 0;
    const int64_t minThinkTime = leaderThinkTime(engine.optimumTimeMs);

    pos->timeCheckCountdown = engine.timeCheckInterval;
    pos->ply[0].killers[0] = pos->ply[0].killers[1] = EMPTYMOVE;
    // searchDone is go's to clear, never a run's: a helper that starts after
    // the boss has answered at the root must not undo that answer.
    generateMovesLegal(pos->ply[0].firstMove, pos);
    const long rootMoves = pos->ply[0].lastMove - pos->ply[0].firstMove;
    pos->iterationComplete = 1;
    pos->rootScore = noScore;
    pos->rootDepth = 0;
    if (isBoss && endsBeforeIterating(self, rootMoves)) return;

    const int depthLimit = rootMoves == 1 ? 3 : engine.depthLimit;
    const int threshold = skipThreshold();
    pos->ply[0].inSingularSearch = pos->ply[1].inSingularSearch = 0;
    pos->cutoffCount[0] = pos->cutoffCount[1] = 0;

    timeFactorsStruct factors;
    windowStruct window{-windowBound, windowBound};
    int previousScore = noScore;
    bool goOn = true;

    for (int d = 1;; ++d) {
        if (!isBoss && d >= firstSkipDepth && depthTaken(self, d, threshold)) {
            if (d == maxIterationDepth || stopSet()) break;
            continue;
        }
        pos->selDepth = 0;
        self.depthInProgress.store(d, std::memory_order_relaxed);
        pos->bestMoveChanges = 0;
        const int v = aspirationSearch(self, d, previousScore, window, factors, depthLimit);
        pos->ply[d].iterationScore = static_cast<int16_t>(v);

        int score = previousScore;
        if (!stopSet()) {
            score = v;
            pos->rootScore = static_cast<int16_t>(v);
            if (isBoss && d >= firstInfoDepth)
                storeHashTable(pos->hashKey, 0, v, d, boundExact, true, pos->ply[0].pvMove);
            pos->iterationComplete = 1;
            pos->rootDepth = static_cast<int16_t>(d);
        }
        const int worstFails = std::max(window.failLow, window.failHigh);
        const int failures = worstFails > 1 ? worstFails - 1 : 0;
        const int64_t elapsed = takeElapsed();

        if (isBoss && reportIteration(self, d, score)) break;

        bool leader = false;
        if (elapsed > minThinkTime && d > theWorkForce.deepestDepth.load(std::memory_order_relaxed)) {
            theWorkForce.deepestDepth.store(d, std::memory_order_relaxed);
            leader = true;
        }

        if (d < firstWindowDepth)
            factors = timeFactorsStruct{};
        else
            updateTimeFactors(factors, failures + pos->bestMoveChanges, pos->ply[d - 4].iterationScore,
                              pos->ply[d].iterationScore);

        if (isBoss || leader) {
            const afterIteration next = keepIterating(d, depthLimit, elapsed, factors);
            if (next == afterIteration::hold) break;
            goOn = next == afterIteration::iterate;
        }
        if (!goOn || d == maxIterationDepth || stopSet()) break;
        previousScore = score;
    }
    takeElapsed();
    if (!goOn) askSearchStop();
}

// Is `reply` a legal move once `move` has been played from the root?
bool replyFits(moveStruct move, moveStruct reply, positionStruct* pos) {
    if (isEmptyMove(reply) || !isLegalStoredMove(move, 0, pos)) return false;
    makeMove(move, 0, pos);
    givesCheck(0, pos);
    const bool fits = isLegalStoredMove(reply, 1, pos);
    unmakeMove(move, 0, pos);
    return fits;
}

// The rank of a worker's result: deeper first, a completed iteration before
// an unfinished one of the same depth.
inline int rankOf(const positionStruct* pos) { return 2 * pos->rootDepth + pos->iterationComplete; }

worker* chooseReporter() {
    auto& workers = theWorkForce.workers;
    worker* best = workers[0].get();
    if (engine.nofThreads == 1 || engine.depthLimit != 0 || stopFor(stopAnsweredAtRoot)) return best;
    int bestRank = rankOf(best->pos);
    for (const auto& w : workers) {
        const int rank = rankOf(w->pos);
        if (rank == bestRank || w->pos->rootScore >= mateThreshold) {
            if (w->pos->rootScore > best->pos->rootScore) best = w.get(), bestRank = rank;
        } else if (rank > bestRank) {
            best = w.get(), bestRank = rank;
        }
    }
    return best;
}

// A stop can come before any root move has been searched: the table's move
// for the root when it is legal, else the first legal move.
moveStruct fallbackRootMove(positionStruct* pos) {
    generateMovesLegal(pos->ply[0].firstMove, pos);
    if (pos->ply[0].firstMove == pos->ply[0].lastMove) return EMPTYMOVE;
    const uint64_t entry = probeHashTable(pos->hashKey);
    if (entryBound(entry) != 0) {
        const moveStruct tableMove = decodePackedMove(entryPackedMove(entry), pos->sideToMove);
        if (isLegalStoredMove(tableMove, 0, pos)) return tableMove;
    }
    moveStruct first = *pos->ply[0].firstMove;
    first.aux = static_cast<uint8_t>(pos->board[first.from]);
    return first;
}

// The score line of a worker's result, its variation read from the table.
// With an answer given, the variation must begin with it, or it shows the
// answer alone.
void printResultLine(positionStruct* pos, moveStruct answer = EMPTYMOVE) {
    getPVFromHashTable(pos, std::clamp<int>(pos->rootDepth, 0, maxIterationDepth));
    if (!isEmptyMove(answer) && !sameMove(pos->ply[0].pvMove, answer)) {
        pos->ply[0].pvMove = answer;
        pos->pvLast = 0;
    }
    printScoreLine(pos->rootScore, pos->rootDepth, pos);
}

// A search too short for any score line still shows the score of the boss's
// answer.  The line only reports: the boss's best move, reply and variation
// length stay as its search left them.
void printAnswerLine(positionStruct* pos) {
    std::array<moveStruct, maxIterationDepth + 1> kept;
    for (int i = 0; i <= maxIterationDepth; ++i) kept[i] = pos->ply[i].pvMove;
    const uint8_t keptLast = pos->pvLast;
    printResultLine(pos, kept[0]);
    for (int i = 0; i <= maxIterationDepth; ++i) pos->ply[i].pvMove = kept[i];
    pos->pvLast = keptLast;
}

void report(worker& boss) {
    worker* chosen = chooseReporter();
    positionStruct* pos = chosen->pos;
    if (chosen != &boss)
        printResultLine(pos);
    else if (!boss.scoreShown && !isEmptyMove(pos->ply[0].pvMove) && pos->rootScore != noScore)
        printAnswerLine(pos);
    positionStruct* bossPos = boss.pos;
    const int side = bossPos->sideToMove;
    moveStruct best = pos->ply[0].pvMove;
    moveStruct ponder = pos->pvLast != 0 ? pos->ply[1].pvMove : EMPTYMOVE;
    if (isEmptyMove(best)) {
        best = fallbackRootMove(bossPos);
        ponder = EMPTYMOVE;
    } else {
        // The reply must belong to this move: the search may have moved on
        // since the variation was read.
        if (!replyFits(best, ponder, bossPos)) ponder = EMPTYMOVE;
        if (isEmptyMove(ponder) && sameMove(boss.savedBestMove, best) && replyFits(best, boss.savedPonderMove, bossPos))
            ponder = boss.savedPonderMove;
    }
    std::string line = "bestmove " + moveToLA(&best, static_cast<uint8_t>(side), bossPos);
    if (!isEmptyMove(ponder)) line += " ponder " + moveToLA(&ponder, static_cast<uint8_t>(side ^ 1), bossPos);
    printLine(line);
}

}  // namespace

void worker::searchRoot() { iterate(*this); }

void boss::searchRoot() {
    savedBestMove = savedPonderMove = EMPTYMOVE;
    scoreShown = false;
    auto& workers = theWorkForce.workers;
    for (size_t i = 1; i < workers.size(); ++i) wakeWorker(workers[i].get());
    iterate(*this);
    theWorkForce.searchDone.store(true, std::memory_order_relaxed);
    // go infinite and go ponder hold the answer until stop or ponderhit (or
    // quit), also when the boss has answered at the root and the helpers
    // have stopped.
    while (!stopFor(stopAsked) && (engine.infiniteSearch || ponderingNow()))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    askSearchStop();
    for (size_t i = 1; i < workers.size(); ++i) waitUntilIdle(workers[i].get());
    report(*this);
}
