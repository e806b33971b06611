// The lines a map draws over its field (MapLines, in degrees) placed in the scene on the
// shown field's grid, kept until the grid or the lines read change.
#pragma once

#include <cstdint>

#include "geo/GridGeometry.h"
#include "geo/Shorelines.h"

class PlacedMapLines {
public:
    struct Placed {
        SceneLines crude, low, file;
    };

    // `lines` (of change count `linesChanges`) on the grid of U x V nodes of `geometry`,
    // whose x and y are longitude and latitude: placed again only when any of them differs
    // from the last call's.
    const Placed& on(const GridGeometry& geometry, int32_t U, int32_t V, const MapLines& lines,
                     int64_t linesChanges);

private:
    bool placed_ = false;
    GridGeometry geometry_;
    int32_t U_ = 0;
    int32_t V_ = 0;
    int64_t linesChanges_ = 0;
    Placed lines_;
};
