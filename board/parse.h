// Reading numbers and fields out of text: commands, FEN and the check files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A decimal number at the start of a text: an optional sign, then the digits
// as far as they go.
struct decimalStruct {
    size_t length = 0;      // characters taken; 0 when the text does not begin with a number
    bool negative = false;
    bool overflow = false;  // the digits do not fit into 64 bits unsigned
    uint64_t magnitude = 0;
};
decimalStruct readDecimal(std::string_view text);

// Reads a decimal integer from the start of the text the lenient way (leading
// white space and a sign, whatever follows the digits ignored), saturated to
// 64 bits.  False, and the value untouched, when the text does not begin with
// a number.
bool readInteger(const std::string& text, long long* value);

// The fields of the text between separators; two separators in a row give an
// empty field, and a text without a separator is one field.
std::vector<std::string> splitAt(const std::string& text, char separator);
