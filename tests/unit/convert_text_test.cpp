#include <gtest/gtest.h>

#include "convert_support.h"
