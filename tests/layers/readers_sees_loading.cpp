// The loading sits above the readers: this include must not be found.
#include "loading/FieldFile.h"
