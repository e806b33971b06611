// The reading process runs the readers, above them: this include must not be found.
#include "isolate/Isolated.h"
