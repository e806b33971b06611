/*
 * Settles which arrays and components of an input become the components of the field, and words
 * the refusals when that fails. chooseComponents looks names up through arrayNamed, gathers array
 * indices, then turns them into parallel lists of sources and names. The name comparison and the
 * text builders also serve callers that look up variables themselves. unevenlySpaced stands apart
 * and tests a coordinate axis. No state is kept between calls.
 */
#include "readers/Components.h"

#include <algorithm>
#include <cmath>

#include "readers/ConvertedField.h"
#include "readers/TextNumbers.h"

namespace {

size_t arrayNamed(const std::vector<ArrayInfo>& arrays, const std::string& name) {
    for (size_t a = 0; a < arrays.size(); ++a) {
        if (arrays[a].name == name) {
            return a;
        }
    }
    // Reached only when no name matches exactly, so an array differing in case never wins over an
    // exact match; it only adds a hint to the refusal.
    for (const ArrayInfo& array : arrays) {
        if (sameButForCase(array.name, name)) {
            throw ConvertError("no point data array " + quoted(name) + caseHint(array.name));
        }
    }
    throw ConvertError("no point data array " + quoted(name));
}

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool sameButForCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t n = 0; n < a.size(); ++n) {
        if (lowerAscii(a[n]) != lowerAscii(b[n])) {
            return false;
        }
    }
    return true;
}

std::string caseHint(std::string_view present) {
    return " (the file has " + quoted(present) + ": names are case-sensitive)";
}

std::string withListing(const std::string& cause, const std::vector<std::string>& entries,
                        size_t total) {
    std::string text = cause;
    for (const std::string& entry : entries) {
        text += "\n" + entry;
    }
    if (total > entries.size()) {
        text += "\n... and " + std::to_string(total - entries.size()) + " more";
    }
    return text;
}

ComponentChoice chooseComponents(const std::vector<ArrayInfo>& arrays,
                                 const std::vector<std::string>& vars) {
    std::vector<size_t> chosen;
    if (vars.size() == 1) {
        chosen.push_back(arrayNamed(arrays, vars[0]));
    } else if (vars.size() > 1) {
        // The order of the names is kept: the first name given becomes component 0 of the field.
        for (const std::string& name : vars) {
            const size_t a = arrayNamed(arrays, name);
            if (arrays[a].components != 1) {
                throw ConvertError("array " + quoted(name) + " has " +
                                   std::to_string(arrays[a].components) +
                                   " components; --vars with several names takes scalar arrays");
            }
            chosen.push_back(a);
        }
    } else {
        // An array marked as vectors may have two components, while the unmarked fallback below
        // needs exactly three. Both loops stop at the first hit, so file order decides between
        // candidates.
        for (size_t a = 0; a < arrays.size() && chosen.empty(); ++a) {
            if (arrays[a].vectors && arrays[a].components >= 2) {
                chosen.push_back(a);
            }
        }
        for (size_t a = 0; a < arrays.size() && chosen.empty(); ++a) {
            if (arrays[a].components == 3) {
                chosen.push_back(a);
            }
        }
        if (chosen.empty()) {
            throw ConvertError(
                "no point vectors and no point data array of three components; name the "
                "array, or two or three scalar arrays, with --vars");
        }
    }
    ComponentChoice choice;
    if (chosen.size() == 1) {
        const ArrayInfo& array = arrays[chosen[0]];
        // Only an array named by the user can fail here, as the automatic choice takes none with
        // fewer than two components.
        if (array.components < 2) {
            throw ConvertError("array " + quoted(array.name) + " has " +
                               std::to_string(array.components) +
                               " component; a field needs two or three");
        }
        static const char* const suffixes[] = {"_X", "_Y", "_Z"};
        // The cap of three keeps c inside suffixes; an array "wind speed" of four components gives
        // wind_speed_X, wind_speed_Y and wind_speed_Z, and its fourth is dropped.
        for (int64_t c = 0; c < std::min<int64_t>(array.components, 3); ++c) {
            choice.sources.push_back({chosen[0], c});
            choice.names.push_back(fieldName(array.name, "v") + suffixes[c]);
        }
    } else {
        for (const size_t a : chosen) {
            choice.sources.push_back({a, 0});
            choice.names.push_back(fieldName(arrays[a].name, "v"));
        }
    }
    return choice;
}

bool unevenlySpaced(const double* coordinates, size_t n) {
    if (n < 3) {
        return false;
    }
    const double first = coordinates[0];
    const double step = (coordinates[n - 1] - first) / static_cast<double>(n - 1);
    // The second term allows for rounding that grows with the coordinates' size, not with the
    // step. For 0, 1, 2.001 the step is 1.0005 and the tolerance about 0.000102; the middle value
    // is off by 0.0005, so the axis is uneven.
    const double tolerance =
        1e-4 * std::fabs(step) + 1e-6 * std::max(std::fabs(first), std::fabs(coordinates[n - 1]));
    for (size_t i = 1; i < n; ++i) {
        const double expected = first + step * static_cast<double>(i);
        // Written as a negated <= so that a NaN, which fails every comparison, counts as uneven.
        if (!(std::fabs(coordinates[i] - expected) <= tolerance)) {
            return true;
        }
    }
    return false;
}
