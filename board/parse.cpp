/*
 * Parses decimal integers with saturation, and splits text into fields at a separator; readInteger
 * skips white space, then clamps readDecimal's magnitude.
 */
#include "board/parse.h"

#include <climits>

decimalStruct readDecimal(std::string_view text) {
    decimalStruct number;
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) number.negative = text[i++] == '-';
    // A sign with no digit after it gives length 0.
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return number;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
        // Once too long, the magnitude stays saturated.
        if (number.magnitude > (UINT64_MAX - digit) / 10) {
            number.overflow = true;
            number.magnitude = UINT64_MAX;
        } else {
            number.magnitude = number.magnitude * 10 + digit;
        }
    }
    // length counts the sign as well as the digits.
    number.length = i;
    return number;
}

bool readInteger(const std::string& text, long long* value) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
    const decimalStruct number = readDecimal(std::string_view(text).substr(i));
    if (number.length == 0) return false;
    // Clamping before the sign keeps the negation in range, so a huge negative number reads as
    // -LLONG_MAX.
    const long long v = number.magnitude > uint64_t{LLONG_MAX} ? LLONG_MAX : static_cast<long long>(number.magnitude);
    *value = number.negative ? -v : v;
    return true;
}

std::vector<std::string> splitAt(const std::string& text, char separator) {
    std::vector<std::string> fields;
    std::string field;
    for (char c : text) {
        if (c == separator) {
            fields.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    }
    fields.push_back(field);
    return fields;
}
