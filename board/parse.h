// Reading numbers and fields out of text: commands, FEN and the check files.
#pragma once

#include <string>
#include <vector>

// Reads a decimal integer from the start of the text the lenient way (leading
// white space and a sign, whatever follows the digits ignored), saturated to
// 64 bits.  False, and the value untouched, when the text does not begin with
// a number.
bool readInteger(const std::string& text, long long* value);

// The fields of the text between separators; two separators in a row give an
// empty field, and a text without a separator is one field.
std::vector<std::string> splitAt(const std::string& text, char separator);
