// Training data generator: playouts from EPD openings, one 32-byte record per
// kept position (see tools/nnue/trainingRecord.h), appended to a file.
//
//   velidorn-nnuegen-<build> --book openings.epd --out data.bin [--positions N]
//       [--threads T] [--seed S] [--keep SHARE] [--chess960]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "board/hash.h"
#include "board/moveTable.h"
#include "tools/arguments.h"
#include "tools/nnue/generator.h"

// Reads the options, loads the openings, opens the output for appending, and passes
// generatePositions a callback that writes each batch of records it receives; exits with 1 when
// there are no openings or a file operation fails.
int main(int argc, char** argv) {
    // The bitboard tables and hash codes are set up before any position is built.
    initBitboardConstants();
    initHashCodes();
    generatorConfig config;
    std::string book, outPath;
    const commandLine line{
        "Training data generator: playouts from EPD openings, one 32-byte record per kept position,\n"
        "appended to the output file.",
        {{.name = "--book", .target = &book, .valueName = "FILE", .help = "EPD file of openings", .required = true},
         {.name = "--out", .target = &outPath, .valueName = "FILE", .help = "file the records are appended to",
          .required = true},
         {.name = "--positions", .target = &config.positions, .valueName = "N", .help = "records to write"},
         {.name = "--threads", .target = &config.threads, .valueName = "T", .help = "playout threads", .atLeast = 1},
         {.name = "--seed", .target = &config.seed, .valueName = "S", .help = "seed of the playouts"},
         {.name = "--keep", .target = &config.keepShare, .valueName = "SHARE",
          .help = "share of the eligible positions written", .atLeast = 0, .atMost = 1},
         {.name = "--chess960", .target = &config.chess960, .help = "the openings are Chess960 positions"}}};
    // When readArguments returns a status, main exits with it before any work starts.
    if (const auto status = readArguments(argc, argv, line)) return *status;
    config.openings = readOpenings(book);
    if (config.openings.empty()) {
        std::fprintf(stderr, "no openings in %s\n", book.c_str());
        return 1;
    }
    // Append mode keeps the records already in the file, so several runs can add to one data file.
    std::FILE* out = std::fopen(outPath.c_str(), "ab");
    if (!out) {
        std::fprintf(stderr, "cannot open %s\n", outPath.c_str());
        return 1;
    }
    uint64_t total = 0;
    const auto start = std::chrono::steady_clock::now();
    auto lastReport = start;
    const generatorStats stats = generatePositions(config, [&](const std::vector<trainingRecord>& records) {
        // A short write ends the program at once with status 1; batches written before it stay in
        // the file.
        if (std::fwrite(records.data(), sizeof(trainingRecord), records.size(), out) != records.size()) {
            std::fprintf(stderr, "write to %s failed\n", outPath.c_str());
            std::exit(1);
        }
        total += records.size();
        const auto now = std::chrono::steady_clock::now();
        // Progress is printed at most every 30 s. The rate is total over the time since start,
        // e.g. 600000 records after 60 s prints 10000 positions/s. The flush makes each line
        // appear even when stdout is buffered.
        if (now - lastReport > std::chrono::seconds(30)) {
            lastReport = now;
            const double s = std::chrono::duration<double>(now - start).count();
            std::printf("%llu positions  %.0f positions/s\n", static_cast<unsigned long long>(total), total / s);
            std::fflush(stdout);
        }
    });
    // fclose flushes the buffered records, so its failure can mean records never reached the file.
    if (std::fclose(out) != 0) {
        std::fprintf(stderr, "closing %s failed\n", outPath.c_str());
        return 1;
    }
    // The final figures come from the generator's stats, not from the callback's own total.
    std::printf("%llu positions from %llu games (%llu plies) in %.1f s: %.0f positions/s, %.0f plies/s\n",
                static_cast<unsigned long long>(stats.records), static_cast<unsigned long long>(stats.games),
                static_cast<unsigned long long>(stats.plies), stats.seconds, stats.records / stats.seconds,
                stats.plies / stats.seconds);
    return 0;
}
