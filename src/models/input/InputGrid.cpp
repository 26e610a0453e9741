/*
 * Maps a 0..1 knob value through two piecewise linear tables to a cell and fraction on one grid
 * axis, then blends the four corners around a pair of such coordinates.
 */
#include "InputGrid.h"

#include <cmath>

#include "InputWords.h"

namespace halvorn::input {

namespace {

int Floor(float x, int lo, int hi)
{
    int i = static_cast<int>(std::floor(x));
    return i < lo ? lo : i > hi ? hi : i;
}

}  // namespace

GridCoordinate KnobToGrid(const uint32_t* tables, int knobCurve, int map, bool second, float v)
{
    if (!(v >= 0.0f))
        v = 0.0f;  // also NaN
    if (v > 1.0f)
        v = 1.0f;
    const float s = 10.0f * v;
    const int a = Floor(s, 0, 10);
    const float f = s - static_cast<float>(a);
    const int pick = second ? 1 : 0;
    // At v = 1, a is 10 and f is 0: pair 11 is still read, with zero weight, so the curve needs a
    // finite entry there.
    const float c0 = LoadF(tables, knobCurve + 2 * a + pick);
    const float c1 = LoadF(tables, knobCurve + 2 * (a + 1) + pick);
    const float p = c0 + (c1 - c0) * f;

    const float m = 23.0f * p;
    const int b = Floor(m, 0, 23);
    const float m0 = LoadF(tables, map + b);
    const float m1 = LoadF(tables, map + b + 1);
    const float q = m0 + (m1 - m0) * (m - static_cast<float>(b));

    const float c = 10.0f * q;
    // Held to 9, not 10: q = 1 gives cell 9 with fraction 1, so the neighbour one stride on is
    // node 10.
    const int n = Floor(c, 0, 9);
    return GridCoordinate{n, c - static_cast<float>(n)};
}

// Checks no bounds: the caller must ensure that cell plus both strides stays inside the grid.
void InterpolateGrid(const uint32_t* tables, int base, int width, int cell, int strideLow, int strideHigh,
                     float fracLow, float fracHigh, float* out)
{
    // The weights add up to 1: fractions 0.25 and 0.5 give 0.375, 0.125, 0.375 and 0.125.
    const float w00 = (1.0f - fracLow) * (1.0f - fracHigh);
    const float w10 = fracLow * (1.0f - fracHigh);
    const float w01 = (1.0f - fracLow) * fracHigh;
    const float w11 = fracLow * fracHigh;
    const int c00 = base + width * cell;
    const int c10 = base + width * (cell + strideLow);
    const int c01 = base + width * (cell + strideHigh);
    const int c11 = base + width * (cell + strideLow + strideHigh);
    for (int k = 0; k < width; ++k)
        out[k] = w00 * LoadF(tables, c00 + k) + w10 * LoadF(tables, c10 + k) + w01 * LoadF(tables, c01 + k) +
                 w11 * LoadF(tables, c11 + k);
}

}  // namespace halvorn::input
