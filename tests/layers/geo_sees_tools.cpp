// The geo layer knows nothing of the tools: this include must not be found.
#include "PendingOutput.h"
