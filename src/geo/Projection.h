// How a grid of longitudes and latitudes lies in the scene: the one mapping between a place on
// the Earth (degrees) and the scene's plane (x and y in -1 .. 1) that the step's Earth terms,
// the shorelines and whatever else is drawn over a map go through.
//
// A node stands at the centre of its cell: node i of U along an axis at -1 + (2i + 1) / U,
// so a longitude grid lon_0 .. lon_{U-1} spans lon_0 - dlon/2 .. lon_{U-1} + dlon/2 across
// x = -1 .. 1, and likewise the latitudes across y.
//
// Each kind of projection is one case of ProjectionKind; the plate carrée (x linear in the
// longitude, y in the latitude) is the only one so far.
#pragma once

#include <cstdint>

#include "geo/GridGeometry.h"

struct GeoPoint {
    double lon = 0.0;  // degrees east
    double lat = 0.0;  // degrees north

    bool operator==(const GeoPoint&) const = default;
};

// A point of the scene's plane z = 0.
struct ScenePoint {
    double x = 0.0;
    double y = 0.0;

    bool operator==(const ScenePoint&) const = default;
};

enum class ProjectionKind {
    // x = -1 .. 1 linear in the longitude from west to west + lonSpan, y likewise in the
    // latitude from south to south + latSpan.
    plateCarree,
};

class Projection {
public:
    // The whole globe from the prime meridian, not wrapping.
    Projection() = default;

    // A plate carrée whose longitudes run east from `west` over `lonSpan` degrees and whose
    // latitudes run north from `south` over `latSpan`; `wraps` when the longitudes go all the
    // way round.
    static Projection plateCarree(double west, double lonSpan, double south, double latSpan,
                                  bool wraps);

    ProjectionKind kind() const { return kind_; }

    // The scene's point of the longitude and latitude (degrees), the longitude taken as it is
    // (not turned into the grid's range) and nothing clamped.
    ScenePoint forward(double lon, double lat) const;
    // The longitude and latitude (degrees) at the scene's point: forward's inverse.
    GeoPoint inverse(double x, double y) const;

    // The box of longitudes and latitudes the grid covers, degrees: the longitudes run east
    // from `west()` (the seam, at x = -1) over `longitudeSpan()`, the latitudes north from
    // `south()` over `latitudeSpan()`.
    double west() const { return west_; }
    double longitudeSpan() const { return lonSpan_; }
    double south() const { return south_; }
    double latitudeSpan() const { return latSpan_; }
    // The longitude at which a wrapping grid's x leaves 1 and comes back at -1 (the west edge).
    double seamLongitude() const { return west_; }
    // Whether the longitudes go all the way round (x periodic).
    bool wraps() const { return wraps_; }

    bool operator==(const Projection&) const = default;

private:
    ProjectionKind kind_ = ProjectionKind::plateCarree;
    double west_ = 0.0, lonSpan_ = 360.0, south_ = -90.0, latSpan_ = 180.0;
    bool wraps_ = false;
};

// The projection of a grid of U x V nodes of `geometry`, whose x and y are longitude and
// latitude: its nodes at the centres of their cells.
Projection projectionOf(const GridGeometry& geometry, int64_t U, int64_t V);
