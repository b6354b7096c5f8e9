/*
 * Reads option values for argumentReader: value() moves index past the option to its word, or
 * exits with status 2 when none follows, and the numeric readers parse that word.
 */
#include "tools/nnue/arguments.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

std::string argumentReader::value() {
    // The option is the last word on the command line, so it has no value.
    if (index + 1 >= argc) {
        std::fprintf(stderr, "%s needs a value\n", argv[index]);
        std::exit(2);
    }
    return argv[++index];
}

// Values below atLeast are raised to it; "-5" with atLeast 1 gives 1.
int argumentReader::intValue(int atLeast) { return std::max(atLeast, std::atoi(value().c_str())); }

uint64_t argumentReader::countValue() { return std::strtoull(value().c_str(), nullptr, 10); }

double argumentReader::realValue() { return std::atof(value().c_str()); }

int argumentReader::unknown() const {
    std::fprintf(stderr, "unknown argument %s\n", argv[index]);
    return 2;
}
