// field/ sits below app/: this include must not be found.
#include "app/KeyTable.h"
