// (being written)
#include "NumpyArchive.h"
