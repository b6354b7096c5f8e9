// Transposition table: entry layout, probe and store with the replacement
// rule, mate scores, packed moves, sizing, allocation shortfalls and the
// multi-threaded clear.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "board/fen.h"
#include "board/move.h"
#include "board/poolThread.h"
#include "board/position.h"
#include "board/positionHolder.h"
#include "engine/engineSettings.h"
#include "search/hashTable.h"

namespace {

// A key with the given key check (top 16 bits) and bucket index.
uint64_t keyOf(uint16_t check, uint64_t index) { return uint64_t{check} << 48 | index; }

// Every test starts from a fresh 1 MiB table (32768 buckets) and age 0, and
// leaves the settings and the replaceable system calls as it found them.
class HashTable : public testing::Test {
protected:
    // resizeHashTable returns an empty string when it meets the request; a non-empty string is a
    // notice, as the fallback test shows.
    void SetUp() override {
        savedSettings = {engine.hashSizeMb, engine.nofThreads};
        engine.nofThreads = 1;
        ASSERT_EQ(resizeHashTable(1), "");
        hashAgeCounter = 0;
    }
    // Restores the allocator and thread starter that a test may have swapped, and both settings,
    // then frees the table, so the next test's SetUp allocates afresh.
    void TearDown() override {
        allocateHashBlock = savedAllocator;
        startThread = savedStarter;
        engine.hashSizeMb = savedSettings.first;
        engine.nofThreads = savedSettings.second;
        hashAgeCounter = 0;
        freeHashTable();
    }
    // A bucket is bucketSlots consecutive 64-bit words, so bucket i starts at word bucketSlots *
    // i.
    uint64_t* bucket(uint64_t index) { return hashTable + bucketSlots * index; }

    std::pair<int32_t, int32_t> savedSettings;
    // These are captured when the fixture is constructed, before any test body replaces the hooks.
    hashBlockAllocatorFunction savedAllocator = allocateHashBlock;
    threadStarterFunction savedStarter = startThread;
};

// packHashEntry puts key check, packed move, score, depth, bound, PV flag and age into one word,
// and each accessor must read back what it was given. Negative score and depth check the sign
// handling.
TEST(HashEntry, FieldsSitAtTheirBits) {
    const uint64_t entry = packHashEntry(0x1234, 0xf000, -5, -3, boundLower, true, 17);
    EXPECT_EQ(entry, 0x8efdfffbf0001234ull);
    EXPECT_EQ(entryKeyCheck(entry), 0x1234);
    EXPECT_EQ(entryPackedMove(entry), 0xf000);
    EXPECT_EQ(entryScore(entry), -5);
    EXPECT_EQ(entryDepth(entry), -3);
    EXPECT_EQ(entryBound(entry), boundLower);
    EXPECT_TRUE(entryPv(entry));
    EXPECT_EQ(entryAge(entry), 17);
    // Extremes do not spill into the neighbouring fields.
    const uint64_t extreme = packHashEntry(0xffff, 0xffff, -32768, 127, boundExact, false, 63);
    EXPECT_EQ(entryScore(extreme), -32768);
    EXPECT_EQ(entryDepth(extreme), 127);
    EXPECT_EQ(entryBound(extreme), boundExact);
    EXPECT_FALSE(entryPv(extreme));
    EXPECT_EQ(entryAge(extreme), 31);  // only the low 5 bits of the age
}

// A probe after a store of the same key returns the stored word. The age comes from hashAgeCounter
// at store time, and the move decodes back with the side given to the decoder.
TEST_F(HashTable, StoreThenProbeGivesTheEntryBack) {
    const uint64_t key = 0xabcd000000001234ull;
    // A fresh table holds no entry, so the probe returns 0.
    EXPECT_EQ(probeHashTable(key), 0u);
    hashAgeCounter = 37;
    const moveStruct move{12, 28, moveDoublePush, pawnCode};
    storeHashTable(key, 3, -150, 9, boundUpper, true, move);
    const uint64_t entry = probeHashTable(key);
    EXPECT_EQ(entryKeyCheck(entry), 0xabcd);
    EXPECT_EQ(entryScore(entry), -150);
    EXPECT_EQ(entryDepth(entry), 9);
    EXPECT_EQ(entryBound(entry), boundUpper);
    EXPECT_TRUE(entryPv(entry));
    EXPECT_EQ(entryAge(entry), 37 % 32);
    EXPECT_EQ(decodePackedMove(entryPackedMove(entry), white), move);
    // The word sits in slot 0 of bucket 0x1234; nothing else was written.
    EXPECT_EQ(bucket(0x1234)[0], entry);
    // A key that differs only in its key check, or only in its bucket index, must miss.
    EXPECT_EQ(probeHashTable(0xabce000000001234ull), 0u);
    EXPECT_EQ(probeHashTable(0xabcd000000001235ull), 0u);
    // A depth beyond the byte keeps its low 8 bits; no move packs as 0xf000.
    storeHashTable(key, 0, 0, -2, boundLower, false, EMPTYMOVE);
    EXPECT_EQ(entryDepth(probeHashTable(key)), -2);
    EXPECT_EQ(entryPackedMove(probeHashTable(key)), noPackedMove);
}

// An entry as the tests store it: no move, not a principal variation, age 0.
uint64_t entryOf(uint16_t check, int score, int depth, int bound = boundLower) {
    return packHashEntry(check, noPackedMove, score, depth, bound, false, 0);
}

// One step on a bucket: a store that must land in `slot`, or a probe that
// must return the word in `slot` (-1: a miss, bound 0).
struct bucketStep {
    bool store;
    uint16_t check;
    int score = 0, depth = 0, bound = boundLower;
    int slot = -1;
};
// These helpers build steps; a probe step carries no score or depth because only its slot is
// compared.
bucketStep storeStep(uint16_t check, int score, int depth, int bound, int slot) {
    return {true, check, score, depth, bound, slot};
}
bucketStep probeStep(uint16_t check, int slot) { return {false, check, 0, 0, boundLower, slot}; }

// The before words are copied into bucket index, the steps run in order, and after is the whole
// bucket expected at the end.
struct slotChoiceCase {
    const char* what;
    uint64_t index;
    uint64_t before[bucketSlots];
    std::vector<bucketStep> steps;
    uint64_t after[bucketSlots];
};

// Which slot a probe reads and a store writes, before the bucket is full.
TEST_F(HashTable, ProbeAndStoreChooseTheirSlots) {
    const slotChoiceCase cases[] = {
        {"slots fill in order; the same position is overwritten in place by a shallower result",
         77,
         {},
         {storeStep(1, 1, 20, boundExact, 0), storeStep(2, 2, 20, boundExact, 1), storeStep(3, 3, 20, boundExact, 2),
          storeStep(4, 4, 20, boundExact, 3), storeStep(3, -9, 1, boundUpper, 2)},
         {entryOf(1, 1, 20, boundExact), entryOf(2, 2, 20, boundExact), entryOf(3, -9, 1, boundUpper),
          entryOf(4, 4, 20, boundExact)}},
        {"the first slot of the position is read and rewritten",
         5,
         {entryOf(7, 1, 1), entryOf(9, 2, 2), 0, entryOf(9, 3, 3)},
         {probeStep(9, 1), storeStep(9, 50, 4, boundExact, 1)},
         {entryOf(7, 1, 1), entryOf(9, 50, 4, boundExact), 0, entryOf(9, 3, 3)}},
        {"an empty slot is taken before a later slot of the same position",
         6,
         {0, 0, entryOf(9, 3, 3), 0},
         {storeStep(9, 50, 4, boundExact, 0)},
         {entryOf(9, 50, 4, boundExact), 0, entryOf(9, 3, 3), 0}},
        // Key check 0: a probe of an empty bucket "matches" slot 0 with bound
        // 0 (a miss), and the next store of any position takes its slot.
        {"a key with zero top bits counts as empty",
         8,
         {},
         {probeStep(0, -1), storeStep(0, 11, 5, boundExact, 0), probeStep(0, 0), storeStep(42, 22, 1, boundUpper, 0)},
         {entryOf(42, 22, 1, boundUpper), 0, 0, 0}},
    };
    // Every case writes all its before words, so no case depends on what an earlier case left in a
    // bucket.
    for (const slotChoiceCase& c : cases) {
        SCOPED_TRACE(c.what);
        uint64_t* b = bucket(c.index);
        std::copy(std::begin(c.before), std::end(c.before), b);
        for (const bucketStep& step : c.steps) {
            // keyOf puts the key check in the top 16 bits and the index in the low bits, so every
            // step of a case lands in bucket c.index.
            const uint64_t key = keyOf(step.check, c.index);
            if (step.store) {
                storeHashTable(key, 0, step.score, step.depth, step.bound, false, EMPTYMOVE);
                EXPECT_EQ(b[step.slot], entryOf(step.check, step.score, step.depth, step.bound)) << "store " << step.check;
            } else if (step.slot < 0) {
                // A miss is recognised by bound 0, not by a zero word, because a probe may return
                // a slot's word without a real match.
                EXPECT_EQ(entryBound(probeHashTable(key)), 0) << "probe " << step.check;
            } else {
                EXPECT_EQ(probeHashTable(key), b[step.slot]) << "probe " << step.check;
            }
        }
        // Checking every slot catches a store that wrote somewhere other than its expected slot.
        for (int slot = 0; slot < bucketSlots; ++slot) EXPECT_EQ(b[slot], c.after[slot]) << "slot " << slot;
    }
}

struct slotState {
    int depth, bound, age;
};

struct replacementCase {
    const char* what;
    slotState slots[bucketSlots];
    int ageCounter;
    int replaced;
};

// Each case fills bucket 9 with four other positions and then stores key check 500. Only the
// expected slot may now hold 500, and it must carry the counter's low 5 bits as its age. Going by
// the cases, the shallowest entry goes first, and upper and lower bounds weigh the same. An exact
// bound counts as one ply more: exact depth 1 ties lower depth 2, and the tie goes to slot 2.
// Older entries lose value as the age distance grows.
TEST_F(HashTable, FullBucketReplacesTheLowestValueLowestSlotOnTies) {
    const replacementCase cases[] = {
        {"depths 5 3 3 7: the first 3", {{5, boundLower, 0}, {3, boundUpper, 0}, {3, boundLower, 0}, {7, boundLower, 0}}, 0, 1},
        {"exact depth 4 outlives lower depth 4", {{4, boundExact, 0}, {4, boundLower, 0}, {9, boundLower, 0}, {9, boundLower, 0}}, 0, 1},
        {"depth 10 of the last search loses to depth 7 of this one",
         {{7, boundLower, 6}, {10, boundLower, 5}, {12, boundLower, 6}, {8, boundExact, 6}}, 6, 1},
        {"two searches back costs 8", {{9, boundLower, 3}, {12, boundLower, 1}, {5, boundLower, 3}, {9, boundLower, 3}}, 3, 1},
        {"age distance wraps mod 32", {{3, boundLower, 2}, {20, boundLower, 1}, {20, boundLower, 0}, {20, boundLower, 31}}, 0, 0},
        {"only the low 5 bits of the counter count", {{30, boundLower, 1}, {30, boundLower, 1}, {2, boundLower, 1}, {30, boundLower, 1}}, 33, 2},
        {"negative depths are lowest", {{0, boundLower, 0}, {-1, boundUpper, 0}, {0, boundLower, 0}, {-1, boundUpper, 0}}, 0, 1},
        {"all equal: slot 0", {{6, boundLower, 4}, {6, boundLower, 4}, {6, boundLower, 4}, {6, boundLower, 4}}, 4, 0},
        {"tie of the last two", {{8, boundLower, 0}, {9, boundLower, 0}, {2, boundLower, 0}, {1, boundExact, 0}}, 0, 2},
    };
    for (const replacementCase& c : cases) {
        SCOPED_TRACE(c.what);
        uint64_t* b = bucket(9);
        // Key checks 100 to 103 differ from 500 and from each other, so the store matches no slot
        // and must replace one.
        for (int slot = 0; slot < bucketSlots; ++slot)
            b[slot] = packHashEntry(static_cast<uint16_t>(100 + slot), 0xf000, 0, c.slots[slot].depth, c.slots[slot].bound,
                                    false, c.slots[slot].age);
        // The counter is cast to a byte. Case 33 with ages 1 still treats the ages as current, so
        // the depth-2 slot is taken.
        hashAgeCounter = static_cast<uint8_t>(c.ageCounter);
        storeHashTable(keyOf(500, 9), 0, 0, 1, boundUpper, false, EMPTYMOVE);
        for (int slot = 0; slot < bucketSlots; ++slot)
            EXPECT_EQ(entryKeyCheck(b[slot]), slot == c.replaced ? 500 : 100 + slot) << "slot " << slot;
        EXPECT_EQ(entryAge(b[c.replaced]), c.ageCounter % 32);
    }
}

struct mateCase {
    int score, storePly, written, probePly, read;
};

// scoreToHash turns a mate score (|score| of at least 31872) into a distance from the node by
// adding the store ply to a win, or subtracting it from a loss, and scoreFromHash removes the
// probe ply. For example, 31990 stored at ply 4 is written as 31994 and read at ply 6 as 31988. A
// loss of -31995 at ply 5 is written as -32000 and read at ply 2 as -31998.
TEST_F(HashTable, MateScoresAreStoredRelativeToTheNode) {
    const mateCase cases[] = {
        {32000 - 10, 4, 32000 - 6, 6, 32000 - 12},  // mate 10 plies from the root
        {31872, 3, 31875, 3, 31872},                 // threshold, inclusive
        {31871, 3, 31871, 9, 31871},                 // just below: unchanged
        {-31872, 3, -31875, 3, -31872},
        {-31871, 3, -31871, 9, -31871},
        {-32000 + 5, 5, -32000, 2, -32000 + 2},
        {31872 - 4, 4, 31868, 1, 31868},             // tablebase win: stored as it is
        {0, 100, 0, 0, 0},
    };
    for (const mateCase& c : cases) {
        SCOPED_TRACE(c.score);
        EXPECT_EQ(scoreToHash(c.score, c.storePly), c.written);
        const uint64_t key = keyOf(0x4242, 3);
        // Storing and probing the same key checks that the table keeps the converted score, not
        // the one passed in.
        storeHashTable(key, c.storePly, c.score, 5, boundExact, false, EMPTYMOVE);
        const uint64_t entry = probeHashTable(key);
        EXPECT_EQ(entryScore(entry), c.written);
        EXPECT_EQ(scoreFromHash(entryScore(entry), c.probePly), c.read);
    }
}

// The move kind sits in the top 4 bits, as the shifts by 12 read it; queen and knight promotions
// get different kinds.
TEST(PackedMove, KnownCodes) {
    EXPECT_EQ(encodePackedMove(EMPTYMOVE), noPackedMove);
    EXPECT_EQ(encodePackedMove({7, 39, moveNormal, rookCode}), 0x39c7);  // h1-h5 rook
    EXPECT_EQ(encodePackedMove({52, 60, movePromoQueen, pawnCode}) >> 12, 9);  // e7-e8=Q
    EXPECT_EQ(encodePackedMove({52, 60, movePromoKnight, pawnCode}) >> 12, 6);
    // The equality holds with aux 0 while aux is rookCode + black, so moveStruct comparison leaves
    // aux out. The piece is checked on its own, with the side added to the code.
    const moveStruct blackRook = decodePackedMove(0x39c7, black);
    EXPECT_EQ(blackRook, (moveStruct{7, 39, moveNormal, 0}));
    EXPECT_EQ(blackRook.aux, rookCode + black);
    // "No move" decodes to a queen-side castling from a1 to a1, which the
    // validation of stored moves rejects.
    const moveStruct none = decodePackedMove(noPackedMove, white);
    EXPECT_EQ(none, (moveStruct{0, 0, moveCastleQueen, 0}));
    EXPECT_EQ(none.aux, kingCode);
}

// Every move kind of both colours survives packing: the decoded move is the
// generated one with its moving piece in aux.
TEST(PackedMove, EveryGeneratedMoveRoundTrips) {
    const char* fens[] = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R b KQkq - 0 1",
        "r3k2r/1P4P1/8/3pP3/8/8/P5p1/R3K2R w KQkq d6 0 1",
        "r3k2r/p5P1/8/8/3Pp3/8/1p4p1/R3K2R b KQkq d3 0 1",
    };
    positionHolderStruct game;
    std::set<int> kindsSeen[2];
    for (const char* fen : fens) {
        SCOPED_TRACE(fen);
        ASSERT_TRUE(game.set(fen));
        // The side to move is read before the moves are listed, because decoding needs the colour
        // to restore the moving piece.
        const int side = game->sideToMove;
        for (moveStruct move : legalMovesAt(0, game.get())) {
            // Generated moves get their moving piece in aux so that moveBits compares it with what
            // the decoder restores.
            move.aux = static_cast<uint8_t>(game->board[move.from]);
            const uint16_t packed = encodePackedMove(move);
            kindsSeen[side].insert(packed >> 12);
            const moveStruct back = decodePackedMove(packed, side);
            EXPECT_EQ(moveBits(back), moveBits(move)) << int(move.from) << "-" << int(move.to) << " type " << int(move.type);
        }
    }
    // Kind codes 10 and 11 are absent, so no generated move of either colour packs to them. All
    // other codes must each appear for both sides.
    const std::set<int> allKinds{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 13, 14, 15};
    EXPECT_EQ(kindsSeen[white], allKinds);
    EXPECT_EQ(kindsSeen[black], allKinds);
}

// Requests below 1 become 1, and others rise to the next power of two. The block is always two MiB
// larger than the table: for example, 300 gives a 512 MiB table in a 514 MiB block.
TEST(HashSize, RequestsRiseToAPowerOfTwo) {
    struct sizeCase {
        int request;
        uint64_t tableMiB;
        size_t blockMiB;
    };
    const sizeCase cases[] = {{-5, 1, 2}, {0, 1, 2}, {1, 1, 2}, {2, 2, 4}, {3, 4, 6}, {4, 4, 6},
                              {128, 128, 130}, {256, 256, 258}, {300, 512, 514}, {262144, 262144, 262146}};
    for (const sizeCase& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(hashTableMiBFor(c.request), c.tableMiB);
        EXPECT_EQ(hashBlockBytes(c.tableMiB), c.blockMiB << 20);
    }
}

// recordingAllocator logs every requested size and refuses any request above refuseAbove, so a
// test sees each attempt the resize makes.
std::vector<size_t> requestedBlocks;
size_t refuseAbove = 0;  // bytes; 0 = refuse nothing

void* recordingAllocator(size_t alignment, size_t bytes) {
    requestedBlocks.push_back(bytes);
    if (refuseAbove != 0 && bytes > refuseAbove) return nullptr;
    return std::aligned_alloc(alignment, bytes);
}

// Each size must cost exactly one block of hashBlockBytes, aligned to hashBlockAlignment, with
// hashKeyMask one less than the bucket count.
TEST_F(HashTable, ResizeAllocatesAlignedBlocksAndClearsThem) {
    allocateHashBlock = recordingAllocator;
    refuseAbove = 0;
    for (int request : {1, 2, 3, 4}) {
        SCOPED_TRACE(request);
        requestedBlocks.clear();
        engine.hashSizeMb = request;
        EXPECT_EQ(resizeHashTable(request), "");
        EXPECT_EQ(requestedBlocks, std::vector<size_t>{hashBlockBytes(hashTableMiBFor(request))});
        EXPECT_EQ(hashKeyMask + 1, hashTableMiBFor(request) * bucketsPerMiB);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(hashTable) % hashBlockAlignment, 0u);
        EXPECT_EQ(engine.hashSizeMb, request);  // the request met: the setting stays as given
        // The index hashKeyMask is the last bucket, so this store writes near the end of each new
        // table.
        storeHashTable(0x1111000000000000ull | hashKeyMask, 0, 1, 1, boundExact, false, EMPTYMOVE);
    }
    // Resizing again must clear the entry stored at the last bucket and reset hashHartBeat.
    hashHartBeat = 5;
    EXPECT_EQ(resizeHashTable(4), "");
    EXPECT_EQ(probeHashTable(0x1111000000000000ull | hashKeyMask), 0u);
    EXPECT_EQ(hashHartBeat, 0);
}

// With blocks above 8 MiB refused, the resize halves the table from 262144 MiB until a block fits.
// That is 17 attempts, from 2^18 down to 2^2 MiB. The notice is one line that starts with "info
// string " and quotes the request, and the setting drops to the size obtained.
TEST_F(HashTable, RequestTheMachineCannotMeetFallsBackToWhatItCan) {
    allocateHashBlock = recordingAllocator;
    refuseAbove = 8u << 20;  // a table of 4 MiB (6 MiB block) is the most that fits
    requestedBlocks.clear();
    engine.hashSizeMb = 262144;
    const std::string notice = resizeHashTable(262144);
    EXPECT_EQ(notice.rfind("info string ", 0), 0u) << notice;
    EXPECT_NE(notice.find("262144"), std::string::npos) << notice;
    EXPECT_EQ(notice.find('\n'), std::string::npos);
    EXPECT_EQ(engine.hashSizeMb, 4);
    EXPECT_EQ(hashKeyMask + 1, 4 * bucketsPerMiB);
    EXPECT_EQ(requestedBlocks.size(), 17u);  // tables of 256 GiB, 128 GiB, ..., 8 MiB, 4 MiB
    EXPECT_EQ(requestedBlocks.back(), 6u << 20);
    // The table obtained works.
    storeHashTable(0x7777000000000000ull | hashKeyMask, 2, 31900, 3, boundLower, true, EMPTYMOVE);
    // 31900 is at least 31872, so it is a mate score: stored at ply 2 it is written as 31902.
    EXPECT_EQ(entryScore(probeHashTable(0x7777000000000000ull | hashKeyMask)), 31902);
}

// Refuses every request, so not even the smallest table can be obtained.
void* noMemory(size_t, size_t) { return nullptr; }

// The threadsafe style runs the death test in a fresh process. The body swaps the allocator there,
// leaving this process's allocator untouched, and the resize must exit with code 1.
TEST(HashTableDeathTest, NoTableAtAllEndsTheEngine) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            allocateHashBlock = noMemory;
            resizeHashTable(16);
        },
        testing::ExitedWithCode(1), "");
}

// After SetUp's resize, 18 calls leave the counter at 17, and after clearHashTableMT one call
// leaves it at 0. The counter wraps at 64: 70 calls in all give 69 & 63 = 5. The entry stored next
// carries age 0.
TEST_F(HashTable, AgeCountsSearchesSinceTheLastClear) {
    for (int search = 0; search < 18; ++search) advanceHashAge();
    EXPECT_EQ(hashAgeCounter, 17);
    for (int search = 18; search < 70; ++search) advanceHashAge();
    EXPECT_EQ(hashAgeCounter, 69 & 63);
    clearHashTableMT();
    advanceHashAge();
    EXPECT_EQ(hashAgeCounter, 0);
    storeHashTable(keyOf(3, 3), 0, 0, 1, boundLower, false, EMPTYMOVE);
    EXPECT_EQ(entryAge(probeHashTable(keyOf(3, 3))), 0);
}

// ---- clearing ----------------------------------------------------------------

TEST(HashTableClear, SlicesCoverEveryBucketAndTheSpareOnce) {
    // 32768 buckets plus the spare make 32769. Over 3 threads that gives 10922 each, and the last
    // slice takes the remainder: 10922 + 3 = 10925.
    const bucketSlice three[] = {clearSliceOf(0, 3, 32768), clearSliceOf(1, 3, 32768), clearSliceOf(2, 3, 32768)};
    EXPECT_EQ(three[0].count, 10922u);
    EXPECT_EQ(three[1].count, 10922u);
    EXPECT_EQ(three[2].count, 10925u);
    // For every bucket count and 1 to 256 threads, the slices must follow each other from bucket 0
    // without gaps or overlaps and end at buckets + 1, including counts with more threads than
    // buckets.
    for (uint64_t buckets : {1ull, 2ull, 3ull, 255ull, 256ull, 257ull, 1000ull, 32768ull, 1ull << 33}) {
        for (int n = 1; n <= 256; ++n) {
            uint64_t next = 0;
            for (int i = 0; i < n; ++i) {
                const bucketSlice slice = clearSliceOf(i, n, buckets);
                ASSERT_EQ(slice.first, next) << buckets << " buckets, thread " << i << " of " << n;
                next += slice.count;
            }
            ASSERT_EQ(next, buckets + 1) << buckets << " buckets, " << n << " threads";
        }
    }
}

// This pattern marks every word that the clear must not touch, and lets any word left uncleared
// show up.
constexpr uint64_t dirtyWord = 0x5a5a5a5a5a5a5a5aull;

// Clears `buckets` + spare in a block with one guard bucket after it.
void expectExactClear(uint64_t buckets, int nofThreads) {
    // The vector holds the buckets, the spare bucket and one guard bucket; only the first buckets
    // + 1 buckets may be zeroed.
    std::vector<uint64_t> words((buckets + 2) * bucketSlots, dirtyWord);
    clearBucketsMT(words.data(), buckets, nofThreads);
    const size_t cleared = (buckets + 1) * bucketSlots;
    for (size_t i = 0; i < words.size(); ++i)
        ASSERT_EQ(words[i], i < cleared ? 0u : dirtyWord) << "word " << i << ", " << buckets << " buckets, " << nofThreads
                                                         << " threads";
}

TEST(HashTableClear, EveryThreadCountClearsExactlyTheTable) {
    for (int n = 1; n <= 256; ++n) expectExactClear(5, n);  // most counts exceed the buckets
    for (uint64_t buckets : {1ull, 64ull, 1001ull})
        for (int n : {1, 2, 3, 7, 8, 63, 64, 65, 255, 256}) expectExactClear(buckets, n);
}

// The first starter refuses every odd-numbered start and the second refuses all of them. The clear
// must still zero exactly the table and the spare, so the calling thread has to clear the refused
// slices.
TEST(HashTableClear, RefusedThreadsAreStoodInFor) {
    const threadStarterFunction saved = startThread;
    static int starts;
    starts = 0;
    startThread = [](std::thread& thread, std::function<void()> body) {
        return ++starts % 2 == 0 && startSystemThread(thread, std::move(body));
    };
    expectExactClear(1000, 7);
    startThread = [](std::thread&, std::function<void()>) { return false; };
    expectExactClear(1000, 4);
    startThread = saved;
}

TEST_F(HashTable, ClearZeroesTheTableAndSpareAndNothingBeyond) {
    // tableWords counts the buckets plus the spare. blockWords covers the whole 2 MiB block of a 1
    // MiB table, so the words past the spare must stay dirty.
    const size_t tableWords = (hashKeyMask + 2) * bucketSlots;
    const size_t blockWords = hashBlockBytes(1) / sizeof(uint64_t);
    for (int threads : {1, 3, 8, 256}) {
        SCOPED_TRACE(threads);
        engine.nofThreads = threads;
        // The whole block is dirtied and hashHartBeat set to a nonzero value before each clear, so
        // each thread count is tested from the same state.
        std::fill(hashTable, hashTable + blockWords, dirtyWord);
        hashHartBeat = 9;
        clearHashTableMT();
        EXPECT_EQ(hashHartBeat, 0);
        for (size_t i = 0; i < blockWords; ++i)
            ASSERT_EQ(hashTable[i], i < tableWords ? 0u : dirtyWord) << "word " << i;
    }
}

}  // namespace
