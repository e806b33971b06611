// The series player asks the converters' open file for slices: this include must be found.
#include "convert/FieldFile.h"
