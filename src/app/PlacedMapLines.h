// The lines a map draws over its field (MapLines, in degrees) placed in the scene on the
// shown field's grid, kept until the grid or the lines read change.
#pragma once

#include <cstdint>

#include "geo/Projection.h"
#include "geo/Shorelines.h"

class PlacedMapLines {
public:
    struct Placed {
        SceneLines crude, low, file;
    };

    // `lines` (of change count `linesChanges`) placed through `projection`: placed again only
    // when either differs from the last call's.
    const Placed& on(const Projection& projection, const MapLines& lines, int64_t linesChanges);

private:
    bool placed_ = false;
    Projection projection_;
    int64_t linesChanges_ = 0;
    Placed lines_;
};
