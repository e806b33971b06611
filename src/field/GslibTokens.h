// Token rules of the field files: white space, the integer reading and the number reading.
// Both readings take the longest valid prefix of a token and ignore what follows it; they
// are exact (std::from_chars) and allocate nothing, because the reader calls them once per
// value of files with millions of values.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <system_error>

// Space, tab, line feed, vertical tab, form feed and carriage return (9 to 13).
inline bool isFieldSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// White space other than the line feed, which ends a line: space, tab, 11, 12, 13.
inline bool isFieldBlank(char c) {
    return c == ' ' || c == '\t' || (c >= '\v' && c <= '\r');
}

inline bool isDecimalDigit(char c) {
    return c >= '0' && c <= '9';
}

// Integer: an optional sign, then decimal digits, the longest such prefix of [first, last).
// Returns the end of that prefix and sets `value`, or returns nullptr (value untouched)
// when the text does not begin this way or the value does not fit a 32-bit signed integer.
inline const char* parseIntegerPrefix(const char* first, const char* last, int32_t& value) {
    const char* digits = first;
    if (digits != last && (*digits == '+' || *digits == '-')) {
        ++digits;
    }
    if (digits == last || !isDecimalDigit(*digits)) {
        return nullptr;
    }
    // from_chars takes a leading minus but no plus, so a plus is stepped over here.
    const char* start = (*first == '+') ? digits : first;
    int32_t parsed = 0;
    const std::from_chars_result result = std::from_chars(start, last, parsed);
    if (result.ec != std::errc()) {
        return nullptr;
    }
    value = parsed;
    return result.ptr;
}

// The general path of parseNumberPrefix: converts the unsigned decimal text [digits, end),
// already known to match the number grammar, with from_chars. Returns false when the value
// lies beyond the double range; a value below it reads as 0.
bool convertDecimal(const char* digits, const char* end, double& value);

// 10^0 to 10^22: every one of them is exactly a double.
inline constexpr double exactPowersOfTen[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Number: an optional sign, then digits with an optional decimal point (".5" and "5." are
// numbers, "." is not) and an optional exponent (e or E, optional sign, digits); the longest
// such prefix of [first, last). The prefix is read at double precision and then narrowed to
// float, so a value beyond the float range becomes an infinity of its sign. Returns the end
// of the prefix and sets `value`, or returns nullptr (value untouched) when the text does
// not begin with a number or its value lies beyond the double range (1e400). A value below
// the smallest double (1e-400) is within the range and reads as a zero of its sign. Words
// such as nan or inf are not numbers, so no value is ever a NaN.
//
// The common case, at most 19 digits forming an integer m <= 2^53 and a decimal exponent e
// with |e| <= 22, is m * 10^e or m / 10^-e: both operands are exact doubles, so one IEEE
// operation gives the correctly rounded double, the same as from_chars. Everything else
// goes through from_chars.
inline const char* parseNumberPrefix(const char* first, const char* last, float& value) {
    const char* p = first;
    bool negative = false;
    if (p != last && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    const char* const digits = p;
    uint64_t mantissa = 0;  // wraps beyond 19 digits; then unused
    int32_t digitCount = 0;
    while (p != last && isDecimalDigit(*p)) {
        mantissa = mantissa * 10 + static_cast<uint64_t>(*p - '0');
        ++digitCount;
        ++p;
    }
    int32_t fractionDigits = 0;
    if (p != last && *p == '.') {
        const char* f = p + 1;
        while (f != last && isDecimalDigit(*f)) {
            mantissa = mantissa * 10 + static_cast<uint64_t>(*f - '0');
            ++fractionDigits;
            ++f;
        }
        if (digitCount == 0 && fractionDigits == 0) {
            return nullptr;  // a lone point
        }
        p = f;
    } else if (digitCount == 0) {
        return nullptr;  // no digit: a word such as nan or inf, a second sign, or nothing
    }
    int64_t exponent = 0;
    if (p != last && (*p == 'e' || *p == 'E')) {
        // The exponent belongs to the number only when at least one digit follows.
        const char* x = p + 1;
        bool negativeExponent = false;
        if (x != last && (*x == '+' || *x == '-')) {
            negativeExponent = *x == '-';
            ++x;
        }
        if (x != last && isDecimalDigit(*x)) {
            while (x != last && isDecimalDigit(*x)) {
                if (exponent < 1000000) {  // saturate: far beyond any double
                    exponent = exponent * 10 + (*x - '0');
                }
                ++x;
            }
            exponent = negativeExponent ? -exponent : exponent;
            p = x;
        }
    }
    const int64_t decimalExponent = exponent - fractionDigits;
    double result;
    if (digitCount + fractionDigits <= 19 && mantissa <= (uint64_t{1} << 53) &&
        decimalExponent >= -22 && decimalExponent <= 22) {
        result = static_cast<double>(mantissa);
        result = decimalExponent < 0 ? result / exactPowersOfTen[-decimalExponent]
                                     : result * exactPowersOfTen[decimalExponent];
    } else if (!convertDecimal(digits, p, result)) {
        return nullptr;
    }
    value = static_cast<float>(negative ? -result : result);
    return p;
}

// End of the token that starts at `p`: the first white space character or `last`.
inline const char* tokenEnd(const char* p, const char* last) {
    while (p != last && !isFieldSpace(*p)) {
        ++p;
    }
    return p;
}

// The scanning helpers below look at a few bytes one by one, which is all a token or a gap
// between tokens usually takes, and then go on 16 bytes at a time, so that a run of any
// length (a megabyte of NUL bytes, of spaces, of digits) passes at memory speed.
const char* findFieldSpaceInRun(const char* p, const char* last);
const char* findNonBlankInRun(const char* p, const char* last);

// The first white space byte of [p, last), or last: the end of the token that starts at p.
inline const char* findFieldSpace(const char* p, const char* last) {
    for (int n = 0; n < 8; ++n, ++p) {
        if (p == last || isFieldSpace(*p)) {
            return p;
        }
    }
    return findFieldSpaceInRun(p, last);
}

// The first byte of [p, last) that is not a blank (a token's first byte or a line feed),
// or last.
inline const char* findNonBlank(const char* p, const char* last) {
    for (int n = 0; n < 8; ++n, ++p) {
        if (p == last || !isFieldBlank(*p)) {
            return p;
        }
    }
    return findNonBlankInRun(p, last);
}

// One token handed over in pieces, for a token that crosses the end of a block of the file.
// It keeps a fixed amount of state whatever the token's length (a gigabyte of digits
// included) and reads exactly as parseIntegerPrefix and parseNumberPrefix read the whole
// token: the significant digits beyond the first 800 only matter through whether any of
// them is non-zero, which decides the rounding as the digits themselves would, and the
// rest is position and exponent, which are counted.
class StreamedToken {
public:
    // Bytes of the token's start kept for reports; a longer token is known by its length.
    static constexpr size_t headBytes = 80;

    void reset() { *this = StreamedToken(); }

    // Takes the bytes of [p, last) that belong to the token: up to the first white space.
    // Returns where it stopped, which is last when the token may go on in the next piece.
    const char* feed(const char* p, const char* last);

    int64_t length() const { return size; }
    // The first min(length, headBytes) bytes.
    std::string_view head() const { return std::string_view(start, headSize); }

    // The integer reading: true with the value and the prefix length, or false.
    bool integer(int32_t& value, int64_t& prefixLength) const;
    // The number reading: true with the value and the prefix length, or false when the
    // token supplies no value.
    bool number(float& value, int64_t& prefixLength) const;

private:
    static constexpr int32_t keptDigits = 800;
    enum class State {
        sign,
        integerDigits,
        fraction,
        exponentMark,
        exponentSign,
        exponentDigits,
        rest
    };

    void digit(char c, bool inFraction);
    // Takes the run of digits at q at once when it only counts; q then ends on its last.
    bool bulkDigits(const char*& q, const char* stop, const char* p);

    State state = State::sign;
    int64_t size = 0;
    char start[headBytes] = {};
    size_t headSize = 0;
    bool negative = false;
    // Integer reading: the magnitude of the sign-and-digits prefix, saturated past 2^31.
    uint64_t magnitude = 0;
    int64_t integerDigits = 0;  // digits before any point, leading zeros included
    int64_t integerPrefix = 0;  // bytes of the integer prefix
    int64_t fractionDigits = 0;
    // Number reading: value = digits * 10^(scale + exponent), digits holding the first
    // keptDigits significant digits.
    char digits[keptDigits] = {};
    int32_t digitCount = 0;
    bool nonZeroDropped = false;  // a significant digit beyond the kept ones was not 0
    bool significant = false;     // a non-zero digit has been seen
    int64_t scale = 0;
    int64_t exponent = 0;  // saturated far beyond any double
    bool negativeExponent = false;
    int64_t numberPrefix = 0;  // bytes of the number prefix, 0 when none
};
