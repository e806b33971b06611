// The converters sit beside field/, on it: field/ must not see them.
#include "convert/Formats.h"
