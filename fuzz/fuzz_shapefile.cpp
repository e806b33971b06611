// libFuzzer target of the shapefile reader, from memory through shapelib's hooks: an input is
// a 4-byte little-endian length L, then L bytes of the .shp file (fewer when the input ends
// sooner), then the .shx file. Besides crashes, leaks, undefined behaviour and timeouts, it
// traps on a broken promise:
//   - a refused input has a cause of one printable line;
//   - an accepted one gives lines of two points or more, each a finite longitude within
//     -360 .. 360 and latitude within -90 .. 90, which placed on a map from 20 degrees east
//     land within -1 .. 1.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "LinePromises.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) {
        return 0;
    }
    const size_t claimed = uint32_t{data[0]} | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16 |
                           uint32_t{data[3]} << 24;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 4, size - 4);
    const size_t split = claimed < rest.size() ? claimed : rest.size();
    GeoLines lines;
    if (const auto refused = readShapefileBytes(rest.substr(0, split), rest.substr(split), lines)) {
        requireCause(refused->cause);
        return 0;
    }
    requireLines(lines);
    const SceneLines placed =
        placeLines(lines, Projection::plateCarree(20.0, 360.0, -90.0, 180.0, true));
    for (const float v : placed.xy) {
        require(v >= -1.0f && v <= 1.0f, "a placed point off the map");
    }
    return 0;
}
