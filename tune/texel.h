// The evaluation tuner behind the texel command.
//
// It reads a file of positions ("lichess-good.epd" in the working directory),
// gives every position a target between 0 and 1 taken from the network's own
// raw output, and then searches the constant K of the logistic function
// 1 / (1 + exp(-K * score / 400)) for which the engine's full evaluation fits
// those targets best (least mean squared error).  The error is computed by a
// pool of tuner threads, each over a contiguous share of the positions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "board/poolThread.h"
#include "board/position.h"

inline constexpr const char* texelFilename = "lichess-good.epd";

// The fields of the position record before its per-ply arrays: the board,
// bitboards, keys, sums, counters and castling rook squares.
inline constexpr size_t texelCopyBytes = offsetof(positionStruct, dirtyPieces);

// One loaded tuning position.
struct alignas(64) texelPosStruct {
    alignas(64) unsigned char positionCopy[texelCopyBytes];
    double target;  // 0..1, from the network's raw output
    uint8_t castlingRights;
    uint8_t epSquare;
    uint8_t inCheck;
};

// All positions loaded by texel commands of this run; never emptied.
extern std::vector<texelPosStruct> texelPositions;
// The logistic function's constant: the value targets are computed with, and
// the optimum the last K search found.
extern double K;
// The number of shares the positions are split into.
extern int nofTexelThreads;

// 1 / (1 + exp(-k * score / 400)): the expected result for a score in
// centipawns from white's view.
double texelLogistic(double k, double score);

// True for a NaN, judged by its bits, so that it holds in builds compiled
// with relaxed floating-point rules too.
bool isNotANumber(double value);

// The FEN of a tuning-file line: the words before the first word "c9", each
// followed by one blank.  False for a line without "c9" or with fewer than
// two words before it.
bool texelLineFen(const std::string& line, std::string* fen);

// The network's raw output divided by 58 as the tuner reads it: truncated
// toward zero and taken as a 16-bit number.
inline int16_t texelRawScore(int32_t raw) { return static_cast<int16_t>(raw / 58); }
// A raw score of this value marks a position that is not loaded.
inline constexpr int16_t texelSkippedScore = 32767;
// Positions whose end-game material and piece-square balance lies further
// from 0 are not loaded.
inline constexpr int texelBalanceLimit = 599;

// Sets up one FEN in the game position and appends it to texelPositions when
// a network is loaded and it passes the filters.  False when it was not
// loaded; `refused` is set when the FEN itself was refused.
bool loadTexelPosition(const std::string& fen, std::string* refused = nullptr);

// Reads tuning-file lines until the stream ends.  Lines that are not tuning
// positions are skipped; a refused FEN is reported in one line.
void loadTexelPositions(std::istream& in);

// One tuner thread with a position record of its own: each time it is woken,
// the error of its share of the positions.
class alignas(64) texelWorker : public poolThread {
public:
    // Starts the worker's thread and returns once it waits for work.  When the
    // system refuses the thread, started() is false.
    explicit texelWorker(int workerId);
    virtual ~texelWorker() = default;

    // errorSum = the squared errors of this worker's share of the positions.
    virtual void calcTexelPosSubset();

    int32_t id;
    double errorSum = 0.0;
    positionStruct ownPosition;
    positionStruct* pos = &ownPosition;
};

// Positions [first, last) of worker `id` when `count` positions are split
// over `shares` workers: equal shares, the last worker taking the remainder.
struct texelShare {
    size_t first;
    size_t last;
};
texelShare texelShareOf(int id, int shares, size_t count);

// Squared error of one loaded position for the present K, evaluated in `pos`
// (a record with no evaluation cache).
double texelSquaredError(const texelPosStruct& position, positionStruct* pos);

extern std::vector<std::unique_ptr<texelWorker>> theTexelWorkForce;

class texelWorkForce {
public:
    // Mean squared error over all loaded positions for the present K (NaN
    // when none is loaded), computed by all tuner threads at once.
    static double calcTexelError();
};

// Replaces the tuner threads by n new ones (none for n <= 0) and sets
// nofTexelThreads.  When the system refuses a thread, the threads created so
// far are used and the returned line says so (empty otherwise).
std::string setNofTexelWorkers(int n);

// Searches K in five stages of finer steps, printing every trial and the
// closing lines; leaves K at the best value and returns it.  `error` gives
// the error for the present K.
double searchTexelK(double (*error)());

// The texel command: repeats the start-up set-up, loads the tuning file,
// replaces the tuner threads by n and searches K.
void doTheTexel(int n);

// Stops and joins the tuner threads (at shutdown).
void stopTexelWorkers();
