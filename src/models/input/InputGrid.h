// The two-dimensional coefficient grid of the input stage's filter: how a knob position becomes a
// grid cell and fraction, and the bilinear interpolation between cells. The control stage and the
// display curve both use exactly these rules.
#pragma once

#include <cstdint>

namespace halvorn::input {

// Word offsets inside the control tables (705 words).
constexpr int kGridCells = 121;
constexpr int kNumeratorGrid = 0;        // 121 triples (k0, k1, k2)
constexpr int kDenominatorGrid = 363;    // 121 pairs (k3, k4)
constexpr int kLowCutMap = 605;          // 25 points
constexpr int kHighCutMap = 630;         // 25 points
constexpr int kLowCutStride = 655;       // int32
constexpr int kHighCutStride = 656;      // int32
constexpr int kLowCutKnobCurve = 657;    // 12 pairs (numerator, denominator)
constexpr int kHighCutKnobCurve = 681;   // 12 pairs
constexpr int kControlTableWords = 705;

struct GridCoordinate {
    int cell;        // 0..9
    float fraction;  // weight of cell + 1
};

// Knob position v (normalised; non-finite or out-of-range values are taken as the nearest end,
// NaN as 0) to a grid coordinate through the knob curve (`second` selects the denominator
// position of each pair) and the knob's map.
GridCoordinate KnobToGrid(const uint32_t* tables, int knobCurve, int map, bool second, float v);

// Bilinear interpolation of `count` consecutive coefficients of a grid whose cells are `width`
// words wide. `base` is the word offset of the grid, `cell` the word-free cell index of the
// (low, high) corner, `strideLow`/`strideHigh` the cell distance to the neighbours.
void InterpolateGrid(const uint32_t* tables, int base, int width, int cell, int strideLow, int strideHigh,
                     float fracLow, float fracHigh, float* out);

}  // namespace halvorn::input
