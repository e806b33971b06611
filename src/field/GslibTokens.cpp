// The general path of the number reading: from_chars, and telling overflow from underflow.
#include "field/GslibTokens.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The text is a decimal number without sign that from_chars found outside the double range.
// Its decimal exponent in scientific form (d.ddd x 10^e) decides: overflow needs e >= 308,
// underflow e <= -324, so the sign of e is enough. The exponent field may be arbitrarily
// long, so it is summed with saturation.
bool isUnderflowingDecimal(const char* digits, const char* end) {
    const char* p = digits;
    int64_t scientific = 0;
    bool foundNonZero = false;
    int64_t integerDigits = 0;  // significant digits before the point
    while (p != end && isDecimalDigit(*p)) {
        if (*p != '0' || foundNonZero) {
            foundNonZero = true;
            ++integerDigits;
        }
        ++p;
    }
    if (foundNonZero) {
        scientific = integerDigits - 1;
    }
    if (p != end && *p == '.') {
        ++p;
        int64_t position = 0;  // place of the first significant digit after the point
        while (p != end && isDecimalDigit(*p)) {
            ++position;
            if (!foundNonZero && *p != '0') {
                foundNonZero = true;
                scientific = -position;
            }
            ++p;
        }
    }
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool negativeExponent = false;
        if (p != end && (*p == '+' || *p == '-')) {
            negativeExponent = *p == '-';
            ++p;
        }
        const int64_t limit = int64_t{1} << 40;
        int64_t exponent = 0;
        while (p != end && isDecimalDigit(*p)) {
            if (exponent < limit) {
                exponent = exponent * 10 + (*p - '0');
            }
            ++p;
        }
        scientific += negativeExponent ? -exponent : exponent;
    }
    return scientific < 0;
}

}  // namespace

bool convertDecimal(const char* digits, const char* end, double& value) {
    // chars_format::general: fixed or scientific, never hexadecimal.
    const std::from_chars_result result =
        std::from_chars(digits, end, value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        if (!isUnderflowingDecimal(digits, end)) {
            return false;
        }
        value = 0.0;
    } else if (result.ec != std::errc()) {
        return false;
    }
    return true;
}

#if defined(__SSE2__)
namespace {

// Bytes of a 16-byte block that are white space (0xff) or not (0): 9 to 13 and space.
inline __m128i fieldSpaceBytes(__m128i bytes) {
    const __m128i shifted = _mm_sub_epi8(bytes, _mm_set1_epi8(9));  // 9..13 -> 0..4
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(shifted, _mm_set1_epi8(4)), shifted);
    return _mm_or_si128(control, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')));
}

}  // namespace

const char* findFieldSpaceInRun(const char* p, const char* last) {
    while (last - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int mask = _mm_movemask_epi8(fieldSpaceBytes(bytes));
        if (mask != 0) {
            return p + __builtin_ctz(static_cast<unsigned>(mask));
        }
        p += 16;
    }
    while (p != last && !isFieldSpace(*p)) {
        ++p;
    }
    return p;
}

const char* findNonBlankInRun(const char* p, const char* last) {
    while (last - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i blank =
            _mm_andnot_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')), fieldSpaceBytes(bytes));
        const int mask = ~_mm_movemask_epi8(blank) & 0xffff;
        if (mask != 0) {
            return p + __builtin_ctz(static_cast<unsigned>(mask));
        }
        p += 16;
    }
    while (p != last && isFieldBlank(*p)) {
        ++p;
    }
    return p;
}
#else
const char* findFieldSpaceInRun(const char* p, const char* last) {
    while (p != last && !isFieldSpace(*p)) {
        ++p;
    }
    return p;
}

const char* findNonBlankInRun(const char* p, const char* last) {
    while (p != last && isFieldBlank(*p)) {
        ++p;
    }
    return p;
}
#endif

void StreamedToken::digit(char c, bool inFraction) {
    if (!significant && c == '0') {
        scale -= inFraction ? 1 : 0;  // a leading zero only places the point
        return;
    }
    significant = true;
    if (digitCount < keptDigits) {
        digits[digitCount++] = c;
        scale -= inFraction ? 1 : 0;
    } else {
        nonZeroDropped = nonZeroDropped || c != '0';
        scale += inFraction ? 0 : 1;
    }
}

bool StreamedToken::bulkDigits(const char*& q, const char* stop, const char* p) {
    // Runs that add nothing but a count: zeros before the first significant digit, digits
    // past the kept ones, exponent digits past saturation.
    const bool integerPart = state == State::sign || state == State::integerDigits;
    const bool fractionPart = state == State::fraction;
    const bool exponentPart = state == State::exponentDigits && exponent >= (int64_t{1} << 50);
    const bool zerosOnly = !significant;
    const bool full = significant && digitCount == keptDigits &&
                      (!integerPart || magnitude >= (uint64_t{1} << 32));
    if (!exponentPart && !((integerPart || fractionPart) && (zerosOnly || full))) {
        return false;
    }
    const char* r = q;
    bool nonZero = false;
    if (zerosOnly && !exponentPart) {
        while (r != stop && *r == '0') {
            ++r;
        }
    } else {
        while (r != stop && isDecimalDigit(*r)) {
            nonZero = nonZero || *r != '0';
            ++r;
        }
    }
    if (r == q) {
        return false;  // a significant digit: the byte-by-byte path takes it
    }
    const int64_t run = r - q;
    const int64_t after = size + (r - p);  // bytes of the token up to the run's end
    numberPrefix = after;
    if (integerPart) {
        state = State::integerDigits;
        integerDigits += run;
        integerPrefix = after;
        scale += full ? run : 0;
    } else if (fractionPart) {
        fractionDigits += run;
        scale -= zerosOnly ? run : 0;
    }
    nonZeroDropped = nonZeroDropped || (full && nonZero && !exponentPart);
    q = r - 1;  // the loop steps past the run's last digit
    return true;
}

const char* StreamedToken::feed(const char* p, const char* last) {
    const char* const stop = findFieldSpace(p, last);
    const size_t kept = std::min(headBytes - headSize, static_cast<size_t>(stop - p));
    std::memcpy(start + headSize, p, kept);
    headSize += kept;
    // The grammar of both readings, one byte at a time; `at` is the byte's place in the token.
    for (const char* q = p; q != stop && state != State::rest; ++q) {
        const char c = *q;
        const int64_t at = size + (q - p);
        if (isDecimalDigit(c) && bulkDigits(q, stop, p)) {
            continue;  // a run of digits that changes nothing but counts, taken at once
        }
        switch (state) {
        case State::sign:
            state = State::integerDigits;
            if (c == '+' || c == '-') {
                negative = c == '-';
                break;
            }
            [[fallthrough]];
        case State::integerDigits:
            if (isDecimalDigit(c)) {
                ++integerDigits;
                magnitude = std::min<uint64_t>(magnitude * 10 + static_cast<uint64_t>(c - '0'),
                                               uint64_t{1} << 32);
                integerPrefix = numberPrefix = at + 1;
                digit(c, false);
            } else if (c == '.') {
                state = State::fraction;
                numberPrefix = integerDigits > 0 ? at + 1 : numberPrefix;
            } else if ((c == 'e' || c == 'E') && integerDigits > 0) {
                state = State::exponentMark;
            } else {
                state = State::rest;
            }
            break;
        case State::fraction:
            if (isDecimalDigit(c)) {
                ++fractionDigits;
                numberPrefix = at + 1;
                digit(c, true);
            } else if ((c == 'e' || c == 'E') && integerDigits + fractionDigits > 0) {
                state = State::exponentMark;
            } else {
                state = State::rest;
            }
            break;
        case State::exponentMark:
            if (c == '+' || c == '-') {
                negativeExponent = c == '-';
                state = State::exponentSign;
                break;
            }
            [[fallthrough]];
        case State::exponentSign:
        case State::exponentDigits:
            if (isDecimalDigit(c)) {
                state = State::exponentDigits;
                exponent = std::min<int64_t>(exponent * 10 + (c - '0'), int64_t{1} << 50);
                numberPrefix = at + 1;
            } else {
                state = State::rest;
            }
            break;
        case State::rest:
            break;
        }
    }
    size += stop - p;
    return stop;
}

bool StreamedToken::integer(int32_t& value, int64_t& prefixLength) const {
    const uint64_t limit = negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
    if (integerDigits == 0 || magnitude > limit) {
        return false;
    }
    value = static_cast<int32_t>(negative ? -static_cast<int64_t>(magnitude)
                                          : static_cast<int64_t>(magnitude));
    prefixLength = integerPrefix;
    return true;
}

bool StreamedToken::number(float& value, int64_t& prefixLength) const {
    if (numberPrefix == 0) {
        return false;
    }
    // The same value written short: the kept digits, a 1 standing for the dropped non-zero
    // ones, and the power of ten. Far outside the double range the answer is known.
    char text[keptDigits + 32];
    char* out = text;
    if (negative) {
        *out++ = '-';
    }
    int64_t power = scale + (negativeExponent ? -exponent : exponent);
    if (digitCount == 0) {
        *out++ = '0';
        power = 0;
    } else {
        std::memcpy(out, digits, static_cast<size_t>(digitCount));
        out += digitCount;
        if (nonZeroDropped) {
            *out++ = '1';
            --power;
        }
    }
    constexpr int64_t farOutside = 100000;
    if (power > farOutside) {
        return false;  // beyond the double range: no value
    }
    power = std::max(power, -farOutside);  // below it: a zero of its sign
    out += std::snprintf(out, 24, "e%lld", static_cast<long long>(power));
    float parsed = 0.0f;
    if (parseNumberPrefix(text, out, parsed) != out) {
        return false;
    }
    value = parsed;
    prefixLength = numberPrefix;
    return true;
}
