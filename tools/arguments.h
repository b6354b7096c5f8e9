// The command-line reading every tool shares: a table of rows, one for each
// option or positional argument, read strictly.
//
// Options are words that begin with a dash ("--depth 13", "--chess960"),
// given in any order; a later one replaces an earlier one, except a list,
// which collects every value.  An option's value is the next word, unless
// that begins with "--" (then the value is missing).  The other words fill
// the positional rows in table order; a positional list takes every word
// from its first one on, dashes or not (a program and its own arguments, the
// words of a FEN).  "-h" and "--help" print the usage text instead.
//
// A number must be the whole word and in its row's range, a word one of its
// row's choices when it has some.  Anything else (a missing value, "12x",
// "", an unknown option, a missing required argument) ends the tool with
// exit status 2 and one line on standard error that names the option.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// Where a row's value goes.  The type is the row's kind: a flag (bool, set by
// its mere presence; as a positional row, the literal word of its name), a
// whole number (int, uint64_t), a real number (double, float), a word
// (std::string) or a list of words (std::vector<std::string>).  What the
// target holds before reading is the default the usage text shows.
using argumentTarget =
    std::variant<bool*, int*, uint64_t*, double*, float*, std::string*, std::vector<std::string>*>;

inline constexpr double unbounded = std::numeric_limits<double>::infinity();

struct argumentRow {
    std::string name{};        // "--depth"; without the dash, a positional argument ("DEPTH")
    argumentTarget target{};
    std::string valueName{};   // how the usage shows an option's value: "D", "FILE"
    std::string help{};        // what it means, one line
    double atLeast = -unbounded;  // the range of a number; a default outside it
    double atMost = unbounded;    // means "not given" and is not shown
    std::vector<std::string> choices{};  // the words a word row takes; empty: any
    bool required = false;
};

struct commandLine {
    std::string summary;  // what the tool does, shown above the rows
    std::vector<argumentRow> rows;
};

// The text -h and --help print.
std::string usageText(const std::string& program, const commandLine& line);

// What reading a command line came to: go on (no exit status), or end the
// tool now with the status, after printing the message: the usage text for
// --help (status 0, standard output), an error otherwise (status 2, standard
// error).
struct argumentOutcome {
    std::optional<int> exitStatus;
    std::string message;
};

// Reads the words after the program's name into the rows' targets.
argumentOutcome parseArguments(const std::string& program, const std::vector<std::string>& words,
                               const commandLine& line);

// parseArguments on a program's command line, its message printed; the exit
// status when the tool should end now.
std::optional<int> readArguments(int argc, char** argv, const commandLine& line);
