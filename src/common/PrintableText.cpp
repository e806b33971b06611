#include "common/PrintableText.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr size_t shownCharacters = 200;

// The UTF-8 sequence at text[at]: its size and code point; size 0 when the byte there starts
// no valid sequence (a stray continuation byte, an overlong form, a surrogate, a code point
// beyond U+10FFFF), with `cut` when the text ends inside a sequence valid so far.
struct Sequence {
    size_t size = 0;
    char32_t code = 0;
    bool cut = false;
};

Sequence sequenceAt(std::string_view text, size_t at) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
        return {1, lead, false};
    }
    size_t size = 0;
    char32_t code = 0;
    unsigned char low = 0x80;  // the range of the second byte, narrowed by some leads
    unsigned char high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        size = 2;
        code = lead & 0x1f;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        size = 3;
        code = lead & 0x0f;
        low = lead == 0xe0 ? 0xa0 : 0x80;   // no overlong form
        high = lead == 0xed ? 0x9f : 0xbf;  // no surrogate
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        size = 4;
        code = lead & 0x07;
        low = lead == 0xf0 ? 0x90 : 0x80;   // no overlong form
        high = lead == 0xf4 ? 0x8f : 0xbf;  // nothing beyond U+10FFFF
    } else {
        return {};
    }
    for (size_t n = 1; n < size; ++n) {
        if (at + n >= text.size()) {
            return {0, 0, true};
        }
        const unsigned char next = static_cast<unsigned char>(text[at + n]);
        if (next < low || next > high) {
            return {};
        }
        code = (code << 6) | (next & 0x3f);
        low = 0x80;
        high = 0xbf;
    }
    return {size, code, false};
}

// A code point that a terminal takes as a control or that reorders the text around it.
bool hiddenCode(char32_t code) {
    return (code >= 0x80 && code <= 0x9f) || code == 0x061c || code == 0x200e || code == 0x200f ||
           (code >= 0x202a && code <= 0x202e) || (code >= 0x2066 && code <= 0x2069) ||
           code == 0x2028 || code == 0x2029;
}

void appendByte(std::string& out, unsigned char byte) {
    static const char hex[] = "0123456789abcdef";
    out += "\\x";
    out += hex[byte >> 4];
    out += hex[byte & 15];
}

// printableText, and with `line` printableLine: line ends as spaces, backslashes kept, the
// whole text shown.
std::string printable(std::string_view text, int64_t length, bool line) {
    std::string out;
    out.reserve(std::min(text.size(), shownCharacters) + 16);
    size_t at = 0;
    for (size_t characters = 0; at < text.size(); ++characters) {
        if (!line && characters == shownCharacters) {
            break;
        }
        const Sequence sequence = sequenceAt(text, at);
        if (sequence.cut && length > static_cast<int64_t>(text.size())) {
            break;  // the head of a longer text, cut inside its last character
        }
        const unsigned char byte = static_cast<unsigned char>(text[at]);
        if (sequence.size == 0) {
            appendByte(out, byte);
            at += 1;
            continue;
        }
        if (sequence.size == 1) {
            if (line && (byte == '\n' || byte == '\r')) {
                out += ' ';
            } else if ((byte < 0x20 && byte != '\t') || byte == 0x7f || (!line && byte == '\\')) {
                appendByte(out, byte);
            } else {
                out += static_cast<char>(byte);
            }
        } else if (hiddenCode(sequence.code)) {
            char escape[16];
            std::snprintf(escape, sizeof escape, "\\u{%04x}", static_cast<unsigned>(sequence.code));
            out += escape;
        } else {
            out.append(text.substr(at, sequence.size));
        }
        at += sequence.size;
    }
    const int64_t whole = std::max(length, static_cast<int64_t>(text.size()));
    if (!line && (at < text.size() || whole > static_cast<int64_t>(text.size()))) {
        out += "...(" + std::to_string(whole) + " bytes)";
    }
    return out;
}

}  // namespace

std::string printableText(std::string_view text, int64_t length) {
    return printable(text, length, false);
}

std::string printableLine(std::string_view text) {
    return printable(text, static_cast<int64_t>(text.size()), true);
}
