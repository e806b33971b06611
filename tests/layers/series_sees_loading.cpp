// The series player asks the loading's open file for slices: this include must be found.
#include "loading/FieldFile.h"
