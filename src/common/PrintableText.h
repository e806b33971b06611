// Text from outside (a file name, an option's value, a name or an attribute in a field file)
// as a message shows it on a terminal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The one form in which outside text reaches a message: nothing in it can act on a terminal
// or pass for something else.
//  - Valid UTF-8 (accented names, "µs") and tab pass unchanged.
//  - Each byte that is a control (C0 but tab, DEL, raw C1 0x80-0x9f) or that is not part
//    of valid UTF-8 becomes \xNN (two lower-case hex digits): "\x1b", "\x9b", "\xff".
//  - A valid code point that is a control or reorders text becomes \u{NNNN}: the C1
//    controls U+0080-U+009F, the bidirectional marks and overrides U+061C, U+200E, U+200F,
//    U+202A-U+202E, U+2066-U+2069, and the line and paragraph separators U+2028, U+2029.
//  - A backslash becomes \x5c, so that every backslash shown starts an escape.
//  - Only the first 200 characters (a character: a UTF-8 sequence or a lone byte) are
//    shown; a longer text ends in "...(N bytes)", N its whole length.
// `text` may be the start of a longer text of `length` bytes (a token the reader passed on
// by its head): it then ends in "...(N bytes)" too.
std::string printableText(std::string_view text, int64_t length);

inline std::string printableText(std::string_view text) {
    return printableText(text, static_cast<int64_t>(text.size()));
}

// A line of a message of ours, whose outside parts have been through printableText: made
// safe once more as a whole, for text of a library (an error's description) or one that
// slipped through. Line ends become spaces, so that the line stays one; everything else
// printableText escapes is escaped the same way, except backslashes, which are kept (those
// of printableText's escapes among them), and nothing is shortened. printableLine of a
// printableText is the same text.
std::string printableLine(std::string_view text);
