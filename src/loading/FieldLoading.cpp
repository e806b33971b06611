// Loading a named field file into the program's field; see FieldLoading.h.
#include "loading/FieldLoading.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "field/GslibByteSource.h"
#include "field/GslibReadObserver.h"
#include "field/GslibReader.h"
#include "geo/CfUnits.h"
#include "geo/GridGeometry.h"
#include "loading/FieldFile.h"
#include "readers/TextNumbers.h"

namespace {

// A failed load: its problem, and the lines that print it.
LoadedField failure(Problem problem) {
    LoadedField load;
    // The lines are taken before the move below empties `problem`. field.samples is left null, so
    // loaded() is false for every load built here.
    load.lines = problem.lines();
    load.problem = std::move(problem);
    return load;
}

LoadedField failure(const std::string& path, const std::string& cause) {
    return failure(fileProblem(path, cause));
}

// Three significant digits at most, without trailing zeros: 17.2345 gives "17.2" and 0.01999 gives
// "0.02".
std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", value);
    return text;
}

}  // namespace

const FieldFormat* converterFor(const std::string& path, const ConvertOptions& options) {
    const FieldFormat* format = formatOfPath(path);
    // A format that needs a grid cannot be used without --grid, so its path is then treated like
    // one with an unknown extension. For callers nullptr means the program's own reader, not an
    // error.
    if (format != nullptr && (format->options & needsGrid) != 0 && !options.gridGiven) {
        return nullptr;
    }
    return format;
}

std::string unusedFieldOption(const std::vector<std::string>& paths,
                              const ConvertOptions& options) {
    // These two checks stand apart because the loop below asks only whether a file's format takes
    // an option; it cannot tell that these options also depend on a time series being asked for.
    if (options.stepsPerTimeGiven && !options.timeSeries) {
        return "--steps-per-time goes with --time all or --time A:B";
    }
    if (options.timeBlendGiven && !options.timeSeries) {
        return "--time-blend goes with --time all or --time A:B";
    }
    for (const GivenOption& option : givenOptions(options)) {
        // A path without a converter takes no option, so an option that a format would take counts
        // as unused while that format still lacks its --grid. The first option without a taker
        // ends the search; with no paths at all, that is the first one given.
        const bool taken = std::any_of(paths.begin(), paths.end(), [&](const std::string& p) {
            const FieldFormat* format = converterFor(p, options);
            return format != nullptr && (format->options & option.option) != 0;
        });
        if (!taken) {
            return optionOnlyFor(option);
        }
    }
    return "";
}

ConvertOptions keepingMissing(ConvertOptions options) {
    options.keepMissing = true;
    return options;
}

LoadedField loadFieldFile(const std::string& path, const ConvertOptions& given) {
    // The copy overrides whatever keepMissing the caller set. Only the copy is used from here on,
    // so the choice of converter and the reading go by the same options.
    const ConvertOptions options = keepingMissing(given);
    const std::string problem = unreadableFile(path);
    if (!problem.empty()) {
        return failure(path, problem);
    }
    LoadedField load;
    const FieldFormat* format = converterFor(path, options);
    if (format == nullptr) {
        std::vector<std::string> names;
        GslibRejection rejection;
        try {
            GslibFileSource source(path);
            // A rejection shows as null samples, tested after the try block with loaded(). Running
            // out of memory arrives as an exception instead and gets its own cause, so the two are
            // never reported as each other.
            load.field.samples = readGslibFieldFrom(source, load.field, names, &rejection);
        } catch (const std::bad_alloc&) {
            return failure(path, "not enough memory for the field");
        }
        if (!load.loaded()) {
            // The reader's own line first, as the program has always shown it.
            LoadedField refused =
                failure(path, "not loaded: the field reader rejected it (see above)");
            refused.readerMessage = rejection.message;
            // The problem's text says "see above", so the reader's message has to come before it.
            // It is also kept in readerMessage for a caller that handles it apart from the lines.
            refused.lines.insert(refused.lines.begin(), rejection.message);
            return refused;
        }
    } else {
        std::optional<Problem> refused;
        // `refused` carries the outcome through open, describe and read. Each later step runs only
        // while it is empty, so `file` is not used after a refused open and the first problem is
        // the one returned.
        const std::unique_ptr<FieldFile> file = FieldFile::open(path, *format, options, refused);
        ConvertedField converted;
        FieldDescription description;
        Progress progress;
        // Described first: a format without times reads its field once for both.
        if (!refused) {
            refused = file->describe(description, progress);
        }
        if (!refused) {
            refused = file->read(options.time, converted, progress);
        }
        if (refused) {
            return failure(std::move(*refused));
        }
        // The order matters: loadedField makes a fresh result without axes or units, so the
        // description is moved in afterwards. Turning the grid needs those axes, and the step
        // duration needs both the axes and the units.
        LoadedField loaded = loadedField(path, std::move(converted));
        std::move(std::begin(description.axes), std::end(description.axes), loaded.axes);
        loaded.units = std::move(description.units);
        orientGeographicAxes(loaded.field, loaded.axes);
        const std::string step = stepDurationLine(loaded);
        if (!step.empty()) {
            loaded.lines.push_back(printableText(path) + ": " + step);
        }
        return loaded;
    }
    load.lines.push_back(printableText(path) + ": " + speedLine(load.field));
    return load;
}

bool orientGeographicAxes(VectorField& field, AxisCoordinate (&axes)[3]) {
    // Only the first and last values are compared, which gives the direction of a coordinate that
    // runs steadily one way. A single value has no direction, and an axis that is not geographic
    // keeps its order even when it descends.
    const auto descending = [&](int axis) {
        const std::vector<double>& values = axes[axis].values;
        return values.size() >= 2 && geographicAxisOf(axes[axis]) != GeographicAxis::none &&
               values.front() > values.back();
    };
    const int64_t U = field.U, V = field.V, W = field.W, C = field.components;
    float* samples = field.samples.get();
    bool turned = false;
    // The coordinate must have one value per node along x; otherwise reversing both would not keep
    // each value with its node. The loops rely on x varying fastest, with the C components of a
    // node side by side.
    if (descending(0) && samples != nullptr && axes[0].values.size() == static_cast<size_t>(U)) {
        for (int64_t row = 0; row < V * W; ++row) {
            float* first = samples + row * U * C;
            // Nodes are swapped whole, so the components keep their order. With U = 5, nodes 0 and
            // 4 change places, then 1 and 3, and node 2 stays. Stopping at U / 2 matters: going on
            // to U would undo every swap.
            for (int64_t i = 0; i < U / 2; ++i) {
                std::swap_ranges(first + i * C, first + (i + 1) * C, first + (U - 1 - i) * C);
            }
        }
        std::reverse(axes[0].values.begin(), axes[0].values.end());
        turned = true;
    }
    // The same turn along y, where the unit swapped is a full row of U * C floats within each z
    // plane. It is independent of the x turn, so a grid may be turned along both axes. The z axis
    // is never turned.
    if (descending(1) && samples != nullptr && axes[1].values.size() == static_cast<size_t>(V)) {
        for (int64_t k = 0; k < W; ++k) {
            float* plane = samples + k * U * V * C;
            for (int64_t j = 0; j < V / 2; ++j) {
                std::swap_ranges(plane + j * U * C, plane + (j + 1) * U * C,
                                 plane + (V - 1 - j) * U * C);
            }
        }
        std::reverse(axes[1].values.begin(), axes[1].values.end());
        turned = true;
    }
    return turned;
}

std::vector<std::string> loadWarnings(const ConvertedField& converted) {
    std::vector<std::string> warnings = converted.warnings;
    for (const StatedUnits& stated : converted.statedUnits) {
        // Units that are not a speed only add a warning; the values are neither scaled nor refused
        // here.
        if (!metresPerSecond(stated.units)) {
            warnings.push_back(quoted(stated.variable) + " is in " + printableText(stated.units) +
                               ", not a speed; its values move the particles all the same");
        }
    }
    return warnings;
}

LoadedField loadedField(const std::string& path, ConvertedField converted) {
    // Marking comes first because the count of missing nodes and the speed line below both depend
    // on it: nodes marked NaN drop out of the range and the median.
    converted.markMissing();
    LoadedField load;
    load.field = std::move(converted.field);
    load.names = std::move(converted.names);
    load.zeroedValues = converted.zeroedValues;
    load.missingNodes = converted.missingNodes;
    for (const std::string& warning : loadWarnings(converted)) {
        load.lines.push_back("warning: " + printableText(path) + ": " + printableLine(warning));
    }
    for (const std::string& note : converted.notes) {
        load.lines.push_back(printableText(path) + ": " + printableLine(note));
    }
    if (load.missingNodes > 0) {
        load.lines.push_back(printableText(path) + ": " +
                             missingNodesLine(load.missingNodes, converted.nodeCount()));
    }
    load.lines.push_back(printableText(path) + ": " + speedLine(load.field));
    return load;
}

std::string missingNodesLine(int64_t missing, int64_t nodes) {
    return std::to_string(missing) + " of " + std::to_string(nodes) +
           " nodes have no data (fill values, missing_value or NaN): particles are not born "
           "there and are reborn on entering them";
}

int64_t crossingDivisor(double medianSpeed) {
    // A step moves a particle by speed / divisor; the cube is 2 units across.
    const double exact = medianSpeed * 300.0 / 2.0;
    // Written as a negation so that NaN lands here too, along with zero and negative speeds. The
    // logarithm below therefore sees only numbers from 1 up.
    if (!(exact >= 1.0)) {
        return 1;
    }
    // This also catches infinity before the logarithm and the cast to an integer, which could not
    // represent it. The min at the end covers a value that rounding carries past the limit.
    if (exact >= 2147483647.0) {
        return 2147483647;
    }
    const double scale = std::pow(10.0, std::floor(std::log10(exact)) - 1.0);
    const double rounded = std::max(1.0, std::round(exact / scale) * scale);
    return std::min<int64_t>(static_cast<int64_t>(rounded), 2147483647);
}

namespace {

// The squared speed of the node at `v`, from its first `used` components (1 to 3).
template <int used>
float squaredSpeed(const float* v) {
    // Squares order the same way as the speeds themselves, so the scans compare squares and the
    // callers take roots only of the results. `used` is fixed at compile time, which keeps the
    // choice of components out of the loops.
    float sum = v[0] * v[0];
    if constexpr (used > 1) {
        sum += v[1] * v[1];
    }
    if constexpr (used > 2) {
        sum += v[2] * v[2];
    }
    return sum;
}

// The least and greatest squared speed over the nodes, in four lanes of nodes so that the
// comparisons of neighbouring nodes do not wait for one another. A node without data (NaN)
// fails both comparisons and so counts in neither; without a node with data, the least is
// infinite and the greatest 0.
template <int used>
SpeedRange squaredSpeedRange(const float* samples, int64_t nodes, int64_t components) {
    float low[4] = {INFINITY, INFINITY, INFINITY, INFINITY};
    float high[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const float* v = samples;
    int64_t node = 0;
    // Ten nodes make two rounds of four; the remaining two go to lane 0 in the loop below. The
    // pointer advances by all the components of a node, even those the speed does not use.
    for (; node + 4 <= nodes; node += 4, v += 4 * components) {
        for (int lane = 0; lane < 4; ++lane) {
            const float s = squaredSpeed<used>(v + lane * components);
            low[lane] = s < low[lane] ? s : low[lane];
            high[lane] = s > high[lane] ? s : high[lane];
        }
    }
    for (; node < nodes; ++node, v += components) {
        const float s = squaredSpeed<used>(v);
        low[0] = s < low[0] ? s : low[0];
        high[0] = s > high[0] ? s : high[0];
    }
    return {std::min(std::min(low[0], low[1]), std::min(low[2], low[3])),
            std::max(std::max(high[0], high[1]), std::max(high[2], high[3]))};
}

// Two passes over the samples: the first collects at most one squared speed per run for the
// median, the second visits every node, so the range is exact even when the median is sampled.
template <int used>
SpeedRange scanSpeeds(const VectorField& field, int64_t nodes, int64_t stride,
                      std::vector<float>& sampled) {
    const float* samples = field.samples.get();
    const int64_t components = field.components;
    // The first node with data of each run of `stride` nodes: on a field without missing
    // nodes, every `stride`th node.
    for (int64_t start = 0; start < nodes; start += stride) {
        // The last run may be shorter. With 10 nodes and a stride of 4 the runs are 0-3, 4-7 and
        // 8-9, giving up to three samples.
        const int64_t end = std::min(nodes, start + stride);
        for (int64_t node = start; node < end; ++node) {
            const float s = squaredSpeed<used>(samples + node * components);
            // False only for NaN, so a node without data is passed over. A run with no data at all
            // adds nothing, and `sampled` can end up shorter than the number of runs.
            if (s == s) {
                sampled.push_back(s);
                break;
            }
        }
    }
    return squaredSpeedRange<used>(samples, nodes, components);
}

// Whatever the components, the squared speed range of the field's nodes; with
// `sampled`, the squared speeds of every `stride`th node too.
SpeedRange squaredSpeeds(const VectorField& field, int64_t nodes, int64_t stride,
                         std::vector<float>& sampled) {
    // Components past the third do not count towards the speed, though scanSpeeds still steps over
    // them. With no components there is nothing to read, and the single 0 pushed keeps the sample
    // list from being empty.
    switch (std::min(field.components, int32_t{3})) {
    case 0:
        sampled.push_back(0.0f);
        return {0.0f, 0.0f};
    case 1:
        return scanSpeeds<1>(field, nodes, stride, sampled);
    case 2:
        return scanSpeeds<2>(field, nodes, stride, sampled);
    default:
        return scanSpeeds<3>(field, nodes, stride, sampled);
    }
}

}  // namespace

SpeedRange fieldSpeedRange(const VectorField& field) {
    const int64_t nodes = int64_t{field.U} * field.V * field.W;
    if (!field.samples || nodes <= 0) {
        return {0.0f, 0.0f};
    }
    std::vector<float> none;
    // Only the range is wanted here. A stride of `nodes` makes the whole field one run, so at most
    // one sample is collected and then dropped.
    const SpeedRange squared = squaredSpeeds(field, nodes, nodes, none);
    // Without any data the scan returns its starting values, infinity and 0, which are the wrong
    // way round.
    if (!(squared.low <= squared.high)) {
        return {0.0f, 0.0f};  // no node with data
    }
    return {std::sqrt(squared.low), std::sqrt(squared.high)};
}

std::string speedLine(const VectorField& field) {
    const int64_t nodes = int64_t{field.U} * field.V * field.W;
    if (!field.samples || nodes <= 0) {
        return "no samples: the particles stand still";
    }
    constexpr int64_t maxSampled = 262144;
    // Rounded up so that the runs never exceed maxSampled: 300000 nodes give a stride of 2 and
    // 150000 runs, while 262144 nodes or fewer give a stride of 1 and an exact median.
    const int64_t stride = (nodes + maxSampled - 1) / maxSampled;
    std::vector<float> sampled;
    sampled.reserve(static_cast<size_t>((nodes + stride - 1) / stride));
    const SpeedRange range = squaredSpeeds(field, nodes, stride, sampled);
    if (sampled.empty()) {
        return "no node has data: the particles stand still";
    }
    const float low = range.low;
    const float high = range.high;
    // For an even count this is the upper of the two middle values: index 2 of 4. nth_element puts
    // the right value there without a full sort but reorders `sampled`, which is not needed
    // afterwards.
    const auto middle = sampled.begin() + static_cast<std::ptrdiff_t>(sampled.size() / 2);
    std::nth_element(sampled.begin(), middle, sampled.end());
    const double median = std::sqrt(static_cast<double>(*middle));
    std::string line = "speed " + number(std::sqrt(static_cast<double>(low))) + "-" +
                       number(std::sqrt(static_cast<double>(high))) + ", median " + number(median);
    // No divisor can be suggested for a median of 0 or infinity. Infinity can also come from
    // finite components, since a float square overflows for speeds above about 1.8e19.
    if (!(median > 0.0) || !std::isfinite(median)) {
        return line + (std::isfinite(median) ? ": the particles at the median stand still"
                                             : ": infinite speeds");
    }
    return line + ": --divisor " + std::to_string(crossingDivisor(median)) +
           " crosses the cube in ~300 steps";
}

double medianSpeed(const VectorField& field) {
    const int64_t nodes = int64_t{field.U} * field.V * field.W;
    if (!field.samples || nodes <= 0) {
        return 0.0;
    }
    constexpr int64_t maxSampled = 262144;
    const int64_t stride = (nodes + maxSampled - 1) / maxSampled;
    std::vector<float> sampled;
    sampled.reserve(static_cast<size_t>((nodes + stride - 1) / stride));
    // The range returned is ignored; the stride and the choice of middle match speedLine, so both
    // give the same median for the same field.
    squaredSpeeds(field, nodes, stride, sampled);
    const auto middle = sampled.begin() + static_cast<std::ptrdiff_t>(sampled.size() / 2);
    std::nth_element(sampled.begin(), middle, sampled.end());
    return std::sqrt(static_cast<double>(*middle));
}

std::string stepDurationLine(const LoadedField& load) {
    const VectorField& field = load.field;
    double metresPerSecond = 0.0;
    // At most the first two components need units that convert to a speed. On success the factor
    // is left in metresPerSecond; otherwise no duration is suggested.
    if (!velocityMetresPerSecond(load.units, std::min(field.components, int32_t{2}),
                                 metresPerSecond)) {
        return "";
    }
    const GridGeometry geometry = gridGeometry(load.axes, field.U, field.V, field.W);
    // The median is in the file's own units, so the factor brings it to metres per second to match
    // the width in metres. An empty duration means there is nothing to suggest.
    const std::string duration = suggestedStepDuration(gridWidthMetres(geometry, field.U),
                                                       medianSpeed(field) * metresPerSecond);
    return duration.empty() ? ""
                            : "--dt " + duration + " crosses the " +
                                  (geometry.longitudeLatitude ? "map" : "grid") +
                                  " in ~300 steps at the median speed";
}
