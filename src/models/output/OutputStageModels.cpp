/*
 * Builds one circuit model per sample rate from that rate's tables and connects the framework's
 * callbacks to the plain control and audio routines. The constructor fills the buffers and
 * parameter records that both callbacks depend on. RunControl turns parameter values into the
 * control block in buffer 9, which ProcessBlock hands to the audio routine. Buffer 10 is shared as
 * well: its activity value feeds the enable result that RunControl stores.
 */
#include "OutputStageModels.h"

#include <cstring>
#include <memory>

#include "OutputStageDsp.h"
#include "OutputStageTables.h"

namespace halvorn::output {

// Rows are matched to prm constants by position alone, so reordering them would feed the control
// stage the wrong values.
const AmpParameterDescriptor kOutputParameters[prm::kCount] = {
    {HalvornFourCC('c', 'C', '0', '1'), "Drive", "Drive", 0, 0.0f, 100, 1, -1, 0},
    {HalvornFourCC('c', 'C', '0', '2'), "Drive Character", "DrveChar", 0, 0.5f, 100, 1, -1, 0},
    {HalvornFourCC('c', 'C', '0', '3'), "_Drive", "_Drive", 0, 0.0f, 100, 1, -1, 0},
    {HalvornFourCC('c', 'C', '0', '4'), "_DriveOn", "_DriveOn", 1, 0.0f, 2, 1, -1, 0},
    {HalvornFourCC('c', 'C', '0', '5'), "_bypass", "_bypass", 1, 0.0f, 2, 1, -1, 0},
    {HalvornFourCC('c', 'C', '0', '6'), "_enable", "_enable", 1, 1.0f, 2, 1, -1, 0},
};

COutputStageModel::COutputStageModel(Rate eRate, const char* pszName) : m_eRate(eRate)
{
    // Copies at most 31 characters; the zero-initialised last byte remains as terminator for
    // longer names.
    std::strncpy(m_szModelName, pszName, sizeof m_szModelName - 1);
    m_llSampleRate = RateHz(eRate);

    // Tables 1 to 8 into buffers 3, 4, 7, 8, 9, 10, 12 and 13; the temporaries go with `tables`.
    const OutputStageTables tables(eRate);
    for (int t = 0; t < kTableCount; ++t)
        m_axBuffers[kTableBuffer[t]].Append(tables.v[t].data(), static_cast<int>(tables.v[t].size()), false, false);

    // No meters: nothing for the framework to copy.
    m_bSkipMeterCopy = true;

    // If Setup throws, this class's destructor does not run, so the unique_ptr must own the array
    // until the loop ends.
    std::unique_ptr<CHalvornAmpParameter[]> records(new CHalvornAmpParameter[prm::kCount]);
    for (int i = 0; i < prm::kCount; ++i)
        records[i].Setup(kOutputParameters[i]);
    m_pParameters = records.release();
    m_iNumParameters = prm::kCount;
}

COutputStageModel::~COutputStageModel()
{
    // Pairs with the new[] released in the constructor.
    delete[] m_pParameters;
    m_pParameters = nullptr;
    m_iNumParameters = 0;
}

void COutputStageModel::RunControl(bool bChanged, int, int, int iSteps, int, void*)
{
    float values[prm::kCount];
    for (int i = 0; i < prm::kCount; ++i)
        values[i] = m_pParameters[i].GetNormalised();
    ControlCall c;
    c.pfValues = values;
    c.pfTable = m_apBuffers[7]->GetFloats();
    c.pfState = m_apBuffers[8]->GetFloats();
    c.pfBlock = m_apBuffers[9]->GetFloats();
    c.pfActivity = m_apBuffers[10]->GetFloats();
    // Returning here leaves "_enable" at its previous value.
    if (!c.pfTable || !c.pfState || !c.pfBlock || !c.pfActivity)
        return;
    // A snap makes the slew step 1 and forces each stage to recompute while the drive is on.
    c.bSnap = bChanged;
    c.iSteps = iSteps;
    c.bSmoothing = m_bControlFlagB;
    c.fSlew = ConstantsFor(m_eRate).slew;
    // With activity 0, a parameter change alone yields 1, except during a snap, which keeps the
    // change flag at 0.
    const float enable = RunOutputControl(c);
    // Published as a two-step value: 1 while the enable value is at least 0.5.
    m_pParameters[prm::kEnable].Store(enable);
}

void COutputStageModel::ProcessBlock(float** ppfIn, float** ppfOut, int iFrames, bool bMonoInput, bool bMixDown,
                                     float**, int, int, void*, int, HalvornHostSync*)
{
    DrainEvents();   // the output stage reads no events; the ring is kept empty
    AudioCall c;
    c.ppfIn = ppfIn;
    c.ppfOut = ppfOut;
    c.iFrames = iFrames;
    c.bMonoIn = bMonoInput;
    c.bMonoOut = bMixDown;
    c.pfCoef = m_apBuffers[3]->GetFloats();
    c.pfState = m_apBuffers[4]->GetFloats();
    c.pfBlock = m_apBuffers[9]->GetFloats();
    c.pfActivity = m_apBuffers[10]->GetFloats();
    c.pfFilters = m_apBuffers[13]->GetFloats();
    // Events are already drained by now, but the output stays unwritten. Frame count needs no
    // test, as RunOutputAudio splits long blocks and ignores counts below 1.
    if (!c.pfCoef || !c.pfState || !c.pfBlock || !c.pfActivity || !c.pfFilters || !ppfIn || !ppfOut)
        return;
    RunOutputAudio(m_eRate, c);
}

}   // namespace halvorn::output

using halvorn::output::Rate;

// The rate also selects block size and latency: k44 gives 256 and 4, k192 gives 1024 and 0.
CHalvornAmp_BrackwenOutputn44a::CHalvornAmp_BrackwenOutputn44a() : COutputStageModel(Rate::k44, "BrackwenOutputn44a") {}
CHalvornAmp_BrackwenOutputn48a::CHalvornAmp_BrackwenOutputn48a() : COutputStageModel(Rate::k48, "BrackwenOutputn48a") {}
CHalvornAmp_BrackwenOutputn88a::CHalvornAmp_BrackwenOutputn88a() : COutputStageModel(Rate::k88, "BrackwenOutputn88a") {}
CHalvornAmp_BrackwenOutputn96a::CHalvornAmp_BrackwenOutputn96a() : COutputStageModel(Rate::k96, "BrackwenOutputn96a") {}
CHalvornAmp_BrackwenOutputn176a::CHalvornAmp_BrackwenOutputn176a()
    : COutputStageModel(Rate::k176, "BrackwenOutputn176a")
{
}
CHalvornAmp_BrackwenOutputn192a::CHalvornAmp_BrackwenOutputn192a()
    : COutputStageModel(Rate::k192, "BrackwenOutputn192a")
{
}
