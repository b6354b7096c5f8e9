// The tools' command-line reader: strict values, errors that name the option,
// --help; and every tool's own command line run end to end.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "board/buildVariant.h"
#include "engine/programHarness.h"
#include "tools/arguments.h"

namespace {

// What a command line of every kind of row reads into, with its defaults.
struct readValues {
    // The defaults here are what a run with no words must leave behind, since the first case
    // expects an empty readValues; count's default of 10 lies inside its 1 to 100 range, so the
    // usage text shows it.
    int count = 10;
    uint64_t seed = 1;
    double rate = 0.5;
    float scale = 400;
    std::string mode = "fast";
    bool quiet = false;
    std::vector<std::string> files{};
    // The defaulted comparison checks all seven fields, so ReadsStrictly needs only one
    // expectation to see that a case set exactly what it should and left every other field at its
    // default.
    bool operator==(const readValues&) const = default;
};

// Each row points its target at a field of v, so parsing writes straight into the caller's
// readValues. atLeast and atMost give the range quoted in errors and usage, and choices limit
// --mode. A row without valueName, like --quiet, is read as a flag that takes no word. A vector
// target, like --data, gains one entry for each time the option appears.
commandLine optionLine(readValues& v) {
    return {"A tool with options of every kind.",
            {{.name = "--count", .target = &v.count, .valueName = "N", .help = "a count", .atLeast = 1, .atMost = 100},
             {.name = "--seed", .target = &v.seed, .valueName = "S", .help = "a seed"},
             {.name = "--rate", .target = &v.rate, .valueName = "R", .help = "a rate"},
             {.name = "--scale", .target = &v.scale, .valueName = "K", .help = "a scale"},
             {.name = "--mode", .target = &v.mode, .valueName = "NAME", .help = "a mode", .choices = {"fast", "slow"}},
             {.name = "--quiet", .target = &v.quiet, .help = "a flag"},
             {.name = "--data", .target = &v.files, .valueName = "FILE", .help = "files, one option each"}}};
}

// A case: the words, and either the values read or the exit status with a
// part of its message.
struct readCase {
    // The tool's arguments only; the program name "tool" is passed to parseArguments separately.
    std::vector<std::string> words;
    readValues expected = {};
    // No value means the words must be accepted; 0 is the status --help ends with, and 2 is the
    // status for a refused command line.
    std::optional<int> status = std::nullopt;
    std::string messageHas = "";
};

// Shown when a case fails: its words.
void PrintTo(const readCase& c, std::ostream* out) {
    // gtest finds this overload for the parameter type and uses it to show a failing case, so a
    // failure lists the quoted words rather than the raw bytes of the struct.
    for (const std::string& word : c.words) *out << " \"" << word << "\"";
}

// Among the accepted words, a repeated option keeps its last value (7, not 5) and a repeated
// --data appends. The seed case is the largest uint64_t, and one more is refused. The refused
// --count words show that only the whole word as plain decimal digits counts: no space, sign, hex
// prefix or fraction. 1e999 overflows a double, and 1e40 is past the range of the float behind
// --scale.
const readCase optionCases[] = {
    {{}, {}},
    {{"--count", "12"}, {.count = 12}},
    {{"--count", "1"}, {.count = 1}},
    {{"--count", "100"}, {.count = 100}},
    {{"--count", "5", "--count", "7"}, {.count = 7}},
    {{"--seed", "18446744073709551615"}, {.seed = 18446744073709551615ull}},
    {{"--rate", "1e-3"}, {.rate = 1e-3}},
    {{"--rate", "-0.25"}, {.rate = -0.25}},
    {{"--scale", "2.5"}, {.scale = 2.5f}},
    {{"--mode", "slow"}, {.mode = "slow"}},
    {{"--quiet", "--count", "3"}, {.count = 3, .quiet = true}},
    {{"--data", "a.bin", "--data", "-"}, {.files = {"a.bin", "-"}}},
    // Junk is an error that names the option and quotes the word.
    {{"--count", "12x"}, {}, 2, "--count takes a whole number (1 to 100), not \"12x\""},
    {{"--count", ""}, {}, 2, "--count takes a whole number (1 to 100), not \"\""},
    {{"--count", "-"}, {}, 2, "--count"},
    {{"--count", " 12"}, {}, 2, "--count"},
    {{"--count", "+12"}, {}, 2, "--count"},
    {{"--count", "0x10"}, {}, 2, "--count"},
    {{"--count", "3.0"}, {}, 2, "--count"},
    {{"--count", "0"}, {}, 2, "--count"},
    {{"--count", "101"}, {}, 2, "--count"},
    {{"--count", "99999999999"}, {}, 2, "--count"},
    {{"--seed", "18446744073709551616"}, {}, 2, "--seed takes a whole number, not"},
    {{"--seed", "-1"}, {}, 2, "--seed"},
    {{"--rate", "abc"}, {}, 2, "--rate takes a number, not \"abc\""},
    {{"--rate", "1e999"}, {}, 2, "--rate"},
    {{"--rate", "inf"}, {}, 2, "--rate"},
    {{"--rate", "nan"}, {}, 2, "--rate"},
    {{"--scale", "1e40"}, {}, 2, "--scale"},
    {{"--mode", "medium"}, {}, 2, "--mode takes fast or slow, not \"medium\""},
    // A missing value: at the end, or another option in its place.
    {{"--count"}, {}, 2, "--count needs its value N"},
    {{"--data", "--quiet"}, {}, 2, "--data needs its value FILE"},
    {{"--bogus"}, {}, 2, "unknown option --bogus"},
    {{"-x", "1"}, {}, 2, "unknown option -x"},
    {{"stray"}, {}, 2, "unexpected argument \"stray\""},
    // --help wins over what follows, and shows the defaults, not the values before it.
    {{"--help", "--bogus"}, {}, 0, "usage: tool [options]"},
    {{"--count", "5", "-h"}, {}, 0, "(1 to 100, default 10)"},
};

// Value-parameterised: ReadsStrictly runs once for each entry of optionCases.
class OptionCommandLine : public testing::TestWithParam<readCase> {};

TEST_P(OptionCommandLine, ReadsStrictly) {
    const readCase& c = GetParam();
    // A fresh readValues for each case, so anything the case does not set must stay at its
    // default.
    readValues values;
    const argumentOutcome outcome = parseArguments("tool", c.words, optionLine(values));
    EXPECT_EQ(outcome.exitStatus, c.status);
    // Accepted words: every field must match and nothing may be printed.
    if (!c.status) {
        EXPECT_TRUE(values == c.expected);
        EXPECT_EQ(outcome.message, "");
    } else {
        // Help and errors: the message must contain the case's fragment.
        EXPECT_NE(outcome.message.find(c.messageHas), std::string::npos) << outcome.message;
        // Only errors carry the "tool: " prefix; help text starts with its usage line instead, as
        // the --help cases show.
        if (*c.status == 2) {
            EXPECT_EQ(outcome.message.rfind("tool: ", 0), 0u) << outcome.message;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, OptionCommandLine, testing::ValuesIn(optionCases));

// Positional arguments: an optional literal word, a required choice, an
// optional number and a list that takes every word after it as it is.
struct positionalValues {
    // depth starts at 0, outside its 1 to 127 range, which marks it as not given; usage then
    // prints no default for it.
    bool literal = false;
    std::string build;
    int depth = 0;
    std::vector<std::string> rest;
};

// The rows have no leading dashes and are filled in order from the words, as FillsTheRowsInOrder
// shows. "960" matches only that exact word and sets the bool; BUILD must be present and be one of
// the choices; REST, a vector, takes every word that is left.
commandLine positionalLine(positionalValues& v) {
    return {"A tool of positional arguments.",
            {{.name = "960", .target = &v.literal, .help = "a literal word"},
             {.name = "BUILD", .target = &v.build, .help = "a build", .choices = {"avx2", "vnni"}, .required = true},
             {.name = "DEPTH", .target = &v.depth, .help = "a depth", .atLeast = 1, .atMost = 127},
             {.name = "REST", .target = &v.rest, .help = "the rest"}}};
}

TEST(PositionalCommandLine, FillsTheRowsInOrder) {
    positionalValues v;
    // Once REST starts, "-", "--x" and even "-h" are kept as words rather than read as options or
    // as a request for help.
    ASSERT_EQ(parseArguments("tool", {"960", "vnni", "5", "8/8", "w", "-", "--x", "-h"}, positionalLine(v)).exitStatus,
              std::nullopt);
    EXPECT_TRUE(v.literal);
    EXPECT_EQ(v.build, "vnni");
    EXPECT_EQ(v.depth, 5);
    EXPECT_EQ(v.rest, (std::vector<std::string>{"8/8", "w", "-", "--x", "-h"}));

    // With BUILD alone, the optional rows keep their starting values: no literal, depth 0 and an
    // empty list.
    positionalValues plain;
    ASSERT_EQ(parseArguments("tool", {"avx2"}, positionalLine(plain)).exitStatus, std::nullopt);
    EXPECT_FALSE(plain.literal);
    EXPECT_EQ(plain.build, "avx2");
    EXPECT_EQ(plain.depth, 0);
    EXPECT_TRUE(plain.rest.empty());
}

TEST(PositionalCommandLine, RefusesWhatDoesNotFit) {
    // A lone "960" is taken by the literal row, which leaves BUILD missing. "-5" is reported as a
    // bad DEPTH, while "--depth" in BUILD's place is an unknown option.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{}, "BUILD is required"},
        {{"960"}, "BUILD is required"},
        {{"sse"}, "BUILD takes avx2 or vnni, not \"sse\""},
        {{"avx2", "x4"}, "DEPTH takes a whole number (1 to 127), not \"x4\""},
        {{"avx2", "-5"}, "DEPTH takes a whole number (1 to 127), not \"-5\""},
        {{"--depth", "avx2"}, "unknown option --depth"},
    };
    for (const auto& [words, message] : cases) {
        // Each case gets fresh values; only the status and the message fragment are checked.
        positionalValues v;
        const argumentOutcome outcome = parseArguments("tool", words, positionalLine(v));
        EXPECT_EQ(outcome.exitStatus, 2) << message;
        EXPECT_NE(outcome.message.find(message), std::string::npos) << outcome.message;
    }
}

TEST(UsageText, ListsEveryRowWithItsRangeAndDefault) {
    readValues values;
    const std::string usage = usageText("tool", optionLine(values));
    // rfind with position 0 tests that the text starts with the usage line and the description.
    EXPECT_EQ(usage.rfind("usage: tool [options]\nA tool with options of every kind.\n", 0), 0u) << usage;
    // Names and value names are padded to one column. The flag and the list show no default, and
    // the help row is added by the reader even though optionLine has no such row.
    for (const char* line : {"  --count N    a count (1 to 100, default 10)\n", "  --seed S     a seed (default 1)\n",
                             "  --rate R     a rate (default 0.5)\n", "  --scale K    a scale (default 400)\n",
                             "  --mode NAME  a mode (fast or slow, default fast)\n", "  --quiet      a flag\n",
                             "  --data FILE  files, one option each\n", "  -h, --help   print this text and exit\n"})
        EXPECT_NE(usage.find(line), std::string::npos) << line << usage;

    // A default outside the range means "not given" and is not shown.
    positionalValues v;
    const std::string positional = usageText("tool", positionalLine(v));
    // Optional positionals are bracketed and the list gets "...", while the required BUILD stands
    // bare.
    EXPECT_EQ(positional.rfind("usage: tool [960] BUILD [DEPTH] [REST...]\n", 0), 0u) << positional;
    EXPECT_NE(positional.find("  DEPTH       a depth (1 to 127)\n"), std::string::npos) << positional;
}

// ---- the tools ------------------------------------------------------------

struct toolCase {
    std::string program;
    // Expected to make the tool exit with status 2.
    std::vector<std::string> junk;  // a bad value, or a word the tool does not take
    std::string named;              // what the error must name
};

std::string tool(const std::string& name) {
    // Tool binaries sit in the VELIDORN_TOOLS directory and are named after the tool and the build
    // variant.
    return std::string(VELIDORN_TOOLS) + "/velidorn-" + name + "-" + buildName;
}

// For every tool, --help must exit 0 and print a usage line that starts with the program path as
// it was run. Junk must exit 2, name the option or argument on the error stream and print nothing
// on standard output.
TEST(ToolCommandLines, HelpExitsZeroAndJunkIsRefusedByName) {
    const toolCase cases[] = {
        {tool("searchbench"), {"--depth", "12x"}, "--depth"},
        {tool("evalbench"), {"--bogus"}, "--bogus"},
        {tool("hashbench"), {"50M"}, "MILLIONS"},
        {tool("perftbench"), {"x4", "8/8/8/8/8/8/8/K1k5", "w", "-", "-", "0", "1"}, "DEPTH"},
        {tool("nnuegen"), {"--book", "a.epd", "--out", "a.bin", "--threads", "two"}, "--threads"},
        {tool("nnuetrain"), {"--data", "a.bin", "--epochs", "3.5"}, "--epochs"},
        {tool("selfplay"), {"--book", "a.epd", "--out", "a.bin", "--nodes", "1e3"}, "--nodes"},
        {tool("records2epd"), {"--bogus"}, "--bogus"},
        {VELIDORN_CPUCHECK, {"sse"}, "BUILD"},
    };
    scratchDirectory scratch;
    for (const toolCase& c : cases) {
        const programRun help = runProgram("", scratch.path, {.arguments = {"--help"}, .program = c.program});
        EXPECT_EQ(help.exitStatus, 0) << c.program;
        EXPECT_EQ(help.output.rfind("usage: " + c.program, 0), 0u) << c.program << "\n" << help.output;

        const programRun junk = runProgram("", scratch.path, {.arguments = c.junk, .program = c.program});
        EXPECT_EQ(junk.exitStatus, 2) << c.program;
        EXPECT_NE(junk.errors.find(c.named), std::string::npos) << c.program << "\n" << junk.errors;
        EXPECT_EQ(junk.output, "") << c.program;
    }
}

}  // namespace
