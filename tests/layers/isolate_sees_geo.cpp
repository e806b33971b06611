// The reading process runs readers of files, not of places: this include must not be found.
#include "geo/GridGeometry.h"
