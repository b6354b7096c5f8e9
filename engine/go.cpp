// go, stop and ponderhit.
#include "engine/go.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "board/position.h"
#include "engine/commands.h"
#include "eval/net.h"
#include "search/clock.h"
#include "search/hashTable.h"
#include "search/workForce.h"

namespace {

enum class argumentRead { kept, taken, endOfLine };

// The signed 32-bit number at the start of the next word.  A value outside 32
// bits takes the nearest bound; then, as after a word that is no number (the
// field becomes 0), the rest of the line is not read.
argumentRead readInt32Argument(wordReader& words, int32_t* field) {
    const std::string_view text = words.rest();
    if (text.empty()) return argumentRead::kept;
    const decimalStruct number = readDecimal(text);
    if (number.length == 0) {
        *field = 0;
        return argumentRead::endOfLine;
    }
    words.skip(number.length);
    const uint64_t bound = number.negative ? uint64_t{1} << 31 : uint64_t{INT32_MAX};
    if (number.overflow || number.magnitude > bound) {
        *field = number.negative ? INT32_MIN : INT32_MAX;
        return argumentRead::endOfLine;
    }
    *field = static_cast<int32_t>(number.negative ? -static_cast<int64_t>(number.magnitude)
                                                  : static_cast<int64_t>(number.magnitude));
    return argumentRead::taken;
}

// The unsigned 64-bit number of go nodes: read, and otherwise ignored.  A
// minus sign wraps the value as an unsigned reading does; only a number
// beyond 64 bits or a word that is no number ends the line.
argumentRead readUint64Argument(wordReader& words) {
    const std::string_view text = words.rest();
    if (text.empty()) return argumentRead::kept;
    const decimalStruct number = readDecimal(text);
    if (number.length == 0) return argumentRead::endOfLine;
    words.skip(number.length);
    return number.overflow ? argumentRead::endOfLine : argumentRead::taken;
}

}  // namespace

bool readGoLimits(wordReader& words, engineStruct& settings) {
    settings.timeLeft[0] = settings.timeLeft[1] = defaultClockMs;
    settings.increment[0] = settings.increment[1] = 0;
    settings.movesToGo = defaultMovesToGo;
    settings.depthLimit = 0;
    settings.moveTime = 0;
    settings.timeCheckInterval = defaultTimeCheckInterval;
    settings.infiniteSearch = false;
    settings.movesToGoGiven = false;

    bool ponder = false;
    int32_t ignored = 0;
    std::string word;
    argumentRead read = argumentRead::taken;
    while (read != argumentRead::endOfLine && words.next(word)) {
        if (word == "ponder") {
            ponder = true;
        } else if (word == "infinite") {
            settings.infiniteSearch = true;
        } else if (word == "wtime") {
            read = readInt32Argument(words, &settings.timeLeft[0]);
        } else if (word == "btime") {
            read = readInt32Argument(words, &settings.timeLeft[1]);
        } else if (word == "winc") {
            read = readInt32Argument(words, &settings.increment[0]);
        } else if (word == "binc") {
            read = readInt32Argument(words, &settings.increment[1]);
        } else if (word == "movestogo") {
            read = readInt32Argument(words, &settings.movesToGo);
            settings.movesToGoGiven = true;
        } else if (word == "depth") {
            read = readInt32Argument(words, &settings.depthLimit);
        } else if (word == "movetime") {
            read = readInt32Argument(words, &settings.moveTime);
        } else if (word == "mate") {
            read = readInt32Argument(words, &ignored);
        } else if (word == "nodes") {
            read = readUint64Argument(words);
        }
        // searchmoves, its moves and any other word are skipped.
    }
    return ponder;
}

void calcTimeLimits(engineStruct& settings, int sideToMove) {
    const int64_t time = settings.timeLeft[sideToMove];
    const int64_t inc = settings.increment[sideToMove];
    const int32_t threads = settings.nofThreads;
    const int32_t ply = settings.gamePly;
    // The allocation divides by the moves to go: a count below 1 is taken
    // as no count at all.
    if (settings.movesToGo < 1) settings.movesToGoGiven = false;
    const bool given = settings.movesToGoGiven;

    // f: the share of the average time per move to aim for; c: the largest
    // share of the clock one move may take.
    double f, c;
    int64_t mtg;
    if (given) {
        mtg = settings.movesToGo;
        const double base = threads > 3 ? 0.80 : 0.73;
        f = ply < 18 ? base * 0.9 : ply < 51 ? base * 1.1 : base;
        c = mtg == 1 ? 0.9 : 0.5;
    } else {
        f = threads < 4 ? 0.68 : threads < 8 ? 0.74 : threads < 16 ? 0.81 : threads < 32 ? 0.87 : threads < 129 ? 0.93 : 0.98;
        c = 0.5;
        // A position set up from a FEN without history (game ply 1024) is
        // taken as a game in progress of unknown length.
        if (ply == 1024) {
            mtg = 30;
            f *= 1.4;
        } else {
            mtg = ply <= 17 ? 32 : ply <= 50 ? 22 : ply <= 80 ? 25 : ply <= 200 ? 20 : 15;
        }
        settings.movesToGo = static_cast<int32_t>(mtg);
    }

    // At the first go of a game the ratio of clock to increment decides how
    // many moves' increments to count on: 1.37 times the moves to go at a
    // ratio up to 100, rising to 1.75 times at 360 and beyond.
    if (settings.newGame) {
        const int64_t ratio = std::max<int64_t>(std::min<int64_t>(time / (inc > 0 ? inc : 1), 360), 100);
        const float rise = static_cast<float>(ratio - 100) * 0.0014615385f;
        settings.incrementFactor = static_cast<float>(static_cast<double>(rise) + 1.37);
        settings.newGame = false;
    }
    if (settings.ponderEnabled) f *= 1.1;
    settings.elapsedScale = 1.0f;

    const int64_t n = given ? mtg : static_cast<int64_t>(settings.incrementFactor * static_cast<float>(mtg));
    const int64_t total = time + inc * (n - 1);
    const int64_t left = time - settings.moveOverhead;
    int64_t optimum = static_cast<int64_t>(std::max(f * static_cast<double>(total / mtg), 1.0));
    int64_t limit;
    if (mtg == 1) {
        limit = total - settings.moveOverhead;
    } else {
        limit = static_cast<int64_t>(std::min(5.0 * static_cast<double>(optimum), c * static_cast<double>(left)));
        if (given && mtg == 4) limit = std::max<int64_t>(limit, 40);
    }
    // A clock shorter than about three optimal moves: aim lower and let the
    // elapsed time count five times in the search's soft test.
    if (!given && left / optimum <= 3) {
        settings.elapsedScale = 5.0f;
        optimum /= 2;
        limit /= 2;
    }

    int64_t optimumMs, maximumMs;
    if (settings.moveTime != 0) {
        optimumMs = 10 * int64_t{settings.moveTime};
        maximumMs = settings.moveTime;
    } else {
        // The increment only arrives after the move: never plan more than
        // the clock holds now.  A clock below the move overhead still lets
        // the move take up to half of itself.
        const int64_t payable = left > 0 ? left : std::max<int64_t>(1, time / 2);
        maximumMs = std::min(std::max(optimum + 1, std::min(limit, left)), payable);
        optimumMs = std::min(optimum, maximumMs);
    }
    settings.optimumTimeMs = static_cast<int32_t>(std::clamp<int64_t>(optimumMs, 1, INT32_MAX));
    settings.maximumTimeMs = static_cast<int32_t>(std::clamp<int64_t>(maximumMs, 1, INT32_MAX));
}

void startSearch() {
    if (theWorkForce.workers.empty()) return;
    worker* chief = theWorkForce.workers[0].get();
    waitUntilIdle(chief);
    theWorkForce.stopSearch.store(false, std::memory_order_relaxed);
    theWorkForce.searchDone.store(false, std::memory_order_relaxed);
    theWorkForce.deepestDepth.store(0, std::memory_order_relaxed);
    advanceHashAge();
    for (const std::unique_ptr<worker>& w : theWorkForce.workers) {
        *w->pos = GPSData;
        bindWorkerPosition(w.get());
    }
    wakeWorker(chief);
}

void goCommand(wordReader& words) {
    if (!netInitialized) {
        printLine("info string NetFile not found/correct: " + engine.netFile +
                  ". Unable to calculate the best move for the position.");
        return;
    }
    // The move's time runs from the moment go arrives, also while the gate
    // waits for a search still running.
    const int64_t startTime = monotonicMs();
    waitForSearchEnd();
    engine.startTimeMs = startTime;
    theWorkForce.pondering.store(readGoLimits(words, engine), std::memory_order_relaxed);
    calcTimeLimits(engine, GPSData.sideToMove);
    startSearch();
}

void stopCommand() { theWorkForce.stopSearch.store(true, std::memory_order_relaxed); }

void ponderHitCommand() {
    // A pondering search that has passed its soft limit only waits to be
    // told: end it now.  Otherwise it goes on as a normal timed search.
    if (theWorkForce.searchDone.load(std::memory_order_relaxed))
        theWorkForce.stopSearch.store(true, std::memory_order_relaxed);
    else
        theWorkForce.pondering.store(false, std::memory_order_relaxed);
}
