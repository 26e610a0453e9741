#include "CHalvornAmp_BrackwenEQ.h"

#include "EqModelCommon.h"

using namespace HalvornEq;

// ---- 44.1 kHz ----

CHalvornAmp_BrackwenEQn44a::CHalvornAmp_BrackwenEQn44a() : CHalvornAmp_BrackwenEQn44a(kEqTables44) {}

CHalvornAmp_BrackwenEQn44a::CHalvornAmp_BrackwenEQn44a(const EqTableBlob* pTables) : m_sModelName("BrackwenEQn44a")
{
    BuildEqModel(*this, pTables, 44100, kTableSize44, "BrackwenEQn44a");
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
    BuildEqModel(*this, pTables, 48000, kTableSize44, "BrackwenEQn48a");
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

// ---- 88.2 kHz (control stage of the 44.1 kHz family) ----

CHalvornAmp_BrackwenEQn88a::CHalvornAmp_BrackwenEQn88a() : CHalvornAmp_BrackwenEQn88a(kEqTables88) {}

CHalvornAmp_BrackwenEQn88a::CHalvornAmp_BrackwenEQn88a(const EqTableBlob* pTables) : m_sModelName("BrackwenEQn88a")
{
    BuildEqModel(*this, pTables, 88200, kTableSize88, "BrackwenEQn88a");
}

CHalvornAmp_BrackwenEQn88a::~CHalvornAmp_BrackwenEQn88a() { TeardownEqModel(*this); }

void CHalvornAmp_BrackwenEQn88a::ProcessBlock(float** ppfIn, float** ppfOut, int iFrames, bool bMonoInput,
                                              bool bMixDown, float** ppfSideChain, int iSideChainCount,
                                              int iEngineValue, void* pEngineData, int iSubBlockOffset,
                                              HalvornHostSync*)
{
    EqModelProcessBlock(*this, ppfIn, ppfOut, iFrames, bMonoInput, bMixDown, ppfSideChain, iSideChainCount,
                        iEngineValue, pEngineData, iSubBlockOffset, &ProcessStage88, kTableSize88);
}

void CHalvornAmp_BrackwenEQn88a::RunControl(bool bChanged, int iSideChainCount, int iControlArg, int iSteps,
                                            int iEngineValue, void* pEngineData)
{
    EqModelRunControl(*this, bChanged, iSideChainCount, iControlArg, iSteps, iEngineValue, pEngineData,
                      &ControlStage44, kTableSize88);
}

// ---- 96 kHz (control stage of the 48 kHz family) ----

CHalvornAmp_BrackwenEQn96a::CHalvornAmp_BrackwenEQn96a() : CHalvornAmp_BrackwenEQn96a(kEqTables96) {}

CHalvornAmp_BrackwenEQn96a::CHalvornAmp_BrackwenEQn96a(const EqTableBlob* pTables) : m_sModelName("BrackwenEQn96a")
{
    BuildEqModel(*this, pTables, 96000, kTableSize88, "BrackwenEQn96a");
}

CHalvornAmp_BrackwenEQn96a::~CHalvornAmp_BrackwenEQn96a() { TeardownEqModel(*this); }

void CHalvornAmp_BrackwenEQn96a::ProcessBlock(float** ppfIn, float** ppfOut, int iFrames, bool bMonoInput,
                                              bool bMixDown, float** ppfSideChain, int iSideChainCount,
                                              int iEngineValue, void* pEngineData, int iSubBlockOffset,
                                              HalvornHostSync*)
{
    EqModelProcessBlock(*this, ppfIn, ppfOut, iFrames, bMonoInput, bMixDown, ppfSideChain, iSideChainCount,
                        iEngineValue, pEngineData, iSubBlockOffset, &ProcessStage96, kTableSize88);
}

void CHalvornAmp_BrackwenEQn96a::RunControl(bool bChanged, int iSideChainCount, int iControlArg, int iSteps,
                                            int iEngineValue, void* pEngineData)
{
    EqModelRunControl(*this, bChanged, iSideChainCount, iControlArg, iSteps, iEngineValue, pEngineData,
                      &ControlStage48, kTableSize88);
}

// ---- 176.4 kHz (control stage of the 44.1 kHz family) ----

CHalvornAmp_BrackwenEQn176a::CHalvornAmp_BrackwenEQn176a() : CHalvornAmp_BrackwenEQn176a(kEqTables176) {}

CHalvornAmp_BrackwenEQn176a::CHalvornAmp_BrackwenEQn176a(const EqTableBlob* pTables) : m_sModelName("BrackwenEQn176a")
{
    BuildEqModel(*this, pTables, 176400, kTableSize176, "BrackwenEQn176a");
}

CHalvornAmp_BrackwenEQn176a::~CHalvornAmp_BrackwenEQn176a() { TeardownEqModel(*this); }

void CHalvornAmp_BrackwenEQn176a::ProcessBlock(float** ppfIn, float** ppfOut, int iFrames, bool bMonoInput,
                                              bool bMixDown, float** ppfSideChain, int iSideChainCount,
                                              int iEngineValue, void* pEngineData, int iSubBlockOffset,
                                              HalvornHostSync*)
{
    EqModelProcessBlock(*this, ppfIn, ppfOut, iFrames, bMonoInput, bMixDown, ppfSideChain, iSideChainCount,
                        iEngineValue, pEngineData, iSubBlockOffset, &ProcessStage176, kTableSize176);
}

void CHalvornAmp_BrackwenEQn176a::RunControl(bool bChanged, int iSideChainCount, int iControlArg, int iSteps,
                                            int iEngineValue, void* pEngineData)
{
    EqModelRunControl(*this, bChanged, iSideChainCount, iControlArg, iSteps, iEngineValue, pEngineData,
                      &ControlStage44, kTableSize176);
}

// ---- 192 kHz (control stage of the 48 kHz family) ----

CHalvornAmp_BrackwenEQn192a::CHalvornAmp_BrackwenEQn192a() : CHalvornAmp_BrackwenEQn192a(kEqTables192) {}

CHalvornAmp_BrackwenEQn192a::CHalvornAmp_BrackwenEQn192a(const EqTableBlob* pTables) : m_sModelName("BrackwenEQn192a")
{
    BuildEqModel(*this, pTables, 192000, kTableSize176, "BrackwenEQn192a");
}

CHalvornAmp_BrackwenEQn192a::~CHalvornAmp_BrackwenEQn192a() { TeardownEqModel(*this); }

void CHalvornAmp_BrackwenEQn192a::ProcessBlock(float** ppfIn, float** ppfOut, int iFrames, bool bMonoInput,
                                              bool bMixDown, float** ppfSideChain, int iSideChainCount,
                                              int iEngineValue, void* pEngineData, int iSubBlockOffset,
                                              HalvornHostSync*)
{
    EqModelProcessBlock(*this, ppfIn, ppfOut, iFrames, bMonoInput, bMixDown, ppfSideChain, iSideChainCount,
                        iEngineValue, pEngineData, iSubBlockOffset, &ProcessStage192, kTableSize176);
}

void CHalvornAmp_BrackwenEQn192a::RunControl(bool bChanged, int iSideChainCount, int iControlArg, int iSteps,
                                            int iEngineValue, void* pEngineData)
{
    EqModelRunControl(*this, bChanged, iSideChainCount, iControlArg, iSteps, iEngineValue, pEngineData,
                      &ControlStage48, kTableSize176);
}
