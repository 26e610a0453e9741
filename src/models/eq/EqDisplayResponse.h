// The equaliser's response curve for displays: a private display model designed from the knob
// values with the 192 kHz control table's grids (DesignDisplaySections) and evaluated at the
// requested frequency points (fractions of 192 kHz) as linear magnitudes. Runs on the thread that
// asks for a curve; touches no model buffer. Called by CHalvornRigBayNative::CalculateDisplayCurve.
#pragma once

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

// Most points one curve request computes; further points are left untouched.
constexpr int kDisplayMaxPoints = 2000;

void DesignDisplaySections(const float* pfValues, EqDisplayRecord& xRecord);
void EvaluateDisplayResponse(float* pfCurve, const float* pfPoints, int iCount, const EqDisplayRecord& xRecord);

// The product's display-curve routine: 27 parameter values in model order, count points.
void ComputeResponseCurve(float* pfCurve, const float* pfPoints, int iCount, const float* pfValues, int iFlag);

}  // namespace HalvornEq
