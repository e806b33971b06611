// render/ draws the map's lines as they are handed to it, placed in the scene: where the
// lines lie on the globe is not its business, and this include must not be found.
#include "geo/Shorelines.h"
