// The output stage's per-rate circuit models. Each class builds its model from its rate's
// embedded tables and six parameter records; the control stage and the audio routine of its rate
// run inside the framework's block loop (RunControl once per control interval, ProcessBlock per
// sub-block). Created by the output stage's rig bay (OutputRigBay.h).
#pragma once

#include "CHalvornAmp.h"
#include "OutputStageLayout.h"

namespace halvorn::output {

// The parameter table shared by all six classes.
extern const AmpParameterDescriptor kOutputParameters[prm::kCount];

// What the six classes share; only the rate differs.
class COutputStageModel : public CHalvornAmp
{
public:
    ~COutputStageModel() override;

    void ProcessBlock(float** ppfIn, float** ppfOut, int iFrames, bool bMonoInput, bool bMixDown,
                      float** ppfSideChain, int iSideChainCount, int iEngineValue, void* pEngineData,
                      int iSubBlockOffset, HalvornHostSync* pSync) override;
    void RunControl(bool bChanged, int iSideChainCount, int iControlArg, int iSteps, int iEngineValue,
                    void* pEngineData) override;
    int GetLatency() override { return Latency(m_eRate); }
    int GetNumInputs() override { return 2; }
    int GetNumOutputs() override { return 2; }
    int GetMaxBlockSize() override { return ControlInterval(m_eRate); }

    Rate GetRate() const { return m_eRate; }
    const char* GetModelName() const { return m_szModelName; }

protected:
    // Inflates the rate's tables into the buffers and builds the parameter records; throws
    // (std::runtime_error for a table that does not inflate, std::bad_alloc) with nothing leaked.
    COutputStageModel(Rate eRate, const char* pszName);

private:
    Rate m_eRate;
    char m_szModelName[32] = {};
};

}   // namespace halvorn::output

class CHalvornAmp_BrackwenOutputn44a final : public halvorn::output::COutputStageModel
{
public:
    CHalvornAmp_BrackwenOutputn44a();
};
class CHalvornAmp_BrackwenOutputn48a final : public halvorn::output::COutputStageModel
{
public:
    CHalvornAmp_BrackwenOutputn48a();
};
class CHalvornAmp_BrackwenOutputn88a final : public halvorn::output::COutputStageModel
{
public:
    CHalvornAmp_BrackwenOutputn88a();
};
class CHalvornAmp_BrackwenOutputn96a final : public halvorn::output::COutputStageModel
{
public:
    CHalvornAmp_BrackwenOutputn96a();
};
class CHalvornAmp_BrackwenOutputn176a final : public halvorn::output::COutputStageModel
{
public:
    CHalvornAmp_BrackwenOutputn176a();
};
class CHalvornAmp_BrackwenOutputn192a final : public halvorn::output::COutputStageModel
{
public:
    CHalvornAmp_BrackwenOutputn192a();
};
