// The readers sit beside field/, on it: field/ must not see them.
#include "readers/Formats.h"
