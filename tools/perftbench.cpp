// Perft benchmark: single thread, start position depth 6 and Kiwipete depth 5
// (or a FEN and depth given on the command line), nodes per second.
//
//   velidorn-perftbench-<build>                     the two standard runs
//   velidorn-perftbench-<build> DEPTH FEN           one run
//   velidorn-perftbench-<build> 960 DEPTH FEN       one run with Chess960 castling
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "board/buildVariant.h"
#include "board/fen.h"
#include "board/hash.h"
#include "board/moveTable.h"
#include "board/perft.h"
#include "board/position.h"
#include "engine/engineSettings.h"
#include "tools/arguments.h"

namespace {

// One benchmark run: a FEN, a perft depth and the expected leaf count; an expected count of 0
// means the count is unknown, and any result passes.
struct benchCase {
    std::string name, fen;
    int depth;
    uint64_t expected;
};

// Loads the case's FEN into GPSData, times perft from ply 0 to the case's depth and prints the
// count, the seconds and millions of nodes per second. Returns false on an unreadable FEN or a
// count that differs from a nonzero expected count.
bool run(const benchCase& bench) {
    std::string error;
    if (!setPosition(bench.fen, &GPSData, &error)) {
        std::printf("%s: %s\n", bench.name.c_str(), error.c_str());
        return false;
    }
    const auto start = std::chrono::steady_clock::now();
    const uint64_t nodes = perft(0, bench.depth, &GPSData);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const bool ok = bench.expected == 0 || nodes == bench.expected;
    // Rate example: 119060324 nodes in 2.0 s prints 59.5 Mnps.
    std::printf("%-10s depth %d  nodes %12llu  %7.3f s  %7.1f Mnps%s\n", bench.name.c_str(), bench.depth,
                static_cast<unsigned long long>(nodes), seconds, nodes / seconds / 1e6,
                ok ? "" : "  WRONG COUNT");
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    // A given DEPTH is at least 1, so 0 is left only when none was given.
    int depth = 0;  // none: the standard runs
    std::vector<std::string> fenWords;
    const commandLine line{
        "Perft benchmark, one thread: the start position to depth 6 and Kiwipete to depth 5 with their\n"
        "known counts, or one position to a depth.",
        {{.name = "960", .target = &engine.chess960, .help = "read the FEN's castling rights as Chess960"},
         {.name = "DEPTH", .target = &depth, .help = "depth of the one run", .atLeast = 1, .atMost = maxPly - 1},
         {.name = "FEN", .target = &fenWords, .help = "the position of the one run"}}};
    if (const auto status = readArguments(argc, argv, line)) return *status;
    // DEPTH and FEN come together or not at all; exactly one of them is an error with exit status
    // 2.
    if ((depth == 0) != fenWords.empty()) {
        std::fprintf(stderr, "%s: one run needs both a DEPTH and a FEN (--help lists the arguments)\n", argv[0]);
        return 2;
    }
    // Done before any position is set up or counted.
    initBitboardConstants();
    initHashCodes();
    std::printf("perft benchmark, %s build, one thread\n", buildName);
    if (depth > 0) {
        std::string fen;
        // The FEN arrives as separate words and is joined with single spaces, e.g. "8/8/8 w - - 0
        // 1".
        for (const std::string& word : fenWords) fen += (fen.empty() ? "" : " ") + word;
        // Expected count 0, so this run checks only that the FEN loads.
        return run({"position", fen, depth, 0}) ? 0 : 1;
    }
    const benchCase cases[] = {
        {"startpos", std::string(fenStartPos), 6, 119060324ull},
        {"kiwipete", "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 5, 193690690ull},
    };
    bool ok = true;
    // Writing run(bench) before && keeps every case running after a failure; ok && run(bench)
    // would skip the rest.
    for (const benchCase& bench : cases) ok = run(bench) && ok;
    return ok ? 0 : 1;
}
