// The geo layer knows nothing of the program: this include must not be found.
#include "app/AppState.h"
