// libFuzzer target of the command-line texts the step's methods and the bench's closed-form
// fields take: each input is split at NUL bytes into arguments and handed to the program's
// parser (the table every command line shares), and each argument to the option parsers
// alone. Besides crashes, leaks, undefined
// behaviour and timeouts, it traps on a broken promise: a refusal says why in one short line
// of printable text, and an accepted closed form names a field the bench knows at a size it
// takes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "AnalyticFields.h"
#include "app/StartOptions.h"
#include "common/PrintableText.h"

namespace {

void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "broken promise: %s\n", what);
        __builtin_trap();
    }
}

// Not empty, one line as a terminal may show it: printableLine leaves it as it is (no
// control but tab, no line end, no invalid UTF-8, no mark that reorders text), and short:
// every value echoed is cut at 200 characters.
bool isPrintableLine(const std::string& text) {
    return !text.empty() && text.size() < 4096 && printableLine(text) == text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> arguments(1, "flowmote");
    std::string current;
    for (size_t i = 0; i < size && arguments.size() < 64; ++i) {
        if (data[i] == 0) {
            arguments.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    arguments.push_back(current);

    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    StartOptions options;
    if (const std::optional<Problem> problem =
            parseStartOptions(static_cast<int>(arguments.size()), argv.data(), options)) {
        require(!problem->cause.empty(), "a misused command line says why");
        for (const std::string& line : problem->lines()) {
            require(isPrintableLine(line), "a misused command line's lines are printable");
        }
    } else {
        unusedFieldOptions(options);
    }
    for (size_t a = 1; a < arguments.size(); ++a) {
        const std::string& text = arguments[a];
        Sampling sampling = Sampling::Nearest;
        if (const std::optional<Problem> problem = parseSampleOption(text, sampling)) {
            require(isPrintableLine(problem->cause), "--sample's refusal is one printable line");
        }
        Integrator integrator = Integrator::Euler;
        if (const std::optional<Problem> problem = parseIntegratorOption(text, integrator)) {
            require(isPrintableLine(problem->cause),
                    "--integrator's refusal is one printable line");
        }
        std::string name;
        int32_t nodes = 0;
        if (const std::optional<Problem> problem = parseAnalyticField(text, name, nodes)) {
            require(isPrintableLine(problem->cause),
                    "a closed form's refusal is one printable line");
        } else {
            const auto& names = analyticFieldNames();
            require(std::find(names.begin(), names.end(), name) != names.end(),
                    "an accepted closed form is one the bench knows");
            require(nodes >= 2 && nodes <= 512, "an accepted size is 2 to 512 nodes");
        }
    }
    return 0;
}
