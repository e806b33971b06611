// The readers hand up what a file states; what its units and grid mean is the geo layer's,
// above them: this include must not be found.
#include "geo/CfUnits.h"
