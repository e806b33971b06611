// (being written)
#include "Isolated.h"
