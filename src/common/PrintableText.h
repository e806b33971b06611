// Text from a field file as flowmote-field shows it on a terminal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The bytes of a text shown: control characters and backslashes as \xNN, so that no byte of
// a hostile file reaches the terminal raw, and only the first 64 bytes, then "..." when the
// text is longer. Bytes from 0x80 up are kept, since names may be UTF-8. `text` may be the
// start of a longer text of `length` bytes (a token the reader passed on by its head).
std::string printableText(std::string_view text, int64_t length);

inline std::string printableText(std::string_view text) {
    return printableText(text, static_cast<int64_t>(text.size()));
}

// A message as one printable line: line ends become spaces, every other control byte
// becomes \xNN, so that no byte of a library's or a file's text reaches the terminal raw.
std::string printableLine(const std::string& text);
