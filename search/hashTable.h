// The transposition table: one block of 64-bit entries shared by all search
// threads without locks.  Buckets of four entries are indexed by the low bits
// of the position key; an entry is recognised by the top 16 bits of the key.
//
// Entry layout (bit 0 least significant):
//   0-15 key check, 16-31 packed move, 32-47 score, 48-55 depth (signed),
//   56-57 bound, 58 principal-variation flag, 59-63 age.
// An all-zero word is an empty slot.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "board/types.h"
#include "search/score.h"

inline constexpr int boundUpper = 1;
inline constexpr int boundLower = 2;
inline constexpr int boundExact = 3;

inline constexpr int bucketSlots = 4;                      // entries per bucket (32 bytes)
inline constexpr uint64_t bucketsPerMiB = 32768;
inline constexpr size_t hashBlockAlignment = 2u << 20;     // 2 MiB: huge-page size
inline constexpr uint16_t noPackedMove = 0xf000;           // what EMPTYMOVE packs to
inline constexpr int hashAgeMask = 31;                     // ages kept in an entry

extern uint64_t* hashTable;      // first bucket; null until the first resize
extern uint64_t hashKeyMask;     // number of indexable buckets - 1
extern uint8_t hashAgeCounter;   // age stamp of the running search (0..63)
extern int32_t hashHartBeat;     // searches started since the last clear

// ---- entry fields ----------------------------------------------------------

inline constexpr uint64_t packHashEntry(uint16_t keyCheck, uint16_t packedMove, int16_t score, int depth, int bound,
                                        bool ttPv, int age) {
    return uint64_t{keyCheck} | uint64_t{packedMove} << 16 | uint64_t{static_cast<uint16_t>(score)} << 32 |
           uint64_t{static_cast<uint8_t>(depth)} << 48 | uint64_t(bound & 3) << 56 | uint64_t{ttPv} << 58 |
           uint64_t(age & hashAgeMask) << 59;
}

inline constexpr uint16_t entryKeyCheck(uint64_t entry) { return static_cast<uint16_t>(entry); }
inline constexpr uint16_t entryPackedMove(uint64_t entry) { return static_cast<uint16_t>(entry >> 16); }
inline constexpr int16_t entryScore(uint64_t entry) { return static_cast<int16_t>(entry >> 32); }  // as stored
inline constexpr int entryDepth(uint64_t entry) { return static_cast<int8_t>(entry >> 48); }
inline constexpr int entryBound(uint64_t entry) { return static_cast<int>(entry >> 56) & 3; }
inline constexpr bool entryPv(uint64_t entry) { return (entry >> 58) & 1; }
inline constexpr int entryAge(uint64_t entry) { return static_cast<int>(entry >> 59); }

inline constexpr uint16_t keyCheckOf(uint64_t hashKey) { return static_cast<uint16_t>(hashKey >> 48); }

// ---- mate scores -------------------------------------------------------------
// A mate score is kept relative to the node that stores it, so that the same
// entry reached at another distance from the root gives the right mate length.

inline constexpr int16_t scoreToHash(int score, int ply) {
    if (score >= mateThreshold) return static_cast<int16_t>(score + ply);
    if (score <= -mateThreshold) return static_cast<int16_t>(score - ply);
    return static_cast<int16_t>(score);
}

inline constexpr int16_t scoreFromHash(int score, int ply) {
    if (score >= mateThreshold) return static_cast<int16_t>(score - ply);
    if (score <= -mateThreshold) return static_cast<int16_t>(score + ply);
    return static_cast<int16_t>(score);
}

// ---- packed moves ------------------------------------------------------------
// from | to << 6 | kind << 12.  Kinds 0-5: a normal move of a pawn..king;
// 6-9: promotion to knight..queen; 12 en passant; 13 double push; 14, 15
// castling.  The colour comes from the side to move of the probing node.

inline constexpr uint16_t encodePackedMove(moveStruct move) {
    unsigned kind;
    if (move.type >= moveEnPassant) kind = move.type;
    else if (isPromotion(move.type)) kind = move.type / 2 + 4;
    else kind = (move.aux / 2 - 1) & 15u;  // aux 0 (no move) gives 15
    return static_cast<uint16_t>((move.from & 63u) | (move.to & 63u) << 6 | kind << 12);
}

inline constexpr moveStruct decodePackedMove(uint16_t packed, int side) {
    const uint8_t from = packed & 63;
    const uint8_t to = (packed >> 6) & 63;
    const int kind = packed >> 12;
    if (packed >= 0xc000)
        return {from, to, static_cast<uint8_t>(kind), static_cast<uint8_t>(side + (packed < 0xe000 ? pawnCode : kingCode))};
    if (packed <= 0x5fff) return {from, to, moveNormal, static_cast<uint8_t>(side + 2 * kind + 2)};
    return {from, to, static_cast<uint8_t>(2 * kind - 8), static_cast<uint8_t>(side + pawnCode)};
}

// ---- probe and store -----------------------------------------------------------
// Every slot is read and written whole as one relaxed atomic 64-bit value:
// threads may overwrite each other's entries, but never see half of one.

inline uint64_t loadHashWord(const uint64_t& word) {
    return std::atomic_ref<uint64_t>(const_cast<uint64_t&>(word)).load(std::memory_order_relaxed);
}
inline void storeHashWord(uint64_t& word, uint64_t value) {
    std::atomic_ref<uint64_t>(word).store(value, std::memory_order_relaxed);
}

inline uint64_t* hashBucket(uint64_t hashKey) { return hashTable + bucketSlots * (hashKey & hashKeyMask); }

// The entry of the first slot whose key check matches, or 0.  Callers treat a
// word with bound 0 as a miss.
inline uint64_t probeHashTable(uint64_t hashKey) {
    const uint64_t* bucket = hashBucket(hashKey);
    const uint16_t check = keyCheckOf(hashKey);
    for (int slot = 0; slot < bucketSlots; ++slot) {
        const uint64_t entry = loadHashWord(bucket[slot]);
        if (entryKeyCheck(entry) == check) return entry;
    }
    return 0;
}

// Replacement value of an occupied slot: deep, exact and recent entries are
// worth keeping; each search of age distance costs 4 plies.
inline int replacementValue(uint64_t entry) {
    return entryDepth(entry) + (entryBound(entry) == boundExact) - 4 * ((hashAgeCounter - entryAge(entry)) & hashAgeMask);
}

// Writes the result of a search.  The position's own slot or the first empty
// slot is taken if there is one; otherwise the slot with the lowest
// replacement value (the lowest slot on ties).  A store always writes.
inline void storeHashTable(uint64_t hashKey, int ply, int score, int depth, int bound, bool ttPv, moveStruct move) {
    uint64_t* bucket = hashBucket(hashKey);
    const uint16_t check = keyCheckOf(hashKey);
    uint64_t entries[bucketSlots];
    int target = -1;
    for (int slot = 0; slot < bucketSlots; ++slot) {
        entries[slot] = loadHashWord(bucket[slot]);
        const uint16_t slotCheck = entryKeyCheck(entries[slot]);
        if (slotCheck == check || slotCheck == 0) {
            target = slot;
            break;
        }
    }
    if (target < 0) {
        target = 0;
        int lowest = replacementValue(entries[0]);
        for (int slot = 1; slot < bucketSlots; ++slot) {
            const int value = replacementValue(entries[slot]);
            if (value < lowest) lowest = value, target = slot;
        }
    }
    storeHashWord(bucket[target], packHashEntry(check, encodePackedMove(move), scoreToHash(score, ply), depth, bound,
                                                ttPv, hashAgeCounter));
}

// Brings the bucket of a position about to be probed into the cache.
inline void prefetchHashBucket(uint64_t hashKey) { __builtin_prefetch(hashBucket(hashKey)); }

// ---- allocation, clearing, age ---------------------------------------------------

// Replaces the table by one of sizeMb raised to a power of two MiB (sizeMb
// below 1 counts as 1), cleared.  When the machine cannot provide that much,
// the size is halved until an allocation succeeds, engine.hashSizeMb is set
// to the size obtained, and the returned "info string" line says so; it is
// empty when the request was met.
std::string resizeHashTable(int sizeMb);

// Releases the table (at exit).
void freeHashTable();

// Zeroes every bucket including the spare one with engine.nofThreads threads
// and restarts the age count.
void clearHashTableMT();

// At every go: the search's age stamp, then one more search started.
void advanceHashAge();

// MiB of buckets for a Hash request: the request raised to a power of two
// (a request below 1 counts as 1).
inline constexpr uint64_t hashTableMiBFor(int sizeMb) {
    uint64_t tableMiB = 1;
    while (tableMiB < static_cast<uint64_t>(sizeMb < 1 ? 1 : sizeMb)) tableMiB <<= 1;
    return tableMiB;
}

// Size of the block for a table of the given number of MiB of buckets: room
// for the buckets and one spare, rounded up to the 2 MiB alignment.
inline constexpr size_t hashBlockBytes(uint64_t tableMiB) {
    const size_t used = tableMiB * bucketsPerMiB * bucketSlots * sizeof(uint64_t) + bucketSlots * sizeof(uint64_t);
    return (used + hashBlockAlignment - 1) / hashBlockAlignment * hashBlockAlignment;
}

// The buckets that clearing thread i of n zeroes in a table of `buckets`
// indexable buckets: equal slices, the last one with the remainder and the
// spare bucket.
struct bucketSlice {
    uint64_t first;
    uint64_t count;
};
bucketSlice clearSliceOf(int thread, int nofThreads, uint64_t buckets);

// Zeroes `buckets` + 1 buckets from `words` with n threads (at least one).
// A thread the system refuses is replaced by the calling thread.
void clearBucketsMT(uint64_t* words, uint64_t buckets, int nofThreads);

// Allocates the table's block (alignment, bytes); null on failure.  A
// variable so that tests can stand in for a machine short of memory.
using hashBlockAllocatorFunction = void* (*)(size_t alignment, size_t bytes);
extern hashBlockAllocatorFunction allocateHashBlock;
