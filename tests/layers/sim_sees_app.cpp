// sim/ sits below app/: this include must not be found.
#include "app/AppState.h"
