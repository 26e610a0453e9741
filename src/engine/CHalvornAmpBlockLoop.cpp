// The block loops of the circuit-model base: adapt the host's channel layout to the model's, cut
// the host block into sub-blocks on the model's control grid (which runs across host blocks), run
// the control stage at each grid point and the block routine on each sub-block, feed the metering,
// copy meter values and track how long the output has been silent. Audio thread; no allocation.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "CHalvornAmp.h"
#include "CHalvornSignalMetering.h"

namespace
{
constexpr double kSilenceThreshold = 1e-20;

template <typename T>
void CopySamples(T* pDst, const T* pSrc, int n)
{
    if (pDst != pSrc && n > 0)
        std::memmove(pDst, pSrc, static_cast<size_t>(n) * sizeof(T));
}

template <typename T>
void ClearSamples(T* p, int n)
{
    if (n > 0)
        std::memset(p, 0, static_cast<size_t>(n) * sizeof(T));
}

template <typename T>
void ScaleSamples(T* p, int n, T g)
{
    for (int i = 0; i < n; ++i)
        p[i] *= g;
}

// Fills a channel table: the given channels, then the last one repeated, so a model that reads or
// writes more channels than the host gave still stays within real buffers.
template <typename T>
void FillTable(T** apTable, T* const* ppSource, int iCount)
{
    T* pLast = nullptr;
    for (int i = 0; i < kAmpMaxChannels; ++i)
    {
        if (i < iCount)
            pLast = ppSource[i];
        apTable[i] = pLast;
    }
}

template <typename T>
void AdvanceTable(T** apTable, int iCount, int n)
{
    for (int i = 0; i < iCount; ++i)
        if (apTable[i])
            apTable[i] += n;
}

// Samples at the end of a channel whose magnitude is not above the threshold; frames when all are.
template <typename T>
int TrailingSilence(const T* p, int iFrames)
{
    int n = 0;
    for (int i = iFrames - 1; i >= 0; --i)
    {
        if (!(std::fabs(static_cast<double>(p[i])) <= kSilenceThreshold))
            break;
        ++n;
    }
    return n;
}

void CallProcess(CHalvornAmp& x, float** ppIn, float** ppOut, int n, bool bMono, bool bMix, float** ppSide,
                 int iSide, int iEventMode, void* pEvents, int iOffset, HalvornHostSync* pSync)
{
    x.Process(ppIn, ppOut, n, bMono, bMix, ppSide, iSide, iEventMode, pEvents, iOffset, pSync);
}

void CallProcess(CHalvornAmp& x, double** ppIn, double** ppOut, int n, bool bMono, bool bMix, double** ppSide,
                 int iSide, int iEventMode, void* pEvents, int iOffset, HalvornHostSync* pSync)
{
    x.ProcessDouble(ppIn, ppOut, n, bMono, bMix, ppSide, iSide, iEventMode, pEvents, iOffset, pSync);
}

void Feed(CHalvornSignalMetering* pMetering, float** ppChannels, int iPosition, int n, int iChannels)
{
    if (pMetering)
        pMetering->Feed(ppChannels, iPosition, n, iChannels);
}

void Feed(CHalvornSignalMetering*, double**, int, int, int)
{
}

template <typename T>
void RunBlockLoop(CHalvornAmp& x, T** ppIn, T** ppOut, int iFrames, T** ppSide, int iSideCount, int iEventMode,
                  void* pEvents, HalvornHostSync* pSync, bool bSingle)
{
    const int H = x.m_iHostInputs;
    const int O = x.m_iHostOutputs;
    // A block the loop cannot run still hands the host defined output: silence in every output
    // buffer it passed, never whatever the buffers held before.
    auto Silence = [&]() {
        if (!ppOut || iFrames <= 0)
            return;
        for (int i = 0; i < O; ++i)
            if (ppOut[i])
                std::fill(ppOut[i], ppOut[i] + iFrames, T(0));
    };
    if (H < 0 || O < 0 || H > kAmpMaxChannels || O > kAmpMaxChannels)
        return Silence();
    if (bSingle)
    {
        if (!(O == 1 || H == 1 || H == O || H == 0 || H == 2))
            return Silence();
    }
    else if (H < 1 || O < 1 || !(O == 1 || H == 1 || H == O))
        return Silence();
    if (O < 1 || !ppOut || (H > 0 && !ppIn))
        return Silence();
    for (int i = 0; i < O; ++i)
        if (!ppOut[i])
            return Silence();
    for (int i = 0; i < H; ++i)
        if (!ppIn[i])
            return Silence();
    if (iFrames < 0)
        iFrames = 0;
    if (!ppSide || iSideCount < 0)
        iSideCount = 0;
    if (iSideCount > kAmpMaxChannels)
        iSideCount = kAmpMaxChannels;

    CHalvornDenormalGuard xGuard;

    // A call without frames runs no control stage, so it leaves a reset's swap pending: taken here,
    // the next block would start from the fresh state copies without the snap run that goes with them.
    bool bChanged = iFrames > 0 && x.TakePendingSwap();
    const int MI = x.GetNumInputs();
    const int MO = x.GetNumOutputs();

    T* apIn[kAmpMaxChannels];
    T* apOut[kAmpMaxChannels];
    T* apSide[kAmpMaxChannels];
    bool bMonoInput = false;
    int iModelInputs = H;   // channels of the model input table backed by real buffers

    if (bSingle && H == 0)
    {
        ClearSamples(ppOut[0], iFrames);
        FillTable(apIn, ppOut, O);
        iModelInputs = O;
        bMonoInput = MI >= 2;
    }
    else if (bSingle && H == 2 && MI >= 3)
    {
        CopySamples(ppOut[0], ppIn[0], iFrames);
        if (O > 1)
            CopySamples(ppOut[1], ppIn[1], iFrames);
        for (int i = 2; i < O; ++i)
            ClearSamples(ppOut[i], iFrames);
        FillTable(apIn, ppOut, O);
        iModelInputs = O;
    }
    else if (H == 1 && MI == 1)
    {
        FillTable(apIn, ppIn, 1);
    }
    else if (H >= 2 && MI == 1)
    {
        T* pOut0 = ppOut[0];
        CopySamples(pOut0, ppIn[0], iFrames);
        for (int c = 1; c < H; ++c)
        {
            const T* pSrc = ppIn[c];
            for (int i = 0; i < iFrames; ++i)
                pOut0[i] += pSrc[i];
        }
        ScaleSamples(pOut0, iFrames, static_cast<T>(1.0) / static_cast<T>(H));
        FillTable(apIn, ppOut, 1);
        iModelInputs = 1;
    }
    else if (H == 1 && MI >= 2)
    {
        FillTable(apIn, ppIn, 1);
        bMonoInput = true;
    }
    else
    {
        FillTable(apIn, ppIn, H);
    }
    FillTable(apOut, ppOut, O);
    if (iSideCount > 0)
        FillTable(apSide, ppSide, iSideCount);
    else
        for (T*& p : apSide)
            p = nullptr;

    const bool bMixDown = (O == 1 && MO >= 2);
    x.PointAtActiveCopies();

    const int iMaxBlock = x.m_iMaxBlock > 0 ? x.m_iMaxBlock : 1;
    if (pSync)
    {
        int iAdd = pSync->iSamplesToAdd;
        if (iAdd < 0)
            iAdd = 0;
        // The hosting plug-in's count may be anything: added in 64 bits and kept just past the
        // grid, where the check below runs the control stage at once.
        const int64_t llSince = static_cast<int64_t>(x.m_iSamplesSinceControl) + iAdd;
        x.m_iSamplesSinceControl = static_cast<int>(std::min<int64_t>(llSince, static_cast<int64_t>(iMaxBlock) + 1));
    }
    if (bChanged)
        x.m_iSamplesSinceControl = iMaxBlock;
    // A counter pushed past the grid (outside the hosting contract) runs the control stage now.
    if (x.m_iSamplesSinceControl > iMaxBlock || x.m_iSamplesSinceControl < 0)
        x.m_iSamplesSinceControl = iMaxBlock;

    CHalvornSignalMetering* pMetering = x.m_pMetering.get();
    const int iTableInputs = iModelInputs > 0 ? kAmpMaxChannels : 0;
    int p = 0;
    while (p < iFrames)
    {
        int n = iMaxBlock - x.m_iSamplesSinceControl;
        if (iFrames - p < n)
            n = iFrames - p;
        if (bChanged)
            n = 1;
        if (x.m_iSamplesSinceControl >= iMaxBlock)
        {
            x.RunControl(bChanged, iSideCount, 0, 1, iEventMode, pEvents);
            x.m_iSamplesSinceControl = 0;
            bChanged = false;
        }
        if (n > 0)
        {
            Feed(pMetering, apIn, kProbePositionInput, n, H);
            if (pMetering && bSingle)
            {
                if (iSideCount > 0)
                    Feed(pMetering, apSide, kProbePositionSideChain, n, iSideCount);
                else
                    pMetering->FeedSilence(kProbePositionSideChain, n);
            }
            CallProcess(x, apIn, apOut, n, bMonoInput, bMixDown, iSideCount > 0 ? apSide : nullptr, iSideCount,
                        iEventMode, pEvents, p, pSync);
            Feed(pMetering, apOut, kProbePositionOutput, n, O);
        }
        AdvanceTable(apIn, iTableInputs, n);
        AdvanceTable(apOut, kAmpMaxChannels, n);
        AdvanceTable(apSide, iSideCount > 0 ? kAmpMaxChannels : 0, n);
        x.m_iSamplesSinceControl += n;
        if (pSync)
            pSync->iSamplesToNextControl = iMaxBlock - x.m_iSamplesSinceControl;
        if (!x.m_bSkipMeterCopy)
            x.CopyMeterValues();
        p += n;
    }

    if (MO == 1 && O >= 2)
        for (int i = 1; i < O; ++i)
            CopySamples(ppOut[i], ppOut[0], iFrames);
    if (bMixDown)
        ScaleSamples(ppOut[0], iFrames, static_cast<T>(1.0) / static_cast<T>(MO));

    bool bAnyLoud = false;
    int iSmallest = iFrames;
    for (int c = 0; c < O; ++c)
    {
        const int n = TrailingSilence(ppOut[c], iFrames);
        if (n < iFrames)
        {
            bAnyLoud = true;
            if (n < iSmallest)
                iSmallest = n;
        }
    }
    if (!bAnyLoud)
    {
        const int64_t llSum = static_cast<int64_t>(x.m_iSilentSamples) + iFrames;
        x.m_iSilentSamples = llSum > x.m_iSilenceLimit ? x.m_iSilenceLimit : static_cast<int32_t>(llSum);
    }
    else
        x.m_iSilentSamples = iSmallest;
    if (x.m_iSilentSamples > x.m_iSilenceLimit)
        x.m_iSilentSamples = x.m_iSilenceLimit;
}
} // namespace

void CHalvornAmp::ProcessFloat(float** ppfIn, float** ppfOut, int iFrames, float** ppfSideChain,
                               int iSideChainCount, int iEventMode, void* pEvents, HalvornHostSync* pSync)
{
    RunBlockLoop<float>(*this, ppfIn, ppfOut, iFrames, ppfSideChain, iSideChainCount, iEventMode, pEvents, pSync,
                        true);
}

void CHalvornAmp::ProcessDoubleBlock(double** ppdIn, double** ppdOut, int iFrames, double** ppdSideChain,
                                     int iSideChainCount, int iEventMode, void* pEvents, HalvornHostSync* pSync)
{
    RunBlockLoop<double>(*this, ppdIn, ppdOut, iFrames, ppdSideChain, iSideChainCount, iEventMode, pEvents, pSync,
                         false);
}
