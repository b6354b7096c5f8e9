// The command-line reading of the network tools: options of the form
// "--name" or "--name value", read in order.
#pragma once

#include <cstdint>
#include <string>

struct argumentReader {
    int argc;
    char** argv;
    int index = 0;

    argumentReader(int count, char** words) : argc(count), argv(words) {}

    // Moves to the next argument; false after the last.
    bool next() { return ++index < argc; }
    // Is the current argument this option?
    bool is(const std::string& name) const { return name == argv[index]; }

    // The word after the option, which it takes as its value.  Without one
    // the tool ends (status 2) with a message.
    std::string value();
    // The value as a number the way atoi, strtoull and atof read it: what
    // follows the number is ignored, no number counts as 0.  `atLeast` is
    // the smallest number taken.
    int intValue(int atLeast);
    uint64_t countValue();
    double realValue();

    // Reports the current argument as unknown; returns the tool's exit status.
    int unknown() const;
};
