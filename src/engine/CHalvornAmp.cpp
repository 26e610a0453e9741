/*
 * Carries a circuit model's default processing, its binding, and the hand-over of state between
 * the control side and the audio thread. The audio and control chains are ladders of virtual
 * calls, each step forwarding to the next, so a model can take over at whichever rung suits it.
 * Initialise must run after the model has filled its buffers and parameter records, because it
 * copies the state buffers and takes pointers into its own vectors. From then on ResetState
 * prepares the idle copy of the state and raises m_bSwapPending, and TakePendingSwap flips to that
 * copy on the audio thread. Events cross between threads through a ring whose indices live in
 * m_xEventIndex.
 */
#include "CHalvornAmp.h"

#include <cmath>
#include <cstring>

#include "CHalvornSignalMetering.h"

namespace
{
// Bytes in each of the two auxiliary tables the model owns; the constructor sets every byte to 1.
constexpr int kAuxTableSize = 100;
}

CHalvornAmp::CHalvornAmp()
{
    for (int k = 0; k < kAmpBufferCount; ++k)
    {
        // The kind equals the table index only from buffer 3 on: buffer 0 gets kind 1, buffers 1
        // and 2 get kind 0. Until Initialise has made the state copies, every table entry points
        // at the model's own buffer.
        m_axBuffers[k].m_iKind = (k == 0) ? 1 : (k < 3 ? 0 : k);
        m_apBuffers[k] = &m_axBuffers[k];
    }
    // All three blocks stay in unique_ptrs until nothing after them can throw. The destructor does
    // not run for a half-built object, so a raw m_pEventScratch set before the resize would leak
    // if the resize threw.
    std::unique_ptr<uint8_t[]> pA(new uint8_t[kAuxTableSize]);
    std::unique_ptr<uint8_t[]> pB(new uint8_t[kAuxTableSize]);
    std::unique_ptr<AmpEvent[]> pScratch(new AmpEvent[kAmpEventCapacity]);
    std::memset(pA.get(), 1, kAuxTableSize);
    std::memset(pB.get(), 1, kAuxTableSize);
    m_vEvents.resize(kAmpEventCapacity);
    m_pOwnAuxTableA = std::move(pA);
    m_pOwnAuxTableB = std::move(pB);
    m_pAuxTableA.store(m_pOwnAuxTableA.get());
    m_pAuxTableB.store(m_pOwnAuxTableB.get());
    m_pEventScratch = pScratch.release();
}

CHalvornAmp::~CHalvornAmp()
{
    for (ModelMeter* p : m_vpMeters)
        delete p;
    m_vpMeters.clear();
    delete[] m_pEventScratch;
}

// ---------------------------------------------------------------------------------------------
// Process chains

void CHalvornAmp::Process(float** ppfIn, float** ppfOut, int iFrames, bool bMonoInput, bool bMixDown,
                          float** ppfSideChain, int iSideChainCount, int iEngineValue, void* pEngineData,
                          int iSubBlockOffset, HalvornHostSync* pSync)
{
    ProcessBlock(ppfIn, ppfOut, iFrames, bMonoInput, bMixDown, ppfSideChain, iSideChainCount, iEngineValue,
                 pEngineData, iSubBlockOffset, pSync);
}

void CHalvornAmp::ProcessDouble(double** ppdIn, double** ppdOut, int iFrames, bool bMonoInput, bool bMixDown,
                                double** ppdSideChain, int iSideChainCount, int iEngineValue, void* pEngineData,
                                int iSubBlockOffset, HalvornHostSync* pSync)
{
    ProcessBlockDouble(ppdIn, ppdOut, iFrames, bMonoInput, bMixDown, ppdSideChain, iSideChainCount, iEngineValue,
                       pEngineData, iSubBlockOffset, pSync);
}

void CHalvornAmp::ProcessBlock(float** ppfIn, float** ppfOut, int iFrames, bool bMonoInput, bool bMixDown,
                               float** ppfSideChain, int iSideChainCount, int iEngineValue, void* pEngineData,
                               int iSubBlockOffset, HalvornHostSync* pSync)
{
    ProcessBuffers(ppfIn, ppfOut, iFrames, bMonoInput, bMixDown, ppfSideChain, iSideChainCount, iEngineValue,
                   pEngineData, iSubBlockOffset, pSync);
}

void CHalvornAmp::ProcessBlockDouble(double** ppdIn, double** ppdOut, int iFrames, bool bMonoInput, bool bMixDown,
                                     double** ppdSideChain, int iSideChainCount, int iEngineValue,
                                     void* pEngineData, int iSubBlockOffset, HalvornHostSync* pSync)
{
    ProcessBuffersDouble(ppdIn, ppdOut, iFrames, bMonoInput, bMixDown, ppdSideChain, iSideChainCount,
                         iEngineValue, pEngineData, iSubBlockOffset, pSync);
}

// From here down the default chain loses detail: ProcessCopy uses only channel 0 and the frame
// count, and ignores the mono, mix-down, side-chain, engine and sync arguments. A model that needs
// any of them has to take over above that step.
void CHalvornAmp::ProcessBuffers(float** ppfIn, float** ppfOut, int iFrames, bool bMonoInput, bool bMixDown,
                                 float** ppfSideChain, int iSideChainCount, int iEngineValue, void* pEngineData,
                                 int iSubBlockOffset, HalvornHostSync* pSync)
{
    ProcessChannels(ppfIn, ppfOut, iFrames, bMonoInput, bMixDown, ppfSideChain, iSideChainCount, iEngineValue,
                    pEngineData, iSubBlockOffset, pSync);
}

void CHalvornAmp::ProcessBuffersDouble(double** ppdIn, double** ppdOut, int iFrames, bool bMonoInput,
                                       bool bMixDown, double** ppdSideChain, int iSideChainCount,
                                       int iEngineValue, void* pEngineData, int iSubBlockOffset,
                                       HalvornHostSync* pSync)
{
    ProcessChannelsDouble(ppdIn, ppdOut, iFrames, bMonoInput, bMixDown, ppdSideChain, iSideChainCount,
                          iEngineValue, pEngineData, iSubBlockOffset, pSync);
}

void CHalvornAmp::ProcessChannels(float** ppfIn, float** ppfOut, int iFrames, bool bMonoInput, bool bMixDown,
                                  float** ppfSideChain, int iSideChainCount, int iEngineValue, void* pEngineData,
                                  int iSubBlockOffset, HalvornHostSync* pSync)
{
    ProcessCopy(ppfIn, ppfOut, iFrames, bMonoInput, bMixDown, ppfSideChain, iSideChainCount, iEngineValue,
                pEngineData, iSubBlockOffset, pSync);
}

// The double chain ends here and leaves the output buffers as they were. It has no default route
// to ProcessSample, so a model that is to produce double-precision output overrides one of the
// double methods.
void CHalvornAmp::ProcessChannelsDouble(double**, double**, int, bool, bool, double**, int, int, void*, int,
                                        HalvornHostSync*)
{
}

void CHalvornAmp::ProcessCopy(float** ppfIn, float** ppfOut, int iFrames, bool, bool, float**, int, int, void*, int,
                              HalvornHostSync*)
{
    if (!ppfIn || !ppfOut || !ppfIn[0] || !ppfOut[0] || iFrames <= 0)
        return;
    // memmove rather than memcpy, because the two channel pointers may differ and still overlap.
    if (ppfIn[0] != ppfOut[0])
        std::memmove(ppfOut[0], ppfIn[0], static_cast<size_t>(iFrames) * sizeof(float));
    ProcessInPlace(ppfOut[0], iFrames);
}

void CHalvornAmp::ProcessInPlace(float* pfBuffer, int iFrames)
{
    for (int i = 0; i < iFrames; ++i)
        pfBuffer[i] = ProcessSample(pfBuffer[i]);
}

// A model that overrides nothing in the chain puts out zeros on channel 0, not its input.
float CHalvornAmp::ProcessSample(float)
{
    return 0.0f;
}

// ---------------------------------------------------------------------------------------------
// Control chain

void CHalvornAmp::RunControl(bool bChanged, int iSideChainCount, int iControlArg, int iSteps, int iEngineValue,
                             void* pEngineData)
{
    RunControlSteps(bChanged, iSideChainCount, iControlArg, iSteps, iEngineValue, pEngineData);
}

// The engine value and engine data stop here; a model that needs them overrides this method or
// RunControl. With iSteps at 0 or below no step runs.
void CHalvornAmp::RunControlSteps(bool bChanged, int iSideChainCount, int iControlArg, int iSteps, int, void*)
{
    for (int i = 0; i < iSteps; ++i)
        ControlStep(bChanged, iSideChainCount, iControlArg);
}

void CHalvornAmp::ControlStep(bool bChanged, int iA, int iB)
{
    ControlStepBody(bChanged, iA, iB);
}

void CHalvornAmp::ControlStepBody(bool bChanged, int iA, int iB)
{
    ControlStepFlagged(bChanged, iA, iB);
}

// This step and ControlStepUnflagged call each other by default, so a model overrides whichever
// suits it. Overriding the unflagged one gets it called from here without the flag; overriding
// this one also serves direct calls to the unflagged step, which arrive with bChanged false.
void CHalvornAmp::ControlStepFlagged(bool bChanged, int iA, int iB)
{
    ControlStepUnflagged(bChanged, iA, iB);
}

void CHalvornAmp::ControlStepUnflagged(bool, int iA, int iB)
{
    // A model that overrides neither step would otherwise recurse until the stack is gone.
    if (m_bInUnflaggedStep)
        return;
    // With neither step overridden the calls run flagged, unflagged, flagged, unflagged, and the
    // second unflagged call returns at the test above.
    m_bInUnflaggedStep = true;
    ControlStepFlagged(false, iA, iB);
    m_bInUnflaggedStep = false;
}

// ---------------------------------------------------------------------------------------------
// Binding and reset

void CHalvornAmp::Initialise()
{
    // At least 1, so an override that returns 0 or less cannot give an empty control interval.
    m_iMaxBlock = GetMaxBlockSize();
    if (m_iMaxBlock < 1)
        m_iMaxBlock = 1;

    m_iNumVisibleParameters = 0;
    for (int i = 0; i < m_iNumParameters; ++i)
        if (!m_pParameters[i].m_bHidden)
            ++m_iNumVisibleParameters;

    // Sized once before any address is taken: each record keeps a pointer to its element in
    // m_pfLive, so resizing this vector later would leave the records pointing at freed memory.
    m_vfLiveValues.assign(static_cast<size_t>(m_iNumParameters), 0.0f);
    for (int i = 0; i < m_iNumParameters; ++i)
    {
        m_vfLiveValues[static_cast<size_t>(i)] = m_pParameters[i].m_fNormalised;
        m_pParameters[i].m_pfLive = &m_vfLiveValues[static_cast<size_t>(i)];
    }

    for (ModelMeter* p : m_vpMeters)
        delete p;
    m_vpMeters.clear();
    m_viMeterParameter.clear();
    m_vfMeterValues.clear();
    // All meter values are pushed before the loop below takes their addresses, since a push_back
    // in that loop could move the elements already pointed at. The reserve makes sure that
    // push_back cannot throw after release() has given up the meter.
    for (int i = 0; i < m_iNumParameters; ++i)
        if (m_pParameters[i].m_bMeter)
            m_vfMeterValues.push_back(m_pParameters[i].m_fValue);
    m_vpMeters.reserve(m_vfMeterValues.size());
    size_t uMeter = 0;
    for (int i = 0; i < m_iNumParameters; ++i)
    {
        const CHalvornAmpParameter& x = m_pParameters[i];
        if (!x.m_bMeter)
            continue;
        // The first six characters of the record name are dropped for the meter's name. A meter
        // record's name must have at least six characters, as substr throws std::out_of_range on a
        // shorter one.
        std::unique_ptr<ModelMeter> pMeter(new ModelMeter(x.m_sName.substr(6), x.m_iMeterKind, x.m_fValue));
        pMeter->m_pfExternal = &m_vfMeterValues[uMeter];
        m_vfMeterValues[uMeter] = pMeter->m_fValue;
        m_vpMeters.push_back(pMeter.release());
        m_viMeterParameter.push_back(i);
        ++uMeter;
    }

    // -1 stands for a model without that record; StoreSpecial is then not called and IsEnabled
    // answers true. If a name occurs twice, the later record wins.
    m_iBypassParameter = m_iEnableParameter = m_iSmoothBypassParameter = -1;
    for (int i = 0; i < m_iNumParameters; ++i)
    {
        const std::string& s = m_pParameters[i].m_sName;
        if (s == "_bypass")
            m_iBypassParameter = i;
        else if (s == "_enable")
            m_iEnableParameter = i;
        else if (s == "_smoothbypass")
            m_iSmoothBypassParameter = i;
    }
    m_iNumMeters = static_cast<int32_t>(m_vpMeters.size());

    // Each state kind now exists three times with equal contents: the bind-time image and two
    // running copies. Whatever the model appended to these buffers must be there by now, because
    // the table entries leave m_axBuffers for the copies in PointAtActiveCopies below.
    for (int j = 0; j < 7; ++j)
    {
        const CHalvornAmpBuffer& xBuffer = m_axBuffers[kAmpStateKinds[j]];
        m_avStateCopies[j].xBindTime = xBuffer;
        m_avStateCopies[j].vCopies.assign(2, xBuffer);
    }
    m_iActiveCopy.store(0);
    m_bSwapPending.store(false);
    m_iPublishedCopy = 0;
    m_bLoadedStatePublished = false;
    // The latency as it stands now plus 1024 samples: a latency of 64 gives a limit of 1088.
    m_iSilenceLimit = m_iLatency + 1024;
    if (m_axBuffers[1].GetCount() > 0)
        m_axBuffers[1].SetInt(0, m_iDefaultMode);
    PointAtActiveCopies();
    // Copy 0 is active at this point, so this first reset prepares copy 1 and leaves a swap
    // pending, which the first TakePendingSwap takes.
    ResetState();
}

void CHalvornAmp::SetParameterOwnerId(int iId)
{
    for (int i = 0; i < m_iNumParameters; ++i)
        m_pParameters[i].m_iOwnerId = iId;
}

// Only the seven state kinds are redirected; the other entries keep pointing into m_axBuffers.
// Before Initialise the copy vectors are empty and nothing changes.
void CHalvornAmp::PointAtActiveCopies()
{
    const int iActive = m_iActiveCopy.load(std::memory_order_acquire);
    for (int j = 0; j < 7; ++j)
    {
        std::vector<CHalvornAmpBuffer>& v = m_avStateCopies[j].vCopies;
        if (v.size() == 2)
            m_apBuffers[kAmpStateKinds[j]] = &v[static_cast<size_t>(iActive)];
    }
}

// Entry 6 is kind 15, the last in kAmpStateKinds. What is written here reaches the audio thread
// only through MarkModelStateLoaded and then ResetState; without the mark, ResetState overwrites
// it with the state of the running copy.
CHalvornAmpBuffer* CHalvornAmp::GetModelStateCopy()
{
    return &m_avStateCopies[6].xBindTime;
}

void CHalvornAmp::MarkModelStateLoaded()
{
    m_bStateLoaded.store(true);
    m_bLoadedStatePublished = false;   // this state has not gone out with any swap yet
}

const CHalvornAmpBuffer* CHalvornAmp::GetModelStateImage() const
{
    const StateCopies& x15 = m_avStateCopies[6];
    if (x15.vCopies.size() != 2)
        return nullptr;
    // Taken (or never published): the audio thread runs on the published copy, even if it has
    // not yet flipped its index. Still pending: a loaded state is the newest; otherwise the copy
    // the audio thread still runs on is.
    if (!m_bSwapPending.load(std::memory_order_acquire))
        return &x15.vCopies[static_cast<size_t>(m_iPublishedCopy)];
    if (m_bStateLoaded.load())
        return &x15.xBindTime;
    return &x15.vCopies[static_cast<size_t>(1 - m_iPublishedCopy)];
}

void CHalvornAmp::ResetState()
{
    // The control side is the only writer of the copy the audio thread does not use. A swap the
    // audio thread has not taken yet is withdrawn first: from then on the audio thread stays on
    // its copy until the swap is published again below.
    bool bPending = true;
    // Example: the audio thread runs on copy 0 and a first reset has published copy 1. If a second
    // reset comes before the swap is taken, it withdraws it and prepares copy 1 again. If the swap
    // was taken, the audio thread is on copy 1 and the second reset prepares copy 0.
    const bool bWithdrawn =
        m_bSwapPending.compare_exchange_strong(bPending, false, std::memory_order_acq_rel, std::memory_order_acquire);
    // Withdrawn: the audio thread still runs on the other copy and the idle one is the one the
    // withdrawn swap prepared. Otherwise every published swap has been taken.
    const int iIdle = bWithdrawn ? m_iPublishedCopy : 1 - m_iPublishedCopy;
    const int iLive = 1 - iIdle;
    // A state marked as loaded after the last swap went out has cleared m_bLoadedStatePublished,
    // so its flag survives here and the state goes out with the swap published below.
    if (!bWithdrawn && m_bLoadedStatePublished)
        m_bStateLoaded.store(false);   // the loaded state is what the audio thread runs on now
    m_bLoadedStatePublished = false;

    // Kind 15 outlives a reset: unless a loaded state is waiting, the image takes the running
    // copy's contents first, so the idle copy continues from there. The other six kinds go back to
    // their contents at binding.
    StateCopies& x15 = m_avStateCopies[6];
    if (!m_bStateLoaded.load() && x15.vCopies.size() == 2)
        x15.xBindTime.CopyContentsFrom(x15.vCopies[static_cast<size_t>(iLive)]);

    if (bWithdrawn)
    {
        // The withdrawn swap already brought every other kind back to its bind-time contents.
        if (x15.vCopies.size() == 2)
            x15.vCopies[static_cast<size_t>(iIdle)].CopyContentsFrom(x15.xBindTime);
    }
    else
    {
        for (StateCopies& x : m_avStateCopies)
            if (x.vCopies.size() == 2)
                x.vCopies[static_cast<size_t>(iIdle)].CopyContentsFrom(x.xBindTime);
    }
    m_iPublishedCopy = iIdle;
    m_bLoadedStatePublished = m_bStateLoaded.load();
    // Must stay after the copying. The release store pairs with the exchange in TakePendingSwap,
    // so a thread that sees the flag also sees the finished contents of the copy.
    m_bSwapPending.store(true, std::memory_order_release);

    m_iSilentSamples = 0;
    for (ModelMeter* p : m_vpMeters)
        p->Set(p->m_fResetValue);
    if (!m_bSongPositionSet)
        m_dSongPosition = 0.0;
}

// ---------------------------------------------------------------------------------------------
// Control stage as the engine calls it

void CHalvornAmp::RunControlStage(bool bChanged, int iA, int iB, int iC, int iD, void* p)
{
    // A model with contents in buffer 0 or 1 gets its control code straight away: no denormal
    // guard, and no pending swap is taken here. The arguments from iA on are the side-chain count,
    // control argument, step count, engine value and engine data of RunControl.
    if (m_axBuffers[1].GetCount() > 0 || m_axBuffers[0].GetCount() > 0)
    {
        RunControl(bChanged, iA, iB, iC, iD, p);
        return;
    }
    CHalvornDenormalGuard xGuard;
    // The control code has to treat everything as changed after a flip, because the copies it now
    // works on hold reset contents and not the results of its last run.
    if (TakePendingSwap())
        bChanged = true;
    PointAtActiveCopies();
    RunControl(bChanged, iA, iB, iC, iD, p);
}

// Pending events may wrap round the end of the ring, so they come as two regions that are laid end
// to end: regions of 3 and 2 events fill scratch entries 0 to 4 and the result is 5. The scratch
// contents hold until the next call.
int CHalvornAmp::DrainEvents()
{
    const int n = m_xEventIndex.GetReadAvailable();
    int32_t iStart1, iSize1, iStart2, iSize2;
    m_xEventIndex.GetReadRegions(n, &iStart1, &iSize1, &iStart2, &iSize2);
    if (n <= 0 || iSize1 + iSize2 < n)
        return 0;
    for (int i = 0; i < iSize1; ++i)
        m_pEventScratch[i] = m_vEvents[static_cast<size_t>(iStart1 + i)];
    for (int i = 0; i < iSize2; ++i)
        m_pEventScratch[iSize1 + i] = m_vEvents[static_cast<size_t>(iStart2 + i)];
    // Advanced only after the copying, since this hands the entries back to the writer, which may
    // then overwrite them.
    m_xEventIndex.AdvanceReadIndex(iSize1 + iSize2);
    return n;
}

// ---------------------------------------------------------------------------------------------
// Control side

void CHalvornAmp::StoreSpecial(int iIndex, float fValue)
{
    if (CHalvornAmpParameter* p = GetParameterRecord(iIndex))
        p->Store(fValue);
}

void CHalvornAmp::SetBypass(bool bOn)
{
    // Buffer 1 holds the processing mode in element 0. A model without that buffer gets the bypass
    // only through m_bBypass and its "_bypass" record, if it has one.
    if (m_axBuffers[1].GetCount() > 0)
        m_axBuffers[1].SetInt(0, bOn ? kAmpBypassMode : m_iDefaultMode);
    m_bBypass = bOn;
    if (m_iBypassParameter >= 0)
        StoreSpecial(m_iBypassParameter, bOn ? 1.0f : 0.0f);
}

void CHalvornAmp::SetSmoothBypass(bool bOn)
{
    m_bSmoothBypass = bOn;
    if (m_iSmoothBypassParameter >= 0)
        StoreSpecial(m_iSmoothBypassParameter, bOn ? 1.0f : 0.0f);
}

void CHalvornAmp::SetHostChannels(int iInputs, int iOutputs)
{
    m_iHostInputs = iInputs;
    m_iHostOutputs = iOutputs;
}

void CHalvornAmp::SetTempo(float fBpm)
{
    // -1 means unknown; a non-finite tempo from the host is treated the same way.
    if (fBpm == -1.0f || !std::isfinite(fBpm))
    {
        m_fTempo = 120.0f;
        m_bTempoValid.exchange(false);
    }
    else
    {
        m_fTempo = fBpm;
        m_bTempoValid.exchange(true);
    }
}

// The result is 0 whether or not the ring had room; a caller that has to know uses PushEvents.
int CHalvornAmp::PostEvent(int iId, int64_t llValue, float fValue)
{
    AmpEvent xEvent;
    xEvent.iId = iId;
    xEvent.llValue = llValue;
    xEvent.fValue = fValue;
    PushEvents(&xEvent, 1);
    return 0;
}

// All or nothing: a batch larger than the free space is refused whole and the ring stays as it
// was. A count of 0 succeeds, even with a null pointer.
bool CHalvornAmp::PushEvents(const AmpEvent* pEvents, int n)
{
    if (n < 0 || (n > 0 && !pEvents))
        return false;
    if (m_xEventIndex.GetWriteAvailable() < n)
        return false;
    int32_t iStart1, iSize1, iStart2, iSize2;
    m_xEventIndex.GetWriteRegions(n, &iStart1, &iSize1, &iStart2, &iSize2);
    for (int i = 0; i < iSize1; ++i)
        m_vEvents[static_cast<size_t>(iStart1 + i)] = pEvents[i];
    for (int i = 0; i < iSize2; ++i)
        m_vEvents[static_cast<size_t>(iStart2 + i)] = pEvents[iSize1 + i];
    // Makes the events visible to DrainEvents, so it has to follow the writing of both regions.
    m_xEventIndex.AdvanceWriteIndex(iSize1 + iSize2);
    return true;
}

// Only the pointer is kept, so a table handed over must stay alive for as long as the model may
// read it.
void CHalvornAmp::SetAuxTableA(uint8_t* pTable)
{
    m_pAuxTableA.store(pTable ? pTable : m_pOwnAuxTableA.get());
}

void CHalvornAmp::SetAuxTableB(uint8_t* pTable)
{
    m_pAuxTableB.store(pTable ? pTable : m_pOwnAuxTableB.get());
}

bool CHalvornAmp::IsEnabled() const
{
    if (m_iEnableParameter < 0 || m_iEnableParameter >= m_iNumParameters)
        return true;
    // Strictly above one half: a normalised value of exactly 0.5 counts as off.
    return m_pParameters[m_iEnableParameter].GetNormalised() > 0.5f;
}

// An enabled model is never reported silent. A disabled one is, once the count of silent samples
// has reached m_iSilenceLimit.
bool CHalvornAmp::IsOutputSilent() const
{
    if (IsEnabled())
        return false;
    return m_iSilentSamples >= m_iSilenceLimit;
}

// The index is that of the record itself, so the visible records must come before the hidden ones.
// With the order visible, hidden, visible the count is 2: index 1 gives null for being hidden and
// index 2 for being out of range.
CHalvornAmpParameter* CHalvornAmp::GetVisibleParameter(int i)
{
    if (i < 0 || i >= m_iNumVisibleParameters || i >= m_iNumParameters || m_pParameters[i].m_bHidden)
        return nullptr;
    return &m_pParameters[i];
}

ModelMeter* CHalvornAmp::GetMeter(int i)
{
    if (i < 0 || i >= m_iNumMeters)
        return nullptr;
    return m_vpMeters[static_cast<size_t>(i)];
}

// m_viMeterParameter maps meter i back to its record. m_bSkipMeterCopy is not read here; testing
// it is up to the caller.
void CHalvornAmp::CopyMeterValues()
{
    for (int i = 0; i < m_iNumMeters; ++i)
    {
        const int iParameter = m_viMeterParameter[static_cast<size_t>(i)];
        if (iParameter >= 0 && iParameter < m_iNumParameters)
            m_vpMeters[static_cast<size_t>(i)]->Set(m_pParameters[iParameter].GetValue());
    }
}

bool CHalvornAmp::TakePendingSwap()
{
    // A cheap way out for the usual case of no swap. The relaxed order is enough because the
    // exchange below does the acquiring before any copy is touched.
    if (!m_bSwapPending.load(std::memory_order_relaxed))
        return false;
    // Taken only when the control side has not withdrawn it in the meantime; from here until
    // the flag is set again the control side writes the copy that is left.
    bool bPending = true;
    if (!m_bSwapPending.compare_exchange_strong(bPending, false, std::memory_order_acq_rel,
                                                std::memory_order_relaxed))
        return false;
    // After the flip the index equals the m_iPublishedCopy that ResetState recorded, which is how
    // the control side knows the running copy without reading this index.
    m_iActiveCopy.store(1 - m_iActiveCopy.load(std::memory_order_relaxed), std::memory_order_release);
    PointAtActiveCopies();
    // The reset's clearing of the silence count, which a block counting at the same time could
    // have overwritten.
    m_iSilentSamples.store(0, std::memory_order_relaxed);
    return true;
}
