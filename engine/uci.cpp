/*
 * Parses and dispatches command lines from the engine's command loop, and brings the engine up and
 * down. executeCommand takes the first word through wordReader and hands the reader, now past that
 * word, to the handler that reads the rest. waitForSearchEnd and shutDown both look at the boss
 * worker, the first of theWorkForce's workers, and read its busy flag under its mutex. Only an
 * infinite or pondering search is told to stop. startUp restores the defaults, then sets up
 * tables, keys, the transposition table, the network, the start position and the pool, in that
 * order.
 */
#include "engine/uci.h"

#include <algorithm>
#include <fstream>
#include <mutex>

#include "board/buildVariant.h"
#include "board/fen.h"
#include "board/hash.h"
#include "board/moveTable.h"
#include "board/position.h"
#include "engine/commands.h"
#include "engine/engineSettings.h"
#include "eval/net.h"
#include "search/hashTable.h"
#include "search/syzygy.h"
#include "search/workForce.h"
#include "tune/texel.h"

// Defaults; startUp sets both again, so each start-up begins from 6 and 4.
int perftDepth = 6;
unsigned texelThreads = 4;

namespace {
// The six ASCII white-space characters, the same set std::isspace accepts in the C locale, tested
// without any locale.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
}  // namespace

// Moves the cursor past white space as a side effect, so next and skip then count from the start
// of the following word.
std::string_view wordReader::rest() {
    while (cursor < text.size() && isSpace(text[cursor])) ++cursor;
    return text.substr(cursor);
}

// On false the word is left as it was.
bool wordReader::next(std::string& word) {
    if (rest().empty()) return false;
    const size_t start = cursor;
    while (cursor < text.size() && !isSpace(text[cursor])) ++cursor;
    word.assign(text.substr(start, cursor - start));
    return true;
}

void waitForSearchEnd() {
    if (theWorkForce.workers.empty()) return;
    worker* bossWorker = theWorkForce.workers[0].get();
    bool busy;
    {
        std::lock_guard<std::mutex> lock(bossWorker->mutex);
        busy = bossWorker->busy;
    }
    // Any other search is left to run to its own end; either way the call then blocks until the
    // boss is idle.
    if (!busy) return;
    if (engine.infiniteSearch || theWorkForce.pondering.load(std::memory_order_relaxed))
        askSearchStop();
    waitUntilIdle(bossWorker);
}

void loadNetworkFile() {
    // Cleared first so that a missing or unreadable file leaves the flag false, which startUp then
    // reports.
    netInitialized = false;
    std::ifstream file(engine.netFile, std::ios::binary);
    // readNet refuses what is not a whole network, and marks the game
    // position's first-layer sums stale when it takes one.
    if (file.is_open() && file.good()) readNet(file);
    // Scores cached under the old weights must not outlive them.
    if (netInitialized)
        for (const auto& w : theWorkForce.workers) std::fill(std::begin(w->evalHashTable), std::end(w->evalHashTable), evalHashStruct{});
}

void startUp() {
    perftDepth = 6;
    texelThreads = 4;
    initBitboardConstants();
    initHashCodes();
    // An empty note means the resize had nothing to report.
    if (const std::string note = resizeHashTable(engine.hashSizeMb); !note.empty()) printLine(note);
    loadNetworkFile();
    if (!netInitialized)
        printLine("info string NetFile not found/correct: " + engine.netFile +
                  ". Unable to calculate the best move for a position.");
    // The game position is set up only after the bitboard constants and hash codes have been
    // built.
    setPosition(std::string(fenStartPos), &GPSData);
    // An empty note again means there is nothing to print.
    if (const std::string note = theWorkForce.setNofWorkers(engine.nofThreads); !note.empty()) printLine(note);
}

void shutDown() {
    if (!theWorkForce.workers.empty()) {
        worker* bossWorker = theWorkForce.workers[0].get();
        // The boss's mutex stays held while busy and the search kind are checked and the stop is
        // asked.
        std::lock_guard<std::mutex> lock(bossWorker->mutex);
        if (bossWorker->busy && (engine.infiniteSearch || theWorkForce.pondering.load(std::memory_order_relaxed)))
            askSearchStop();
    }
    // The pool is emptied before the table is freed, so the table outlives every worker.
    theWorkForce.setNofWorkers(0);
    stopTexelWorkers();
    freeHashTable();
}

bool executeCommand(const std::string& line) {
    wordReader words(line);
    std::string command;
    // An empty or all-blank line leaves command empty, which falls through to "Unknown command".
    words.next(command);
    if (command == "quit") {
        // quit asks any search to stop but does not wait for it; the false return ends the loop.
        askSearchStop();
        return false;
    }
    if (command == "stop") {
        stopCommand();
    } else if (command == "position") {
        positionCommand(words);
    } else if (command == "go") {
        goCommand(words);
    } else if (command == "ponderhit") {
        ponderHitCommand();
    } else if (command == "ucinewgame") {
        uciNewGameCommand();
    } else if (command == "uci") {
        uciCommand();
    } else if (command == "setoption") {
        setOptionCommand(words);
    } else if (command == "isready") {
        printLine("readyok");
    } else if (command == "rtest") {
        rtestCommand();
    } else if (command == "rtestRFC") {
        rtestRFCCommand();
    } else if (command == "perft") {
        perftCommand(words);
    } else if (command == "texel") {
        texelCommand(words);
    } else if (command == "showboard") {
        showBoardCommand();
    } else if (command == "evil") {
        evilCommand();
    } else if (command == "hashstats") {
        hashStatsCommand();
    } else if (command == "help") {
        helpCommand();
    } else {
        printLine("Unknown command");
    }
    return true;
}
