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
#include "tools/nnue/generator.h"

int main(int argc, char** argv) {
    initBitboardConstants();
    initHashCodes();
    generatorConfig config;
    std::string book, outPath;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", arg.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--book") book = value();
        else if (arg == "--out") outPath = value();
        else if (arg == "--positions") config.positions = std::strtoull(value().c_str(), nullptr, 10);
        else if (arg == "--threads") config.threads = std::max(1, std::atoi(value().c_str()));
        else if (arg == "--seed") config.seed = std::strtoull(value().c_str(), nullptr, 10);
        else if (arg == "--keep") config.keepShare = std::atof(value().c_str());
        else if (arg == "--chess960") config.chess960 = true;
        else {
            std::fprintf(stderr, "unknown argument %s\n", arg.c_str());
            return 2;
        }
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
