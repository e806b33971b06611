// What a read of a field file came across on the way: the things the program tolerates
// silently, and the rejection. The reader calls an observer only when it is given one, and
// reads the same with or without it; flowmote-field check is the observer that reports.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A token as the reader passes it on: its first bytes (all of them when it is short) and
// its whole length, so that a token of any size costs the observer a few bytes.
struct GslibToken {
    static constexpr size_t headBytes = 80;
    std::string_view head;  // the first min(length, headBytes) bytes
    int64_t length = 0;
};

// Which reading a token of which only a prefix counted was for.
enum class GslibTokenRole { size, count, value };

// Line numbers count from 1; data row r is on line firstLine + r (see dataRows).
class GslibReadObserver {
public:
    virtual ~GslibReadObserver() = default;

    // The file was rejected with `message`, the line the program shows for it (the reader
    // prints nothing when it has an observer); `line` is the line at fault, or 0 when the
    // file could not be read at all.
    virtual void fileRejected(int64_t line, const std::string& message) = 0;

    // Only the first prefixLength bytes of the token were read (size "3.7" reads as 3).
    // `index` is the component (value), the axis (size) or 0 (count).
    virtual void partialToken(int64_t line, GslibTokenRole role, int32_t index,
                              const GslibToken& token, int64_t prefixLength) = 0;

    // The header was accepted: `rows` data rows are expected from line `firstLine` on.
    virtual void dataRows(int64_t firstLine, int64_t rows) = 0;
    // Component `component` of a data row: the token supplies no value (read as 0).
    virtual void noValue(int64_t line, int32_t component, const GslibToken& token) = 0;
    // Component `component` of a data row: a value beyond the float range, an infinity.
    virtual void infiniteValue(int64_t line, int32_t component, const GslibToken& token) = 0;
    // A data row with `values` tokens of `components` (the rest read as 0).
    virtual void shortRow(int64_t line, int32_t values, int32_t components) = 0;
    // A data row with more tokens than components; `first` is the first one ignored.
    virtual void extraTokens(int64_t line, const GslibToken& first) = 0;
    // The data rows are over: `present` of them were in the file (the others read as 0).
    virtual void dataEnd(int64_t present) = 0;
    // `count` lines after the last data row, from line `firstLine` on (never read by the
    // program; called only when there are any).
    virtual void trailingLines(int64_t firstLine, int64_t count) = 0;
};

// An observer of the rejection alone: it keeps the message for the caller to show.
class GslibRejection final : public GslibReadObserver {
public:
    void fileRejected(int64_t, const std::string& text) override { message = text; }
    void partialToken(int64_t, GslibTokenRole, int32_t, const GslibToken&, int64_t) override {}
    void dataRows(int64_t, int64_t) override {}
    void noValue(int64_t, int32_t, const GslibToken&) override {}
    void infiniteValue(int64_t, int32_t, const GslibToken&) override {}
    void shortRow(int64_t, int32_t, int32_t) override {}
    void extraTokens(int64_t, const GslibToken&) override {}
    void dataEnd(int64_t) override {}
    void trailingLines(int64_t, int64_t) override {}

    std::string message;  // empty while nothing was rejected
};
