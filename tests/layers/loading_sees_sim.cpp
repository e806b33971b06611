// The loading sits below sim/: this include must not be found.
#include "sim/Step.h"
