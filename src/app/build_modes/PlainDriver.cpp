// The plain build does nothing to the driver once the window exists.
#include "app/BuildModeHooks.h"

void afterWindowCreated() {}
