// The converters sit beside field/, below sim/: this include must not be found.
#include "sim/Step.h"
