// The lines over a map (--coastlines, --coastlines-file): line strips in the plane z = 0,
// drawn from client memory, so the layer owns no GL objects.
#pragma once

#include <cstdint>
#include <vector>

// Strip k is the points first[k] .. first[k] + count[k] - 1 of `xy` (x, y pairs).
struct LineStrips {
    const std::vector<float>* xy = nullptr;
    const std::vector<int32_t>* first = nullptr;
    const std::vector<int32_t>* count = nullptr;
};

// What the frame draws over its particles.
struct MapLineStrips {
    bool shown = false;       // either kind of line, on a map of longitudes and latitudes
    bool shorelines = false;  // GSHHG's: `crude` while the map is narrow on screen, else `low`
    LineStrips crude, low;
    LineStrips file;  // a shapefile's
    float color[3] = {0.0f, 0.0f, 0.0f};
};

class CoastlineLayer {
public:
    // The lines under the current transforms, about a pixel wide for every 540 of the
    // viewport's height. Leaves the GL state as it found it.
    void draw(const MapLineStrips& lines) const;
};
