// The series player sits above the converters: this include must not be found.
#include "series/FieldSeries.h"
