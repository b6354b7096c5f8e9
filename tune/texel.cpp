/*
 * Loads tuning positions from a file and measures how well the engine's full evaluation fits
 * targets taken from the network's raw output. It then searches the logistic constant K that
 * minimises the mean squared error. Each loaded position keeps a byte copy of the leading fields
 * of the global record, with its ply-0 castling, en-passant and check fields stored separately. A
 * pool of worker threads, each with its own record, sums squared errors over contiguous shares.
 * calcTexelError wakes them all, waits for each, and averages.
 */
#include "tune/texel.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <new>
#include <sstream>
#include <type_traits>

#include "board/classicTables.h"
#include "board/fen.h"
#include "board/general.h"
#include "board/hash.h"
#include "board/moveTable.h"
#include "engine/engineSettings.h"
#include "eval/eval.h"
#include "eval/net.h"
#include "search/hashTable.h"

// offsetof, used for texelCopyBytes, is only well defined for standard-layout types.
static_assert(std::is_standard_layout_v<positionStruct>, "the tuner copies the record's leading fields by offset");

std::vector<texelPosStruct> texelPositions;
// Targets are fixed with the K in force when a position is loaded, so the later K search changes
// predictions but not targets.
double K = 3.55;
int nofTexelThreads = 1;
std::vector<std::unique_ptr<texelWorker>> theTexelWorkForce;

// For example, k = 3.55 and score 400 give 1 / (1 + e^-3.55) ≈ 0.972, and score 0 always gives
// 0.5.
double texelLogistic(double k, double score) { return 1.0 / (1.0 + std::exp(-k * score / 400.0)); }

bool isNotANumber(double value) {
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    constexpr uint64_t exponent = 0x7ff0000000000000ull, fraction = 0x000fffffffffffffull;
    // All exponent bits set with a nonzero fraction; infinities have a zero fraction and are not
    // NaN.
    return (bits & exponent) == exponent && (bits & fraction) != 0;
}

bool texelLineFen(const std::string& line, std::string* fen) {
    std::istringstream words(line);
    std::string word, text;
    int count = 0;
    while (words >> word) {
        if (word == "c9") {
            // The result word after "c9" and anything further are not used.
            if (count < 2) return false;
            *fen = text;
            return true;
        }
        text += word + " ";
        ++count;
    }
    return false;
}

bool loadTexelPosition(const std::string& fen, std::string* refused) {
    if (!setPosition(fen, &GPSData, refused)) return false;
    // The FEN is parsed before the network check, so without a network a refused FEN is still
    // reported, while a valid one is dropped silently with `refused` left empty.
    if (!netInitialized) return false;
    const int32_t balance = (GPSData.material[white] + GPSData.pstScore[white]) -
                            (GPSData.material[black] + GPSData.pstScore[black]);
    const int endGame = egScore(balance);
    if (endGame < -texelBalanceLimit || endGame > texelBalanceLimit) return false;

    // The network alone, from a fresh ply-0 accumulator: no cache, no
    // classic score, no scaling by pawns and phase, no fifty-move damping.
    const int16_t s = texelRawScore(calcNetOutput(0, &GPSData));
    if (s == texelSkippedScore) return false;
    // s is from the side to move; for example, 100 with black to move becomes -100 for white.
    const int whiteView = GPSData.sideToMove == white ? s : -s;

    texelPosStruct& position = texelPositions.emplace_back();
    // Only the bytes before the per-ply arrays fit in the copy, which is why the ply-0 fields are
    // kept in their own members.
    std::memcpy(position.positionCopy, &GPSData, texelCopyBytes);
    position.target = texelLogistic(K, whiteView);
    position.castlingRights = GPSData.ply[0].castlingRights;
    position.epSquare = GPSData.ply[0].epSquare;
    position.inCheck = GPSData.ply[0].inCheck;
    return true;
}

void loadTexelPositions(std::istream& in) {
    std::string line, fen, refused;
    while (std::getline(in, line)) {
        if (!texelLineFen(line, &fen)) continue;
        refused.clear();
        if (!loadTexelPosition(fen, &refused) && !refused.empty())
            printLine("Tuning position skipped, FEN refused (" + refused + "): " + line);
    }
}

texelShare texelShareOf(int id, int shares, size_t count) {
    // Example: count 10 over 3 shares gives c = 3 and ranges [0,3), [3,6) and [6,10).
    const size_t c = count / static_cast<size_t>(shares);
    const size_t first = static_cast<size_t>(id) * c;
    return {first, id == shares - 1 ? count : first + c};
}

double texelSquaredError(const texelPosStruct& position, positionStruct* pos) {
    // The copy overwrites every leading field of the worker's record; the ply-0 fields and the
    // evaluation state are then reset, so no state from the previous position carries over.
    std::memcpy(static_cast<void*>(pos), position.positionCopy, texelCopyBytes);
    pos->ply[0].castlingRights = position.castlingRights;
    pos->ply[0].epSquare = position.epSquare;
    pos->ply[0].inCheck = position.inCheck;
    // Forces the network accumulator to be rebuilt from the copied board instead of reusing the
    // previous position's.
    pos->accumulator[0].computed = false;
    pos->evalHashTable = nullptr;  // every evaluation computed afresh
    initEvaluation(pos);
    const int v = evaluateN(0, pos);
    // Turned to white's view as the target was, so both sides of the difference agree.
    const double prediction = texelLogistic(K, pos->sideToMove == white ? v : -v);
    const double difference = position.target - prediction;
    return difference * difference;
}

// ---- the tuner threads ------------------------------------------------------------

texelWorker::texelWorker(int workerId) : id(workerId) {
    // The thread's work is this worker's share computation, run each time it is woken.
    if (startWorking([this] { calcTexelPosSubset(); })) printLine("Lets go");
}

void texelWorker::calcTexelPosSubset() {
    // The share is computed on every wake from the current position count and thread count.
    const texelShare share = texelShareOf(id, nofTexelThreads, texelPositions.size());
    double sum = 0.0;
    // Each worker writes only its own record, while texelPositions is only read here.
    for (size_t j = share.first; j < share.last; ++j) sum += texelSquaredError(texelPositions[j], pos);
    errorSum = sum;
}

double texelWorkForce::calcTexelError() {
    // All threads run at once: every one is woken before the first is waited for.
    for (const std::unique_ptr<texelWorker>& w : theTexelWorkForce) wakeWorker(w.get());
    for (const std::unique_ptr<texelWorker>& w : theTexelWorkForce) waitUntilIdle(w.get());
    double sum = 0.0;
    for (const std::unique_ptr<texelWorker>& w : theTexelWorkForce) sum += w->errorSum;
    // With no positions this is 0/0, a NaN that the K search never keeps.
    return sum / static_cast<double>(texelPositions.size());
}

void stopTexelWorkers() {
    // Waiting first means no worker is destroyed in the middle of a share.
    for (const std::unique_ptr<texelWorker>& w : theTexelWorkForce) waitUntilIdle(w.get());
    while (!theTexelWorkForce.empty()) theTexelWorkForce.pop_back();  // highest id first
}

std::string setNofTexelWorkers(int n) {
    stopTexelWorkers();
    nofTexelThreads = n;
    while (static_cast<int>(theTexelWorkForce.size()) < n) {
        std::unique_ptr<texelWorker> w;
        try {
            // Ids follow creation order 0..n-1, matching the ids texelShareOf splits by.
            w = std::make_unique<texelWorker>(static_cast<int>(theTexelWorkForce.size()));
        } catch (const std::bad_alloc&) {
        }
        if (!w || !w->started()) {
            // The shares follow the threads there are, so no position is lost.
            nofTexelThreads = static_cast<int>(theTexelWorkForce.size());
            return "Only " + std::to_string(nofTexelThreads) + " of " + std::to_string(n) +
                   " tuning threads could be started";
        }
        theTexelWorkForce.push_back(std::move(w));
    }
    return {};
}

// ---- the K search -----------------------------------------------------------------

namespace {

std::string numberText(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

}  // namespace

double searchTexelK(double (*error)()) {
    double bestErr = 99999999999.0, bestK = 1.0;
    auto trial = [&](double k) {
        K = k;
        const double err = error();
        printLine("Trying the following K value " + numberText(k) + " error: " + numberText(err));
        // A NaN error never becomes the best, whatever the floating-point mode.
        if (!isNotANumber(err) && err < bestErr) {
            bestErr = err;
            bestK = k;
        }
    };

    // Stage 0 walks up from 0 in steps of 0.1 to 1.0 beyond the best value;
    // every later stage walks the step of the stage before on both sides of
    // the best value in a tenth of that step.  k grows by repeated addition.
    double step = 0.1, upper = 1.0, k = 0.0;
    constexpr int stages = 5;
    for (int stage = 0; stage < stages; ++stage) {
        if (stage > 0) {
            upper = step;
            step *= 0.1;
            k = bestK - upper;
        }
        do {
            trial(k);
            k += step;
        } while (k <= bestK + upper);
    }

    printLine(" Optimal K calculated : " + numberText(bestK));
    K = bestK;
    const double startingError = error();
    printLine("Starting error " + numberText(startingError));
    printLine("");
    printLine(" Improving: " + std::to_string(1));
    const double endingError = error();
    printLine("Ending error " + numberText(endingError) + " Minimum error " + numberText(startingError));
    return bestK;
}

void doTheTexel(int n) {
    initBitboardConstants();
    initHashCodes();
    if (const std::string note = resizeHashTable(engine.hashSizeMb); !note.empty()) printLine(note);

    std::ifstream file{std::string(texelFilename)};
    if (!file.is_open()) {
        printLine("There seems to be a problem with the tuning file. tuning not executed");
        return;
    }
    loadTexelPositions(file);
    file.close();

    if (const std::string note = setNofTexelWorkers(n); !note.empty()) printLine(note);
    printLine("Starting texel tuning....");
    searchTexelK(texelWorkForce::calcTexelError);
}
