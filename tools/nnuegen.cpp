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
#include "tools/nnue/arguments.h"
#include "tools/nnue/generator.h"

int main(int argc, char** argv) {
    initBitboardConstants();
    initHashCodes();
    generatorConfig config;
    std::string book, outPath;
    for (argumentReader args(argc, argv); args.next();) {
        if (args.is("--book")) book = args.value();
        else if (args.is("--out")) outPath = args.value();
        else if (args.is("--positions")) config.positions = args.countValue();
        else if (args.is("--threads")) config.threads = args.intValue(1);
        else if (args.is("--seed")) config.seed = args.countValue();
        else if (args.is("--keep")) config.keepShare = args.realValue();
        else if (args.is("--chess960")) config.chess960 = true;
        else return args.unknown();
    }
    if (book.empty() || outPath.empty()) {
        std::fprintf(stderr, "usage: %s --book FILE.epd --out FILE [--positions N] [--threads T] [--seed S] "
                             "[--keep SHARE] [--chess960]\n", argv[0]);
        return 2;
    }
    config.openings = readOpenings(book);
    if (config.openings.empty()) {
        std::fprintf(stderr, "no openings in %s\n", book.c_str());
        return 1;
    }
    std::FILE* out = std::fopen(outPath.c_str(), "ab");
    if (!out) {
        std::fprintf(stderr, "cannot open %s\n", outPath.c_str());
        return 1;
    }
    uint64_t total = 0;
    const auto start = std::chrono::steady_clock::now();
    auto lastReport = start;
    const generatorStats stats = generatePositions(config, [&](const std::vector<trainingRecord>& records) {
        if (std::fwrite(records.data(), sizeof(trainingRecord), records.size(), out) != records.size()) {
            std::fprintf(stderr, "write to %s failed\n", outPath.c_str());
            std::exit(1);
        }
        total += records.size();
        const auto now = std::chrono::steady_clock::now();
        if (now - lastReport > std::chrono::seconds(30)) {
            lastReport = now;
            const double s = std::chrono::duration<double>(now - start).count();
            std::printf("%llu positions  %.0f positions/s\n", static_cast<unsigned long long>(total), total / s);
            std::fflush(stdout);
        }
    });
    if (std::fclose(out) != 0) {
        std::fprintf(stderr, "closing %s failed\n", outPath.c_str());
        return 1;
    }
    std::printf("%llu positions from %llu games (%llu plies) in %.1f s: %.0f positions/s, %.0f plies/s\n",
                static_cast<unsigned long long>(stats.records), static_cast<unsigned long long>(stats.games),
                static_cast<unsigned long long>(stats.plies), stats.seconds, stats.records / stats.seconds,
                stats.plies / stats.seconds);
    return 0;
}
