/*
 * Answers questions about file formats from one table: which format a path belongs to, what the
 * usage text says, and whether the given options suit a format. A path is reduced to its
 * lower-case extension, which is then looked up in the table's extension lists. Options are turned
 * into bits and tested against the bits of the table entry, and the messages about misplaced
 * options list formats by scanning the same table. The functions keep no state, and a new entry
 * reaches the lookup, the usage text and the messages without other changes here.
 */
#include "readers/Formats.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "readers/Readers.h"

// Table order shows outside: it is the order of the usage text, of the known extensions and of the
// formats named in messages, and the first entry listing an extension wins the lookup.
const FieldFormat fieldFormats[] = {
    {"NetCDF", ".nc .nc4 .cdf", readNetcdfField, openNetcdfSource, takesVars | takesTime, true,
     "      .nc .nc4 .cdf  NetCDF: variables u/v/w, U/V/W, vx/vy/vz, CF velocity standard\n"
     "                     names or --vars; dimensions (z, y, x), (y, x) or (time, ...),\n"
     "                     --time T picks a time (default 0)\n"},
    {"VTK legacy", ".vtk", readVtkLegacyField, nullptr, takesVars, false,
     "      .vtk           VTK legacy STRUCTURED_POINTS, ASCII or BINARY: VECTORS, or\n"
     "                     --vars NAME or three SCALARS by --vars\n"},
    {"VTK XML image data", ".vti", readVtiField, nullptr, takesVars, false,
     "      .vti           VTK XML ImageData (ascii, binary, appended; zlib): the point\n"
     "                     Vectors, or arrays by --vars\n"},
    {"NumPy array", ".npy", readNpyField, nullptr, takesLayout, false,
     "      .npy           float32/float64 array; --layout xyzc (default), zyxc, cxyz, czyx\n"},
    {"NumPy archive", ".npz", readNpzField, nullptr, takesVars | takesLayout, false,
     "      .npz           one such array, or three arrays named by --vars, --layout xyz\n"
     "                     (default) or zyx\n"},
    {"classic GSLIB", ".gslib .dat .out .txt", readClassicGslibField, nullptr,
     takesVars | takesGrid | needsGrid, false,
     "      .gslib .dat .out .txt  classic GSLIB (rows x fastest) with --grid NX NY NZ;\n"
     "                     the first three variables or --vars\n"},
};
// Computed here because the header declares the array without its length, so `std::size` cannot be
// applied to it elsewhere.
const size_t fieldFormatCount = std::size(fieldFormats);

namespace {

bool hasExtension(const FieldFormat& format, const std::string& extension) {
    std::istringstream words(format.extensions);
    std::string word;
    while (words >> word) {
        // Whole words are compared, so ".nc" does not match the entry ".nc4".
        if (word == extension) {
            return true;
        }
    }
    return false;
}

// The names of the formats that take `option`, as "NetCDF, VTK legacy and classic GSLIB".
std::string formatsTaking(unsigned option) {
    std::vector<std::string> names;
    for (const FieldFormat& format : fieldFormats) {
        if ((format.options & option) != 0) {
            names.push_back(format.name);
        }
    }
    std::string text;
    for (size_t n = 0; n < names.size(); ++n) {
        // The first name gets no separator, which is tested first so that a single name stands
        // alone. For `takesLayout` the result is "NumPy array and NumPy archive".
        text += (n == 0 ? "" : n + 1 == names.size() ? " and " : ", ") + names[n];
    }
    return text;
}

}  // namespace

std::string lowerExtension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    // The directories are cut off first, so that a dot in one of them is not taken for the
    // extension's: "run.v2/field" has none.
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    // A leading dot marks a hidden file, not an extension: ".vtk" gives "", while "a.vtk" gives
    // ".vtk" and "a.nc.gz" gives ".gz".
    if (dot == std::string::npos || dot == 0) {
        return "";
    }
    std::string extension = name.substr(dot);
    // The character goes through `unsigned char` because `std::tolower` is undefined for negative
    // values, which bytes beyond ASCII may have as plain `char`.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

const FieldFormat* formatOfPath(const std::string& path) {
    const std::string extension = lowerExtension(path);
    for (const FieldFormat& format : fieldFormats) {
        if (!extension.empty() && hasExtension(format, extension)) {
            return &format;
        }
    }
    return nullptr;
}

std::string knownExtensions() {
    std::string text;
    for (const FieldFormat& format : fieldFormats) {
        text += (text.empty() ? "" : " ") + std::string(format.extensions);
    }
    return text;
}

std::string formatUsage() {
    std::string text;
    for (const FieldFormat& format : fieldFormats) {
        text += format.usage;
    }
    return text;
}

// The two text options count as given when they are not empty. Time and grid have flags of their
// own, so an explicit time of 0, which is also the default, is still seen as given.
std::vector<GivenOption> givenOptions(const ConvertOptions& options) {
    std::vector<GivenOption> given;
    if (!options.vars.empty()) {
        given.push_back({takesVars, "--vars"});
    }
    if (options.timeGiven) {
        given.push_back({takesTime, "--time"});
    }
    if (!options.layout.empty()) {
        given.push_back({takesLayout, "--layout"});
    }
    if (options.gridGiven) {
        given.push_back({takesGrid, "--grid"});
    }
    return given;
}

std::string optionOnlyFor(const GivenOption& option) {
    return std::string(option.name) + " applies to " + formatsTaking(option.option) + " files only";
}

// Only the first problem is reported, and an option the format does not take comes before a
// missing grid. For a .vti file with --time, the format's bits are 1 and the option's bit is 2, so
// the test gives 0 and the message names NetCDF.
std::string misplacedOption(const FieldFormat& format, const ConvertOptions& options) {
    for (const GivenOption& option : givenOptions(options)) {
        if ((format.options & option.option) == 0) {
            return optionOnlyFor(option);
        }
    }
    if ((format.options & needsGrid) != 0 && !options.gridGiven) {
        return std::string("a ") + format.name +
               " file needs --grid NX NY NZ (its rows run x fastest)";
    }
    return "";
}
