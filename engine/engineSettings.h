// The global settings record: option values, the limits of the current go and
// the time allocation derived from them.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// The game ply of a position set up from a FEN without the moves that led to
// it: a game in progress of unknown length.
inline constexpr int32_t unknownGamePly = 1024;

struct engineStruct {
    // The fields without an initializer below are the UCI options' settings:
    // they start at their defaults from the options table (engine/options.cpp).
    engineStruct();

    std::atomic<int64_t> elapsedMs{0};
    int64_t startTimeMs = 0;
    float elapsedScale = 0.0f;
    float incrementFactor = 1.37f;
    int32_t timeLeft[2] = {0, 0};
    int32_t increment[2] = {0, 0};
    int32_t movesToGo = 0;
    int32_t gamePly = 0;
    int32_t depthLimit = 0;
    int32_t moveTime = 0;
    int32_t optimumTimeMs = 0;
    int32_t maximumTimeMs = 0;
    int32_t moveOverhead;
    int32_t hashSizeMb;
    int32_t nofThreads;
    int32_t timeCheckInterval = 0;
    // A node budget for the data tools' fixed-size searches, tested where the
    // clock is read; 0 (the engine's own setting, which go never changes)
    // means none.
    uint64_t nodeLimit = 0;
    int32_t syzygyProbeDepth;
    int32_t numaNode;
    bool infiniteSearch = false;
    bool ponderEnabled;
    bool movesToGoGiven = false;
    bool newGame = true;
    bool chess960;
    std::string syzygyPath;
    std::string netFile;
};

extern engineStruct engine;
