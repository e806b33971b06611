// The field options of every command line; see FieldOptions.h.
#include "loading/FieldOptions.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <iterator>
#include <limits>
#include <system_error>

#include "common/PrintableText.h"

namespace {

// Only the lower bound is the caller's; above it, any number that fits in 64 bits passes. As with
// parseInteger, `value` is untouched on failure.
bool parseWhole(const std::string& text, int64_t minimum, int64_t& value) {
    return parseInteger(text, minimum, std::numeric_limits<int64_t>::max(), value);
}

// Empty pieces are kept so that setFieldOption can refuse them: "u,,w" gives "u", "" and "w", "u,"
// ends with an empty name, and an empty text gives one empty name.
std::vector<std::string> splitNames(const std::string& text) {
    std::vector<std::string> names;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        // Without a further comma the length computed here is far too large, and substr cuts it to
        // the end of the text, so the last name needs no case of its own.
        names.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    return names;
}

// --time T, --time A:B (A <= B) or --time all into `options`; a misuse, `options`
// untouched, for anything else.
std::optional<Problem> parseTimeOption(const std::string& value, ConvertOptions& options) {
    int64_t first = 0;
    // -1 stands for a series without a stated end. It stays so for "all", which also keeps the A
    // <= B check below from applying.
    int64_t last = -1;
    const size_t colon = value.find(':');
    // A value that is no index nor range, with "all" meant when it is a near miss.
    const auto unreadable = [&value](const char* cause) {
        Problem problem = misuse(cause);
        if (!nearestName(value, {"all"}).empty()) {
            problem.details.push_back("did you mean --time all?");
        }
        return problem;
    };
    if (value == "all") {
        first = 0;
    } else if (colon == std::string::npos) {
        if (!parseWhole(value, 0, first)) {
            return unreadable("--time takes an index from 0");
        }
        // All three fields are set, so a later --time 4 fully replaces an earlier --time all or
        // --time 2:5.
        options.time = first;
        options.timeSeries = false;
        options.timeLast = -1;
        return std::nullopt;
    } else if (!parseWhole(value.substr(0, colon), 0, first) ||
               !parseWhole(value.substr(colon + 1), 0, last)) {
        // The split is at the first colon, so "1:2:3" fails on "2:3" and "4:" fails on its empty
        // second half. The numbers go into locals first, which leaves `options` as it was even
        // when only the second is bad.
        return unreadable("--time A:B takes two indices from 0");
    }
    // Equal ends are allowed: "3:3" is a series of one time, with timeSeries set, unlike a plain
    // "3".
    if (last >= 0 && first > last) {
        return misuse("--time A:B needs A <= B, not " + printableText(value));
    }
    options.time = first;
    options.timeSeries = true;
    options.timeLast = last;
    return std::nullopt;
}

constexpr const char* layouts[] = {"xyzc", "zyxc", "cxyz", "czyx", "xyz", "zyx"};

// The values a field option takes; 0 for an argument that is none.
size_t valuesOf(const std::string& name) {
    // The one table of how many values each option takes, shared by takeFieldOption and
    // fieldOptionEntries. An option missing here is not recognised by takeFieldOption, even if
    // setFieldOption handles it.
    return name == "--grid" ? 3
           : name == "--vars" || name == "--time" || name == "--layout" ||
                   name == "--steps-per-time" || name == "--time-blend"
               ? 1
               : 0;
}

}  // namespace

std::optional<Problem> takeFieldOption(const std::vector<std::string>& arguments, size_t at,
                                       ConvertOptions& options, size_t& taken) {
    // "--time=4" is "--time 4"; an option of three values takes them apart.
    taken = 0;
    const std::string& argument = arguments[at];
    const size_t equals = argument.find('=');
    const std::string name = argument.substr(0, equals);
    const size_t values = valuesOf(name);
    // Returning with `taken` at 0 and no problem means "not a field option". "--grid=4" ends here
    // as well, since three values cannot follow one equals sign.
    if (values == 0 || (equals != std::string::npos && values != 1)) {
        return std::nullopt;
    }
    const bool joined = equals != std::string::npos;
    // The subtraction cannot wrap, because `at` is a valid index. For "--grid 4 5" at the end of
    // the line, 3 - 0 - 1 = 2 values remain and 3 are needed, so it is a misuse.
    if (!joined && arguments.size() - at - 1 < values) {
        return misuse("option " + name + " needs " + (values == 1 ? "a value" : "three values"));
    }
    const std::vector<std::string> given =
        joined ? std::vector<std::string>{argument.substr(equals + 1)}
               : std::vector<std::string>(arguments.begin() + static_cast<std::ptrdiff_t>(at + 1),
                                          arguments.begin() +
                                              static_cast<std::ptrdiff_t>(at + 1 + values));
    // On a misuse `taken` stays 0, so a caller must look at the returned problem before reading
    // `taken` as "not a field option".
    if (std::optional<Problem> problem = setFieldOption(name, given, options)) {
        return problem;
    }
    // The name counts too: "--time=4" takes 1 argument, "--time 4" takes 2 and "--grid 4 5 6"
    // takes 4.
    taken = joined ? 1 : values + 1;
    return std::nullopt;
}

std::optional<Problem> setFieldOption(const std::string& name,
                                      const std::vector<std::string>& values,
                                      ConvertOptions& options) {
    // at() throws on an empty list, so callers must pass as many values as valuesOf gives for the
    // name.
    const std::string& value = values.at(0);
    if (name == "--vars") {
        std::vector<std::string> vars = splitNames(value);
        const bool empty =
            std::any_of(vars.begin(), vars.end(), [](const std::string& n) { return n.empty(); });
        if (vars.size() > 3 || empty) {
            return misuse("--vars takes one to three names separated by commas");
        }
        options.vars = std::move(vars);
    } else if (name == "--time") {
        if (std::optional<Problem> problem = parseTimeOption(value, options)) {
            return problem;
        }
        // The "given" flags are set only once the value has been accepted, here and in the other
        // branches, so a refused option never looks given.
        options.timeGiven = true;
    } else if (name == "--steps-per-time") {
        // Parsed straight into `options`, which is fine because parseInteger writes only on
        // success; a refused value leaves the earlier step count.
        if (!parseInteger(value, 1, 1000000, options.stepsPerTime)) {
            return misuse("--steps-per-time takes 1 to 1000000 steps");
        }
        options.stepsPerTimeGiven = true;
    } else if (name == "--time-blend") {
        if (value != "linear" && value != "none") {
            Problem problem =
                misuse("--time-blend takes linear or none, not '" + printableText(value) + "'");
            const std::string meant = nearestName(value, {"linear", "none"});
            if (!meant.empty()) {
                problem.details.push_back("did you mean --time-blend " + meant + "?");
            }
            return problem;
        }
        options.timeBlendLinear = value == "linear";
        options.timeBlendGiven = true;
    } else if (name == "--layout") {
        if (std::find(std::begin(layouts), std::end(layouts), value) == std::end(layouts)) {
            return misuse(
                "--layout takes xyzc, zyxc, cxyz or czyx (xyz or zyx for arrays named by "
                "--vars in an .npz)");
        }
        options.layout = value;
    } else {
        // Every name not matched above is read as --grid, so a new option needs its own branch
        // before this one. The three sizes are gathered locally and copied together: "4 5 x"
        // changes nothing in options.grid.
        int64_t grid[3] = {0, 0, 0};
        for (size_t axis = 0; axis < 3; ++axis) {
            if (!parseWhole(values.at(axis), 1, grid[axis])) {
                return misuse("--grid takes three whole numbers from 1");
            }
        }
        std::copy(std::begin(grid), std::end(grid), options.grid);
        options.gridGiven = true;
    }
    return std::nullopt;
}

std::vector<OptionEntry> fieldOptionEntries(std::function<ConvertOptions&()> target) {
    // The inner lambda copies `target` and the name, since the entries outlive this call and its
    // parameter. `target` is called only when an option is taken, so the value goes to whichever
    // options are current at that moment.
    const auto entry = [&target](const char* name, const char* value, const char* help) {
        const std::string option = name;
        return OptionEntry{option, value, static_cast<int>(valuesOf(option)), help,
                           [option, target](const std::vector<std::string>& values) {
                               return setFieldOption(option, values, target());
                           }};
    };
    return {
        entry("--vars", "A,B[,C]",
              "the velocity variables or arrays by name (NetCDF, VTK, .npz, classic GSLIB)"),
        entry("--time", "T",
              "the time index of a NetCDF variable (default 0); all or A:B plays those times "
              "in turn"),
        entry("--steps-per-time", "K",
              "steps each time is shown with --time all or A:B (default 10)"),
        entry("--time-blend", "linear|none",
              "with --time all or A:B, the field between two times: linear (default), blended "
              "from one to the next; none, each time's alone"),
        entry("--layout", "L",
              "axis order of a NumPy array (xyzc, zyxc, cxyz, czyx; .npz arrays by --vars: xyz, "
              "zyx)"),
        entry("--grid", "NX NY NZ", "the grid of a classic GSLIB file (.gslib .dat .out .txt)"),
    };
}

bool parseInteger(const std::string& text, int64_t low, int64_t high, int64_t& value) {
    int64_t parsed = 0;
    const char* end = text.data() + text.size();
    // from_chars accepts no leading blanks and no '+', and does not depend on the locale. It stops
    // at the first character that does not fit, so "12x" parses as 12 and is refused because the
    // end was not reached; an empty text or an overflow sets ec.
    const std::from_chars_result result = std::from_chars(text.data(), end, parsed);
    if (result.ec != std::errc() || result.ptr != end || parsed < low || parsed > high) {
        return false;
    }
    value = parsed;
    return true;
}

std::optional<Problem> takeFieldOptions(const std::vector<std::string>& arguments,
                                        ConvertOptions& options, std::vector<std::string>& rest) {
    for (size_t a = 0; a < arguments.size(); ++a) {
        // The "--" itself is passed on too, so whoever reads `rest` still knows that what follows
        // is not to be taken as options.
        if (arguments[a] == "--") {
            rest.insert(rest.end(), arguments.begin() + static_cast<std::ptrdiff_t>(a),
                        arguments.end());
            break;
        }
        size_t taken = 0;
        // The first misuse ends the loop. Options taken before it stay in `options`, and `rest`
        // holds only the arguments passed over so far.
        if (std::optional<Problem> problem = takeFieldOption(arguments, a, options, taken)) {
            return problem;
        }
        if (taken == 0) {
            rest.push_back(arguments[a]);
        }
        // One less than `taken`, because the loop adds the last step: "--grid 4 5 6" at index 0
        // takes 4, `a` becomes 3, and the next argument looked at is 4.
        a += taken > 0 ? taken - 1 : 0;
    }
    return std::nullopt;
}
