/*
 * Turns normalised knob and bypass values into filter coefficients. Each run cleans the inputs
 * against the values remembered in the state buffer, flags changes, moves the two cuts towards
 * their targets and, while they move or on a reset, looks up new coefficients. At rest the outputs
 * keep the coefficients of an earlier run, so both buffers must persist between calls.
 */
#include "InputControlStage.h"

#include <cmath>

#include "InputGrid.h"
#include "InputWords.h"

namespace halvorn::input {

namespace {

// Differences up to this size are neither flagged nor stored, so a slow drift adds up against the
// stored value until it counts.
constexpr float kChangeThreshold = 1.192e-7f;

// A value that is not finite keeps the last value seen; a finite one is held to 0..1.
float Sanitise(float v, float last)
{
    // Must come before the clamp: comparisons with NaN are false, so NaN would pass straight
    // through it.
    if (!std::isfinite(v))
        return last;
    return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
}

float Slew(float old, float target, float step)
{
    if (target > old) {
        const float v = old + step;
        return v < target ? v : target;
    }
    const float v = old - step;
    return v > target ? v : target;
}

}  // namespace

void InputControlStage(bool reset, int stepMultiplier, bool smoothing, float values[4], const ControlBuffers& b,
                       float slewStep)
{
    uint32_t* state = b.state;
    uint32_t* out = b.outputs;
    const float lowCut = Sanitise(values[0], LoadF(state, kLastLowCut));
    const float highCut = Sanitise(values[1], LoadF(state, kLastHighCut));
    const float bypass = Sanitise(values[2], LoadF(state, kLastBypass));

    StoreI(out, kResetFlag, reset ? 1 : 0);
    StoreF(out, kBypassTarget, bypass);

    bool changed = false;
    const float current[3] = {lowCut, highCut, bypass};
    for (int k = 0; k < 3; ++k) {
        // A reset records the new value without flagging it, so the next run does not report it as
        // a change.
        if (std::fabs(current[k] - LoadF(state, kLastLowCut + k)) > kChangeThreshold) {
            StoreF(state, kLastLowCut + k, current[k]);
            if (!reset)
                changed = true;
        }
    }

    // A step of 1 covers the whole 0..1 range, so without smoothing, or on a reset, the knobs land
    // on their targets in one run.
    const float step = (smoothing && !reset) ? slewStep * static_cast<float>(stepMultiplier) : 1.0f;
    const float change = changed ? 1.0f : 0.0f;
    StoreF(out, kChangeFlag, change);

    float slewLow = LoadF(state, kSlewedLowCut);
    float slewHigh = LoadF(state, kSlewedHighCut);
    // A non-finite slewed value (a damaged state copy) starts over from the target.
    if (!std::isfinite(slewLow))
        slewLow = lowCut;
    if (!std::isfinite(slewHigh))
        slewHigh = highCut;
    // The added 1 forces a lookup on reset even when the knobs already rest on their targets.
    const float distance = std::fabs(slewLow - lowCut) + std::fabs(slewHigh - highCut) + (reset ? 1.0f : 0.0f);
    if (distance > 1e-30f) {
        slewLow = Slew(slewLow, lowCut, step);
        slewHigh = Slew(slewHigh, highCut, step);
        StoreF(state, kSlewedLowCut, slewLow);
        StoreF(state, kSlewedHighCut, slewHigh);

        const uint32_t* t = b.tables;
        // Numerator and denominator read separate curve columns, so one knob position can give two
        // different cells.
        const GridCoordinate lowNum = KnobToGrid(t, kLowCutKnobCurve, kLowCutMap, false, slewLow);
        const GridCoordinate lowDen = KnobToGrid(t, kLowCutKnobCurve, kLowCutMap, true, slewLow);
        const GridCoordinate highNum = KnobToGrid(t, kHighCutKnobCurve, kHighCutMap, false, slewHigh);
        const GridCoordinate highDen = KnobToGrid(t, kHighCutKnobCurve, kHighCutMap, true, slewHigh);
        const int strideLow = LoadI(t, kLowCutStride);
        const int strideHigh = LoadI(t, kHighCutStride);
        StoreI(state, kLowCutCellNum, lowNum.cell);
        StoreI(state, kLowCutCellDen, lowDen.cell);
        StoreI(state, kHighCutCellNum, highNum.cell * strideHigh);
        StoreI(state, kHighCutCellDen, highDen.cell * strideHigh);
        StoreF(state, kLowCutFracNum, lowNum.fraction);
        StoreF(state, kLowCutFracDen, lowDen.fraction);
        StoreF(state, kHighCutFracNum, highNum.fraction);
        StoreF(state, kHighCutFracDen, highDen.fraction);

        // With strides 1 and 11, for example, cells 3 and 4 give 3 + 44 = 47, with corners 47, 48,
        // 58 and 59.
        const int cellNum = lowNum.cell * strideLow + highNum.cell * strideHigh;
        const int cellDen = lowDen.cell * strideLow + highDen.cell * strideHigh;
        // Strides other than the grid's own would read outside it: keep the last coefficients.
        const bool inGrid = strideLow >= 0 && strideHigh >= 0 && strideLow <= kGridCells && strideHigh <= kGridCells &&
                            cellNum + strideLow + strideHigh < kGridCells &&
                            cellDen + strideLow + strideHigh < kGridCells;
        if (inGrid) {
            float k[5];
            InterpolateGrid(t, kNumeratorGrid, 3, cellNum, strideLow, strideHigh, lowNum.fraction, highNum.fraction, k);
            InterpolateGrid(t, kDenominatorGrid, 2, cellDen, strideLow, strideHigh, lowDen.fraction, highDen.fraction,
                            k + 3);
            for (int i = 0; i < 5; ++i)
                StoreF(out, kCoefficients + i, k[i]);
        }
    }

    // A NaN activity fails the comparison, which leaves the change flag as the result.
    const float activity = LoadF(b.activity, 0);
    values[3] = activity > change ? activity : change;
}

}  // namespace halvorn::input
