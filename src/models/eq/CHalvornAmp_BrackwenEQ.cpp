#include "CHalvornAmp_BrackwenEQ.h"

#include "EqModelCommon.h"

using namespace HalvornEq;

// ---- 44.1 kHz ----

CHalvornAmp_BrackwenEQn44a::CHalvornAmp_BrackwenEQn44a() : CHalvornAmp_BrackwenEQn44a(kEqTables44) {}

CHalvornAmp_BrackwenEQn44a::CHalvornAmp_BrackwenEQn44a(const EqTableBlob* pTables) : m_sModelName("BrackwenEQn44a")
{
    SetupEqModel(*this, pTables, 44100);
}

CHalvornAmp_BrackwenEQn44a::~CHalvornAmp_BrackwenEQn44a() { TeardownEqModel(*this); }

void CHalvornAmp_BrackwenEQn44a::ProcessBlock(float** ppfIn, float** ppfOut, int iFrames, bool bMonoInput,
                                              bool bMixDown, float** ppfSideChain, int iSideChainCount,
                                              int iEngineValue, void* pEngineData, int iSubBlockOffset,
                                              HalvornHostSync*)
{
    EqModelProcessBlock(*this, ppfIn, ppfOut, iFrames, bMonoInput, bMixDown, ppfSideChain, iSideChainCount,
                        iEngineValue, pEngineData, iSubBlockOffset, &ProcessStage44);
}

void CHalvornAmp_BrackwenEQn44a::RunControl(bool bChanged, int iSideChainCount, int iControlArg, int iSteps,
                                            int iEngineValue, void* pEngineData)
{
    EqModelRunControl(*this, bChanged, iSideChainCount, iControlArg, iSteps, iEngineValue, pEngineData,
                      &ControlStage44);
}

// ---- 48 kHz ----

CHalvornAmp_BrackwenEQn48a::CHalvornAmp_BrackwenEQn48a() : CHalvornAmp_BrackwenEQn48a(kEqTables48) {}

CHalvornAmp_BrackwenEQn48a::CHalvornAmp_BrackwenEQn48a(const EqTableBlob* pTables) : m_sModelName("BrackwenEQn48a")
{
    SetupEqModel(*this, pTables, 48000);
}

CHalvornAmp_BrackwenEQn48a::~CHalvornAmp_BrackwenEQn48a() { TeardownEqModel(*this); }

void CHalvornAmp_BrackwenEQn48a::ProcessBlock(float** ppfIn, float** ppfOut, int iFrames, bool bMonoInput,
                                              bool bMixDown, float** ppfSideChain, int iSideChainCount,
                                              int iEngineValue, void* pEngineData, int iSubBlockOffset,
                                              HalvornHostSync*)
{
    EqModelProcessBlock(*this, ppfIn, ppfOut, iFrames, bMonoInput, bMixDown, ppfSideChain, iSideChainCount,
                        iEngineValue, pEngineData, iSubBlockOffset, &ProcessStage48);
}

void CHalvornAmp_BrackwenEQn48a::RunControl(bool bChanged, int iSideChainCount, int iControlArg, int iSteps,
                                            int iEngineValue, void* pEngineData)
{
    EqModelRunControl(*this, bChanged, iSideChainCount, iControlArg, iSteps, iEngineValue, pEngineData,
                      &ControlStage48);
}
