// The surface test product's project counts the display data it is shown.
#pragma once

#include <atomic>

extern std::atomic<int> g_iPreparedDisplayData;
