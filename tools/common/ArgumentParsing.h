// Whole-number command-line arguments, parsed the same way by every tool.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <system_error>

// Parses `text` as a whole decimal number within [low, high] into `value`; false (and
// `value` untouched) for anything else: signs other than '-', blanks, trailing characters,
// numbers out of range.
inline bool parseInteger(const std::string& text, int64_t low, int64_t high, int64_t& value) {
    int64_t parsed = 0;
    const char* end = text.data() + text.size();
    const std::from_chars_result result = std::from_chars(text.data(), end, parsed);
    if (result.ec != std::errc() || result.ptr != end || parsed < low || parsed > high) {
        return false;
    }
    value = parsed;
    return true;
}
