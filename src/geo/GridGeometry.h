// What a field's coordinates say of where its nodes lie: longitudes and latitudes (and
// whether the longitudes go all the way round), or lengths in metres. A node stands at the
// centre of its cell: the U nodes of an axis fill x = -1 .. 1 in U equal cells, so a
// longitude grid lon_0 .. lon_{U-1} spans lon_0 - dlon/2 .. lon_{U-1} + dlon/2.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "geo/CfUnits.h"
#include "readers/FieldSource.h"

// Whether `coordinate` is a longitude or a latitude (see geographicAxisOf in CfUnits.h).
inline GeographicAxis geographicAxisOf(const AxisCoordinate& coordinate) {
    return geographicAxisOf(coordinate.units, coordinate.standardName);
}

struct GridGeometry {
    // x a longitude and y a latitude, each with one value a node (at least two), rising (as
    // the loader turns them).
    bool longitudeLatitude = false;
    // The longitudes cover the whole circle: U * dlon = 360 degrees within a tenth of a cell.
    bool wraps = false;
    double longitudeStep = 0.0;  // degrees from node to node
    double latitudeStep = 0.0;
    double westEdge = 0.0;   // degrees at x = -1
    double southEdge = 0.0;  // degrees at y = -1
    // Metres from node to node along each axis whose coordinate is a length (m, km) with a
    // value a node and at least two nodes; 0 for the others.
    double metresPerNode[3] = {0.0, 0.0, 0.0};

    bool operator==(const GridGeometry&) const = default;
};

// The geometry of a grid of U x V x W nodes with coordinates `axes` (as loaded). The
// spacing is the mean one, (last - first) / (n - 1).
GridGeometry gridGeometry(const AxisCoordinate (&axes)[3], int64_t U, int64_t V, int64_t W);

// The Earth's radius, metres.
inline constexpr double earthRadius = 6371000.0;

// Metres per second in one unit of every velocity component: the units of the first
// min(3, count) components, when all are speeds and the same; nothing otherwise.
// `units` has one entry per component (or none).
bool velocityMetresPerSecond(const std::vector<std::string>& units, int32_t components,
                             double& metresPerSecond);

// The metres a particle crosses the grid's width by (x): on a longitude/latitude grid, the
// length of its longitudes at the equator; on a grid in lengths, U times the spacing; 0 when
// the coordinates say neither.
double gridWidthMetres(const GridGeometry& geometry, int64_t U);

// A step's duration to suggest: the one at which a particle at `speed` metres a second
// crosses `metres` in about 300 steps, rounded to one significant figure in the largest
// whole unit ("6h", "20min", "2d", "30s"), as --dt takes it; "" when either is not positive.
std::string suggestedStepDuration(double metres, double speed);
