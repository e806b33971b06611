// Where a grid's nodes lie, from its coordinates; see GridGeometry.h.
#include "geo/GridGeometry.h"

#include <algorithm>
#include <cmath>

#include "geo/CfUnits.h"

namespace {

// (last - first) / (n - 1) of a coordinate with a value a node, finite; 0 when it has none.
double meanStep(const AxisCoordinate& axis, int64_t nodes) {
    const std::vector<double>& values = axis.values;
    // A coordinate whose length differs from the node count is treated as having no spacing; the
    // test also keeps front() and back() off an empty vector and the divisor above zero.
    if (nodes < 2 || values.size() != static_cast<size_t>(nodes)) {
        return 0.0;
    }
    // Only the two end values count, so uneven spacing between them goes unnoticed, and a falling
    // axis gives a negative step.
    const double step = (values.back() - values.front()) / static_cast<double>(nodes - 1);
    return std::isfinite(step) ? step : 0.0;
}

}  // namespace

GridGeometry gridGeometry(const AxisCoordinate (&axes)[3], int64_t U, int64_t V, int64_t W) {
    GridGeometry g;
    const double lonStep = meanStep(axes[0], U);
    const double latStep = meanStep(axes[1], V);
    // Either step being 0 or negative leaves the degree fields at their defaults, so readers must
    // check longitudeLatitude first.
    if (geographicAxisOf(axes[0]) == GeographicAxis::longitude &&
        geographicAxisOf(axes[1]) == GeographicAxis::latitude && lonStep > 0.0 && latStep > 0.0) {
        g.longitudeLatitude = true;
        g.longitudeStep = lonStep;
        g.latitudeStep = latStep;
        g.westEdge = axes[0].values.front() - 0.5 * lonStep;
        g.southEdge = axes[1].values.front() - 0.5 * latStep;
        // 360 nodes from 0 to 359 span 360 degrees and wrap; 361 nodes from 0 to 360 span 361, a
        // whole cell too many, and do not.
        g.wraps = std::fabs(static_cast<double>(U) * lonStep - 360.0) <= 0.1 * lonStep;
    }
    const int64_t sizes[3] = {U, V, W};
    for (int a = 0; a < 3; ++a) {
        const std::optional<double> metres = metresPerUnit(axes[a].units);
        const double step = meanStep(axes[a], sizes[a]);
        // A falling axis still has a length, hence the absolute value here, unlike the rising test
        // for degrees.
        if (metres && step != 0.0) {
            g.metresPerNode[a] = std::fabs(step) * *metres;
        }
    }
    return g;
}

bool velocityMetresPerSecond(const std::vector<std::string>& units, int32_t components,
                             double& metresPerSecond) {
    const size_t count = static_cast<size_t>(components < 3 ? components : 3);
    if (components < 1 || units.size() < count) {
        return false;
    }
    std::optional<double> first;
    for (size_t c = 0; c < count; ++c) {
        const std::optional<double> each = ::metresPerSecond(units[c]);
        // The factors are compared, not the texts, so different spellings of one unit agree.
        if (!each || (first && *each != *first)) {
            return false;
        }
        first = each;
    }
    metresPerSecond = *first;
    return true;
}

double gridWidthMetres(const GridGeometry& geometry, int64_t U) {
    if (geometry.longitudeLatitude) {
        return static_cast<double>(U) * geometry.longitudeStep * (M_PI / 180.0) * earthRadius;
    }
    return static_cast<double>(U) * geometry.metresPerNode[0];
}

std::string suggestedStepDuration(double metres, double speed) {
    // Written as negated comparisons so that NaN is refused too.
    if (!(metres > 0.0) || !(speed > 0.0) || !std::isfinite(metres / speed)) {
        return "";
    }
    const double seconds = metres / speed / 300.0;
    if (!(seconds <= 1e15)) {
        return "";  // no step a user would take (and beyond a whole number's range)
    }
    const std::span<const DurationUnit> units = stepDurationUnits();
    for (const DurationUnit& unit : units) {
        const double count = seconds / unit.seconds;
        // The first unit filled at least once is taken, so the order of the list matters; the
        // one-second unit accepts whatever is left, even fractions.
        if (count >= 1.0 || unit.seconds == 1.0) {
            // One significant figure (6, 20, 300; at least 1 s), then in the largest unit it
            // fills a whole number of times: 60 min is 1h.
            const double scale = std::pow(10.0, std::floor(std::log10(count > 1.0 ? count : 1.0)));
            // For 1500 s, 25 min has scale 10, and 2.5 rounds to 3, giving 30 min or 1800 s.
            const double rounded = std::max(1.0, std::round(count / scale) * scale) * unit.seconds;
            for (const DurationUnit& whole : units) {
                if (std::fmod(rounded, whole.seconds) == 0.0) {
                    return std::to_string(static_cast<long long>(rounded / whole.seconds)) +
                           std::string(whole.name);
                }
            }
        }
    }
    return "";
}
