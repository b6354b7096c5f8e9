// Attack tables filled once at start-up, and the sliding-piece lookup.
#pragma once

#include <cstdint>

#include "board/buildVariant.h"
#include "board/types.h"

#if defined(__BMI2__)
#include <immintrin.h>
#endif

// Where a slider's attack sets for one square lie and how to index them.
struct attackLookupStruct {
    uint64_t* attacks;
    uint64_t mask;
    uint64_t magic;
    uint64_t shift;
};

inline constexpr int rookAttackTableSize = 102400;
inline constexpr int bishopAttackTableSize = 5248;

extern uint64_t knightAttackTable[64];
extern uint64_t kingAttackTable[64];
extern uint64_t enpassantTable[64];
extern uint64_t attackByPawnTable[2][64];
extern uint64_t bishopAttackAll[64];
extern uint64_t rookAttackAll[64];
extern attackLookupStruct rookAttackLUT[64];
extern attackLookupStruct bishopAttackLUT[64];
extern uint64_t rookAttackTable[rookAttackTableSize];
extern uint64_t bishopAttackTable[bishopAttackTableSize];
extern uint64_t inBetweenSquares[64][64];
extern uint64_t passedPawnsMask[2][64];
extern int8_t LMR[128][256];

// Fills every table above, and points the game position's ply 0 at its move
// buffer.  Runs at start-up (and again whenever the tables are rebuilt) while
// no search runs.
void initBitboardConstants();

// The index of an occupancy inside a square's slice: a magic multiplication in
// the AVX2 build, a parallel bit extraction in the others.
inline uint64_t slidingIndex(const attackLookupStruct& entry, uint64_t occupancy) {
    if constexpr (usePextIndexing) {
#if defined(__BMI2__)
        return _pext_u64(occupancy, entry.mask);
#else
        static_assert(!usePextIndexing, "bit-extraction builds need BMI2");
        return 0;
#endif
    } else {
        return ((occupancy & entry.mask) * entry.magic) >> entry.shift;
    }
}

inline uint64_t rookAttacks(int square, uint64_t occupancy) {
    const attackLookupStruct& entry = rookAttackLUT[square];
    return entry.attacks[slidingIndex(entry, occupancy)];
}

inline uint64_t bishopAttacks(int square, uint64_t occupancy) {
    const attackLookupStruct& entry = bishopAttackLUT[square];
    return entry.attacks[slidingIndex(entry, occupancy)];
}

inline uint64_t queenAttacks(int square, uint64_t occupancy) {
    return rookAttacks(square, occupancy) | bishopAttacks(square, occupancy);
}

// Both ways of indexing, whichever this build uses (for the start-up search
// and for tests that compare the two).
uint64_t magicIndex(const attackLookupStruct& entry, uint64_t occupancy);
uint64_t extractBits(uint64_t value, uint64_t mask);  // portable parallel bit extraction

// Builds the rook and bishop lookup entries and slices with magic
// multiplication (pext = false) or bit extraction (pext = true).
void buildSliderTables(bool pext, attackLookupStruct* rookLut, uint64_t* rookTable, attackLookupStruct* bishopLut,
                       uint64_t* bishopTable);
// Reference attack set computed by walking the rays square by square.
uint64_t slowRookAttacks(int square, uint64_t occupancy);
uint64_t slowBishopAttacks(int square, uint64_t occupancy);
