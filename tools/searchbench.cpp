// Search benchmark: a fixed set of positions, each searched to a fixed depth
// on a fresh table, the way "go depth D" searches.  The total node count is
// the search's signature (any change to what the search does changes it);
// the node rate measures its speed.
//
//   velidorn-searchbench-<build> [--depth D] [--threads N] [--hash MB] [--net FILE]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "board/hash.h"
#include "board/moveTable.h"
#include "engine/commands.h"
#include "engine/engineSettings.h"
#include "engine/uci.h"
#include "eval/net.h"
#include "search/search.h"
#include "search/workForce.h"
#include "tools/arguments.h"
#include "tools/searchBench.h"

namespace {

struct benchOptions {
    int depth = 13;
    int threads = 1;
    int hashMb = 64;
    std::string network = "230620-224.nnue";
};

commandLine benchCommandLine(benchOptions& options) {
    return {"Search benchmark: the benchmark positions searched to a fixed depth, each on a fresh table;\n"
            "prints each position's nodes and time, then the total nodes (the search's signature) and the rate.",
            {{.name = "--depth", .target = &options.depth, .valueName = "D", .help = "search depth",
              .atLeast = 1, .atMost = maxPly - 1},
             {.name = "--threads", .target = &options.threads, .valueName = "N", .help = "search threads",
              .atLeast = 1, .atMost = maxWorkers},
             {.name = "--hash", .target = &options.hashMb, .valueName = "MB",
              .help = "transposition table size in MB", .atLeast = 1},
             {.name = "--net", .target = &options.network, .valueName = "FILE", .help = "network file"}}};
}

}  // namespace

int main(int argc, char** argv) {
    benchOptions options;
    if (const auto status = readArguments(argc, argv, benchCommandLine(options))) return *status;
    // The engine's own lines go nowhere; the bench reports on standard error.
    const int console = dup(STDOUT_FILENO);
    if (!std::freopen("/dev/null", "w", stdout)) return 1;

    engine.netFile = options.network;
    engine.hashSizeMb = options.hashMb;
    engine.nofThreads = options.threads;
    startUp();
    if (!netInitialized) {
        dprintf(console, "network file %s not found or not usable\n", options.network.c_str());
        return 1;
    }

    uint64_t totalNodes = 0;
    double totalSeconds = 0;
    for (const benchPosition& position : benchPositions) {
        const auto start = std::chrono::steady_clock::now();
        const uint64_t nodes = benchSearch(position, options.depth);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        totalNodes += nodes;
        totalSeconds += seconds;
        dprintf(console, "%-80s %12llu nodes %8.3f s\n", position.fen, static_cast<unsigned long long>(nodes), seconds);
    }
    dprintf(console, "positions %zu depth %d threads %d\n", std::size(benchPositions), options.depth, options.threads);
    dprintf(console, "nodes %llu\n", static_cast<unsigned long long>(totalNodes));
    dprintf(console, "time %.3f s\n", totalSeconds);
    dprintf(console, "nps %llu\n", static_cast<unsigned long long>(totalNodes / (totalSeconds > 0 ? totalSeconds : 1)));
    shutDown();
    return 0;
}
