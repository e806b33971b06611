// The commands of flowmote-field, each taking its own arguments (after the command word)
// and returning the tool's exit status.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "common/ExitStatus.h"
#include "convert/FieldOptions.h"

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

// The field options taken out of `arguments` (see takeFieldOptions), the others left in
// `rest`; false after printing the problem of a misused one (exit with usageExitStatus).
bool takeCommandFieldOptions(const std::vector<std::string>& arguments, ConvertOptions& options,
                             std::vector<std::string>& rest);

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