// The node search and the quiescence search of one search thread, on that
// thread's own position record.  Both are fail-soft; once the pool's stop flag
// is set every node returns 0 and its result carries no meaning.
#pragma once

#include <atomic>
#include <cstdint>

#include "board/position.h"

// Search window bounds and the "no score" mark.
inline constexpr int windowBound = 32767;
inline constexpr int noScore = -32767;

// Searches the position at ply p to `depth` (at least 1) inside
// (alpha, beta), from the side to move's view.
int16_t alfabeta(uint8_t p, int depth, int alpha, int beta, positionStruct* pos);

// Resolves the captures of the position at ply p (1 or more, or the node's
// own ply for razoring); qdepth is 0 at the horizon and falls by one a ply.
int16_t quiescence(uint8_t p, int qdepth, int alpha, int beta, positionStruct* pos);

// The singular search of the node at ply p, run when its table move has been
// handed out and taken back: are all other moves worse than singularBeta at
// singularDepth?  Returns the score of the last move searched (-32000 when
// none was).  ply[p] and ply[p + 1] are left exactly as found.
int singularSearch(uint8_t p, int singularBeta, int singularDepth, positionStruct* pos);

// The thread's counters are read by the boss while the thread searches: each
// is written whole by its own thread only.
inline void bumpCounter(uint64_t& counter) {
    std::atomic_ref<uint64_t>(counter).store(counter + 1, std::memory_order_relaxed);
}
inline uint64_t readCounter(const uint64_t& counter) {
    return std::atomic_ref<uint64_t>(const_cast<uint64_t&>(counter)).load(std::memory_order_relaxed);
}
