// Classic GSLIB files (.gslib, .dat, .out, .txt): a title line, the number of variables,
// one name line per variable, then one row per node with x fastest, then y, then z (the
// program's memory order). The grid is not in the file: --grid NX NY NZ gives it. The
// first three variables become vx, vy, vz, or those named by --vars.
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "Convert.h"
#include "InputSupport.h"
#include "field/GslibTokens.h"

namespace {

// Walks a text buffer line by line without copying. The views it hands out point into that buffer,
// so they are valid only while it stays mapped.
class Lines {
public:
    Lines(const char* begin, const char* end) : p_(begin), end_(end) {}
    bool next(std::string_view& line) {
        if (p_ == end_) {
            return false;
        }
        const char* start = p_;
        while (p_ != end_ && *p_ != '\n') {
            ++p_;
        }
        line = std::string_view(start, static_cast<size_t>(p_ - start));
        // Stepping over the newline means a final one opens no extra line: "a\nb\n" gives "a",
        // "b", then false. A blank line in between still comes back as an empty view with true.
        if (p_ != end_) {
            ++p_;
        }
        ++number_;
        return true;
    }
    // Number of the line that next() returned last, counted from 1; 0 before the first call.
    int64_t number() const { return number_; }

private:
    const char* p_;
    const char* end_;
    int64_t number_ = 0;
};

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

ConvertedField readClassicGslibField(const std::string& path, const ConvertOptions& options,
                                     Progress& progress) {
    const MappedFile file(path);
    Lines lines(file.data(), file.data() + file.size());
    std::string_view line;
    // The title is read only to get past it; its text is not used.
    if (!lines.next(line)) {
        throw ConvertError("empty file");
    }
    if (!lines.next(line)) {
        throw ConvertError("truncated: no line with the number of variables");
    }
    const std::string_view countText = trimmed(line);
    int64_t variables = 0;
    // Only the leading integer counts, so "3 50 40" gives 3. The upper limit bounds the name loop
    // and the row buffer that are sized from it.
    const auto parsed =
        std::from_chars(countText.data(), countText.data() + countText.size(), variables);
    if (parsed.ec != std::errc() || variables < 1 || variables > 100000) {
        throw ConvertError("line 2: expected the number of variables, found \"" +
                           std::string(countText.substr(0, 40)) + "\"");
    }
    std::vector<std::string> variableNames;
    for (int64_t n = 0; n < variables; ++n) {
        if (!lines.next(line)) {
            throw ConvertError("truncated: the file ends inside the variable names");
        }
        // Copied into a string, since the view covers only the mapped text. A blank line still
        // counts as a name, an empty one.
        variableNames.emplace_back(trimmed(line));
    }

    // The columns that become the components.
    std::vector<int64_t> columns;
    // Columns follow the order of --vars, not that of the file: for variables a, b, c, "--vars
    // c,a" gives columns 2 and 0.
    if (!options.vars.empty()) {
        for (const std::string& wanted : options.vars) {
            int64_t found = -1;
            for (int64_t n = 0; n < variables && found < 0; ++n) {
                const std::string& name = variableNames[static_cast<size_t>(n)];
                // Without a blank in the name, find_first_of returns npos and min cuts it to the
                // full length. A line "vx velocity" thus matches both "vx" and "vx velocity"; with
                // duplicate names the first in the file wins.
                const std::string_view first(name.data(),
                                             std::min(name.find_first_of(" \t"), name.size()));
                if (name == wanted || first == wanted) {
                    found = n;
                }
            }
            if (found < 0) {
                throw ConvertError("no variable \"" + wanted + "\"");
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
        // Names are cleaned only after the lookup, so --vars is compared with the names as the
        // file spells them.
        names.push_back(fieldName(variableNames[static_cast<size_t>(column)], "v"));
    }

    ConvertedField converted;
    // Comes before the first row is read, so a grid that allocate rejects fails without parsing
    // any data.
    converted.allocate(options.grid[0], options.grid[1], options.grid[2], names);
    const int64_t nodes = converted.nodeCount();
    const int64_t components = static_cast<int64_t>(columns.size());
    // One buffer reused for all nodes. It holds every variable, because the chosen columns may lie
    // anywhere in the row and in any order.
    std::vector<double> row(static_cast<size_t>(variables));
    for (int64_t node = 0; node < nodes; ++node) {
        if (!lines.next(line)) {
            throw ConvertError("truncated: " + std::to_string(node) + " rows, the grid " +
                               std::to_string(options.grid[0]) + " x " +
                               std::to_string(options.grid[1]) + " x " +
                               std::to_string(options.grid[2]) + " needs " + std::to_string(nodes));
        }
        const char* p = line.data();
        const char* end = p + line.size();
        for (int64_t v = 0; v < variables; ++v) {
            while (p != end && isFieldSpace(*p)) {
                ++p;
            }
            // A row may not continue on the next line, and a blank line among the rows ends here
            // with 0 values. Tokens beyond the last variable are not looked at.
            if (p == end) {
                throw ConvertError("line " + std::to_string(lines.number()) + ": " +
                                   std::to_string(v) + " values, " + std::to_string(variables) +
                                   " expected");
            }
            // from_chars accepts a minus sign but no leading plus, so "+1.5" is parsed from the
            // "1".
            const char* first = *p == '+' ? p + 1 : p;
            double value = 0.0;
            const auto result = std::from_chars(first, end, value);
            // from_chars leaves value untouched when the number is out of range, so the 0.0 set
            // above says nothing about it; the replacement is worked out from the characters of
            // the number.
            if (result.ec == std::errc::result_out_of_range) {
                value = outOfRangeValue(first, result.ptr);
            } else if (result.ec != std::errc() || (result.ptr != end && !isFieldSpace(*result.ptr))) {
                throw ConvertError("line " + std::to_string(lines.number()) + ": value " +
                                   std::to_string(v + 1) + " is not a number");
            }
            row[static_cast<size_t>(v)] = value;
            p = result.ptr;
            while (p != end && !isFieldSpace(*p)) {
                ++p;
            }
        }
        for (int64_t c = 0; c < components; ++c) {
            // The file's row order is the memory order, so the row counter serves as node index:
            // with 3 components, node 5 fills samples 15 to 17. A NaN is stored as 0 and counted
            // by store.
            converted.store(node * components + c, row[static_cast<size_t>(columns[c])]);
        }
        // Reports at nodes 0, 65536, 131072 and so on, which keeps the call out of most rows.
        if ((node & 0xffff) == 0) {
            progress.update("reading", node, nodes);
        }
    }
    // Blank lines after the grid are passed over silently; the first line with text gives one
    // warning and ends the scan.
    while (lines.next(line)) {
        if (!trimmed(line).empty()) {
            converted.warnings.push_back("rows after the " + std::to_string(nodes) +
                                         " of the grid are ignored (from line " +
                                         std::to_string(lines.number()) + ")");
            break;
        }
    }
    return converted;
}
