// Where the shown field lies and what the step takes of it; see FieldPlace.h.
#include "geo/FieldPlace.h"

#include <cmath>
#include <limits>

#include "common/InputFile.h"
#include "common/PrintableText.h"
#include "geo/CfUnits.h"

namespace {

constexpr double radiansPerDegree = M_PI / 180.0;

// The float nearest `bound` on the side that keeps a float comparison exact: the largest
// float at most `bound`, and the smallest at least it.
float floatAtMost(double bound) {
    // The cast may round to either side of `bound`, so the result is compared in double, where a
    // float is exact, and moved one float down when it went over. For 0.1 the cast gives about
    // 0.1000000015, which is too big, so the answer is the next float below, about 0.0999999940.
    float f = static_cast<float>(bound);
    return static_cast<double>(f) > bound
               ? std::nextafter(f, -std::numeric_limits<float>::infinity())
               : f;
}

float floatAtLeast(double bound) {
    // The mirror case: 0.7 casts to about 0.69999999, which is too small, so the next float up is
    // returned, while 0.1 already casts above itself and is kept.
    float f = static_cast<float>(bound);
    return static_cast<double>(f) < bound
               ? std::nextafter(f, std::numeric_limits<float>::infinity())
               : f;
}

// The components a step of a given duration moves along x and y: the first two (or one).
int32_t horizontal(const FieldPlace& place) {
    return place.components < 2 ? place.components : 2;
}

// Metres a second in one unit of the third component, when it is a speed.
std::optional<double> verticalMetresPerSecond(const FieldPlace& place) {
    // `units` can be shorter than `components` (it is empty for a field that states none), so its
    // length is checked before the third entry is read.
    if (place.components < 3 || place.units.size() < 3) {
        return std::nullopt;
    }
    return metresPerSecond(place.units[2]);
}

}  // namespace

FieldPlace fieldPlaceOf(const AxisCoordinate (&axes)[3], const std::vector<std::string>& units,
                        const VectorField& field) {
    // Only the sizes and the component count are taken from `field`; its samples are not read.
    FieldPlace place;
    place.geometry = gridGeometry(axes, field.U, field.V, field.W);
    place.units = units;
    place.U = field.U;
    place.V = field.V;
    place.W = field.W;
    place.components = field.components;
    return place;
}

Projection projectionOf(const FieldPlace& place) {
    return projectionOf(place.geometry, place.U, place.V);
}

bool holdsMissingNodes(const VectorField& field) {
    const float* samples = field.samples.get();
    // The first factor is widened so that the whole product is 64-bit: a grid of 2048 x 2048 x
    // 2048 has 8589934592 nodes, more than an int32_t holds.
    const int64_t nodes = int64_t{field.U} * field.V * field.W;
    if (samples == nullptr || field.components <= 0) {
        return false;
    }
    for (int64_t node = 0; node < nodes; ++node) {
        const float first = samples[node * field.components];
        // Only a NaN differs from itself, so this is the missing-value test; it would stop working
        // under compiler options that assume there are no NaNs.
        if (first != first) {
            return true;
        }
    }
    return false;
}

StepEarth stepEarthOf(const FieldPlace& place) {
    StepEarth earth;
    const GridGeometry& g = place.geometry;
    if (!g.longitudeLatitude) {
        return earth;
    }
    const Projection projection = projectionOf(place);
    if (projection.wraps() && place.U >= 2) {
        earth.wrapX = true;
        // ux at or below this is reborn: below 0, so that x = -1 (ux = 0) is inside.
        earth.westU = -std::numeric_limits<float>::denorm_min();
    }
    // Within half a latitude cell of a pole: reborn as a particle that leaves the grid.
    const double span = projection.latitudeSpan();
    // Both limits are fractions of the projection's latitude span, 0 at its south edge and 1 at
    // its north. With south -90, span 180 and a latitude step of 1 degree, they are 0.5 / 180 =
    // 0.00278 and 179.5 / 180 = 0.99722.
    const double south = (-90.0 + 0.5 * g.latitudeStep - projection.south()) / span;
    const double north = (90.0 - 0.5 * g.latitudeStep - projection.south()) / span;
    // A grid that ends well short of the pole gives a fraction at or below 0 (from -60 over 120
    // degrees: -29.5 / 120), and the default southern limit stays. The northern test does the same
    // at 1.
    if (south > 0.0) {
        // Rounding down here and up for the north changes no outcome: a float is at most `south`
        // exactly when it is at most floatAtMost(south).
        earth.southU = floatAtMost(south);
    }
    if (north < 1.0) {
        earth.northU = floatAtLeast(north);
    }
    return earth;
}

bool takesStepDuration(const FieldPlace& place) {
    double metresPerSecond = 0.0;
    const GridGeometry& g = place.geometry;
    // These are the two conditions stepDurationProblem words as refusals, so a change to one
    // belongs in both. The factor itself is dropped; addStepMetric asks for it again.
    return velocityMetresPerSecond(place.units, horizontal(place), metresPerSecond) &&
           (g.longitudeLatitude || (g.metresPerNode[0] > 0.0 && g.metresPerNode[1] > 0.0));
}

StepEarth stepEarthFor(const FieldPlace& place, const std::optional<double>& stepSeconds) {
    StepEarth earth = stepEarthOf(place);
    // addStepMetric does not check its field, so this test has to come first. A field that fails
    // it keeps its wrap and polar limits, without a metric.
    if (stepSeconds && takesStepDuration(place)) {
        addStepMetric(earth, place, *stepSeconds);
    }
    return earth;
}

std::optional<Problem> stepDurationProblem(const FieldPlace& place, const std::string& name) {
    double metresPerSecond = 0.0;
    // The velocity is tested before the coordinates, so a field that fails on both counts is
    // refused for its units.
    if (!velocityMetresPerSecond(place.units, horizontal(place), metresPerSecond)) {
        std::string stated;
        for (size_t c = 0; c < place.units.size() && c < static_cast<size_t>(horizontal(place));
             ++c) {
            // Components are listed in order, an empty unit as a bare none: units "K" and "" read
            // "'K', none". With no units at all the loop adds nothing and the message says so
            // instead.
            stated += (c ? ", " : "") +
                      (place.units[c].empty() ? "none" : "'" + printableText(place.units[c]) + "'");
        }
        return misuse("--dt needs a velocity in units of speed (m/s, cm/s, km/h, knots); " +
                      printableText(name) +
                      (stated.empty() ? " states no units" : " has units " + stated));
    }
    const GridGeometry& g = place.geometry;
    if (!g.longitudeLatitude && !(g.metresPerNode[0] > 0.0 && g.metresPerNode[1] > 0.0)) {
        const std::string needs =
            "--dt needs x and y to be a longitude and a latitude, or lengths in m or km; ";
        return misuse(needs + printableText(name) + " has no such coordinates");
    }
    return std::nullopt;
}

std::string stepDurationNote(const FieldPlace& place, const std::string& name) {
    if (place.W <= 1 || place.components < 3) {
        return "";
    }
    // This test and the one on z below mirror the two conditions under which addStepMetric leaves
    // scale[2] at 0.
    if (!verticalMetresPerSecond(place)) {
        return printableText(name) +
               ": with --dt the particles do not move up or down: the vertical velocity is in "
               "no unit of speed";
    }
    if (!(place.geometry.metresPerNode[2] > 0.0)) {
        return printableText(name) +
               ": with --dt the particles do not move up or down: z's coordinate is no length "
               "in m or km";
    }
    return "";
}

void addStepMetric(StepEarth& earth, const FieldPlace& place, double seconds) {
    double metresPerSecond = 0.0;
    velocityMetresPerSecond(place.units, horizontal(place), metresPerSecond);
    const GridGeometry& g = place.geometry;
    const double metres = seconds * metresPerSecond;  // a step at unit velocity
    const int32_t sizes[3] = {place.U, place.V, place.W};
    earth.metric = true;
    // A cube side (2 units) spans `size` nodes of metresPerNode each.
    for (int a = 0; a < 2; ++a) {
        // For 900 s in m/s over 100 nodes of 1000 m, the side is 100000 m and the scale 2 * 900 /
        // 100000 = 0.018 cube units per unit of velocity. On a longitude and latitude grid both
        // values are replaced below.
        const double across = sizes[a] * g.metresPerNode[a];
        earth.scale[a] = across > 0.0 ? 2.0 * metres / across : 0.0;
    }
    // The vertical moves only in a speed along a length.
    const double across = sizes[2] * g.metresPerNode[2];
    const std::optional<double> vertical = verticalMetresPerSecond(place);
    // The third component has its own unit, so its factor is used rather than the horizontal one:
    // 900 s in cm/s over 50 nodes of 100 m gives 2 * 900 * 0.01 / 5000 = 0.0036.
    earth.scale[2] = across > 0.0 && vertical ? 2.0 * seconds * *vertical / across : 0.0;
    if (g.longitudeLatitude) {
        // Along a meridian a radian is R metres; along a parallel, R cos(latitude). The cube's
        // sides span the projection's longitudes and latitudes.
        const Projection projection = projectionOf(place);
        // The angle a step at unit velocity covers along a great circle. An angle of 0.001 over
        // 360 degrees of longitude gives scale[0] = 0.002 / 6.2832 = 0.000318. The cosine is left
        // out of scale[0], as it changes with latitude.
        const double radians = metres / earthRadius;
        earth.scale[0] = 2.0 * radians / (projection.longitudeSpan() * radiansPerDegree);
        earth.scale[1] = 2.0 * radians / (projection.latitudeSpan() * radiansPerDegree);
        earth.sphere = true;
        earth.latitudeSouth = projection.south() * radiansPerDegree;
        earth.latitudeSpan = projection.latitudeSpan() * radiansPerDegree;
        // The same half cell from the pole as in stepEarthOf, here as an angle: a step of 1 degree
        // gives 89.5 degrees, about 1.562 radians.
        earth.latitudeLimit = (90.0 - 0.5 * g.latitudeStep) * radiansPerDegree;
    }
}

std::optional<Problem> readMapLines(const MapLineRequest& request, const FieldPlace& place,
                                    const std::string& name, MapLines& lines) {
    if (!request.gshhg && request.shapefile.empty()) {
        return std::nullopt;
    }
    // Checked before the field is looked at, so a wrong path is reported even when the field could
    // not carry the lines either.
    if (!request.shapefile.empty()) {
        const std::string cause = unreadableFile(request.shapefile);
        if (!cause.empty()) {
            return fileProblem(request.shapefile, cause);
        }
    }
    // When both kinds of lines are asked for, the refusals below name --coastlines.
    const std::string option = request.gshhg ? "--coastlines" : "--coastlines-file";
    if (name.empty()) {
        return misuse(option +
                      " needs a field file whose x and y are longitude and latitude; the demo "
                      "fields have none");
    }
    if (!place.geometry.longitudeLatitude) {
        return misuse(option + " needs a field whose x and y are longitude and latitude; " +
                      printableText(name) + "'s are not");
    }
    if (request.gshhg) {
        const std::string folder = gshhgFolder();
        // Both resolutions are needed: the first file that fails ends the reading. `lines` may by
        // then hold what was read earlier, so it is complete only when nothing is returned.
        for (const char resolution : {'c', 'l'}) {
            const std::string path = gshhgShorelineFile(folder, resolution);
            GeoLines& shorelines = resolution == 'c' ? lines.crude : lines.low;
            // Opening is tested apart from parsing so that only an unreadable file brings the hint
            // about the package; a file with the wrong content gets its own message.
            std::string error = unreadableFile(path);
            if (!error.empty()) {
                return fileProblem(path, error +
                                             "; the shorelines come with Debian's package "
                                             "gmt-gshhg-low (FLOWMOTE_GSHHG_DIR names another "
                                             "folder of GSHHG's binned files)");
            }
            if (const auto refused = readGshhgShorelines(path, shorelines)) {
                return fileProblem(path, "not GSHHG's binned shorelines: " + refused->cause);
            }
        }
    }
    if (!request.shapefile.empty()) {
        if (const auto refused = readShapefileLines(request.shapefile, lines.file)) {
            return fileProblem(request.shapefile, refused->cause);
        }
    }
    return std::nullopt;
}
