// render/ draws the field it is handed: a played series is not its to read (nor to move on),
// and this include must not be found.
#include "series/FieldSeries.h"
