// The map's lines placed on the shown grid; see PlacedMapLines.h.
#include "app/PlacedMapLines.h"

// Hands back the lines placed by an earlier call while the projection and the change count still
// match; otherwise it stores both as the new key and places all three sets again.
const PlacedMapLines::Placed& PlacedMapLines::on(const Projection& projection,
                                                 const MapLines& lines, int64_t linesChanges) {
    if (placed_ && projection_ == projection && linesChanges_ == linesChanges) {
        return lines_;
    }
    placed_ = true;
    projection_ = projection;
    linesChanges_ = linesChanges;
    lines_.crude = placeLines(lines.crude, projection);
    lines_.low = placeLines(lines.low, projection);
    lines_.file = placeLines(lines.file, projection);
    return lines_;
}
