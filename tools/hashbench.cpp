// Transposition-table benchmark: the rate of probe + store pairs of one
// thread on a 256 MB table with random keys, and the time to clear a 1 GB
// table with 1 and with 8 threads.
//
//   velidorn-hashbench-<build> [MILLIONS]   probe + store pairs, in millions (default 50)
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "board/buildVariant.h"
#include "board/random.h"
#include "engine/engineSettings.h"
#include "search/hashTable.h"
#include "tools/arguments.h"

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void probeAndStore(long pairs) {
    engine.nofThreads = 1;
    resizeHashTable(256);
    hashAgeCounter = 0;
    splitMix keys(0x9e3779b97f4a7c15ull);
    uint64_t hits = 0;
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < pairs; ++i) {
        const uint64_t key = keys.next();
        const uint64_t entry = probeHashTable(key);
        hits += entryBound(entry) != 0;
        storeHashTable(key, 0, static_cast<int>(key & 255), static_cast<int>(i & 31), 1 + static_cast<int>(i % 3),
                       false, moveStruct{12, 28, moveNormal, 2});
    }
    const double seconds = secondsSince(start);
    std::printf("probe+store, 1 thread, 256 MB, random keys: %ld pairs in %.3f s = %.1f M pairs/s (%.1f ns a pair, %.1f%% hits)\n",
                pairs, seconds, pairs / seconds / 1e6, seconds / pairs * 1e9, 100.0 * static_cast<double>(hits) / pairs);
}

// A fresh table costs the allocation and the first touch of every page; a
// table in use (ucinewgame) only the clear itself.  The first large block of
// the process is slower still, while the kernel gathers huge pages.
void clearTiming() {
    engine.nofThreads = 8;
    auto start = std::chrono::steady_clock::now();
    resizeHashTable(1024);
    std::printf("1 GB table, first allocation of the process (8 threads): %.3f s\n", secondsSince(start));
    for (int threads : {1, 8}) {
        engine.nofThreads = threads;
        freeHashTable();
        start = std::chrono::steady_clock::now();
        resizeHashTable(1024);
        const double fresh = secondsSince(start);
        double best = 1e9;
        for (int run = 0; run < 3; ++run) {
            start = std::chrono::steady_clock::now();
            clearHashTableMT();
            const double seconds = secondsSince(start);
            if (seconds < best) best = seconds;
        }
        std::printf("1 GB table, %d thread%s: resize (allocate, first touch, clear) %.3f s; clear again %.3f s (best of 3)\n",
                    threads, threads == 1 ? " " : "s", fresh, best);
    }
}

}  // namespace

int main(int argc, char** argv) {
    int millions = 50;
    const commandLine line{
        "Transposition table benchmark: probe + store pairs of one thread on a 256 MB table with random keys,\n"
        "then the time to allocate and clear a 1 GB table with 1 and with 8 threads.",
        {{.name = "MILLIONS", .target = &millions, .help = "probe + store pairs, in millions", .atLeast = 1}}};
    if (const auto status = readArguments(argc, argv, line)) return *status;
    std::printf("transposition table benchmark, %s build\n", buildName);
    probeAndStore(millions * 1000000L);
    clearTiming();
    freeHashTable();
    return 0;
}
