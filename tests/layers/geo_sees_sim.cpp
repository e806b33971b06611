// The geo layer holds the step's Earth terms but knows nothing of the step itself: this
// include must not be found.
#include "sim/Step.h"
