// uci, ucinewgame and setoption, and the table of the UCI options that uci
// announces, setoption reads and the settings record takes its defaults from.
#include <algorithm>

#include "board/buildVariant.h"
#include "engine/commands.h"
#include "engine/engineSettings.h"
#include "eval/net.h"
#include "search/hashTable.h"
#include "search/syzygy.h"
#include "search/workForce.h"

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

void rebuildPool() {
    const std::string note = theWorkForce.setNofWorkers(engine.nofThreads);
    if (!note.empty()) printLine(note);
}

// One UCI option: how uci announces it, the setting a new value goes to, what
// else a new value does and the answer to setoption.
struct optionRow {
    const char* name;
    // The setting, by the option's type: exactly one of the three is given.
    int32_t engineStruct::*spinSetting = nullptr;
    bool engineStruct::*checkSetting = nullptr;
    std::string engineStruct::*stringSetting = nullptr;
    // A spin's or a check's default (1 for true); a spin's value is clamped
    // to [min, max].
    int32_t defaultValue = 0;
    int32_t min = 0;
    int32_t max = 0;
    // A string's default.
    const char* defaultText = "";
    // Runs once the new value is stored; `changed` tells whether it differs
    // from the one before.
    void (*afterwards)(bool changed) = nullptr;
    // The answer: this text and the setting's value as it stands afterwards.
    // A string option's `afterwards` answers itself.
    const char* answer = nullptr;
};

// In the order uci announces them.
constexpr optionRow uciOptions[] = {
    {.name = "Threads",
     .spinSetting = &engineStruct::nofThreads,
     .defaultValue = 1,
     .min = 1,
     .max = maxWorkers,
     .afterwards = [](bool) { rebuildPool(); },
     .answer = "info string Number of threads set to : "},
    {.name = "Hash",
     .spinSetting = &engineStruct::hashSizeMb,
     .defaultValue = 256,
     .min = 1,
     .max = 262144,
     // resizeHashTable sets hashSizeMb to what it could get when the machine
     // cannot give the size asked for, and says so.
     .afterwards =
         [](bool) {
             const std::string note = resizeHashTable(engine.hashSizeMb);
             if (!note.empty()) printLine(note);
         },
     .answer = "info string Size of Hashtable set to : "},
    {.name = "Ponder", .checkSetting = &engineStruct::ponderEnabled, .answer = "info string Ponder set to : "},
    {.name = "MoveOverhead",
     .spinSetting = &engineStruct::moveOverhead,
     .defaultValue = 100,
     .min = 1,
     .max = 60000,
     .answer = "info string MoveOverhead set to : "},
    {.name = "SyzygyPath",
     .stringSetting = &engineStruct::syzygyPath,
     .afterwards =
         [](bool) {
             if (initTablebases(engine.syzygyPath) != 0)
                 printLine("info string Syzygy tablebases used from directory : " + engine.syzygyPath);
             else
                 printLine("info string No Syzygy tablebases found in directory :" + engine.syzygyPath);
         }},
    {.name = "SyzygyProbeDepth",
     .spinSetting = &engineStruct::syzygyProbeDepth,
     .min = 0,
     .max = 127,
     .answer = "info string SyzygyProbeDepth set to: "},
    // The engine runs on any node; a new node only rebuilds the thread pool.
    {.name = "WindowsNumaNode",
     .spinSetting = &engineStruct::numaNode,
     .min = 0,
     .max = 4,
     .afterwards =
         [](bool changed) {
             if (changed) rebuildPool();
         },
     .answer = "info string WindowsNumaNode set to: "},
    {.name = "NetFile",
     .stringSetting = &engineStruct::netFile,
     .defaultText = "230620-224.nnue",
     .afterwards =
         [](bool) {
             if (engine.netFile.empty() || engine.netFile == "<empty>") return;
             loadNetworkFile();
             if (netInitialized)
                 printLine("info string NetFile used : " + engine.netFile);
             else
                 printLine("info string NetFile not found/correct: " + engine.netFile +
                           ". Unable to calculate the best move for a position.");
         }},
    {.name = "UCI_Chess960", .checkSetting = &engineStruct::chess960, .answer = "info string UCI_Chess960 set to : "},
};

// Every row has one setting, and only a spin or a check has an answer to print.
constexpr bool wellFormed(const optionRow& row) {
    const int settings = (row.spinSetting != nullptr) + (row.checkSetting != nullptr) + (row.stringSetting != nullptr);
    return settings == 1 && (row.stringSetting != nullptr) == (row.answer == nullptr);
}
static_assert(std::all_of(std::begin(uciOptions), std::end(uciOptions), wellFormed));

// The option's line in the answer to uci.
std::string announcement(const optionRow& row) {
    std::string line = std::string("option name ") + row.name + " type ";
    if (row.spinSetting)
        return line + "spin default " + std::to_string(row.defaultValue) + " min " + std::to_string(row.min) +
               " max " + std::to_string(row.max);
    if (row.checkSetting) return line + "check default " + (row.defaultValue ? "true" : "false");
    // A string's default is announced as empty, NetFile's too: a GUI that
    // sends the empty field back keeps the network already loaded.
    return line + "string default <empty>";
}

}  // namespace

engineStruct::engineStruct() {
    for (const optionRow& row : uciOptions) {
        if (row.spinSetting)
            this->*row.spinSetting = row.defaultValue;
        else if (row.checkSetting)
            this->*row.checkSetting = row.defaultValue != 0;
        else
            this->*row.stringSetting = row.defaultText;
    }
}

void uciCommand() {
    printLine(std::string("id name ") + engineName + buildSuffix);
    printLine(std::string("id author ") + engineAuthor);
    for (const optionRow& row : uciOptions) printLine(announcement(row));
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

    const optionRow* row = std::find_if(std::begin(uciOptions), std::end(uciOptions),
                                        [&](const optionRow& r) { return name == r.name; });
    if (row == std::end(uciOptions)) return;
    bool changed;
    if (row->spinSetting) {
        int spin;
        if (!readSpin(name, value, row->min, row->max, &spin)) return;
        int32_t& setting = engine.*row->spinSetting;
        changed = spin != setting;
        setting = spin;
    } else if (row->checkSetting) {
        const bool on = value == "true";
        bool& setting = engine.*row->checkSetting;
        changed = on != setting;
        setting = on;
    } else {
        std::string& setting = engine.*row->stringSetting;
        changed = value != setting;
        setting = value;
    }
    if (row->afterwards) row->afterwards(changed);
    if (!row->answer) return;
    if (row->spinSetting)
        printLine(row->answer + std::to_string(engine.*row->spinSetting));
    else
        printLine(row->answer + std::string(engine.*row->checkSetting ? "1" : "0"));
}
