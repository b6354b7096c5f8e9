// Writes training records as lines of the tuner's position file: the FEN, the
// opcode c9 and the game result ("*" while the record's result is unknown).
//
//   velidorn-records2epd-<build> IN.bin [IN.bin ...] > lichess-good.epd
#include <cstdio>
#include <string>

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
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s IN.bin [IN.bin ...] > out.epd\n", argv[0]);
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        std::FILE* in = std::fopen(argv[i], "rb");
        if (!in) {
            std::fprintf(stderr, "cannot open %s\n", argv[i]);
            return 1;
        }
        trainingRecord r;
        while (std::fread(&r, sizeof r, 1, in) == 1)
            std::printf("%s c9 \"%s\";\n", recordToFen(r).c_str(), resultText(recordResult(r)));
        std::fclose(in);
    }
    return std::ferror(stdout) ? 1 : 0;
}
