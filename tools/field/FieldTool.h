// The commands of flowmote-field, each taking its own arguments (after the command word)
// and returning the tool's exit status.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "common/CommandLine.h"
#include "common/ExitStatus.h"
#include "loading/FieldOptions.h"

// Exit status of a command line the tool does not understand.
inline constexpr int usageExitStatus = exitCode(ExitStatus::misuse);

// check FILE: reads FILE as the program does and reports what it tolerates or rejects.
// 0: every value loads; 1: loads with values missing (read as 0); 2: rejected.
int runCheck(const std::vector<std::string>& arguments);

class GslibByteSource;

// check on any byte source, shown as `name`; the same report and exit status as runCheck.
// `unreadable`: why the file named `name` cannot be read, shown when the read is rejected
// before any line of it ("cannot open: No such file or directory"); "" for none.
int checkField(GslibByteSource& source, const std::string& name,
               const std::string& unreadable = "");

// bench-read FILE [--repeat N]: times the reader on FILE and prints its throughput.
int runBenchRead(const std::vector<std::string>& arguments);

// A command's arguments parsed with the option table every program shares: the field
// options into `options`, the command's `own` options, and the other arguments (the files)
// into `operands` in order; "--" ends the options. False after printing the problem of a
// misused command line (exit with usageExitStatus).
bool takeCommandArguments(const std::vector<std::string>& arguments, ConvertOptions& options,
                          std::vector<std::string>& operands, std::vector<OptionEntry> own = {});

// Parses a whole decimal argument of at least `minimum` that fits `Integer`; false (and
// `value` untouched) when it is anything else.
template <typename Integer>
bool parseWhole(const std::string& text, Integer minimum, Integer& value) {
    int64_t parsed = 0;
    if (!parseInteger(text, minimum, std::numeric_limits<Integer>::max(), parsed)) {
        return false;
    }
    value = static_cast<Integer>(parsed);
    return true;
}