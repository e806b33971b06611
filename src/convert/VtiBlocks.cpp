// (being written)
#include "VtiBlocks.h"
