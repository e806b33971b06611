// The format table: the one place where a format is registered, with its extensions, its
// reader, the options it takes and its lines of the usage text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "readers/ConvertedField.h"
#include "readers/FieldSource.h"

// Options a format may take, as bits.
enum FormatOption : unsigned {
    takesVars = 1,
    takesTime = 2,
    takesLayout = 4,
    takesGrid = 8,
    needsGrid = 16,  // the grid is not in the file
};

struct FieldFormat {
    const char* name;        // for messages: "NetCDF"
    const char* extensions;  // lower case, separated by spaces: ".nc .nc4 .cdf"
    FieldReader read;
    // Opens the bytes once for reads of one time after another (FieldSource.h); nullptr for
    // a format whose reads take the whole file.
    std::unique_ptr<FieldSource> (*openSource)(std::string_view bytes);
    unsigned options;  // FormatOption bits
    // Read in a child process: the format's library cannot be guarded against every
    // damaged file, so that its crash or hang costs one message, not the caller.
    bool isolated;
    const char* usage;  // its lines of the usage text, each indented by 6 spaces
};

extern const FieldFormat fieldFormats[];
extern const size_t fieldFormatCount;

// The format of `path` by its extension (any case), or nullptr.
const FieldFormat* formatOfPath(const std::string& path);
// The extension of `path` in lower case, with its dot ("" when it has none).
std::string lowerExtension(const std::string& path);
// Every registered extension, separated by spaces.
std::string knownExtensions();
// The usage lines of every format.
std::string formatUsage();
// A field option given on a command line: its FormatOption bit and its name.
struct GivenOption {
    unsigned option;
    const char* name;  // "--time"
};
// The field options `options` holds, in the order --vars, --time, --layout, --grid.
std::vector<GivenOption> givenOptions(const ConvertOptions& options);
// "--time applies to NetCDF files only": the formats that take `option`.
std::string optionOnlyFor(const GivenOption& option);
// Why `options` do not fit `format` (an option it does not take, a grid it needs), or "".
std::string misplacedOption(const FieldFormat& format, const ConvertOptions& options);
