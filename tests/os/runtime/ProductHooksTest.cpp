#include <gtest/gtest.h>

#include "HalvornProductHooks.h"
