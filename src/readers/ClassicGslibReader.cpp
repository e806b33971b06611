// Classic GSLIB files (.gslib, .dat, .out, .txt): a title line, the number of variables,
// one name line per variable, then one row per node with x fastest, then y, then z (the
// program's memory order). The grid is not in the file: --grid NX NY NZ gives it. The
// first three variables become vx, vy, vz, or those named by --vars.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "readers/Checked.h"
#include "readers/ConvertedField.h"
#include "readers/Readers.h"
#include "readers/TextNumbers.h"

namespace {

// The most variables a classic GSLIB file may declare.
constexpr int64_t maxVariables = 100000;

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isFieldSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isFieldSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

ConvertedField readClassicGslibField(std::string_view bytes, const ConvertOptions& options,
                                     Progress& progress) {
    TextCursor lines(bytes);
    if (lines.atEnd()) {
        throw ConvertError("empty file");
    }
    lines.line();  // the title
    if (lines.remaining() == 0) {
        throw ConvertError("truncated: the file ends before the number of variables");
    }
    const std::string_view countText = trimmed(lines.line());
    int64_t variables = 0;
    if (!readCount(countText, maxVariables, variables) || variables < 1) {
        throw ConvertError("line 2: expected the number of variables (1 to " +
                           std::to_string(maxVariables) + "), found " + quoted(countText));
    }
    std::vector<std::string> variableNames;
    for (int64_t n = 0; n < variables; ++n) {
        if (lines.remaining() == 0) {
            throw ConvertError("truncated: the file ends inside the variable names");
        }
        variableNames.emplace_back(trimmed(lines.line()));
    }

    // The columns that become the components.
    std::vector<int64_t> columns;
    if (!options.vars.empty()) {
        for (const std::string& wanted : options.vars) {
            int64_t found = -1;
            for (int64_t n = 0; n < variables && found < 0; ++n) {
                const std::string& name = variableNames[static_cast<size_t>(n)];
                const std::string_view first(name.data(),
                                             std::min(name.find_first_of(" \t"), name.size()));
                if (name == wanted || first == wanted) {
                    found = n;
                }
            }
            if (found < 0) {
                throw ConvertError("no variable " + quoted(wanted));
            }
            columns.push_back(found);
        }
        if (columns.size() < 2) {
            throw ConvertError("--vars names one variable; a field needs two or three");
        }
    } else {
        if (variables < 2) {
            throw ConvertError("one variable; a field needs two or three");
        }
        for (int64_t n = 0; n < std::min<int64_t>(variables, 3); ++n) {
            columns.push_back(n);
        }
    }
    std::vector<std::string> names;
    for (const int64_t column : columns) {
        names.push_back(fieldName(variableNames[static_cast<size_t>(column)], "v"));
    }

    // Every value takes at least a digit and the white space after it (the last may end
    // the file), so a grid the rest of the file cannot hold is refused before the field is
    // made.
    const int64_t nodes = checkedValueCount(options.grid, 3, "the grid given by --grid");
    const std::string gridText = std::to_string(options.grid[0]) + " x " +
                                 std::to_string(options.grid[1]) + " x " +
                                 std::to_string(options.grid[2]);
    requireInputHolds(checkedMultiply(static_cast<uint64_t>(nodes),
                                      static_cast<uint64_t>(variables), "the grid's values"),
                      2, lines.remaining() + 1, "the grid " + gridText);

    ConvertedField converted;
    converted.allocate(options.grid[0], options.grid[1], options.grid[2], names);
    const int64_t components = static_cast<int64_t>(columns.size());
    std::vector<double> row(static_cast<size_t>(variables));
    for (int64_t node = 0; node < nodes; ++node) {
        if (lines.remaining() == 0) {
            throw ConvertError("truncated: " + std::to_string(node) + " rows, the grid " +
                               gridText + " needs " + std::to_string(nodes));
        }
        const int64_t lineNumber = lines.lineNumber();
        TextCursor values(lines.line());
        for (int64_t v = 0; v < variables; ++v) {
            const std::string_view token = values.token();
            if (token.empty()) {
                throw ConvertError("line " + std::to_string(lineNumber) + ": " + std::to_string(v) +
                                   " values, " + std::to_string(variables) + " expected");
            }
            if (!readNumber(token, row[static_cast<size_t>(v)])) {
                throw ConvertError("line " + std::to_string(lineNumber) +
                                   ": expected a number (value " + std::to_string(v + 1) +
                                   "), found " + quoted(token));
            }
        }
        for (int64_t c = 0; c < components; ++c) {
            converted.store(node * components + c, row[static_cast<size_t>(columns[c])]);
        }
        if ((node & 0xffff) == 0) {
            progress.update("reading", node, nodes);
        }
    }
    if (!lines.atEnd()) {
        throw ConvertError("line " + std::to_string(lines.lineNumber()) + ": rows beyond the " +
                           std::to_string(nodes) + " of the grid " + gridText +
                           " (is --grid right?)");
    }
    return converted;
}
