// Lines drawn over a map of longitudes and latitudes: the world's shorelines from GSHHG's
// binned files and the lines of a shapefile, in degrees, and their places in the scene of a
// grid (x and y in -1 .. 1), cut where they leave the grid and where its longitudes wrap.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/Problem.h"
#include "geo/GridGeometry.h"
#include "geo/Projection.h"

using GeoLine = std::vector<GeoPoint>;
using GeoLines = std::vector<GeoLine>;

// What a map draws over its field: GSHHG's shorelines at two resolutions (empty without
// --coastlines) and the lines of a shapefile (empty without --coastlines-file).
struct MapLines {
    GeoLines crude;  // for a map up to about 1,000 pixels wide on screen
    GeoLines low;    // for a wider one
    GeoLines file;
};

// The folder of GSHHG's binned files: $FLOWMOTE_GSHHG_DIR when set, else Debian's
// /usr/share/gmt-gshhg (package gmt-gshhg-low).
std::string gshhgFolder();
// The file of the shorelines at `resolution` ('c' crude, 'l' low) in `folder`.
std::string gshhgShorelineFile(const std::string& folder, char resolution);

// The shorelines of GSHHG's binned file `path` (a NetCDF file of the system, read by the
// library in a process of its own, as every NetCDF file is): the
// coasts of land (level 1), with Antarctica's ice front rather than its grounding line;
// lakes and the islands in them left out. The cause, with no subject (the caller names the
// file), for a file that cannot be read or whose counts and indices do not hold.
std::optional<Problem> readGshhgShorelines(const std::string& path, GeoLines& lines);

// GSHHG's binned file as its variables hold it: the six counts and the six arrays.
struct GshhgArrays {
    int binMinutes = 0, binsAcross = 0, binsDown = 0, binCount = 0, segmentCount = 0,
        pointCount = 0;
    std::vector<int> firstSegment;   // of each bin
    std::vector<short> binSegments;  // of each bin
    std::vector<int> segmentWord;    // of each segment
    std::vector<int> firstPoint;     // of each segment
    std::vector<short> lonFraction;  // of each point
    std::vector<short> latFraction;  // of each point
};
// The shorelines of `a` (what readGshhgShorelines does once the library has read the file;
// for the fuzzer and the tests). Every count and index is checked before use; every point
// belongs to one segment and every segment to one bin, so the lines hold at most
// `a.pointCount` points (at most 2^26), whatever the indices say.
std::optional<Problem> gshhgLinesOf(const GshhgArrays& a, GeoLines& lines);
// The lines the reading process hands back (their count, then each line's count and points),
// none of its counts trusted, at most `maxPoints` points in all (the file's bytes: a GSHHG file
// holds fewer points than bytes): what the program takes of the process that read the file.
std::optional<Problem> linesOfHandBack(std::string_view bytes, int64_t maxPoints, GeoLines& lines);

// The lines of the shapefile `path` (NAME.shp, with NAME.shx beside it): every part of its
// polylines and polygons, each a line. Both files are read whole, only when they are
// regular files. The cause, with no subject (the caller names the file), when they cannot be
// read or do not hold lines in degrees.
std::optional<Problem> readShapefileLines(const std::string& path, GeoLines& lines);
// The same from the bytes of the two files (`shp` and `shx`), for the fuzzer and the tests:
// what readShapefileLines does once it holds them.
std::optional<Problem> readShapefileBytes(std::string_view shp, std::string_view shx,
                                          GeoLines& lines);

// Lines in the scene's plane z = 0, ready to draw as line strips: strip k is the points
// first[k] .. first[k] + count[k] - 1 of `xy` (x, y pairs).
struct SceneLines {
    std::vector<float> xy;
    std::vector<int32_t> first;
    std::vector<int32_t> count;
};

// `lines` placed through `projection`: each longitude taken into the grid's range, each
// segment the shorter way round the globe, a line broken where it crosses the grid's seam
// (its west edge) and cut where it leaves the grid's box of longitudes and latitudes, each
// point then projected, so that x and y stay in -1 .. 1.
SceneLines placeLines(const GeoLines& lines, const Projection& projection);
