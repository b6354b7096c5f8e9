/*
 * Owns the transposition table's memory. resizeHashTable frees the old block and allocates a new
 * one, halving the size whenever allocation fails. It then sets the key mask and zeroes the
 * buckets across several threads. clearHashTableMT and advanceHashAge share hashHartBeat: a clear
 * resets it, so age stamps start again from 0.
 */
#include "search/hashTable.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "board/poolThread.h"
#include "engine/engineSettings.h"

uint64_t* hashTable = nullptr;
uint64_t hashKeyMask = 0;
uint8_t hashAgeCounter = 0;
int32_t hashHartBeat = 0;

namespace {

void* systemHashBlock(size_t alignment, size_t bytes) { return std::aligned_alloc(alignment, bytes); }

size_t hashTableBlockBytes = 0;  // size of the present block

}  // namespace

// Every allocation attempt in resizeHashTable goes through this pointer, so a test can make
// allocations fail.
hashBlockAllocatorFunction allocateHashBlock = systemHashBlock;

std::string resizeHashTable(int sizeMb) {
    const uint64_t requestedMiB = hashTableMiBFor(sizeMb);

    // The old block is released first, so the old and new blocks never have to fit in memory
    // together.
    freeHashTable();

    // A request the machine cannot meet must still leave a table: halve it
    // until the allocation succeeds.
    uint64_t tableMiB = requestedMiB;
    void* block = allocateHashBlock(hashBlockAlignment, hashBlockBytes(tableMiB));
    while (block == nullptr && tableMiB > 1) {
        tableMiB >>= 1;
        block = allocateHashBlock(hashBlockAlignment, hashBlockBytes(tableMiB));
    }
    if (block == nullptr) {
        // Not even the smallest table: the engine cannot search at all.
        std::printf("info string Out of memory: no hash table of even 1 MB could be allocated\n");
        std::fflush(stdout);
        std::exit(1);
    }

    hashTableBlockBytes = hashBlockBytes(tableMiB);
    // Advice only: huge pages cut TLB misses, and access is random.
    madvise(block, hashTableBlockBytes, MADV_HUGEPAGE);
    madvise(block, hashTableBlockBytes, MADV_RANDOM);

    hashTable = static_cast<uint64_t*>(block);
    // Example: 1 MiB gives 32768 buckets and mask 32767; the spare bucket after them is never
    // selected by a key.
    hashKeyMask = tableMiB * bucketsPerMiB - 1;
    clearHashTableMT();

    if (tableMiB == requestedMiB) return {};
    // The setting is written back only when the size was reduced, so it always matches the table
    // in use.
    engine.hashSizeMb = static_cast<int32_t>(tableMiB);
    return "info string Hash of " + std::to_string(sizeMb) + " MB could not be allocated, using " +
           std::to_string(tableMiB) + " MB";
}

void freeHashTable() {
    std::free(hashTable);
    hashTable = nullptr;
    hashKeyMask = 0;
    hashTableBlockBytes = 0;
}

bucketSlice clearSliceOf(int thread, int nofThreads, uint64_t buckets) {
    const uint64_t share = buckets / static_cast<uint64_t>(nofThreads);
    const uint64_t first = static_cast<uint64_t>(thread) * share;
    // The last thread takes the remainder plus the spare bucket: 10 buckets over 3 threads gives
    // buckets 0-2, 3-5 and 6-10.
    const uint64_t count = thread == nofThreads - 1 ? buckets - first + 1 : share;
    return {first, count};
}

void clearBucketsMT(uint64_t* words, uint64_t buckets, int nofThreads) {
    nofThreads = std::max(nofThreads, 1);
    auto clearSlice = [=](int thread) {
        const bucketSlice slice = clearSliceOf(thread, nofThreads, buckets);
        std::memset(words + slice.first * bucketSlots, 0, slice.count * bucketSlots * sizeof(uint64_t));
    };
    std::vector<std::thread> threads(nofThreads);
    for (int i = 0; i < nofThreads; ++i)
        if (!startThread(threads[i], [=] { clearSlice(i); })) clearSlice(i);
    for (std::thread& thread : threads)
        if (thread.joinable()) thread.join();
}

void clearHashTableMT() {
    if (hashTable != nullptr) clearBucketsMT(hashTable, hashKeyMask + 1, engine.nofThreads);
    hashHartBeat = 0;
}

void advanceHashAge() {
    // The stamp is taken before the increment, so the first search after a clear gets age 0.
    hashAgeCounter = static_cast<uint8_t>(hashHartBeat & 63);
    hashHartBeat += 1;
}
