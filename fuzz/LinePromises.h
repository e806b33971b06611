// What the shoreline fuzz targets hold every reader of map lines to: a trap on a broken
// promise, and the promises every line and every refusal keeps.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>

#include "common/PrintableText.h"
#include "geo/Shorelines.h"

inline void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "broken promise: %s\n", what);
        __builtin_trap();
    }
}

// A refusal has a cause of one printable line.
inline void requireCause(const std::string& error) {
    require(!error.empty(), "a refusal without a cause");
    require(printableLine(error) == error, "a cause that is not one printable line");
}

// Every line has two points or more, each a finite longitude within -360 .. 360 and latitude
// within -90 .. 90.
inline void requireLines(const GeoLines& lines) {
    for (const GeoLine& line : lines) {
        require(line.size() >= 2, "a line of fewer than two points");
        for (const GeoPoint& p : line) {
            require(std::isfinite(p.lon) && std::isfinite(p.lat), "a point that is no number");
            require(p.lon >= -360.0 && p.lon <= 360.0 && p.lat >= -90.0 && p.lat <= 90.0,
                    "a point that is not in degrees");
        }
    }
}
