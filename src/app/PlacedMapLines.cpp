// The map's lines placed on the shown grid; see PlacedMapLines.h.
#include "app/PlacedMapLines.h"

const PlacedMapLines::Placed& PlacedMapLines::on(const GridGeometry& geometry, int32_t U, int32_t V,
                                                 const MapLines& lines, int64_t linesChanges) {
    if (placed_ && geometry_ == geometry && U_ == U && V_ == V && linesChanges_ == linesChanges) {
        return lines_;
    }
    placed_ = true;
    geometry_ = geometry;
    U_ = U;
    V_ = V;
    linesChanges_ = linesChanges;
    const auto place = [&](const GeoLines& read) {
        return placeLines(read, mapFrameOf(geometry, U, V));
    };
    lines_.crude = place(lines.crude);
    lines_.low = place(lines.low);
    lines_.file = place(lines.file);
    return lines_;
}
