// The one way the program reports: the text, an end of line, a flush, on standard output.
#pragma once

#include <iostream>
#include <string_view>

inline void printLine(std::string_view text) {
    std::cout << text << '\n' << std::flush;
}
