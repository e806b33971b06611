// The mapping between the Earth and the scene; see Projection.h.
#include "geo/Projection.h"

Projection Projection::plateCarree(double west, double lonSpan, double south, double latSpan,
                                   bool wraps) {
    Projection p;
    p.kind_ = ProjectionKind::plateCarree;
    p.west_ = west;
    p.lonSpan_ = lonSpan;
    p.south_ = south;
    p.latSpan_ = latSpan;
    p.wraps_ = wraps;
    return p;
}

// Each kind is a case of its own (a kind without one is a warning of -Wswitch).
ScenePoint Projection::forward(double lon, double lat) const {
    switch (kind_) {
    case ProjectionKind::plateCarree:
        // The shorelines' places are these operations in this order, to the last bit.
        return ScenePoint{-1.0 + 2.0 * (lon - west_) / lonSpan_,
                          -1.0 + 2.0 * (lat - south_) / latSpan_};
    }
    return ScenePoint{};
}

GeoPoint Projection::inverse(double x, double y) const {
    switch (kind_) {
    case ProjectionKind::plateCarree:
        return GeoPoint{west_ + (x + 1.0) * 0.5 * lonSpan_, south_ + (y + 1.0) * 0.5 * latSpan_};
    }
    return GeoPoint{};
}

Projection projectionOf(const GridGeometry& geometry, int64_t U, int64_t V) {
    return Projection::plateCarree(geometry.westEdge,
                                   geometry.longitudeStep * static_cast<double>(U),
                                   geometry.southEdge,
                                   geometry.latitudeStep * static_cast<double>(V), geometry.wraps);
}
