// The equaliser's response curve for displays: a private display model designed from the knob
// values with the 192 kHz control table's grids (DesignDisplaySections) and evaluated at the
// requested frequency points (fractions of 192 kHz) as linear magnitudes. Runs on the thread that
// asks for a curve; touches no model buffer. Called by CHalvornRigBayNative::CalculateDisplayCurve.
#pragma once

#include "HalvornComplex.h"

namespace HalvornEq
{

// The sections and branch weights of the display model, in record order.
struct EqDisplayRecord
{
    float afLowShelf[5];    // numerator 3, denominator 2
    float fLowShelfWeight;
    float afLowBell[7];     // numerator 4, denominator 3
    float fLowBellWeight;
    float afLowCut[7];
    float fLowCutWeight;
    float afLowMidBell[7];
    float afHighMidBell[7];
    float afHighCut[7];
    float fHighCutWeight;
    float afHighShelfBell[7];
    float fHighShelfBellWeight;
};

// Most points one evaluation computes; ComputeResponseCurve serves longer requests in pieces.
constexpr int kDisplayMaxPoints = 2000;

// A complex response value with the frequency point it belongs to in its tag.
using ResponsePoint = CHalvornComplexValue;

void DesignDisplaySections(const float* pfValues, EqDisplayRecord& xRecord);
// One magnitude per point (at most kDisplayMaxPoints; nothing for a count below 1).
void EvaluateDisplayResponse(float* pfCurve, const float* pfPoints, int iCount, const EqDisplayRecord& xRecord);
// The value of one delta-form section at the point x, a fraction of 192 kHz (HalvornComplex.h).
using ::EvaluateFilterResponse;

// The product's display-curve routine: 27 parameter values in model order, count points (any
// count; nothing for a count below 1).
void ComputeResponseCurve(float* pfCurve, const float* pfPoints, int iCount, const float* pfValues, int iFlag);

}  // namespace HalvornEq
