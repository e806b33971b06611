// The field options of every command line; see FieldOptions.h.
#include "FieldOptions.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <iterator>
#include <limits>
#include <system_error>

namespace {

// No upper limit but that of int64_t; `value` is left alone when the text is refused.
bool parseWhole(const std::string& text, int64_t minimum, int64_t& value) {
    return parseInteger(text, minimum, std::numeric_limits<int64_t>::max(), value);
}

// Keeps empty names: "u,,v" gives three and "" gives one, so that the caller can refuse them
// instead of silently losing one.
std::vector<std::string> splitNames(const std::string& text) {
    std::vector<std::string> names;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        // Without a further comma the length is npos - start, still at least as long as what is
        // left, and substr cuts it at the end of the text.
        names.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    return names;
}

// --time T, --time A:B (A <= B) or --time all into `options`; false, `options` untouched,
// for anything else (with `error` set when A > B).
bool parseTimeOption(const std::string& value, ConvertOptions& options, std::string& error) {
    int64_t first = 0;
    // A last time of -1 stands for the end of the file's times, unknown until the file is opened;
    // "all" leaves it so.
    int64_t last = -1;
    const size_t colon = value.find(':');
    if (value == "all") {
        first = 0;
    } else if (colon == std::string::npos) {
        if (!parseWhole(value, 0, first)) {
            return false;
        }
        // Sets the series fields as well, so that a later "--time 4" undoes an earlier "--time
        // all".
        options.time = first;
        options.timeSeries = false;
        options.timeLast = -1;
        return true;
    } else if (!parseWhole(value.substr(0, colon), 0, first) ||
               !parseWhole(value.substr(colon + 1), 0, last)) {
        return false;
    }
    // `last` is negative only for "all", which has nothing to compare. "3:3" is accepted, as a
    // series of one time.
    if (last >= 0 && first > last) {
        error = "--time A:B needs A <= B, not " + value;
        return false;
    }
    options.time = first;
    options.timeSeries = true;
    options.timeLast = last;
    return true;
}

constexpr const char* layouts[] = {"xyzc", "zyxc", "cxyz", "czyx", "xyz", "zyx"};

}  // namespace

// Finds the option's name and its number of values first, then checks each value. After -1
// `options` may already hold part of what was refused (--vars and --grid write before or while
// checking), so the caller should stop there.
int takeFieldOption(const std::vector<std::string>& arguments, size_t at, ConvertOptions& options,
                    std::string& error) {
    // "--time=4" is "--time 4"; an option of three values takes them apart.
    const std::string& argument = arguments[at];
    // Only the first '=' separates: "--vars=a=b" has the value "a=b". Without one, `equals` is
    // npos and the name is the whole argument.
    const size_t equals = argument.find('=');
    const std::string name = argument.substr(0, equals);
    const size_t values =
        name == "--grid" ? 3
        : name == "--vars" || name == "--time" || name == "--layout" || name == "--steps-per-time"
            ? 1
            : 0;
    // The form with '=' holds one value only, so "--grid=8" is not taken here and is left to the
    // caller like an unknown option.
    if (values == 0 || (equals != std::string::npos && values != 1)) {
        return 0;
    }
    const bool joined = equals != std::string::npos;
    // Counts the arguments after this one. The subtraction cannot wrap, because `at` must be a
    // valid index.
    if (!joined && arguments.size() - at - 1 < values) {
        error = "option " + name + " needs " + (values == 1 ? "a value" : "three values");
        return -1;
    }
    // For --grid this is just the first of the three values; they are read from `arguments` again
    // below.
    const std::string value = joined ? argument.substr(equals + 1) : arguments[at + 1];
    if (name == "--vars") {
        options.vars = splitNames(value);
        const bool empty = std::any_of(options.vars.begin(), options.vars.end(),
                                       [](const std::string& n) { return n.empty(); });
        if (options.vars.size() > 3 || empty) {
            error = "--vars takes one to three names separated by commas";
            return -1;
        }
    } else if (name == "--time") {
        std::string why;
        if (!parseTimeOption(value, options, why)) {
            // parseTimeOption gives a reason only for A > B. For other failures the colon picks
            // the text: "x" is told of one index, "1:x" of two.
            error = !why.empty()                           ? why
                    : value.find(':') == std::string::npos ? "--time takes an index from 0"
                                                           : "--time A:B takes two indices from 0";
            return -1;
        }
        // Tells a given "--time 0" from no --time at all, which the value alone could not.
        options.timeGiven = true;
    } else if (name == "--steps-per-time") {
        if (!parseInteger(value, 1, 1000000, options.stepsPerTime)) {
            error = "--steps-per-time takes 1 to 1000000 steps";
            return -1;
        }
        options.stepsPerTimeGiven = true;
    } else if (name == "--layout") {
        if (std::find(std::begin(layouts), std::end(layouts), value) == std::end(layouts)) {
            error =
                "--layout takes xyzc, zyxc, cxyz or czyx (xyz or zyx for arrays named by "
                "--vars in an .npz)";
            return -1;
        }
        options.layout = value;
    } else {
        // The three arguments exist: --grid never gets here joined, and the count was checked
        // above.
        for (int axis = 0; axis < 3; ++axis) {
            if (!parseWhole(arguments[at + 1 + static_cast<size_t>(axis)], 1, options.grid[axis])) {
                error = "--grid takes three whole numbers from 1";
                return -1;
            }
        }
        options.gridGiven = true;
    }
    // The option itself counts too: "--time=4" is 1, "--time 4" is 2 and --grid with its sizes is
    // 4.
    return joined ? 1 : static_cast<int>(values) + 1;
}

// from_chars takes no leading blank or '+', and reports an empty text or an overflow in `ec`.
// Comparing `ptr` with the end refuses "12x". `value` is written only on success, so a default in
// it survives a refused text.
bool parseInteger(const std::string& text, int64_t low, int64_t high, int64_t& value) {
    int64_t parsed = 0;
    const char* end = text.data() + text.size();
    const std::from_chars_result result = std::from_chars(text.data(), end, parsed);
    if (result.ec != std::errc() || result.ptr != end || parsed < low || parsed > high) {
        return false;
    }
    value = parsed;
    return true;
}

// Sorts the arguments in one pass: field options go into `options`, the others into `rest` in
// their order. On false, `rest` holds only what came before the bad option.
bool takeFieldOptions(const std::vector<std::string>& arguments, ConvertOptions& options,
                      std::vector<std::string>& rest, std::string& error) {
    for (size_t a = 0; a < arguments.size(); ++a) {
        if (arguments[a] == "--") {
            // The "--" itself is passed on as well, so that whoever reads `rest` still sees where
            // options end.
            rest.insert(rest.end(), arguments.begin() + static_cast<std::ptrdiff_t>(a),
                        arguments.end());
            break;
        }
        const int taken = takeFieldOption(arguments, a, options, error);
        if (taken < 0) {
            return false;
        }
        if (taken == 0) {
            rest.push_back(arguments[a]);
        }
        // The loop's own ++a accounts for one argument, so only the others are skipped: for
        // "--time 4" two were taken and `a` moves on by one here.
        a += taken > 0 ? static_cast<size_t>(taken) - 1 : 0;
    }
    return true;
}

// Continuation lines are filled to column 22, where the descriptions start; a new option should
// keep to it. `indent` must not be negative, as it is cast to an unsigned size.
std::string fieldOptionUsage(int indent) {
    const std::string pad(static_cast<size_t>(indent), ' ');
    return pad +
           "--vars A,B[,C]        the velocity variables or arrays by name (NetCDF, VTK, .npz,\n" +
           pad + "                      classic GSLIB)\n" + pad +
           "--time T              the time index of a NetCDF variable (default 0); all or\n" + pad +
           "                      A:B plays those times in turn\n" + pad +
           "--steps-per-time K    steps each time is shown with --time all or A:B (default 10)\n" +
           pad +
           "--layout L            axis order of a NumPy array (xyzc, zyxc, cxyz, czyx; .npz\n" +
           pad + "                      arrays by --vars: xyz, zyx)\n" + pad +
           "--grid NX NY NZ       the grid of a classic GSLIB file (.gslib .dat .out .txt)\n";
}
