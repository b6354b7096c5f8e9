// Writes training records as lines of the tuner's position file: the FEN, the
// opcode c9 and the game result ("*" while the record's result is unknown).
//
//   velidorn-records2epd-<build> IN.bin [IN.bin ...] > lichess-good.epd
#include <cstdio>
#include <string>
#include <vector>

#include "tools/arguments.h"
#include "tools/nnue/trainingRecord.h"

namespace {

const char* resultText(gameResult result) {
    switch (result) {
        case gameResult::whiteWon: return "1-0";
        case gameResult::blackWon: return "0-1";
        case gameResult::draw: return "1/2-1/2";
        default: return "*";
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> inputs;
    const commandLine line{
        "Writes training records as lines of the tuner's position file on standard output: the FEN,\n"
        "the opcode c9 and the game result (\"*\" while a record's result is unknown).",
        {{.name = "IN.bin", .target = &inputs, .help = "files of training records", .required = true}}};
    if (const auto status = readArguments(argc, argv, line)) return *status;
    for (const std::string& path : inputs) {
        std::FILE* in = std::fopen(path.c_str(), "rb");
        if (!in) {
            std::fprintf(stderr, "cannot open %s\n", path.c_str());
            return 1;
        }
        trainingRecord r;
        while (std::fread(&r, sizeof r, 1, in) == 1)
            std::printf("%s c9 \"%s\";\n", recordToFen(r).c_str(), resultText(recordResult(r)));
        std::fclose(in);
    }
    return std::ferror(stdout) ? 1 : 0;
}
