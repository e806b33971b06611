// Checked arithmetic for counts and sizes that come from a file. Every product or sum of
// such numbers goes through these, so that no count wraps before it is compared with what
// the input holds; a failure is a ConvertError naming what was being counted.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include "readers/ConvertedField.h"

// a * b, or false when it does not fit 64 unsigned bits.
inline bool multiplyFits(uint64_t a, uint64_t b, uint64_t& product) {
    return !__builtin_mul_overflow(a, b, &product);
}

// a + b, or false when it does not fit 64 unsigned bits.
inline bool addFits(uint64_t a, uint64_t b, uint64_t& sum) {
    return !__builtin_add_overflow(a, b, &sum);
}

// a * b; throws "WHAT is too large" when the product does not fit 64 bits.
inline uint64_t checkedMultiply(uint64_t a, uint64_t b, const std::string& what) {
    uint64_t product = 0;
    if (!multiplyFits(a, b, product)) {
        throw ConvertError(what + " is too large");
    }
    return product;
}

// a + b; throws "WHAT is too large" when the sum does not fit 64 bits.
inline uint64_t checkedAdd(uint64_t a, uint64_t b, const std::string& what) {
    uint64_t sum = 0;
    if (!addFits(a, b, sum)) {
        throw ConvertError(what + " is too large");
    }
    return sum;
}

// A signed count from a file as an unsigned one; throws "WHAT is negative" below 0.
inline uint64_t nonNegative(int64_t value, const std::string& what) {
    if (value < 0) {
        throw ConvertError(what + " is negative");
    }
    return static_cast<uint64_t>(value);
}

// The product of `count` sizes as a number of field values, refused beyond the program's
// cap: a field cannot hold more, so nothing larger is ever allocated.
inline int64_t checkedValueCount(const int64_t* sizes, int count, const std::string& what) {
    uint64_t product = 1;
    for (int n = 0; n < count; ++n) {
        const uint64_t size = nonNegative(sizes[n], what);
        if (!multiplyFits(product, size, product) ||
            product > static_cast<uint64_t>(maxFieldValues)) {
            throw ConvertError(what + " exceeds the program's limit of " +
                               std::to_string(maxFieldValues) + " values");
        }
    }
    return static_cast<int64_t>(product);
}

// zlib's deflate makes at most about 1,032 bytes of output from one byte of input; a
// stream that claims to inflate to more than this bound is refused before any room is made.
inline constexpr uint64_t maxInflateRatio = 1032;
inline uint64_t inflateBound(uint64_t compressedBytes) {
    uint64_t bound = 0;
    if (!multiplyFits(compressedBytes, maxInflateRatio, bound)) {
        return std::numeric_limits<uint64_t>::max();
    }
    return bound + 64;  // the few bytes of a stream's header and end
}

// Data of `holds` values where the grid needs `needs` (the two differ), in the words every
// reader uses: fewer is "truncated: WHAT holds N values, the grid needs M", more is "WHAT
// holds N values[SPARE], the grid needs only M".
[[noreturn]] inline void wrongValueCount(const std::string& what, uint64_t holds, uint64_t needs,
                                         const std::string& spare = "") {
    if (holds < needs) {
        throw ConvertError("truncated: " + what + " holds " + std::to_string(holds) +
                           " values, the grid needs " + std::to_string(needs));
    }
    throw ConvertError(what + " holds " + std::to_string(holds) + " values" + spare +
                       ", the grid needs only " + std::to_string(needs));
}

// Refuses a field of `values` values when the `available` bytes of the input cannot hold
// them at `bytesEach` bytes apiece: a header that claims more than its file can hold is
// refused before anything is allocated for it.
inline void requireInputHolds(uint64_t values, uint64_t bytesEach, uint64_t available,
                              const std::string& what) {
    uint64_t needed = 0;
    if (!multiplyFits(values, bytesEach, needed) || needed > available) {
        throw ConvertError("truncated: " + what + " declares " + std::to_string(values) +
                           " values, but the file holds only " + std::to_string(available) +
                           " bytes");
    }
}
