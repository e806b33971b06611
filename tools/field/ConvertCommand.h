// flowmote-field convert: the command line over the converters' library.
#pragma once

#include <string>
#include <vector>

// convert INPUT OUTPUT [options]: the command as flowmote-field runs it. Returns the exit
// status: 0 converted, 1 the output not written, 2 the input cannot be converted, 3 a
// command line that is not understood.
int runConvert(const std::vector<std::string>& arguments);
