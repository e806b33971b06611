// The general path of the number reading: from_chars, and telling overflow from underflow.
#include "field/GslibTokens.h"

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
