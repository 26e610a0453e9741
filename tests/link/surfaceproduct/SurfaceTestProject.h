// The surface test product's project counts the display data it is shown and names one
// parameter "P2".
#pragma once

#include <atomic>

extern std::atomic<int> g_iPreparedDisplayData;

constexpr int kSurfaceProjectNamedParameter = 2;
