#include "tools/arguments.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <type_traits>

namespace {

bool isOption(const argumentRow& row) { return row.name.starts_with('-'); }
bool isFlag(const argumentRow& row) { return std::holds_alternative<bool*>(row.target); }
bool isList(const argumentRow& row) { return std::holds_alternative<std::vector<std::string>*>(row.target); }
bool isWhole(const argumentRow& row) {
    return std::holds_alternative<int*>(row.target) || std::holds_alternative<uint64_t*>(row.target);
}
bool isNumber(const argumentRow& row) {
    return isWhole(row) || std::holds_alternative<double*>(row.target) || std::holds_alternative<float*>(row.target);
}

// A lone "-" (a FEN's empty field) and a negative number are words, not options.
bool looksLikeOption(const std::string& word) {
    return word.size() > 1 && word[0] == '-' && !std::isdigit(static_cast<unsigned char>(word[1]));
}
bool isHelp(const std::string& word) { return word == "-h" || word == "--help"; }

std::string numberText(double value, bool whole) {
    char text[32];
    std::snprintf(text, sizeof text, whole ? "%.0f" : "%g", value);
    return text;
}

// A number row's range as the usage and the messages show it: "1 to 127",
// "at least 1"; empty when any number of the type will do.
std::string rangeText(const argumentRow& row) {
    const bool whole = isWhole(row);
    const bool low = row.atLeast > -unbounded, high = row.atMost < unbounded;
    if (low && high) return numberText(row.atLeast, whole) + " to " + numberText(row.atMost, whole);
    if (low) return "at least " + numberText(row.atLeast, whole);
    if (high) return "at most " + numberText(row.atMost, whole);
    return "";
}

// "cosine or step"; empty when any word will do.
std::string choiceText(const argumentRow& row) {
    std::string text;
    for (size_t i = 0; i < row.choices.size(); ++i)
        text += (i == 0 ? "" : i + 1 == row.choices.size() ? " or " : ", ") + row.choices[i];
    return text;
}

// What the usage notes beside a row: its range or choices.
std::string allowedText(const argumentRow& row) { return isNumber(row) ? rangeText(row) : choiceText(row); }

// The error for a word that is not a value of the row.
std::string badValue(const argumentRow& row, const std::string& word) {
    const std::string allowed = allowedText(row);
    if (!isNumber(row)) return row.name + " takes " + allowed + ", not \"" + word + "\"";
    return row.name + " takes " + (isWhole(row) ? "a whole number" : "a number") +
           (allowed.empty() ? "" : " (" + allowed + ")") + ", not \"" + word + "\"";
}

// The whole word as a number of type T, or nothing: no sign the type cannot
// take, no space, nothing after it, no overflow, finite.
template <typename T>
std::optional<T> readNumber(const std::string& word) {
    T value{};
    const char* end = word.data() + word.size();
    const auto [stop, error] = std::from_chars(word.data(), end, value);
    if (error != std::errc{} || stop != end) return std::nullopt;
    if constexpr (std::is_floating_point_v<T>)
        if (!std::isfinite(value)) return std::nullopt;
    return value;
}

// Stores the word as the row's value; false when it is not one.
bool store(const argumentRow& row, const std::string& word) {
    return std::visit(
        [&](auto* target) {
            using T = std::remove_pointer_t<decltype(target)>;
            if constexpr (std::is_same_v<T, std::string>) {
                const auto& choices = row.choices;
                if (!choices.empty() && std::find(choices.begin(), choices.end(), word) == choices.end()) return false;
                *target = word;
            } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
                target->push_back(word);
            } else if constexpr (std::is_same_v<T, bool>) {
                return false;  // a flag takes no value
            } else {
                const std::optional<T> value = readNumber<T>(word);
                if (!value || static_cast<double>(*value) < row.atLeast || static_cast<double>(*value) > row.atMost)
                    return false;
                *target = *value;
            }
            return true;
        },
        row.target);
}

// The default a row's target holds, as the usage shows it; empty for none.
std::string defaultText(const argumentRow& row) {
    return std::visit(
        [&](auto* target) -> std::string {
            using T = std::remove_pointer_t<decltype(target)>;
            if constexpr (std::is_same_v<T, std::string>) {
                return *target;
            } else if constexpr (std::is_arithmetic_v<T> && !std::is_same_v<T, bool>) {
                const double value = static_cast<double>(*target);
                if (value < row.atLeast || value > row.atMost) return "";
                return std::is_integral_v<T> ? std::to_string(*target) : numberText(value, false);
            } else {
                return "";
            }
        },
        row.target);
}

// How the usage line and the listing show a row: "--depth D", "FEN...".
std::string rowWords(const argumentRow& row) {
    if (!isOption(row)) return isList(row) ? row.name + "..." : row.name;
    return isFlag(row) ? row.name : row.name + " " + row.valueName;
}

argumentOutcome failure(const std::string& program, const std::string& what) {
    return {2, program + ": " + what + " (--help lists the arguments)\n"};
}

}  // namespace

std::string usageText(const std::string& program, const commandLine& line) {
    // The required options, "[options]" for the others, then the positional arguments.
    std::string usage = "usage: " + program;
    auto addWords = [&](const argumentRow& row) {
        const std::string words = rowWords(row);
        usage += row.required ? " " + words : " [" + words + "]";
    };
    bool optionalOptions = false;
    for (const argumentRow& row : line.rows)
        if (isOption(row) && row.required) addWords(row);
        else if (isOption(row)) optionalOptions = true;
    if (optionalOptions) usage += " [options]";
    for (const argumentRow& row : line.rows)
        if (!isOption(row)) addWords(row);
    usage += "\n" + line.summary + "\n\n";

    size_t width = std::string("-h, --help").size();
    for (const argumentRow& row : line.rows) width = std::max(width, rowWords(row).size());
    auto listRow = [&](const std::string& words, const std::string& help) {
        usage += "  " + words + std::string(width - words.size() + 2, ' ') + help + "\n";
    };
    for (const argumentRow& row : line.rows) {
        std::string notes = allowedText(row);
        const std::string value = defaultText(row);
        if (!value.empty()) notes += (notes.empty() ? "" : ", ") + std::string("default ") + value;
        listRow(rowWords(row), row.help + (notes.empty() ? "" : " (" + notes + ")"));
    }
    listRow("-h, --help", "print this text and exit");
    return usage;
}

argumentOutcome parseArguments(const std::string& program, const std::vector<std::string>& words,
                               const commandLine& line) {
    // Taken before any value replaces a default.
    const std::string usage = usageText(program, line);
    const std::vector<argumentRow>& rows = line.rows;
    std::vector<bool> given(rows.size(), false);
    size_t nextPositional = 0;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (isHelp(word)) return {0, usage};
        if (looksLikeOption(word)) {
            size_t r = 0;
            while (r < rows.size() && !(isOption(rows[r]) && rows[r].name == word)) ++r;
            if (r == rows.size()) return failure(program, "unknown option " + word);
            const argumentRow& row = rows[r];
            given[r] = true;
            if (isFlag(row)) {
                *std::get<bool*>(row.target) = true;
                continue;
            }
            if (i + 1 == words.size() || words[i + 1].starts_with("--"))
                return failure(program, word + " needs its value " + row.valueName);
            const std::string& value = words[++i];
            if (!store(row, value)) return failure(program, badValue(row, value));
            continue;
        }
        // The next positional row; an optional literal word that is not this one is skipped.
        while (nextPositional < rows.size() &&
               (isOption(rows[nextPositional]) || (isFlag(rows[nextPositional]) && rows[nextPositional].name != word)))
            ++nextPositional;
        if (nextPositional == rows.size()) return failure(program, "unexpected argument \"" + word + "\"");
        const size_t r = nextPositional++;
        const argumentRow& row = rows[r];
        given[r] = true;
        if (isFlag(row)) {
            *std::get<bool*>(row.target) = true;
        } else if (isList(row)) {
            const auto first = words.begin() + static_cast<std::ptrdiff_t>(i);
            std::get<std::vector<std::string>*>(row.target)->assign(first, words.end());
            break;
        } else if (!store(row, word)) {
            return failure(program, badValue(row, word));
        }
    }
    for (size_t r = 0; r < rows.size(); ++r)
        if (rows[r].required && !given[r]) return failure(program, rowWords(rows[r]) + " is required");
    return {};
}

std::optional<int> readArguments(int argc, char** argv, const commandLine& line) {
    const argumentOutcome outcome = parseArguments(argv[0], std::vector<std::string>(argv + 1, argv + argc), line);
    if (outcome.exitStatus) std::fputs(outcome.message.c_str(), *outcome.exitStatus == 0 ? stdout : stderr);
    return outcome.exitStatus;
}
