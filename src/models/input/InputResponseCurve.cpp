/*
 * Turns two knob values into the magnitude response of the input filter for display. The knobs
 * become grid coordinates, the coordinates select five interpolated coefficients, and those are
 * evaluated at the requested frequencies. The coefficient record and the point list live on the
 * stack of each curve call.
 */
#include "InputResponseCurve.h"

#include <cmath>

#include "HalvornComplex.h"

#include "InputEmbeddedTables.h"
#include "InputGrid.h"

namespace halvorn::input {

namespace {

constexpr int kPointList = 2000;

}  // namespace

void ComputeResponseCoefficients(const float* values, int /*flag*/, ResponseCoefficients& rec)
{
    const uint32_t* t = kInputDisplayControlTables;
    const float vL = values[0];
    const float vH = values[1];
    // Each knob needs two coordinates because its curve holds separate numerator and denominator
    // positions.
    const GridCoordinate lowNum = KnobToGrid(t, kLowCutKnobCurve, kLowCutMap, false, vL);
    const GridCoordinate lowDen = KnobToGrid(t, kLowCutKnobCurve, kLowCutMap, true, vL);
    const GridCoordinate highNum = KnobToGrid(t, kHighCutKnobCurve, kHighCutMap, false, vH);
    const GridCoordinate highDen = KnobToGrid(t, kHighCutKnobCurve, kHighCutMap, true, vH);
    rec.cellLowNum = lowNum.cell;
    rec.cellLowDen = lowDen.cell;
    rec.cellHighNum = highNum.cell;
    rec.cellHighDen = highDen.cell;
    rec.fracLowNum = lowNum.fraction;
    rec.fracLowDen = lowDen.fraction;
    rec.fracHighNum = highNum.fraction;
    rec.fracHighDen = highDen.fraction;
    // Low Cut moves by 1 cell and High Cut by 11: low cell 3 and high cell 2 give corner 25 with
    // neighbours 26, 36 and 37. Cells end at 9, so the farthest neighbour is 9 + 99 + 12 = 120,
    // the last of the 121.
    InterpolateGrid(t, kNumeratorGrid, 3, lowNum.cell + 11 * highNum.cell, 1, 11, lowNum.fraction, highNum.fraction,
                    rec.k);
    InterpolateGrid(t, kDenominatorGrid, 2, lowDen.cell + 11 * highDen.cell, 1, 11, lowDen.fraction, highDen.fraction,
                    rec.k + 3);
}

void ComputeResponseCurve(float* out, const float* x, int count, const float* values, int flag)
{
    ResponseCoefficients rec;
    ComputeResponseCoefficients(values, flag, rec);
    // The coefficients are computed before this check, so values must hold two floats even when
    // count is 0.
    if (count <= 0 || out == nullptr || x == nullptr)
        return;
    // H(w) = (k0 w^2 + k1 w + k2) / (w^2 - k3 w - k4), evaluated in single precision by the
    // section evaluator the equaliser's display uses.
    const float numerator[3] = {rec.k[0], rec.k[1], rec.k[2]};
    const float denominator[2] = {rec.k[3], rec.k[4]};
    CHalvornComplexValue acc[kPointList];
    // A count of 4500 runs as pieces of 2000, 2000 and 500 points.
    for (int first = 0; first < count; first += kPointList) {
        const int points = count - first < kPointList ? count - first : kPointList;
        for (int i = 0; i < points; ++i) {
            // Each point's accumulator starts at 1 and is multiplied by the section's value.
            const CHalvornComplexValue h = EvaluateFilterResponse(numerator, 3, denominator, 3, x[first + i]);
            acc[i] = {1.0f * h.fRe - 0.0f * h.fIm, 1.0f * h.fIm + 0.0f * h.fRe, h.fTag};
        }
        for (int i = 0; i < points; ++i)
            out[first + i] = std::sqrt(acc[i].fRe * acc[i].fRe + acc[i].fIm * acc[i].fIm);
    }
}

}  // namespace halvorn::input
