// The readers, one per format: the bytes of a whole file in, the field out. Each throws
// ConvertError with the cause (std::bad_alloc only when memory runs out for a field the
// input can hold). None keeps a pointer into `bytes` in what it returns.
#pragma once

#include <string_view>

#include "readers/ConvertedField.h"

ConvertedField readNetcdfField(std::string_view bytes, const ConvertOptions& options,
                               Progress& progress);
ConvertedField readVtkLegacyField(std::string_view bytes, const ConvertOptions& options,
                                  Progress& progress);
ConvertedField readVtiField(std::string_view bytes, const ConvertOptions& options,
                            Progress& progress);
ConvertedField readNpyField(std::string_view bytes, const ConvertOptions& options,
                            Progress& progress);
ConvertedField readNpzField(std::string_view bytes, const ConvertOptions& options,
                            Progress& progress);
ConvertedField readClassicGslibField(std::string_view bytes, const ConvertOptions& options,
                                     Progress& progress);
