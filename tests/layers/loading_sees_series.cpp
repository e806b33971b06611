// The series player sits above the loading: this include must not be found.
#include "series/FieldSeries.h"
