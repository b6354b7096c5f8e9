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

void startSearch() {
    if (theWorkForce.workers.empty()) return;
    worker* chief = theWorkForce.workers[0].get();
    waitUntilIdle(chief);
    theWorkForce.stopSearch.store(0, std::memory_order_relaxed);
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

void stopCommand() { askSearchStop(); }

void ponderHitCommand() {
    // A pondering search that is done (past its soft limit, at its depth
    // limit, or answered at the root by the boss) only waits to be told: end
    // it now.  Otherwise it goes on as a normal timed search (go ponder
    // infinite: as go infinite, until stop).
    if (theWorkForce.searchDone.load(std::memory_order_relaxed))
        askSearchStop();
    else
        theWorkForce.pondering.store(false, std::memory_order_relaxed);
}
