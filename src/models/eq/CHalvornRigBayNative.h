// CHalvornRigBayNative: the equaliser product's rig bay. The engine creates one per sample rate
// it meets; the constructor creates the model class of that rate (44.1, 48, 88.2, 96, 176.4 or 192 kHz;
// any other rate gets no model and the engine falls back to 44.1 kHz), binds it and gives the visible
// parameters their value names and display points.
#pragma once

#include <cstdint>
#include <memory>

#include "CHalvornRigBay.h"

class CHalvornRigBayNative : public virtual CHalvornRigBay
{
public:
    CHalvornRigBayNative(int64_t llSampleRate, int iArgument);
    ~CHalvornRigBayNative() override;

    bool CalculateDisplayCurve(float* pfCurve, const float* pfFrequencies, int iCount, int iCurveIndex,
                               const float* pfKnobValues) override;
};

// The product's functions (in the equaliser's namespace, so several products' model libraries
// can share one test program).
namespace HalvornEq
{

// Gives parameters 0 to 9 of the rig bay's model their value names, decimals and display
// points; nothing without a rig bay or model.
void SetParameterValueNames(CHalvornRigBay* pRigBay);

// The product's rig-bay factory, for HalvornRegisterRigBayFactory.
std::unique_ptr<CHalvornRigBay> BrackwenEQCreateRigBay(int64_t llSampleRate, int iArgument);
// Registers BrackwenEQCreateRigBay as the process-wide rig-bay factory (call once, before the
// first engine is made).
void BrackwenEQRegisterRigBay();

}  // namespace HalvornEq
