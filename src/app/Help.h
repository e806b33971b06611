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

// The command line's usage, printed for --help and after an option the toolkit did not take.
std::string usageText();
// The field files among the arguments the toolkit left (argv[1..]): true when they are all
// files; otherwise `unknown` is the first argument that looks like an option. A lone "--"
// ends the options, so a file whose name begins with '-' can follow it.
bool fieldArguments(int argc, char** argv, std::vector<std::string>& files, std::string& unknown);
// True when the arguments ask for the usage (--help or -h before any "--").
bool asksForUsage(int argc, char** argv);
