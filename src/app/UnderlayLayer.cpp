// The speed beneath the particles; see MapLayers.h.
#include "app/MapLayers.h"

void drawUnderlay() {}
