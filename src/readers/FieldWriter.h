// The one writer of the program's field format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "readers/ConvertedField.h"

// Writes the field in the program's format: "U V W", the component count, the names, then
// one row per node, x slowest and z fastest, each value in the shortest form that reads
// back as the same float (an infinity as +-1e39, which the reader reads as that infinity).
// The text goes to `sink` in blocks; returns the number of bytes written.
using TextSink = std::function<void(const char* data, size_t size)>;
int64_t writeFieldText(const VectorField& field, const std::vector<std::string>& names,
                       const TextSink& sink, Progress* progress = nullptr);
