// uci, ucinewgame and setoption.
#include <algorithm>
#include <climits>

#include "board/buildVariant.h"
#include "engine/commands.h"
#include "engine/engineSettings.h"
#include "eval/net.h"
#include "search/hashTable.h"
#include "search/syzygy.h"
#include "search/workForce.h"

bool readInteger(const std::string& text, long long* value) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
    const decimalStruct number = readDecimal(std::string_view(text).substr(i));
    if (number.length == 0) return false;
    const long long v = number.magnitude > uint64_t{LLONG_MAX} ? LLONG_MAX : static_cast<long long>(number.magnitude);
    *value = number.negative ? -v : v;
    return true;
}

namespace {

// A spin value clamped to its range; false (and a note) when it is no number.
bool readSpin(const std::string& name, const std::string& value, int low, int high, int* out) {
    long long v;
    if (!readInteger(value, &v)) {
        printLine("info string " + name + " value '" + value + "' is not a number; the option keeps " + name +
                  " unchanged");
        return false;
    }
    *out = static_cast<int>(std::clamp<long long>(v, low, high));
    return true;
}

}  // namespace

void uciCommand() {
    printLine(std::string("id name ") + engineName + buildSuffix);
    printLine(std::string("id author ") + engineAuthor);
    printLine("option name Threads type spin default 1 min 1 max 256");
    printLine("option name Hash type spin default 256 min 1 max 262144");
    printLine("option name Ponder type check default false");
    printLine("option name MoveOverhead type spin default 100 min 1 max 60000");
    printLine("option name SyzygyPath type string default <empty>");
    printLine("option name SyzygyProbeDepth type spin default 0 min 0 max 127");
    printLine("option name WindowsNumaNode type spin default 0 min 0 max 4");
    printLine("option name NetFile type string default <empty>");
    printLine("option name UCI_Chess960 type check default false");
    printLine("uciok");
}

void uciNewGameCommand() {
    waitForSearchEnd();
    clearHashTableMT();
    for (auto& w : theWorkForce.workers) clearWorkerHistories(w.get());
    engine.gamePly = 0;
    engine.newGame = true;
    std::fill(std::begin(GPSData.keyHistory), std::end(GPSData.keyHistory), 0);
    for (auto& row : GPSData.counterMoves) std::fill(std::begin(row), std::end(row), EMPTYMOVE);
    printLine("readyok");
}

void setOptionCommand(wordReader& words) {
    waitForSearchEnd();
    std::string word, name, value;
    words.next(word);  // normally "name"
    while (words.next(word) && word != "value") name += (name.empty() ? "" : " ") + word;
    bool first = true;
    while (words.next(word)) {
        value += (first ? "" : " ") + word;
        first = false;
    }

    int spin;
    if (name == "Hash") {
        if (!readSpin(name, value, 1, 262144, &spin)) return;
        engine.hashSizeMb = spin;
        // resizeHashTable sets hashSizeMb to what it could get when the
        // machine cannot give the size asked for, and says so.
        const std::string note = resizeHashTable(engine.hashSizeMb);
        if (!note.empty()) printLine(note);
        printLine("info string Size of Hashtable set to : " + std::to_string(engine.hashSizeMb));
    } else if (name == "Threads") {
        if (!readSpin(name, value, 1, 256, &spin)) return;
        engine.nofThreads = spin;
        const std::string note = theWorkForce.setNofWorkers(engine.nofThreads);
        if (!note.empty()) printLine(note);
        printLine("info string Number of threads set to : " + std::to_string(engine.nofThreads));
    } else if (name == "MoveOverhead") {
        if (!readSpin(name, value, 1, 60000, &spin)) return;
        engine.moveOverhead = spin;
        printLine("info string MoveOverhead set to : " + std::to_string(spin));
    } else if (name == "Ponder") {
        engine.ponderEnabled = value == "true";
        printLine(std::string("info string Ponder set to : ") + (engine.ponderEnabled ? "1" : "0"));
    } else if (name == "SyzygyPath") {
        engine.syzygyPath = value;
        if (initTablebases(value) != 0)
            printLine("info string Syzygy tablebases used from directory : " + value);
        else
            printLine("info string No Syzygy tablebases found in directory :" + value);
    } else if (name == "SyzygyProbeDepth") {
        if (!readSpin(name, value, 0, 127, &spin)) return;
        engine.syzygyProbeDepth = spin;
        printLine("info string SyzygyProbeDepth set to: " + std::to_string(spin));
    } else if (name == "WindowsNumaNode") {
        if (!readSpin(name, value, 0, 4, &spin)) return;
        if (spin != engine.numaNode) {
            engine.numaNode = spin;
            const std::string note = theWorkForce.setNofWorkers(engine.nofThreads);
            if (!note.empty()) printLine(note);
        }
        printLine("info string WindowsNumaNode set to: " + std::to_string(engine.numaNode));
    } else if (name == "NetFile") {
        engine.netFile = value;
        if (value.empty() || value == "<empty>") return;
        loadNetworkFile();
        if (netInitialized)
            printLine("info string NetFile used : " + engine.netFile);
        else
            printLine("info string NetFile not found/correct: " + engine.netFile +
                      ". Unable to calculate the best move for a position.");
    } else if (name == "UCI_Chess960") {
        engine.chess960 = value == "true";
        printLine(std::string("info string UCI_Chess960 set to : ") + (engine.chess960 ? "1" : "0"));
    }
}
