// The command summary printed on the console at start.
#pragma once

#include <string>

// The 23 texts of the summary, joined.
std::string helpText();
// Clears the console when it is a terminal, then prints helpText().
void printHelp();
