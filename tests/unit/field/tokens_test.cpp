// The two token readings of the field files: integers and numbers, longest prefix, exact.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "field/GslibTokens.h"

namespace {

constexpr int noValue = -1;

struct IntegerCase {
    const char* token;
    int used;  // characters of the prefix, or noValue
    int32_t value;
};

TEST(FieldTokens, IntegerIsTheLongestSignedDigitPrefixThatFits) {
    const IntegerCase cases[] = {
        {"3.7", 1, 3},
        {"12abc", 2, 12},
        {"+7", 2, 7},
        {"-7", 2, -7},
        {"007", 3, 7},
        {"2147483647", 10, 2147483647},
        {"-2147483648", 11, std::numeric_limits<int32_t>::min()},
        {"2147483648", noValue, 0},
        {"-2147483649", noValue, 0},
        {"99999999999999999999", noValue, 0},
        {"abc", noValue, 0},
        {"+-1", noValue, 0},
        {"-", noValue, 0},
        {"", noValue, 0},
        {".5", noValue, 0},
    };
    for (const IntegerCase& c : cases) {
        SCOPED_TRACE(c.token);
        const char* first = c.token;
        const char* last = first + std::strlen(first);
        int32_t value = 12345;
        const char* end = parseIntegerPrefix(first, last, value);
        if (c.used == noValue) {
            EXPECT_EQ(end, nullptr);
            EXPECT_EQ(value, 12345);
        } else {
            ASSERT_NE(end, nullptr);
            EXPECT_EQ(end - first, c.used);
            EXPECT_EQ(value, c.value);
        }
    }
}

struct NumberCase {
    const char* token;
    int used;  // characters of the prefix, or noValue
    float value;
};

TEST(FieldTokens, NumberIsTheLongestDecimalPrefixReadAsDoubleThenFloat) {
    const float inf = std::numeric_limits<float>::infinity();
    const NumberCase cases[] = {
        {"1", 1, 1.0f},
        {"+5", 2, 5.0f},
        {"-5", 2, -5.0f},
        {".5", 2, 0.5f},
        {"+.5", 3, 0.5f},
        {"5.", 2, 5.0f},
        {"5.e1", 4, 50.0f},
        {"1.5e-2", 6, 0.015f},
        {"0.1", 3, 0.1f},
        {"1E3", 3, 1000.0f},
        {"1e", 1, 1.0f},
        {"1e+", 1, 1.0f},
        {"1e-x", 1, 1.0f},
        {"0x1p3", 1, 0.0f},
        {"1.5.3", 3, 1.5f},
        {"12abc", 2, 12.0f},
        {"1,5", 1, 1.0f},
        {"-0", 2, -0.0f},
        {"12345678", 8, 12345678.0f},
        {"123456789.87654321e-3", 21, 123456.789876543f},
        {"00000000000000000000001", 23, 1.0f},
        // Beyond the float range: an infinity of the sign.
        {"1e39", 4, inf},
        {"-1e39", 5, -inf},
        {"1.7976931348623157e308", 22, inf},
        // Within the double range but below the float range, and below the double range.
        {"4.9e-324", 8, 0.0f},
        {"1e-400", 6, 0.0f},
        {"-1e-400", 7, -0.0f},
        {"0.000000000000000000000000000000000001", 38, 1e-36f},
        // Double, then float: 1 + 2^-24 (plus a little) is the double 1 + 2^-24 exactly,
        // a tie that float rounds to even, 1; read straight to float it would round up.
        {"1.0000000596046447755", 21, 1.0f},
        // Beyond the double range, and not numbers at all: no value.
        {"1e400", noValue, 0},
        {"-1e400", noValue, 0},
        {"1.7976931348623159e308", noValue, 0},
        {"nan", noValue, 0},
        {"NaN", noValue, 0},
        {"inf", noValue, 0},
        {"-inf", noValue, 0},
        {"infinity", noValue, 0},
        {"+-5", noValue, 0},
        {"--5", noValue, 0},
        {".", noValue, 0},
        {"-.", noValue, 0},
        {".e5", noValue, 0},
        {"e5", noValue, 0},
        {"", noValue, 0},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.token);
        const char* first = c.token;
        const char* last = first + std::strlen(first);
        float value = 42.0f;
        const char* end = parseNumberPrefix(first, last, value);
        if (c.used == noValue) {
            EXPECT_EQ(end, nullptr);
            EXPECT_EQ(value, 42.0f);
        } else {
            ASSERT_NE(end, nullptr);
            EXPECT_EQ(end - first, c.used);
            EXPECT_EQ(value, c.value);
            EXPECT_EQ(std::signbit(value), std::signbit(c.value));
        }
    }
}

// The fast path and the general path against the C library's correctly rounded strtod,
// on random decimals of every shape: the same prefix, the same bits, the same verdict on
// the double range.
TEST(FieldTokens, NumberMatchesStrtodOnRandomDecimals) {
    std::mt19937 random(20240611);
    auto pick = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    for (int n = 0; n < 200000; ++n) {
        std::string text;
        if (pick(0, 3) == 0) {
            text += pick(0, 1) ? '-' : '+';
        }
        const int integerDigits = pick(0, 20);
        const int fractionDigits = pick(integerDigits == 0 ? 1 : 0, 20);
        for (int d = 0; d < integerDigits; ++d) {
            text += static_cast<char>('0' + pick(0, 9));
        }
        if (fractionDigits > 0 || pick(0, 1)) {
            text += '.';
        }
        for (int d = 0; d < fractionDigits; ++d) {
            text += static_cast<char>('0' + pick(0, 9));
        }
        if (pick(0, 1)) {
            text += pick(0, 1) ? 'e' : 'E';
            const int exponent = pick(0, 3) == 0 ? pick(-400, 400) : pick(-30, 30);
            if (exponent >= 0 && pick(0, 1)) {
                text += '+';
            }
            text += std::to_string(exponent);
        }
        text += " tail";
        SCOPED_TRACE(text);

        errno = 0;
        char* referenceEnd = nullptr;
        const double reference = std::strtod(text.c_str(), &referenceEnd);
        const bool overflow = errno == ERANGE && std::isinf(reference);

        const char* first = text.data();
        float value = 0.0f;
        const char* end = parseNumberPrefix(first, first + text.size(), value);
        if (overflow) {
            ASSERT_EQ(end, nullptr);
            continue;
        }
        ASSERT_NE(end, nullptr);
        ASSERT_EQ(end, first + (referenceEnd - text.c_str()));
        const float expected = static_cast<float>(reference);
        ASSERT_EQ(std::memcmp(&value, &expected, sizeof value), 0) << value << " != " << expected;
    }
}

// A token handed over in pieces, as a token that crosses the end of a block of the file is,
// reads as the whole token does: both readings, their prefixes and the value's bits. The
// tokens mix the shapes that matter (signs, points, exponents, leading and trailing zeros,
// runs longer than the digits StreamedToken keeps, letters and NUL bytes after a prefix).
TEST(FieldTokens, TokenInPiecesReadsAsTheWholeToken) {
    std::mt19937 random(20261215);
    auto pick = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    const char* const parts[] = {"+", "-",     ".", "e", "E", "e-", "e+",
                                 "0", "00000", "1", "9", "5", "x",  "\0"};
    for (int n = 0; n < 20000; ++n) {
        std::string token;
        const int count = pick(1, 12);
        for (int p = 0; p < count; ++p) {
            const int kind = pick(0, 16);
            if (kind < 14) {
                token += kind == 13 ? std::string(1, '\0') : std::string(parts[kind]);
            } else {
                // A run of digits, sometimes far longer than the kept ones.
                const int length = pick(0, 3) == 0 ? pick(700, 2000) : pick(1, 30);
                for (int d = 0; d < length; ++d) {
                    token += static_cast<char>('0' + (kind == 14 ? 0 : pick(0, 9)));
                }
            }
        }
        SCOPED_TRACE(token.size() < 100 ? token : token.substr(0, 100) + "...");
        const char* first = token.data();
        const char* last = first + token.size();

        StreamedToken streamed;
        for (const char* p = first; p != last;) {
            const char* stop = p + std::min<ptrdiff_t>(pick(1, 40), last - p);
            ASSERT_EQ(streamed.feed(p, stop), stop);
            p = stop;
        }
        ASSERT_EQ(streamed.length(), static_cast<int64_t>(token.size()));
        ASSERT_EQ(streamed.head(), token.substr(0, StreamedToken::headBytes));

        float whole = 0.0f;
        const char* wholeEnd = parseNumberPrefix(first, last, whole);
        float pieces = 0.0f;
        int64_t prefix = -1;
        ASSERT_EQ(streamed.number(pieces, prefix), wholeEnd != nullptr);
        if (wholeEnd) {
            ASSERT_EQ(prefix, wholeEnd - first);
            ASSERT_EQ(std::memcmp(&pieces, &whole, sizeof whole), 0) << pieces << " != " << whole;
        }
        int32_t wholeInteger = 0;
        const char* integerEnd = parseIntegerPrefix(first, last, wholeInteger);
        int32_t piecesInteger = 0;
        ASSERT_EQ(streamed.integer(piecesInteger, prefix), integerEnd != nullptr);
        if (integerEnd) {
            ASSERT_EQ(prefix, integerEnd - first);
            ASSERT_EQ(piecesInteger, wholeInteger);
        }
    }
}

TEST(FieldTokens, WhiteSpaceIsTheSixCharacters) {
    for (int c = 0; c < 256; ++c) {
        const bool expected =
            c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
        EXPECT_EQ(isFieldSpace(static_cast<char>(c)), expected) << c;
    }
}

}  // namespace
