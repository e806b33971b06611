// The command lines of the program and its tools, each described once as a table of options
// (name, value, help, what it sets), from which the line is parsed and the usage and the
// manual page are written.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/Problem.h"

// One option: "--name" alone or with its values ("--name V", "--name=V", "--grid NX NY NZ").
// An entry without a name is a heading of the usage (its help is the heading's text).
struct OptionEntry {
    std::string name;   // "--count"
    std::string value;  // what the usage shows after the name ("N", "NX NY NZ"); empty: a flag
    int values = 0;     // how many arguments follow the name
    std::string help;   // what it does, wrapped by the usage
    // Takes the option's values (as many as `values`); a refusal says why.
    std::function<std::optional<Problem>(const std::vector<std::string>& values)> set;
};

// An option of one value, taken by `take(text)`, which returns the refusal (a misuse) or
// nothing when the value is taken.
template <typename Take>
OptionEntry valueOption(std::string name, std::string value, std::string help, Take take) {
    return OptionEntry{std::move(name), std::move(value), 1, std::move(help),
                       [take](const std::vector<std::string>& values) -> std::optional<Problem> {
                           return take(values[0]);
                       }};
}

// An option without a value, which calls `set`.
OptionEntry flagOption(std::string name, std::string help, std::function<void()> set);

// A whole command line: the program's name, what follows the name in the usage, its
// description, its options in the usage's order and what becomes of the arguments that are
// no option.
struct CommandLineTable {
    std::string program;      // "flowmote-record"
    std::string synopsis;     // "--out OUT [OPTIONS]"
    std::string summary;      // one line: what the program is, for the manual page's NAME
    std::string description;  // paragraphs separated by a blank line
    std::vector<OptionEntry> options;
    std::string exitStatus;  // "0 done, 2 ..., 3 a misused command line"
    // An argument that is no option (a file); none: such an argument is a misuse.
    std::function<std::optional<Problem>(const std::string& argument)> operand;
    // How many values an option of another party (the window toolkit's "-geometry WxH")
    // takes, for the parser to pass it over with them; -1 for an argument that is none.
    std::function<int(const std::string& argument)> passOver;
};

// What a command line asks besides a run: --help (or -h), --version or the hidden --man,
// the first of them before any "--".
enum class CommandLineAsk { run, help, version, man };
CommandLineAsk commandLineAsk(const std::vector<std::string>& arguments);

// Parses `arguments` (without the program's name) against `table`, in order, each option's
// setter called as it comes, so that of two options setting one value the last wins. "--"
// ends the options: every argument after it is an operand. --help, -h, --version and --man
// are taken and left to commandLineAsk. The first misuse ends the parse: an unknown option
// (with the option meant when it is a near miss), a missing value, a value refused, an
// operand where none is taken.
std::optional<Problem> parseCommandLine(const CommandLineTable& table,
                                        const std::vector<std::string>& arguments);

// The arguments of main after the program's name.
std::vector<std::string> commandLineArguments(int argc, char** argv);

// The full usage: synopsis, description, the options with their help, the exit status.
std::string usageText(const CommandLineTable& table);
// The synopsis line and where the rest is, printed after a misuse.
std::string shortUsage(const CommandLineTable& table);
// "flowmote-record 0.1.0".
std::string versionText(const std::string& program);
// The manual page (roff, section 1) of the same table.
std::string manualPage(const CommandLineTable& table);

// The name in `names` that `given` most likely misspells (at most two letters changed,
// added, dropped or swapped, and at most half the name's letters); empty when none is.
std::string nearestName(const std::string& given, const std::vector<std::string>& names);

// The project's version, as the build names it.
const char* projectVersion();
