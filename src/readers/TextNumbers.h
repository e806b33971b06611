// The one number grammar and tokenizer of the text formats (.vtk ASCII, .vti ascii, classic
// GSLIB). A number is the program's own (an optional sign, digits with an optional point,
// an optional exponent; no nan, no inf, no hexadecimal), except that here the whole token
// must be the number: "1.5abc" is no number. A value beyond the double range reads as the
// infinity of its sign, one below it as a zero of its sign, as the program's reader takes
// them. A count is an optional plus and decimal digits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "field/GslibTokens.h"

// The end of the number that starts at `first`, or nullptr when [first, last) does not
// begin with one.
const char* numberPrefixEnd(const char* first, const char* last);

// The token as a number at double precision; false when it is not wholly a number.
bool readNumber(std::string_view token, double& value);

// The token as a count from 0 to `maximum`; false when it is not wholly digits (after an
// optional plus) or exceeds `maximum`.
bool readCount(std::string_view token, int64_t maximum, int64_t& value);

// Tokens, lines and raw bytes of a text, counting lines for messages. Tokens are separated
// by the field files' white space (space, tab, line feed, vertical tab, form feed,
// carriage return). Every failure is a ConvertError in the same words for every format.
class TextCursor {
public:
    TextCursor(const char* begin, const char* end) : p_(begin), end_(end) {}
    explicit TextCursor(std::string_view text)
        : TextCursor(text.data(), text.data() + text.size()) {}

    // The next token, or an empty view at the end. A NUL byte, which no text holds, is a
    // token of its own: the zeros of a sparse file are refused at the first, not scanned
    // for the end of a token of gigabytes.
    std::string_view token() {
        while (p_ != end_ && isFieldSpace(*p_)) {
            line_ += *p_ == '\n';
            ++p_;
        }
        const char* start = p_;
        p_ = p_ != end_ && *p_ == '\0' ? p_ + 1 : tokenEnd(p_, end_);
        return {start, static_cast<size_t>(p_ - start)};
    }
    // The next token; "truncated: the file ends before WHAT" when there is none.
    std::string_view requireToken(const std::string& what);
    // The next token as a number; "line N: expected a number (WHAT), found "TOKEN"".
    double number(const std::string& what) {
        const std::string_view t = requireToken(what);
        double value = 0.0;
        if (!readNumber(t, value)) {
            notNumber(what, t);
        }
        return value;
    }
    // The next token as a count from 0 to `maximum`.
    int64_t count(const std::string& what, int64_t maximum);

    // The rest of the current line (without its line feed and a carriage return before it);
    // "line N: a NUL byte (not text)" when it holds one.
    std::string_view line();
    // Binary data starts after the line feed that ends the keyword's line.
    void toNextLine() { line(); }
    // `size` raw bytes; "truncated: the file ends inside WHAT" when fewer are left.
    const unsigned char* bytes(uint64_t size, const std::string& what);
    // True when only white space is left.
    bool atEnd() {
        while (p_ != end_ && isFieldSpace(*p_)) {
            line_ += *p_ == '\n';
            ++p_;
        }
        return p_ == end_;
    }
    uint64_t remaining() const { return static_cast<uint64_t>(end_ - p_); }
    // The number of the line the cursor is on, from 1.
    int64_t lineNumber() const { return line_; }

    [[noreturn]] void notNumber(const std::string& what, std::string_view token) const;

private:
    const char* p_;
    const char* end_;
    int64_t line_ = 1;
};

// A token or a name from the file as a message shows it (see printableText).
std::string quoted(std::string_view text);
