// The command-line options that steer the reading of a field file, parsed the same way by
// flowmote, flowmote-record, flowmote-bench and flowmote-field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/CommandLine.h"
#include "readers/ConvertedField.h"

// Takes the field option at arguments[at] (--vars A,B[,C], --time T, --layout L,
// --grid NX NY NZ) with its values into `options`, and how many arguments it took into
// `taken`: 0 when arguments[at] is none of them. A misuse when its values are missing or
// misused.
std::optional<Problem> takeFieldOption(const std::vector<std::string>& arguments, size_t at,
                                       ConvertOptions& options, size_t& taken);

// Takes every field option out of `arguments` into `options` and leaves the others, in
// their order, in `rest`; a lone "--" and all after it go to `rest` as they are. The misuse
// of the first misused field option.
std::optional<Problem> takeFieldOptions(const std::vector<std::string>& arguments,
                                        ConvertOptions& options, std::vector<std::string>& rest);

// Parses `text` as a whole decimal number within [low, high] into `value`; false (and
// `value` untouched) for anything else: signs other than '-', blanks, trailing characters,
// numbers out of range. Every command line parses its whole numbers so.
bool parseInteger(const std::string& text, int64_t low, int64_t high, int64_t& value);

// The field options as entries of a command line's table, each setting the options that
// `target` gives when it is taken (the program's target moves on with each file given).
std::vector<OptionEntry> fieldOptionEntries(std::function<ConvertOptions&()> target);

// Sets the field option `name` from its `values` in `options`; a refusal says why, with the
// value meant when it is a near miss ("--time al": all).
std::optional<Problem> setFieldOption(const std::string& name,
                                      const std::vector<std::string>& values,
                                      ConvertOptions& options);
