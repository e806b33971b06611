/*
 * Checks number and count tokens against one strict grammar, converts them, and walks a text
 * forward as tokens, lines or raw bytes. numberPrefixEnd decides what a number is, and readNumber
 * converts a token only when that prefix spans all of it. The cursor's calls share one position
 * and one line number, so they must follow the order of the file. The free functions report bad
 * input by their result; the cursor turns it into a ConvertError.
 */
#include "readers/TextNumbers.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>

#include "common/PrintableText.h"
#include "readers/ConvertedField.h"

// Returns the end of the longest match: "1.5abc" ends at the a, "5." and ".5" match whole, and "."
// or "-" alone gives nullptr.
const char* numberPrefixEnd(const char* first, const char* last) {
    const char* p = first;
    if (p != last && (*p == '+' || *p == '-')) {
        ++p;
    }
    const char* digits = p;
    while (p != last && isDecimalDigit(*p)) {
        ++p;
    }
    bool any = p != digits;
    if (p != last && *p == '.') {
        const char* fraction = ++p;
        while (p != last && isDecimalDigit(*p)) {
            ++p;
        }
        any = any || p != fraction;
    }
    if (!any) {
        return nullptr;
    }
    if (p != last && (*p == 'e' || *p == 'E')) {
        // x looks ahead and p moves only once a digit is found, so "2e+" ends after the 2.
        const char* x = p + 1;
        if (x != last && (*x == '+' || *x == '-')) {
            ++x;
        }
        if (x != last && isDecimalDigit(*x)) {
            while (x != last && isDecimalDigit(*x)) {
                ++x;
            }
            p = x;
        }
    }
    return p;
}

bool readNumber(std::string_view token, double& value) {
    const char* first = token.data();
    const char* last = first + token.size();
    // The grammar comes first because from_chars by itself would accept "inf" and "nan".
    if (first == last || numberPrefixEnd(first, last) != last) {
        return false;
    }
    // from_chars takes no plus, so the sign is split off; negating the magnitude later also keeps
    // the sign of "-0".
    const bool negative = *first == '-';
    const char* digits = (*first == '+' || *first == '-') ? first + 1 : first;
    double magnitude = 0.0;
    const std::from_chars_result result = std::from_chars(digits, last, magnitude);
    if (result.ec == std::errc::result_out_of_range) {
        // Beyond the double range: an infinity; below it: a zero (strtod tells which).
        magnitude = std::strtod(std::string(digits, last).c_str(), nullptr);
    } else if (result.ec != std::errc() || result.ptr != last) {
        return false;
    }
    value = negative ? -magnitude : magnitude;
    return true;
}

bool readCount(std::string_view token, int64_t maximum, int64_t& value) {
    size_t at = !token.empty() && token[0] == '+' ? 1 : 0;
    if (at == token.size()) {
        return false;
    }
    int64_t result = 0;
    for (; at < token.size(); ++at) {
        if (!isDecimalDigit(token[at])) {
            return false;
        }
        const int digit = token[at] - '0';
        // Tested before multiplying, so result cannot overflow: with maximum 25, "26" fails
        // because 2 > (25 - 6) / 10 = 1. The digit needs its own test: (3 - 5) / 10 truncates to 0
        // and would let "5" pass a maximum of 3.
        if (digit > maximum || result > (maximum - digit) / 10) {
            return false;
        }
        result = result * 10 + digit;
    }
    value = result;
    return true;
}

std::string quoted(std::string_view text) {
    return "\"" + printableText(text) + "\"";
}

std::string_view TextCursor::requireToken(const std::string& what) {
    const std::string_view t = token();
    if (t.empty()) {
        throw ConvertError("truncated: the file ends before " + what);
    }
    return t;
}

void TextCursor::notNumber(const std::string& what, std::string_view token) const {
    // token() counts line feeds only before a token, so line_ is still the token's own line.
    throw ConvertError("line " + std::to_string(line_) + ": expected a number (" + what +
                       "), found " + quoted(token));
}

int64_t TextCursor::count(const std::string& what, int64_t maximum) {
    const std::string_view t = requireToken(what);
    int64_t value = 0;
    if (!readCount(t, maximum, value)) {
        throw ConvertError("line " + std::to_string(line_) + ": expected " + what +
                           " (a count from 0 to " + std::to_string(maximum) + "), found " +
                           quoted(t));
    }
    return value;
}

std::string_view TextCursor::line() {
    const char* start = p_;
    while (p_ != end_ && *p_ != '\n') {
        if (*p_ == '\0') {
            // No text holds one: a file extended sparse is refused at its first zero, not
            // scanned for a line feed through gigabytes of them.
            throw ConvertError("line " + std::to_string(line_) + ": a NUL byte (not text)");
        }
        ++p_;
    }
    std::string_view text(start, static_cast<size_t>(p_ - start));
    // A last line may lack its line feed; at the end of the text the result is an empty view, just
    // like a blank line.
    if (p_ != end_) {
        ++p_;
        ++line_;
    }
    if (!text.empty() && text.back() == '\r') {
        text.remove_suffix(1);
    }
    return text;
}

const unsigned char* TextCursor::bytes(uint64_t size, const std::string& what) {
    // Compared before p_ moves, since a pointer past end_ would be invalid. Line feeds inside
    // these bytes are not counted in line_.
    if (remaining() < size) {
        throw ConvertError("truncated: the file ends inside " + what);
    }
    const unsigned char* start = reinterpret_cast<const unsigned char*>(p_);
    p_ += size;
    return start;
}
