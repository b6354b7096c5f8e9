// A position record with a move buffer of its own, both on the heap, for code
// that plays through positions outside the search workers: the data tools,
// the benchmarks and the tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "board/position.h"

struct positionHolderStruct {
    std::unique_ptr<positionStruct> pos = std::make_unique<positionStruct>();
    std::vector<moveStruct> moves = std::vector<moveStruct>(moveBufferSize);
    std::string lastError;  // why the last refused FEN was refused

    // The lists of ply 0 start at the buffer; no evaluation cache (every
    // evaluation is computed) and no history tables.
    positionHolderStruct();
    explicit positionHolderStruct(const std::string& fen);

    // Sets up the position (setPosition) and points ply 0 at the buffer
    // again.  False, with lastError and the position unchanged, for a FEN
    // that setPosition refuses.
    bool set(const std::string& fen);

    positionStruct* get() const { return pos.get(); }
    positionStruct* operator->() const { return pos.get(); }
};

// The legal moves of the position at ply p, from ply[p].firstMove on (sets
// ply[p].inCheck).
std::vector<moveStruct> legalMovesAt(uint8_t p, positionStruct* pos);
