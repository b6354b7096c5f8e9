// Training positions from playouts: games started at opening positions from
// an EPD file and played on with a plausible (not uniformly random) move
// choice.  Every move is scored by a one-ply look-ahead resolved by the
// quiescence search, and one is drawn with probability growing as
// exp(score / temperature), so that good moves dominate while play still
// varies.  Positions in check, positions the network never sees (a classic
// score beyond +-399, material draws) and a random share of the rest are
// skipped; each kept position is labelled with the quiescence score.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/nnue/trainingRecord.h"

struct generatorConfig {
    std::vector<std::string> openings;  // FEN lines to start from
    bool chess960 = false;
    uint64_t positions = 1000;          // stop after this many records
    int threads = 1;
    uint64_t seed = 1;
    double keepShare = 0.5;             // share of eligible positions written
    int maxGamePlies = 300;
    int minTemperature = 25;            // centipawns; each game draws its own
    int maxTemperature = 90;
    int decidedScore = 1000;            // a game ends once |score| stays beyond this
};

struct generatorStats {
    uint64_t games = 0;
    uint64_t plies = 0;
    uint64_t records = 0;
    double seconds = 0;
};

// Reads the FEN part of every line of an EPD file (blank lines skipped).
std::vector<std::string> readOpenings(const std::string& path);

// Runs the playouts and hands the records to `sink` in batches (called under
// a lock, from the generating threads).  Openings that are no legal position
// are left out; with none left nothing is generated.  Returns the counts.
generatorStats generatePositions(const generatorConfig& config,
                                 const std::function<void(const std::vector<trainingRecord>&)>& sink);
