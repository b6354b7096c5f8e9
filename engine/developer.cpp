// Developer commands: perft, the perft regression checks, the tuner, showboard,
// evil, hashstats and help.
#include <chrono>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <vector>

#include "board/classicTables.h"
#include "board/fen.h"
#include "board/general.h"
#include "board/perft.h"
#include "board/position.h"
#include "engine/commands.h"
#include "engine/engineSettings.h"
#include "eval/eval.h"
#include "search/hashTable.h"
#include "search/workForce.h"
#include "tune/texel.h"

namespace {

constexpr int minPerftDepth = 1;
constexpr int maxPerftDepth = 128;
constexpr int rtestHashMb = 128;

// The perft commands count on a copy of the game position that shares its
// move buffer; no search thread touches either.
positionStruct perftCopy;

void copyGamePosition() { perftCopy = GPSData; }

int64_t nanosecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
}

bool depthInRange(long long depth) { return depth >= minPerftDepth && depth <= maxPerftDepth; }

std::string depthRangeMessage(const std::string& what) {
    return what + " must be between " + std::to_string(minPerftDepth) + " and " + std::to_string(maxPerftDepth);
}

// A node count: a number that is not negative.
bool readCount(const std::string& text, uint64_t* count) {
    long long value;
    if (!readInteger(text, &value) || value < 0) return false;
    *count = static_cast<uint64_t>(value);
    return true;
}

// A line of the check file without its newline (and a carriage return).
bool readFileLine(std::ifstream& file, std::string& line) {
    if (!std::getline(file, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

bool blank(const std::string& line) { return line.find_first_not_of(" \t") == std::string::npos; }

const char* const missingFileMessage =
    "There seems to be a problem with the perftFile. check of the move generator not executed";

// What one line of the check file asks: the perft counts of a position at
// some depths.
struct perftCheckStruct {
    std::string fen;
    std::vector<std::pair<int, uint64_t>> counts;  // depth, expected nodes
};

// The two commands' line formats.  A reader turns the fields of a line (cut
// at ';') into a check and returns "", or says what is wrong with the line.
using checkLineReader = std::string (*)(const std::vector<std::string>& fields, perftCheckStruct* check);
// Runs a check on perftCopy, prints its lines and tells whether it held.
using checkRunner = bool (*)(const perftCheckStruct& check);

// rtest: FEN;depth;nodes.
std::string readDepthLine(const std::vector<std::string>& fields, perftCheckStruct* check) {
    long long depth = 0;
    uint64_t expected = 0;
    if (fields.size() < 3 || !readInteger(fields[1], &depth) || !readCount(fields[2], &expected))
        return "malformed line, expected FEN;depth;nodes";
    if (!depthInRange(depth)) return depthRangeMessage("depth");
    check->fen = fields[0];
    check->counts = {{static_cast<int>(depth), expected}};
    return "";
}

// rtestRFC: FEN;D1 n;D2 n;D3 n;D4 n;D5 n;D6 n, the counts of depths 1 to 6
// after a label of three characters.
std::string readSixDepthsLine(const std::vector<std::string>& fields, perftCheckStruct* check) {
    constexpr int checkedDepths = 6;
    constexpr size_t labelWidth = 3;
    const std::string malformed = "malformed line, expected FEN and six counts";
    if (fields.size() < checkedDepths + 1) return malformed;
    for (int d = 1; d <= checkedDepths; ++d) {
        uint64_t expected = 0;
        if (fields[d].size() <= labelWidth || !readCount(fields[d].substr(labelWidth), &expected)) return malformed;
        check->counts.push_back({d, expected});
    }
    check->fen = fields[0];
    return "";
}

// rtest: one depth, one line with the timing.
bool runDepthCheck(const perftCheckStruct& check) {
    const auto [depth, expected] = check.counts.front();
    const auto start = std::chrono::steady_clock::now();
    const uint64_t nodes = perft(0, depth, &perftCopy);
    const int64_t elapsed = nanosecondsSince(start);
    std::ostringstream out;
    out << (nodes == expected ? 1 : 0) << "; " << check.fen << "; " << depth << "; " << expected << "; " << nodes
        << "; " << elapsed;
    printLine(out.str());
    // The check leaves a fresh table of its own size; the Hash option keeps its value.
    const int hashOption = engine.hashSizeMb;
    if (const std::string note = resizeHashTable(rtestHashMb); !note.empty()) printLine(note);
    engine.hashSizeMb = hashOption;
    return nodes == expected;
}

// rtestRFC: the depths in turn up to the first wrong count.
bool runDepthSeries(const perftCheckStruct& check) {
    printLine(check.fen);
    for (const auto& [depth, expected] : check.counts) {
        const uint64_t nodes = perft(0, depth, &perftCopy);
        if (nodes != expected) {
            printLine("WRONGGGGGGGGGGGG " + std::to_string(depth) + " correct : " + std::to_string(expected) +
                      " berekend : " + std::to_string(nodes));
            return false;
        }
    }
    printLine("Okidoki");
    return true;
}

// The loop both check commands share over the check file: blank lines are
// skipped, a malformed line or a refused FEN is reported and counts as a
// failure, every other line's check runs on a copy of the game position.
// Ends with the result line, unless the file cannot be opened.
void runPerftChecks(checkLineReader readLine, checkRunner runCheck, bool firstSectionOnly,
                    const std::string& resultLine) {
    copyGamePosition();
    std::ifstream file{std::string(perftFilename)};
    if (!file.is_open()) {
        printLine(missingFileMessage);
        return;
    }
    bool allCorrect = true;
    std::string line;
    while (readFileLine(file, line)) {
        if (firstSectionOnly && (line == "extended" || line == "full")) break;
        if (blank(line)) continue;
        perftCheckStruct check;
        std::string problem = readLine(splitAt(line, ';'), &check), error;
        if (problem.empty() && !setPosition(check.fen, &perftCopy, &error)) problem = "FEN refused (" + error + ")";
        if (!problem.empty()) {
            printLine(problem + ": " + line);
            allCorrect = false;
            continue;
        }
        if (!runCheck(check)) allCorrect = false;
    }
    printLine(resultLine + (allCorrect ? "1" : "0"));
}

}  // namespace

void perftCommand(wordReader& words) {
    std::string word;
    if (words.next(word)) {
        long long depth = 0;
        readInteger(word, &depth);
        if (!depthInRange(depth)) {
            printLine(depthRangeMessage("perft depth") + "; depth stays " + std::to_string(perftDepth));
            return;
        }
        perftDepth = static_cast<int>(depth);
    }
    copyGamePosition();
    std::string board = boardToString(&perftCopy);
    board.pop_back();
    printLine(board);
    const auto start = std::chrono::steady_clock::now();
    const uint64_t nodes = perft(0, perftDepth, &perftCopy);
    const int64_t elapsed = nanosecondsSince(start);
    const double seconds = static_cast<double>(elapsed) * 1e-9;
    std::ostringstream timing, result;
    timing << elapsed << " ns and " << seconds << " in seconds";
    result << "Perft results for depth: " << perftDepth << "  " << nodes
           << "  Nodes per sec: " << static_cast<double>(nodes) / seconds;
    printLine(timing.str());
    printLine(result.str());
}

void rtestCommand() {
    waitForSearchEnd();
    // A line "extended" or "full" ends the checks.
    runPerftChecks(readDepthLine, runDepthCheck, true, "Results of the perft checks is OK: ");
}

void rtestRFCCommand() {
    runPerftChecks(readSixDepthsLine, runDepthSeries, false, "Results of the perft checks (0 = wrong, 1 = OK) : ");
}

void texelCommand(wordReader& words) {
    waitForSearchEnd();
    std::string word;
    if (words.next(word)) {
        // An unsigned number; a word that is none gives 0, one beyond 32 bits
        // saturates, and a negative one wraps around as unsigned reading does.
        long long value = 0;
        readInteger(word, &value);
        constexpr long long unsignedMax = UINT32_MAX;
        texelThreads = value > unsignedMax || value < -unsignedMax ? UINT32_MAX : static_cast<unsigned>(value);
    }
    // Above 2147483647 the count arrives as its 32-bit two's-complement value.
    doTheTexel(static_cast<int32_t>(texelThreads));
}

void showBoardCommand() {
    std::string board = boardToString(&GPSData);
    board.pop_back();
    printLine(board);
}

void evilCommand() {
    waitForSearchEnd();
    if (theWorkForce.workers.empty()) return;
    worker* bossWorker = theWorkForce.workers[0].get();
    *bossWorker->pos = GPSData;
    bindWorkerPosition(bossWorker);
    initEvaluation(bossWorker->pos);
    printLine("Evaluation : " + std::to_string(static_cast<int16_t>(evaluateN(0, bossWorker->pos))));
}

void hashStatsCommand() {
    constexpr int ages = 64, depths = 128;
    uint64_t used = 0, bounds[4] = {}, byAge[ages] = {}, byDepth[depths] = {}, withMove = 0;
    const uint64_t buckets = hashKeyMask + 1;
    for (uint64_t i = 0; i < buckets * bucketSlots; ++i) {
        const uint64_t entry = loadHashWord(hashTable[i]);
        if (!(entry >> 56)) continue;
        ++used;
        ++bounds[entryBound(entry)];
        ++byAge[entryAge(entry)];
        const int depth = entryDepth(entry);  // signed: negative depths get no row
        if (depth >= 0 && depth < depths) ++byDepth[depth];
        if (entryPackedMove(entry)) ++withMove;
    }
    const uint64_t u = used ? used : 1, n = buckets * bucketSlots;
    printLine("Size of info : pos structure : " + std::to_string(sizeof(positionStruct)) +
              " posinfo structure : " + std::to_string(sizeof(plyStruct)));
    printLine("Hash Statistics ");
    printLine("Number of entries " + std::to_string(n));
    printLine("Used entries " + std::to_string(u));
    printLine("Type of entries UPPER - LOWER - EXACT " + std::to_string(bounds[0]) + "\t - " +
              std::to_string(bounds[1]) + "\t - " + std::to_string(bounds[2]) + "\t - " + std::to_string(bounds[3]));
    printLine("Percentage of entries UPPER - LOWER - EXACT " + std::to_string(bounds[1] * 100 / u) + "\t - " +
              std::to_string(bounds[2] * 100 / u) + "\t - " + std::to_string(bounds[3] * 100 / u));
    printLine("Number of Hashmoves " + std::to_string(withMove));
    printLine("Age distribution nof - prcused - prctotal");
    auto row = [&](int index, uint64_t count) {
        printLine(std::to_string(index) + "  " + std::to_string(count) + " - " + std::to_string(count * 100 / u) +
                  " - " + std::to_string(count * 100 / n));
    };
    for (int a = 0; a < ages; ++a) row(a, byAge[a]);
    printLine("Depth distribution ");
    for (int d = 0; d < depths; ++d) row(d, byDepth[d]);
}

void helpCommand() {
    printLine("supported UCI commands 'uci' 'ucinewgame' 'position' 'go' 'ponderhit' 'stop 'quit' 'setoption' "
              "'isready'");
    printLine("other commands 'perft depth', default depth=6, change board with 'position'; 'showboard' shows the "
              "current board");
}
