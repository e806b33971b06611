#include "common/PrintableText.h"

std::string printableText(std::string_view text, int64_t length) {
    constexpr size_t shownBytes = 64;
    static const char hex[] = "0123456789abcdef";
    std::string result;
    for (size_t n = 0; n < text.size() && n < shownBytes; ++n) {
        const unsigned char c = static_cast<unsigned char>(text[n]);
        if (c < 0x20 || c == 0x7f || c == '\\') {
            result += "\\x";
            result += hex[c >> 4];
            result += hex[c & 15];
        } else {
            result += static_cast<char>(c);
        }
    }
    if (length > static_cast<int64_t>(shownBytes)) {
        result += "...";
    }
    return result;
}

std::string printableLine(const std::string& text) {
    static const char hex[] = "0123456789abcdef";
    std::string line;
    line.reserve(text.size());
    for (const char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '\n' || c == '\r') {
            line += ' ';
        } else if (u < 0x20 || u == 0x7f) {
            line += "\\x";
            line += hex[u >> 4];
            line += hex[u & 15];
        } else {
            line += c;
        }
    }
    return line;
}
