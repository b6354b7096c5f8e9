// Perft benchmark: single thread, start position depth 6 and Kiwipete depth 5
// (or a FEN and depth given on the command line), nodes per second.
//
//   velidorn-perftbench-<build>                 the two standard runs
//   velidorn-perftbench-<build> <depth> <fen>   one run
//   velidorn-perftbench-<build> 960 <depth> <fen>   one run with Chess960 castling
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "board/buildVariant.h"
#include "board/fen.h"
#include "board/hash.h"
#include "board/moveTable.h"
#include "board/perft.h"
#include "board/position.h"
#include "engine/engineSettings.h"

namespace {

struct benchCase {
    std::string name, fen;
    int depth;
    uint64_t expected;
};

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
    std::printf("%-10s depth %d  nodes %12llu  %7.3f s  %7.1f Mnps%s\n", bench.name.c_str(), bench.depth,
                static_cast<unsigned long long>(nodes), seconds, nodes / seconds / 1e6,
                ok ? "" : "  WRONG COUNT");
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    initBitboardConstants();
    initHashCodes();
    std::printf("perft benchmark, %s build, one thread\n", buildName);
    int first = 1;
    if (argc >= 2 && std::string(argv[1]) == "960") {
        engine.chess960 = true;
        first = 2;
    }
    if (argc >= first + 2) {
        std::string fen;
        for (int i = first + 1; i < argc; ++i) fen += std::string(i > first + 1 ? " " : "") + argv[i];
        return run({"position", fen, std::atoi(argv[first]), 0}) ? 0 : 1;
    }
    const benchCase cases[] = {
        {"startpos", std::string(fenStartPos), 6, 119060324ull},
        {"kiwipete", "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 5, 193690690ull},
    };
    bool ok = true;
    for (const benchCase& bench : cases) ok = run(bench) && ok;
    return ok ? 0 : 1;
}
