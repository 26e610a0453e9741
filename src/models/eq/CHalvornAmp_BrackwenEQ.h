// The equaliser's circuit models at 44.1 kHz (CHalvornAmp_BrackwenEQn44a) and 48 kHz
// (CHalvornAmp_BrackwenEQn48a): the circuit runs four times oversampled at 176.4 / 192 kHz, with
// a latency of 12 samples and a control tick of 256 samples; and at 88.2 / 96 kHz
// (CHalvornAmp_BrackwenEQn88a, n96a: raised 2 times, latency 8, tick 512) and 176.4 / 192 kHz
// (n176a, n192a: at the host rate, latency 0, tick 1024). Each shares its control tables with its
// family (44.1 or 48 kHz). Created by CHalvornRigBayNative.
#pragma once

#include <string>

#include "CHalvornAmp.h"
#include "EqTables.h"

namespace HalvornEq {
struct EqModelRate;  // a rate's tables, sizes, routines, latency and control tick
}

// What the six rate models share; each rate's class only names its description.
class CEqModel : public CHalvornAmp
{
public:
    ~CEqModel() override;

    void ProcessBlock(float** ppfIn, float** ppfOut, int iFrames, bool bMonoInput, bool bMixDown,
                      float** ppfSideChain, int iSideChainCount, int iEngineValue, void* pEngineData,
                      int iSubBlockOffset, HalvornHostSync* pSync) override;
    void RunControl(bool bChanged, int iSideChainCount, int iControlArg, int iSteps, int iEngineValue,
                    void* pEngineData) override;
    int GetLatency() override;
    int GetNumInputs() override { return 2; }
    int GetNumOutputs() override { return 2; }
    int GetMaxBlockSize() override;

    std::string m_sModelName;

protected:
    // Builds the model from pTables; throws std::runtime_error when one does not inflate to its
    // size (the rig bay then leaves the model out and reports it).
    CEqModel(const HalvornEq::EqModelRate& xRate, const HalvornEq::EqTableBlob* pTables);

private:
    const HalvornEq::EqModelRate& m_xRate;
};

class CHalvornAmp_BrackwenEQn44a : public CEqModel
{
public:
    CHalvornAmp_BrackwenEQn44a();
    explicit CHalvornAmp_BrackwenEQn44a(const HalvornEq::EqTableBlob* pTables);
};

class CHalvornAmp_BrackwenEQn48a : public CEqModel
{
public:
    CHalvornAmp_BrackwenEQn48a();
    explicit CHalvornAmp_BrackwenEQn48a(const HalvornEq::EqTableBlob* pTables);
};

class CHalvornAmp_BrackwenEQn88a : public CEqModel
{
public:
    CHalvornAmp_BrackwenEQn88a();
    explicit CHalvornAmp_BrackwenEQn88a(const HalvornEq::EqTableBlob* pTables);
};

class CHalvornAmp_BrackwenEQn96a : public CEqModel
{
public:
    CHalvornAmp_BrackwenEQn96a();
    explicit CHalvornAmp_BrackwenEQn96a(const HalvornEq::EqTableBlob* pTables);
};

class CHalvornAmp_BrackwenEQn176a : public CEqModel
{
public:
    CHalvornAmp_BrackwenEQn176a();
    explicit CHalvornAmp_BrackwenEQn176a(const HalvornEq::EqTableBlob* pTables);
};

class CHalvornAmp_BrackwenEQn192a : public CEqModel
{
public:
    CHalvornAmp_BrackwenEQn192a();
    explicit CHalvornAmp_BrackwenEQn192a(const HalvornEq::EqTableBlob* pTables);
};
