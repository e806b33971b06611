// The command summary printed on the console at start.
#pragma once

#include <string>

// The 23 texts of the summary, joined.
std::string helpText();
// What printHelp writes: the terminal's clear-screen sequence when the console is a
// terminal, then helpText().
std::string helpOutput(bool consoleIsTerminal);
// Clears the console when standard output is a terminal, then prints helpText().
void printHelp();
