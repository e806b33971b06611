// (being written)
#include "NetcdfClassicHeader.h"
