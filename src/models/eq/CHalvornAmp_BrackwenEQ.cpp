/*
 * Describes each of six sample rates by one constant record and runs them all through a shared
 * model class. A rate class passes its record to CEqModel, which builds the model on construction
 * and later hands the record's stage routine and table sizes to the common functions for every
 * block and control run.
 */
#include "CHalvornAmp_BrackwenEQ.h"

#include "EqModelCommon.h"

namespace HalvornEq {

// Models keep a reference to their record, not a copy, so a record must outlive them; the ones
// below have static storage.
struct EqModelRate {
    const char* pszName;
    int64_t llSampleRate;
    const EqTableBlob* pTables;
    const int* piSizes;
    void (*pfnProcess)(AmpCodeContext&);
    void (*pfnControl)(AmpCodeContext&);  // the family's control stage (44.1 or 48 kHz)
    int iLatency;
    int iControlTick;
};

namespace {
// Table sizes are shared by neighbouring rates, such as 44.1 and 48 kHz, but the control stage by
// rates that are multiples of each other: 88.2 and 176.4 kHz both use ControlStage44. The tick
// doubles with the rate, so 256 samples at 44.1 kHz and 512 at 88.2 kHz both last about 5.8 ms.
constexpr EqModelRate kRate44 = {"BrackwenEQn44a", 44100, kEqTables44, kTableSize44, &ProcessStage44, &ControlStage44, 12, 256};
constexpr EqModelRate kRate48 = {"BrackwenEQn48a", 48000, kEqTables48, kTableSize44, &ProcessStage48, &ControlStage48, 12, 256};
constexpr EqModelRate kRate88 = {"BrackwenEQn88a", 88200, kEqTables88, kTableSize88, &ProcessStage88, &ControlStage44, 8, 512};
constexpr EqModelRate kRate96 = {"BrackwenEQn96a", 96000, kEqTables96, kTableSize88, &ProcessStage96, &ControlStage48, 8, 512};
constexpr EqModelRate kRate176 = {"BrackwenEQn176a", 176400, kEqTables176, kTableSize176, &ProcessStage176, &ControlStage44, 0, 1024};
constexpr EqModelRate kRate192 = {"BrackwenEQn192a", 192000, kEqTables192, kTableSize176, &ProcessStage192, &ControlStage48, 0, 1024};
}  // namespace

}  // namespace HalvornEq

using namespace HalvornEq;

// pTables may differ from the record's own tables, but the sizes still come from the record, so a
// caller's tables must have the same element counts.
CEqModel::CEqModel(const EqModelRate& xRate, const EqTableBlob* pTables) : m_sModelName(xRate.pszName), m_xRate(xRate)
{
    BuildEqModel(*this, pTables, xRate.llSampleRate, xRate.piSizes, xRate.pszName);
}

// Runs only for a fully constructed model: when BuildEqModel throws, this destructor is not
// called.
CEqModel::~CEqModel() { TeardownEqModel(*this); }

void CEqModel::ProcessBlock(float** ppfIn, float** ppfOut, int iFrames, bool bMonoInput, bool bMixDown,
                            float** ppfSideChain, int iSideChainCount, int iEngineValue, void* pEngineData,
                            int iSubBlockOffset, HalvornHostSync*)
{
    EqModelProcessBlock(*this, ppfIn, ppfOut, iFrames, bMonoInput, bMixDown, ppfSideChain, iSideChainCount,
                        iEngineValue, pEngineData, iSubBlockOffset, m_xRate.pfnProcess, m_xRate.piSizes);
}

void CEqModel::RunControl(bool bChanged, int iSideChainCount, int iControlArg, int iSteps, int iEngineValue,
                          void* pEngineData)
{
    // The sizes go along with the routine because one control stage serves rates whose table sizes
    // differ.
    EqModelRunControl(*this, bChanged, iSideChainCount, iControlArg, iSteps, iEngineValue, pEngineData,
                      m_xRate.pfnControl, m_xRate.piSizes);
}

int CEqModel::GetLatency() { return m_xRate.iLatency; }

int CEqModel::GetMaxBlockSize() { return m_xRate.iControlTick; }

// The default constructor uses the rate's embedded tables; the other takes the caller's and keeps
// the remaining record. The five pairs below follow the same pattern.
CHalvornAmp_BrackwenEQn44a::CHalvornAmp_BrackwenEQn44a() : CEqModel(kRate44, kRate44.pTables) {}
CHalvornAmp_BrackwenEQn44a::CHalvornAmp_BrackwenEQn44a(const EqTableBlob* pTables) : CEqModel(kRate44, pTables) {}

CHalvornAmp_BrackwenEQn48a::CHalvornAmp_BrackwenEQn48a() : CEqModel(kRate48, kRate48.pTables) {}
CHalvornAmp_BrackwenEQn48a::CHalvornAmp_BrackwenEQn48a(const EqTableBlob* pTables) : CEqModel(kRate48, pTables) {}

CHalvornAmp_BrackwenEQn88a::CHalvornAmp_BrackwenEQn88a() : CEqModel(kRate88, kRate88.pTables) {}
CHalvornAmp_BrackwenEQn88a::CHalvornAmp_BrackwenEQn88a(const EqTableBlob* pTables) : CEqModel(kRate88, pTables) {}

CHalvornAmp_BrackwenEQn96a::CHalvornAmp_BrackwenEQn96a() : CEqModel(kRate96, kRate96.pTables) {}
CHalvornAmp_BrackwenEQn96a::CHalvornAmp_BrackwenEQn96a(const EqTableBlob* pTables) : CEqModel(kRate96, pTables) {}

CHalvornAmp_BrackwenEQn176a::CHalvornAmp_BrackwenEQn176a() : CEqModel(kRate176, kRate176.pTables) {}
CHalvornAmp_BrackwenEQn176a::CHalvornAmp_BrackwenEQn176a(const EqTableBlob* pTables) : CEqModel(kRate176, pTables) {}

CHalvornAmp_BrackwenEQn192a::CHalvornAmp_BrackwenEQn192a() : CEqModel(kRate192, kRate192.pTables) {}
CHalvornAmp_BrackwenEQn192a::CHalvornAmp_BrackwenEQn192a(const EqTableBlob* pTables) : CEqModel(kRate192, pTables) {}
