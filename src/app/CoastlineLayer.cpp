// The shorelines over a map; see MapLayers.h.
#include "app/MapLayers.h"

void drawCoastlines() {}
