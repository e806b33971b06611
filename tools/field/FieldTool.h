// The commands of flowmote-field, each taking its own arguments (after the command word)
// and returning the tool's exit status.
#pragma once

#include <charconv>
#include <string>
#include <system_error>
#include <vector>

// Exit status of a command line the tool does not understand.
inline constexpr int usageExitStatus = 3;

// check FILE: reads FILE as the program does and reports what it tolerates or rejects.
// 0: every value loads; 1: loads with values missing (read as 0); 2: rejected.
int runCheck(const std::vector<std::string>& arguments);

class GslibByteSource;

// check on any byte source, shown as `name`; the same report and exit status as runCheck.
int checkField(GslibByteSource& source, const std::string& name);

// bench-read FILE [--repeat N]: times the reader on FILE and prints its throughput.
int runBenchRead(const std::vector<std::string>& arguments);

// Parses a whole decimal argument of at least `minimum` into `value`; false (and `value`
// untouched) when it is anything else.
template <typename Integer>
bool parseWhole(const std::string& text, Integer minimum, Integer& value) {
    Integer parsed = 0;
    const char* end = text.data() + text.size();
    const std::from_chars_result result = std::from_chars(text.data(), end, parsed);
    if (result.ec != std::errc() || result.ptr != end || parsed < minimum) {
        return false;
    }
    value = parsed;
    return true;
}
