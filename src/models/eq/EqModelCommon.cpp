/*
 * Builds an equaliser model from its embedded tables and carries the host's control and audio
 * calls to the per-rate stages. BuildEqModel runs SetupEqModel once, which fills the model's
 * buffers and parameter records; after that EqModelRunControl and EqModelProcessBlock each pack
 * the model's state into a fresh AmpCodeContext and call the stage function they were given. Both
 * stages see the same coefficient and activity buffers (9 and 10), which is how control results
 * reach the audio. The same piSizes must be passed to setup and to later calls, since a size
 * mismatch counts as a missing table. TeardownEqModel releases the records.
 */
#include "EqModelCommon.h"

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "EqControlStage.h"
#include "EqProcessStage.h"

namespace HalvornEq
{

#define EQ_ROW(a, b, c, d, name, shortName, def, steps) \
    {HalvornFourCC(a, b, c, d), name, shortName, 1, def, steps, 1, -1, 0}

// Row order is the parameter index used by the whole model, so a row can't be moved or inserted
// freely: EqModelRunControl writes "_enable" back by its index, 26. Defaults are fractions of the
// range: 0.666667 with 7 steps is 4/6, the fifth of seven even positions.
const AmpParameterDescriptor kParameterTable[kNumParameters] = {
    EQ_ROW('c', 'C', '0', '1', "Low Type", "Low Type", 1.0f, 3),
    EQ_ROW('c', 'C', '0', '2', "Low Frequency", "Low Freq", 0.666667f, 7),
    EQ_ROW('c', 'C', '0', '3', "Low Gain", "Low Gain", 0.5f, 31),
    EQ_ROW('c', 'C', '0', '4', "Low Mid Frequency", "LM Freq", 0.571429f, 8),
    EQ_ROW('c', 'C', '0', '5', "Low Mid Gain", "LM Gain", 0.5f, 31),
    EQ_ROW('c', 'C', '0', '6', "High Mid Frequency", "HM Freq", 0.571429f, 8),
    EQ_ROW('c', 'C', '0', '7', "High Mid Gain", "HM Gain", 0.5f, 31),
    EQ_ROW('c', 'C', '0', '8', "High Type", "HighType", 1.0f, 3),
    EQ_ROW('c', 'C', '0', '9', "High Frequency", "HighFreq", 0.571429f, 8),
    EQ_ROW('c', 'C', '1', '0', "High Gain", "HighGain", 0.5f, 31),
    EQ_ROW('c', 'C', '1', '1', "_Low Multiplier", "_Low Multiplier", 0.0f, 3),
    EQ_ROW('c', 'C', '1', '2', "_Low Frequency", "_Low Frequency", 0.0f, 8),
    EQ_ROW('c', 'C', '1', '3', "_Low Gain", "_Low Gain", 0.5f, 21),
    EQ_ROW('c', 'C', '1', '4', "_Low Mid Multiplier", "_Low Mid Multiplier", 0.0f, 3),
    EQ_ROW('c', 'C', '1', '5', "_Low Mid Frequency", "_Low Mid Frequency", 0.571429f, 9),
    EQ_ROW('c', 'C', '1', '6', "_Low Mid Gain", "_Low Mid Gain", 0.5f, 21),
    EQ_ROW('c', 'C', '1', '7', "_High Mid Multiplier", "_High Mid Multiplier", 0.0f, 3),
    EQ_ROW('c', 'C', '1', '8', "_High Mid Frequency", "_High Mid Frequency", 0.0f, 9),
    EQ_ROW('c', 'C', '1', '9', "_High Mid Gain", "_High Mid Gain", 0.5f, 21),
    EQ_ROW('c', 'C', '2', '0', "_High Multiplier", "_High Multiplier", 0.0f, 3),
    EQ_ROW('c', 'C', '2', '1', "_High Frequency", "_High Frequency", 0.0f, 9),
    EQ_ROW('c', 'C', '2', '2', "_High Gain", "_High Gain", 0.5f, 21),
    EQ_ROW('c', 'C', '2', '3', "_High Type", "_High Type", 0.0f, 2),
    EQ_ROW('c', 'C', '2', '4', "_Low Cut", "_Low Cut", 0.0f, 11),
    EQ_ROW('c', 'C', '2', '5', "_High Cut", "_High Cut", 1.0f, 11),
    EQ_ROW('c', 'C', '2', '6', "_bypass", "_bypass", 0.0f, 2),
    EQ_ROW('c', 'C', '2', '7', "_enable", "_enable", 1.0f, 2),
};

#undef EQ_ROW

// Failure doesn't stop the work: remaining tables are still loaded and the parameter records are
// allocated either way. The caller therefore owes a TeardownEqModel after a false result too, and
// must not run setup twice without one in between.
bool SetupEqModel(CHalvornAmp& x, const EqTableBlob* pTables, int64_t llSampleRate, const int* piSizes,
                  int* piFailedTable)
{
    x.m_llSampleRate = llSampleRate;
    int iFailed = -1;
    for (int i = 0; i < kTableCount; ++i)
    {
        // pTables, kTableBuffer and piSizes run in parallel, so entry i must describe the same
        // table in all three.
        const EqTableBlob& b = pTables[i];
        // The size is checked before anything is allocated for it.
        bool bInflated = false;
        // The buffer number must match as well, so a list in the wrong order is refused instead of
        // filling the wrong buffer.
        if (b.iBuffer == kTableBuffer[i] && b.iCount == piSizes[i] && b.iCount > 0)
        {
            std::unique_ptr<float[]> p(new float[static_cast<size_t>(b.iCount)]);
            bInflated = InflateEqTable(b.pData, b.uSize, p.get(), b.iCount);
            if (bInflated)
                x.m_axBuffers[kTableBuffer[i]].Append(p.get(), b.iCount, false, false);
        }
        // Keeps the first failure: if tables 2 and 5 fail, iFailed stays 2.
        if (!bInflated && iFailed < 0)
            iFailed = i;   // the buffer stays empty: the model then runs no circuit
    }
    x.m_bSkipMeterCopy = true;
    x.m_iNumParameters = kNumParameters;
    x.m_pParameters = new CHalvornAmpParameter[kNumParameters];
    for (int i = 0; i < kNumParameters; ++i)
        x.m_pParameters[i].Setup(kParameterTable[i]);
    // Written on success too, as -1.
    if (piFailedTable)
        *piFailedTable = iFailed;
    // The second test looks at the buffers themselves, so a table that inflated but did not end up
    // at its exact size also fails. In that case the result is false while iFailed is still -1.
    return iFailed < 0 && EqModelTablesPresent(x, piSizes);
}

void BuildEqModel(CHalvornAmp& x, const EqTableBlob* pTables, int64_t llSampleRate, const int* piSizes,
                  const char* pszModelName)
{
    int iFailed = -1;
    if (SetupEqModel(x, pTables, llSampleRate, piSizes, &iFailed))
        return;
    // The constructor does not finish, so the model's destructor will not free the records.
    TeardownEqModel(x);
    // The message gives the buffer number, not the table's index; -1 means each table inflated but
    // the final presence check failed.
    throw std::runtime_error(std::string(pszModelName) + ": table of buffer " +
                             std::to_string(iFailed >= 0 ? kTableBuffer[iFailed] : -1) + " did not inflate");
}

// Can be called repeatedly, because deleting a null pointer does nothing. The zero count also
// makes EqModelRunControl return early afterwards. Buffers are left as they are.
void TeardownEqModel(CHalvornAmp& x)
{
    delete[] x.m_pParameters;
    x.m_pParameters = nullptr;
    x.m_iNumParameters = 0;
}

bool EqModelTablesPresent(CHalvornAmp& x, const int* piSizes)
{
    for (int i = 0; i < kTableCount; ++i)
    {
        // The null test has to come first, as the other two go through the pointer.
        const CHalvornAmpBuffer* p = x.m_apBuffers[kTableBuffer[i]];
        if (!p || p->GetCount() != piSizes[i] || !p->GetPointer(0))
            return false;
    }
    return true;
}

namespace
{

// Has no null check of its own: call it only after EqModelTablesPresent has returned true, and
// only for one of the nine table buffers.
float* Buf(CHalvornAmp& x, int k) { return static_cast<float*>(x.m_apBuffers[k]->GetPointer(0)); }

}  // namespace

void EqModelRunControl(CHalvornAmp& x, bool bChanged, int iSideChainCount, int iControlArg, int iSteps,
                       int iEngineValue, void* pEngineData, void (*pfnControl)(AmpCodeContext&),
                       const int* piSizes)
{
    // The count test protects the loops over kNumParameters records below, which don't look at
    // m_pParameters again.
    if (!EqModelTablesPresent(x, piSizes) || x.m_iNumParameters != kNumParameters)
        return;
    AmpCodeContext c;
    c.bChanged = bChanged;
    c.iSideChainChannels = iSideChainCount;
    c.iControlArg = iControlArg;
    c.iSteps = iSteps;
    c.iEngineValue = iEngineValue;
    c.pEngineData = pEngineData;
    c.fTempo = x.m_fTempo;
    c.bSmoothing = x.m_bControlFlagB;
    c.iUnsetIndex = -1;
    c.pfFixedCoefficients = Buf(x, 3);
    c.pfBlockState = Buf(x, 4);
    c.pfSpareTable = Buf(x, 5);
    c.pfControlTables = Buf(x, 7);
    // Loaded through the same float path as the other tables, but its 32-bit words are used as
    // integers here.
    c.pfControlState = static_cast<uint32_t*>(x.m_apBuffers[8]->GetPointer(0));
    c.pfCoefficients = Buf(x, 9);
    c.pfActivity = Buf(x, 10);
    c.pfShaperTables = Buf(x, 12);
    c.pfFilterState = Buf(x, 13);
    // The stage works on this snapshot, so whatever it changes in the values leaves the records
    // alone, apart from slot 26, which is stored back at the end.
    for (int i = 0; i < kNumParameters; ++i)
        c.afValues[i] = x.m_pParameters[i].GetNormalised();
    // Points into c itself, so c must stay in place while the stage runs.
    c.pfValues = c.afValues;
    pfnControl(c);
    // The control stage's activity becomes "_enable".
    x.m_pParameters[26].Store(c.afValues[26]);
}

void EqModelProcessBlock(CHalvornAmp& x, float** ppfIn, float** ppfOut, int iFrames, bool bMonoInput, bool bMixDown,
                         float** ppfSideChain, int iSideChainCount, int iEngineValue, void* pEngineData,
                         int iSubBlockOffset, void (*pfnStage)(AmpCodeContext&), const int* piSizes)
{
    // Runs ahead of the early returns, so a refused or silent block still drains its events.
    const int n = x.DrainEvents();
    // The second input matters only for stereo input and the second output only without mix-down;
    // otherwise they may be null. A refused block leaves the outputs unwritten.
    if (iFrames < 1 || !ppfIn || !ppfOut || !ppfIn[0] || !ppfOut[0] || (!bMonoInput && !ppfIn[1]) ||
        (!bMixDown && !ppfOut[1]))
        return;
    if (!EqModelTablesPresent(x, piSizes))
    {
        // No circuit to run (a table failed to load): silence, never garbage.
        std::memset(ppfOut[0], 0, sizeof(float) * static_cast<size_t>(iFrames));
        if (!bMixDown)
            std::memset(ppfOut[1], 0, sizeof(float) * static_cast<size_t>(iFrames));
        return;
    }
    AmpCodeContext c;
    c.ppfInputs = ppfIn;
    c.ppfOutputs = ppfOut;
    c.iFrames = iFrames;
    c.bMonoInput = bMonoInput;
    c.bMixDown = bMixDown;
    c.ppfSideChain = ppfSideChain;
    c.iSideChainChannels = iSideChainCount;
    c.iEngineValue = iEngineValue;
    c.pEngineData = pEngineData;
    c.iSubBlockOffset = iSubBlockOffset;
    c.fTempo = x.m_fTempo;
    c.iPositionMode = x.m_iPositionMode;
    c.dSongPosition = x.m_dSongPosition;
    c.pAuxTableA = x.m_pAuxTableA;
    c.pAuxTableB = x.m_pAuxTableB;
    c.iUnsetIndex = -1;
    // The count and m_pEventScratch belong together: n is what DrainEvents just returned.
    c.iEventCount = n;
    c.pEvents = x.m_pEventScratch;
    c.pfFixedCoefficients = Buf(x, 3);
    c.pfBlockState = Buf(x, 4);
    c.pfSpareTable = Buf(x, 5);
    c.pfCoefficients = Buf(x, 9);
    c.pfActivity = Buf(x, 10);
    c.pfShaperTables = Buf(x, 12);
    c.pfFilterState = Buf(x, 13);
    pfnStage(c);
}

namespace
{

// Narrows the context to what the equaliser block needs; tempo, song position, events, side chain
// and the spare table stop here.
void RunStage(AmpCodeContext& c, const EqRateConstants& k, const EqStageLayout& lay)
{
    EqBlockArgs a;
    a.ppfInputs = c.ppfInputs;
    a.ppfOutputs = c.ppfOutputs;
    a.iFrames = c.iFrames;
    a.bMonoInput = c.bMonoInput;
    a.bMixDown = c.bMixDown;
    a.pfFixed = c.pfFixedCoefficients;
    a.pfBlockState = c.pfBlockState;
    a.pfCoefficients = c.pfCoefficients;
    a.pfActivity = c.pfActivity;
    a.pfShaper = c.pfShaperTables;
    a.pfFilterState = c.pfFilterState;
    EqProcessStage(a, k, lay);
}

void RunControlStage(AmpCodeContext& c, float fStep)
{
    // Filled by position, so the order must follow EqControlArgs. Several neighbours are float
    // pointers, and swapping two of them would still compile.
    const EqControlArgs a{c.bChanged, c.iSteps, c.bSmoothing, c.pfValues, c.pfControlTables, c.pfControlState,
                          c.pfCoefficients, c.pfActivity};
    EqControlStage(a, fStep);
}

}  // namespace

void ControlStage44(AmpCodeContext& c) { RunControlStage(c, kControlStep44); }
void ControlStage48(AmpCodeContext& c) { RunControlStage(c, kControlStep48); }
// Each rate has its own constants, but a layout is shared by the two rates of a pair: 96 kHz runs
// kRate96 with kLayout88. The model's piSizes must belong to the same layout.
void ProcessStage44(AmpCodeContext& c) { RunStage(c, kRate44, kLayout44); }
void ProcessStage48(AmpCodeContext& c) { RunStage(c, kRate48, kLayout44); }
void ProcessStage88(AmpCodeContext& c) { RunStage(c, kRate88, kLayout88); }
void ProcessStage96(AmpCodeContext& c) { RunStage(c, kRate96, kLayout88); }
void ProcessStage176(AmpCodeContext& c) { RunStage(c, kRate176, kLayout176); }
void ProcessStage192(AmpCodeContext& c) { RunStage(c, kRate192, kLayout176); }

}  // namespace HalvornEq
