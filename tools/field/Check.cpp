// flowmote-field check: reads a field file with the program's own reader and says, with
// line numbers, what the program would tolerate silently or reject.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "CheckReport.h"
#include "FieldTool.h"
#include "common/CommandLine.h"
#include "common/Console.h"
#include "common/ExitStatus.h"
#include "common/PrintableText.h"
#include "field/GslibByteSource.h"
#include "geo/GridGeometry.h"
#include "loading/FieldLoading.h"
#include "loading/FieldOptions.h"

namespace {

// to_chars gives the shortest digits that read back as the same float, so 0.1f prints as "0.1" and
// not as its widened decimal value. It writes no terminating null, so the string ends at the
// returned pointer; 32 characters hold any float in this form.
std::string floatText(float value) {
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// "sizes: U 8, V 6, W 4 (192 nodes); 3 components: u v w" (the names when there are any).
std::string sizesLine(const VectorField& field, const std::vector<std::string>& names) {
    // The first size is widened before the product: 2048 by 2048 by 1024 nodes are 2^32, which a
    // 32-bit product could not hold.
    std::string line = "sizes: U " + std::to_string(field.U) + ", V " + std::to_string(field.V) +
                       ", W " + std::to_string(field.W) + " (" +
                       std::to_string(int64_t{field.U} * field.V * field.W) + " nodes); " +
                       std::to_string(field.components) + " components";
    if (!names.empty()) {
        line += ":";
        for (const std::string& name : names) {
            line += " " + printableText(name);
        }
    }
    return line;
}

// "component 0 (vx): min -1, max 1", named by its number when it has no name.
void printComponentRange(size_t c, const std::vector<std::string>& names, float low, float high) {
    // The bound is checked for each component, so a list that is empty or shorter than the
    // component count is fine: the third component without a name prints as "component 2 (2)".
    const std::string name = c < names.size() ? printableText(names[c]) : std::to_string(c);
    printLine("component " + std::to_string(c) + " (" + name + "): min " + floatText(low) +
              ", max " + floatText(high));
}

// The kept notes of every kind as "line N: ..." texts, to be printed in line order.
struct NoteLine {
    int64_t line;
    std::string text;
};

void collectNotes(const CheckNotes& notes, const std::string& what, const std::string& after,
                  const std::string& plural, std::vector<NoteLine>& lines,
                  std::vector<std::string>& more) {
    for (const CheckNotes::Note& note : notes.first) {
        lines.push_back(
            {note.line, "line " + std::to_string(note.line) + ": " + what + note.detail + after});
    }
    // `count` covers every occurrence and `first` only the ones kept with their text, so 25 short
    // rows with 10 kept add "... and 15 more short rows".
    const int64_t hidden = notes.count - static_cast<int64_t>(notes.first.size());
    if (hidden > 0) {
        more.push_back("... and " + std::to_string(hidden) + " more " + plural);
    }
}

}  // namespace

namespace {

// The range of each coordinate the file gives, as loaded (longitudes and latitudes
// ascending), and which are a longitude or a latitude:
// "x: lon 20 to 357.5 degrees_east (longitude)".
void printCoordinates(const AxisCoordinate (&axes)[3]) {
    static const char* const names[] = {"x", "y", "z"};
    for (int axis = 0; axis < 3; ++axis) {
        const AxisCoordinate& coordinate = axes[axis];
        // An axis without values has no range to print, and front() and back() below need at least
        // one element.
        if (coordinate.values.empty()) {
            continue;
        }
        // Ten significant digits take at most 17 characters with sign, point and exponent, so two
        // numbers and " to " fit well within the buffer.
        char range[96];
        std::snprintf(range, sizeof range, "%.10g to %.10g", coordinate.values.front(),
                      coordinate.values.back());
        std::string line =
            std::string(names[axis]) + ": " + printableText(coordinate.name) + " " + range;
        if (!coordinate.units.empty()) {
            line += " " + printableText(coordinate.units);
        }
        switch (geographicAxisOf(coordinate)) {
        case GeographicAxis::longitude:
            line += " (longitude)";
            break;
        case GeographicAxis::latitude:
            line += " (latitude)";
            break;
        case GeographicAxis::none:
            break;
        }
        printLine(line);
    }
}

// check of a file of another format: read as the program reads it, through the converter.
int checkConverted(const std::string& path, const FieldFormat& format,
                   const ConvertOptions& options) {
    printLine("checking " + printableText(path) + " (" + format.name +
              ", read through the converter)");
    // The load's own lines are printed whether it fails or succeeds, ahead of the verdict. The
    // exit status then follows the verdict: unreadable when nothing loaded, failed when some nodes
    // have no data, ok otherwise.
    const LoadedField load = loadFieldFile(path, options);
    if (!load.loaded()) {
        for (const std::string& line : load.lines) {
            printLine(line);
        }
        printLine("verdict: cannot be loaded; the program shows no window for it (exit 2)");
        return exitCode(ExitStatus::unreadableFile);
    }
    const VectorField& field = load.field;
    const int64_t nodes = int64_t{field.U} * field.V * field.W;
    printLine(sizesLine(field, load.names));
    printCoordinates(load.axes);
    for (const std::string& line : load.lines) {
        printLine(line);
    }
    // Over the nodes with data (a node without any is NaN throughout); a load keeps at
    // least one.
    for (int32_t c = 0; c < field.components; ++c) {
        // Starting from the opposite infinities lets the first number met set both bounds,
        // whatever its sign.
        float low = INFINITY;
        float high = -INFINITY;
        for (int64_t node = 0; node < nodes; ++node) {
            // Samples are interleaved by node: with 3 components, component 1 of node 5 is at 5 *
            // 3 + 1 = 16.
            const float value = field.samples[node * field.components + c];
            // False for NaN alone, so a node without data leaves both bounds as they are.
            if (value == value) {
                low = std::min(low, value);
                high = std::max(high, value);
            }
        }
        printComponentRange(static_cast<size_t>(c), load.names, low, high);
    }
    if (load.missingNodes > 0) {
        printLine("verdict: loads with " + std::to_string(load.missingNodes) + " of " +
                  std::to_string(nodes) +
                  " nodes without data; particles are not born there and are reborn on "
                  "entering them (exit 1)");
        return exitCode(ExitStatus::failed);
    }
    printLine("verdict: every value loads (exit 0)");
    return exitCode(ExitStatus::ok);
}

}  // namespace

// Fills `options` and `operands` in place and returns false once the problem has been printed, so
// a caller only has to return its usage status. How many operands a command takes is left to that
// caller. Both may be partly filled after a failure.
bool takeCommandArguments(const std::vector<std::string>& arguments, ConvertOptions& options,
                          std::vector<std::string>& operands, std::vector<OptionEntry> own) {
    CommandLineTable table;
    table.program = "flowmote-field";
    // The entries reach the caller's options through this reference, so parsing writes straight
    // into them; `own` entries are added after these.
    table.options = fieldOptionEntries([&options]() -> ConvertOptions& { return options; });
    for (OptionEntry& option : own) {
        table.options.push_back(std::move(option));
    }
    table.operand = [&operands](const std::string& operand) -> std::optional<Problem> {
        operands.push_back(operand);
        return std::nullopt;
    };
    std::optional<Problem> problem;
    // A request for help, version or manual is answered with a misuse here and the arguments are
    // not parsed at all.
    if (commandLineAsk(arguments) != CommandLineAsk::run) {
        problem = misuse("--help, --version and --man go before the command");
    } else {
        problem = parseCommandLine(table, arguments);
    }
    // Looked at only when parsing succeeded, so that an earlier problem keeps its own message.
    if (!problem && options.timeSeries) {
        // A field file holds one field: the times are played by the program and its tools.
        problem = misuse("flowmote-field reads one time: --time T, not all or A:B");
    }
    if (problem) {
        for (const std::string& line : problem->lines()) {
            printLine(line);
        }
        return false;
    }
    return true;
}

// Settles every usage error before the file's content is checked, then picks one of two ways: a
// file with a converter goes to checkConverted, and the rest are read by the Gslib reader through
// checkField.
int runCheck(const std::vector<std::string>& arguments) {
    std::vector<std::string> paths;
    ConvertOptions options;
    if (!takeCommandArguments(arguments, options, paths)) {
        return usageExitStatus;
    }
    if (paths.size() != 1) {
        printLine(
            "usage: flowmote-field check FILE [--vars A,B[,C]] [--time T] [--layout L] "
            "[--grid NX NY NZ]");
        return usageExitStatus;
    }
    // The text is empty when there is nothing to object to; otherwise it is the whole message, and
    // the check ends as a usage error.
    const std::string unused = unusedFieldOption(paths, options);
    if (!unused.empty()) {
        printLine(unused);
        return usageExitStatus;
    }
    const FieldFormat* format = converterFor(paths[0], options);
    if (format != nullptr) {
        return checkConverted(paths[0], *format, options);
    }
    GslibFileSource source(paths[0]);
    return checkField(source, paths[0], unreadableFile(paths[0]));
}

// Reads the source once through readWithReport, then prints from the report alone, from the sizes
// to the verdict. `unreadable` is the reason the file could not be read, or empty, and is used
// only when the read was rejected without a line number.
int checkField(GslibByteSource& source, const std::string& name, const std::string& unreadable) {
    printLine("checking " + printableText(name));
    VectorField field;
    std::vector<std::string> names;
    CheckReport report;
    const std::unique_ptr<float[]> samples = readWithReport(source, field, names, report);
    if (report.rejected) {
        // The report has shown the reader's message, as the program would; then which file
        // and why, where the file itself could not be read.
        if (report.rejectedLine == 0 && !unreadable.empty()) {
            for (const std::string& line : fileProblem(name, unreadable).lines()) {
                printLine(line);
            }
        }
        printLine(report.rejectedLine > 0
                      ? "verdict: rejected at line " + std::to_string(report.rejectedLine) +
                            "; the program loads no samples, so particles stand still (exit 2)"
                      : "verdict: rejected; the program loads no samples, so particles stand "
                        "still (exit 2)");
        return exitCode(ExitStatus::unreadableFile);
    }

    // Each data row holds one node, so the expected rows serve as the node count here and in the
    // line numbers below.
    const int64_t nodes = report.expectedRows;
    printLine(sizesLine(field, names));
    if (field.components < 3) {
        printLine("note: fewer than 3 components; the missing velocity components are 0");
    }
    const int64_t lastDataLine = report.firstDataLine + nodes - 1;
    printLine("data rows: lines " + std::to_string(report.firstDataLine) + " to " +
              std::to_string(lastDataLine) + ", x slowest, z fastest");

    // Each call below adds one kind of note, so the list is grouped by kind until it is sorted.
    std::vector<NoteLine> lines;
    std::vector<std::string> more;
    collectNotes(report.partialTokens, "only a prefix read: ", "", "partly read tokens", lines,
                 more);
    collectNotes(report.shortRows, "short row, ", " (the rest read as 0)", "short rows", lines,
                 more);
    collectNotes(report.noValueTokens, "", " supplies no value (read as 0)",
                 "tokens without a value", lines, more);
    collectNotes(report.infiniteValues, "", " became an infinity", "infinite values", lines, more);
    collectNotes(report.extraTokenRows, "extra tokens ", "", "rows with extra tokens", lines, more);
    // Stable, so notes on the same line stay in the order of the calls above: a partly read token
    // comes before the short row it stands in.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const NoteLine& a, const NoteLine& b) { return a.line < b.line; });
    for (const NoteLine& line : lines) {
        printLine(line.text);
    }
    // These totals belong to no single line, so they follow the sorted notes.
    for (const std::string& text : more) {
        printLine(text);
    }
    if (report.presentRows < nodes) {
        const int64_t firstMissing = report.firstDataLine + report.presentRows;
        printLine("lines " + std::to_string(firstMissing) + " to " + std::to_string(lastDataLine) +
                  ": missing, the file ends at line " + std::to_string(firstMissing - 1) + " (" +
                  std::to_string(nodes - report.presentRows) + " rows read as 0)");
    }
    if (report.linesAfterData > 0) {
        printLine("lines " + std::to_string(report.firstLineAfterData) + " to " +
                  std::to_string(report.firstLineAfterData + report.linesAfterData - 1) + ": " +
                  std::to_string(report.linesAfterData) +
                  " lines after the last data row, not read");
    }
    for (size_t c = 0; c < report.minimum.size(); ++c) {
        printComponentRange(c, names, report.minimum[c], report.maximum[c]);
    }
    // Only missing values change the verdict. Partly read tokens, infinities, extra tokens and
    // trailing lines are printed as notes, but on their own they still end in exit 0.
    if (report.missingValues > 0) {
        printLine("verdict: loads with " + std::to_string(report.missingValues) +
                  " values missing, read as 0 (exit 1)");
        return exitCode(ExitStatus::failed);
    }
    printLine("verdict: every value loads (exit 0)");
    return exitCode(ExitStatus::ok);
}
