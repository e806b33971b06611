// The command-line options that steer the reading of a field file, parsed the same way by
// flowmote, flowmote-record, flowmote-bench and flowmote-field.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "ConvertedField.h"

// Takes the field option at arguments[at] (--vars A,B[,C], --time T, --layout L,
// --grid NX NY NZ) with its values into `options`. Returns how many arguments it took: 0
// when arguments[at] is none of them; -1 with the problem in `error` when its values are
// missing or misused.
int takeFieldOption(const std::vector<std::string>& arguments, size_t at, ConvertOptions& options,
                    std::string& error);

// The usage lines of the four options, each indented by `indent` spaces.
std::string fieldOptionUsage(int indent);
