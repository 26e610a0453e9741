#include <gtest/gtest.h>

#include "CHalvornFileInfo.h"
