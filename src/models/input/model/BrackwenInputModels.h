// The input stage's six per-rate circuit models (one per supported host rate) on the framework's
// model base, and the product's rig bay, which creates the model of the engine's rate, gives the
// two knobs their value texts and answers display-curve requests.
//
// The product hands MakeBrackwenInputRigBay to the engine (or registers it with
// HalvornRegisterRigBayFactory) before the first engine is made.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CHalvornAmp.h"
#include "CHalvornRigBay.h"

namespace halvorn::input {
struct InputRateInfo;
}

// What the six classes share; each class only picks its rate.
class CHalvornAmp_BrackwenInput : public CHalvornAmp
{
public:
    ~CHalvornAmp_BrackwenInput() override;

    void ProcessBlock(float** ppfIn, float** ppfOut, int iFrames, bool bMonoInput, bool bMixDown,
                      float** ppfSideChain, int iSideChainCount, int iEngineValue, void* pEngineData,
                      int iSubBlockOffset, HalvornHostSync* pSync) override;
    void RunControl(bool bChanged, int iSideChainCount, int iControlArg, int iSteps, int iEngineValue,
                    void* pEngineData) override;
    int GetLatency() override;
    int GetNumInputs() override { return 2; }
    int GetNumOutputs() override { return 2; }
    int GetMaxBlockSize() override;

    const char* GetModelName() const { return m_acModelName; }

protected:
    // Builds the model of kInputRates[rateIndex]. Throws when a table does not inflate to its
    // stated size (no model is then created) or on allocation failure.
    explicit CHalvornAmp_BrackwenInput(int iRateIndex);

private:
    const halvorn::input::InputRateInfo& m_xRate;
    char m_acModelName[24] = {};
};

#define HALVORN_INPUT_MODEL_CLASS(NAME, INDEX)                                                                         \
    class NAME final : public CHalvornAmp_BrackwenInput                                                                \
    {                                                                                                                  \
    public:                                                                                                            \
        NAME() : CHalvornAmp_BrackwenInput(INDEX) {}                                                                   \
    };
HALVORN_INPUT_MODEL_CLASS(CHalvornAmp_BrackwenInputn44a, 0)
HALVORN_INPUT_MODEL_CLASS(CHalvornAmp_BrackwenInputn48a, 1)
HALVORN_INPUT_MODEL_CLASS(CHalvornAmp_BrackwenInputn88a, 2)
HALVORN_INPUT_MODEL_CLASS(CHalvornAmp_BrackwenInputn96a, 3)
HALVORN_INPUT_MODEL_CLASS(CHalvornAmp_BrackwenInputn176a, 4)
HALVORN_INPUT_MODEL_CLASS(CHalvornAmp_BrackwenInputn192a, 5)
#undef HALVORN_INPUT_MODEL_CLASS

namespace halvorn::input {

// The product's rig bay: the model of its rate (none at other rates, and none when a model's
// tables fail to load), value texts on the two knobs, and the display curve.
class CHalvornRigBayNative : public virtual CHalvornRigBay
{
public:
    CHalvornRigBayNative(int64_t llSampleRate, int iArgument);
    ~CHalvornRigBayNative() override = default;

    // pfKnobValues, when given, holds one value per host-visible parameter in visible order (Low
    // Cut, High Cut); hidden parameters keep their current values. Returns false, writing nothing,
    // when iCurveIndex is non-zero or there is no model.
    bool CalculateDisplayCurve(float* pfCurve, const float* pfFrequencies, int iCount, int iCurveIndex,
                               const float* pfKnobValues) override;
};

// The rig-bay factory of the product (HalvornRigBayFactory).
std::unique_ptr<CHalvornRigBay> MakeBrackwenInputRigBay(int64_t llSampleRate, int iArgument);

// Attaches the value texts of Low Cut and High Cut to the rig bay's model; nothing without one.
void SetParameterValueNames(CHalvornRigBay* pRigBay);

constexpr int kBrackwenInputVisibleParameters = 2;

}  // namespace halvorn::input
