// The command summary printed on the console at start.
#pragma once

#include <string>
#include <vector>

// The 23 texts of the summary, joined.
std::string helpText();
// What printHelp writes: the terminal's clear-screen sequence when the console is a
// terminal, then helpText().
std::string helpOutput(bool consoleIsTerminal);
// Clears the console when standard output is a terminal, then prints helpText().
void printHelp();

// The command line's usage, printed for --help, from the table of its options.
std::string usageText();
// True when the arguments ask for the usage (--help or -h before any "--", and before
// --version).
bool asksForUsage(int argc, char** argv);
