// The compressor's six per-rate circuit-model classes on the engine's model base, its rig bay and
// the product hooks (visible parameter count, value texts, default program).
#pragma once

#include <cstdint>
#include <memory>

#include "CHalvornAmp.h"
#include "CHalvornRigBay.h"
#include "CompressorLayout.h"

namespace halvorn::compressor {

extern const AmpParameterDescriptor kCompressorParameters[prm::kCount];

class CCompressorModel : public CHalvornAmp
{
public:
    // Builds the model of a rate from its embedded tables. Throws std::runtime_error when a table
    // does not inflate to its size (nothing is left allocated).
    CCompressorModel(Rate eRate, const char* pszName);
    ~CCompressorModel() override;

    void RunControl(bool bChanged, int iSideChainCount, int iControlArg, int iSteps, int iEngineValue,
                    void* pEngineData) override;
    void ProcessBlock(float** ppfIn, float** ppfOut, int iFrames, bool bMonoInput, bool bMixDown,
                      float** ppfSideChain, int iSideChainCount, int iEngineValue, void* pEngineData,
                      int iSubBlockOffset, HalvornHostSync* pSync) override;
    int GetLatency() override { return Latency(m_eRate); }
    int GetNumInputs() override { return 2; }
    int GetNumOutputs() override { return 2; }
    int GetMaxBlockSize() override { return ControlInterval(m_eRate); }

    Rate GetRate() const { return m_eRate; }
    const char* GetModelName() const { return m_szModelName; }

private:
    Rate m_eRate;
    char m_szModelName[32] = {};
};

// The rig bay of one rate: creates the model (none for an unsupported rate or a model that cannot
// be built; nothing is thrown), binds it and gives the visible parameters their value texts. Its
// display curve is the compressor's transfer curve.
class CHalvornRigBayNative : public CHalvornRigBay
{
public:
    explicit CHalvornRigBayNative(int64_t llSampleRate, int iArgument = 0);
    bool CalculateDisplayCurve(float* pfCurve, const float* pfLevels, int iCount, int iCurveIndex,
                               const float* pfKnobValues) override;
};

// The factory the product registers with HalvornRegisterRigBayFactory; never throws.
std::unique_ptr<CHalvornRigBay> MakeCompressorRigBay(int64_t llSampleRate, int iArgument) noexcept;

// The product's number of host-visible parameters: 5.
int GetNumVisibleParameters();
// Value names, display points, decimal places, plus signs and units of the five visible
// parameters of the rig bay's current model; nothing for a null rig bay or one without a model.
void SetParameterValueNames(CHalvornRigBay* pRigBay);

}   // namespace halvorn::compressor

class CHalvornAmp_BrackwenCompressorn44a : public halvorn::compressor::CCompressorModel
{
public:
    CHalvornAmp_BrackwenCompressorn44a();
};
class CHalvornAmp_BrackwenCompressorn48a : public halvorn::compressor::CCompressorModel
{
public:
    CHalvornAmp_BrackwenCompressorn48a();
};
class CHalvornAmp_BrackwenCompressorn88a : public halvorn::compressor::CCompressorModel
{
public:
    CHalvornAmp_BrackwenCompressorn88a();
};
class CHalvornAmp_BrackwenCompressorn96a : public halvorn::compressor::CCompressorModel
{
public:
    CHalvornAmp_BrackwenCompressorn96a();
};
class CHalvornAmp_BrackwenCompressorn176a : public halvorn::compressor::CCompressorModel
{
public:
    CHalvornAmp_BrackwenCompressorn176a();
};
class CHalvornAmp_BrackwenCompressorn192a : public halvorn::compressor::CCompressorModel
{
public:
    CHalvornAmp_BrackwenCompressorn192a();
};
