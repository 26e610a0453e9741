#include "CHalvornLUFSMeterProbe.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace Halvorn::Data::Probe;

void LoudnessBiquad::RunWeighted(LoudnessBiquad& s1, LoudnessBiquad& s2, const float* pfIn, float* pfOut, int n, float g)
{
    // Both stages in one pass, so the two feedback chains overlap; then the gained square.
    float ax1 = s1.fX1, ax2 = s1.fX2, ay1 = s1.fY1, ay2 = s1.fY2;
    float by1 = s2.fY1, by2 = s2.fY2;
    float bx1 = s2.fX1, bx2 = s2.fX2;
    for (int i = 0; i < n; ++i)
    {
        const float x = pfIn[i];
        const float y = ((s1.fB1 * ax1 + s1.fB0 * x) + s1.fB2 * ax2) - s1.fA1 * ay1 - s1.fA2 * ay2;
        ax2 = ax1;
        ax1 = x;
        ay2 = ay1;
        ay1 = y;
        const float z = ((s2.fB1 * bx1 + s2.fB0 * y) + s2.fB2 * bx2) - s2.fA1 * by1 - s2.fA2 * by2;
        bx2 = bx1;
        bx1 = y;
        by2 = by1;
        by1 = z;
        pfOut[i] = z * z * g;
    }
    auto Flush = [](float f) { return std::fabs(f) < 1e-30f ? 0.0f : f; };
    s1.fX1 = ax1;
    s1.fX2 = ax2;
    s1.fY1 = Flush(ay1);
    s1.fY2 = Flush(ay2);
    s2.fX1 = Flush(bx1);
    s2.fX2 = Flush(bx2);
    s2.fY1 = Flush(by1);
    s2.fY2 = Flush(by2);
}

LoudnessBiquad LoudnessBiquad::KWeightingShelf(int iSampleRate)
{
    LoudnessBiquad x;
    x.iSampleRate = iSampleRate;
    if (iSampleRate == 48000)
    {
        x.fB0 = 1.5351249f;
        x.fB1 = -2.6916962f;
        x.fB2 = 1.1983929f;
        x.fA1 = -1.6906593f;
        x.fA2 = 0.73248076f;
        return x;
    }
    const float K = static_cast<float>(std::tan(5284.0783596038818 / static_cast<double>(iSampleRate)));
    const float Vh = 1.58486474f, Vb = 1.25872076f, fInvQ = 1.41407681f, c = 1.00000286f;
    const float K2 = K * K;
    const float g = static_cast<float>(1.0 / static_cast<double>(1.0f + K * fInvQ + K2));
    x.fB0 = (Vh + Vb * K * fInvQ + c * K2) * g;
    x.fB1 = 2.0f * (c * K2 - Vh) * g;
    x.fB2 = (Vh - Vb * K * fInvQ + c * K2) * g;
    x.fA1 = 2.0f * (K2 - 1.0f) * g;
    x.fA2 = (1.0f - K * fInvQ + K2) * g;
    return x;
}

LoudnessBiquad LoudnessBiquad::KWeightingHighPass(int iSampleRate)
{
    LoudnessBiquad x;
    x.iSampleRate = iSampleRate;
    if (iSampleRate == 48000)
    {
        x.fB0 = 1.0f;
        x.fB1 = -2.0f;
        x.fB2 = 1.0f;
        x.fA1 = -1.9900475f;
        x.fA2 = 0.99007225f;
        return x;
    }
    const float K = static_cast<float>(std::tan(119.80611830949783 / static_cast<double>(iSampleRate)));
    const float fInvQ = 1.99869263f, s = 1.00499487f;
    const float K2 = K * K;
    const float g = static_cast<float>(1.0 / static_cast<double>(1.0f + K * fInvQ + K2));
    x.fB0 = s * g;
    x.fB1 = -2.0f * s * g;
    x.fB2 = s * g;
    x.fA1 = 2.0f * (K2 - 1.0f) * g;
    x.fA2 = (1.0f - K * fInvQ + K2) * g;
    return x;
}

CHalvornLUFSMeterProbe::CHalvornLUFSMeterProbe(const Setting& xSetting, int iSampleRate, int iLatency)
    : CHalvornProbe(xSetting, iSampleRate, iLatency)
{
    Unpack(m_xSetting.probe_specific_setting(), m_xLUFSMeter);
    m_xShown = m_xLUFSMeter;
    const float fStep = 0.1f * static_cast<float>(std::max(1, iSampleRate));
    m_iStepSamples = std::max(1, static_cast<int32_t>(std::lround(fStep)));
    m_fStepScale = 1.0f / static_cast<float>(m_iStepSamples);
    m_xSetting.set_output_rate(static_cast<float>(m_iStepSamples) / static_cast<float>(std::max(1, iSampleRate)));
    m_fGain = m_xLUFSMeter.gain();
    for (const ProbeConfigurationRef& xRef : m_vConfigurations)
    {
        LUFSMeterConfiguration xConfiguration;
        Unpack(xRef.pxConfiguration->configuration_specific_setting(), xConfiguration);
        const int iKind = xConfiguration.type();
        m_viWindowKinds.push_back(iKind);
        if (iKind == LUFSMeterConfiguration::MOMENTARY)
            m_vMomentary.emplace_back(4);
        else if (iKind == LUFSMeterConfiguration::SHORT_TERM)
            m_vShortTerm.emplace_back(30);
        else if (iKind == LUFSMeterConfiguration::INTEGRATED)
            m_vIntegrated.emplace_back();
    }
    for (const ProbeKey& k : m_setChannels)
    {
        m_mapPreFilters.emplace(k, LoudnessBiquad::KWeightingShelf(iSampleRate));
        m_mapHighPassFilters.emplace(k, LoudnessBiquad::KWeightingHighPass(iSampleRate));
    }
}

ProbeRequirements CHalvornLUFSMeterProbe::GetRequirements() const
{
    ProbeRequirements r;
    r.iFrameCount = 5;
    r.iRingLength = std::max(2, m_iStepSamples + 1024);
    r.iFrameLength = 10;
    r.iFrameLayout = 1;
    r.iDecimation = 1;
    r.iDefaultDownsampling = 0;
    return r;
}

void CHalvornLUFSMeterProbe::Feed(float* const* ppfChannels, int iPosition, int iFrames, int iChannels)
{
    if (!m_bReady.load(std::memory_order_relaxed) || !ppfChannels || iFrames <= 0 || iChannels <= 0 ||
        !HasPosition(iPosition))
        return;
    const float g = iPosition == kProbePositionOutput ? m_fGain * m_fGain : 1.0f;
    for (int c = 0; c < 2; ++c)
    {
        const ProbeKey k{iPosition, c};
        auto itPre = m_mapPreFilters.find(k);
        auto itHigh = m_mapHighPassFilters.find(k);
        if (itPre == m_mapPreFilters.end() || itHigh == m_mapHighPassFilters.end())
            continue;
        const float* pfSource = ppfChannels[iChannels == 1 ? 0 : std::min(c, iChannels - 1)];
        if (!pfSource)
            continue;
        for (int iDone = 0; iDone < iFrames;)
        {
            const int n = std::min(iFrames - iDone, kProbeFeedChunk);
            float* pfOut = m_vfScratch.data();
            LoudnessBiquad::RunWeighted(itPre->second, itHigh->second, pfSource + iDone, pfOut, n, g);
            AppendToRing(pfOut, n, iPosition, c);
            iDone += n;
        }
    }
}

void CHalvornLUFSMeterProbe::ProcessBlock()
{
    const int u = m_iStepSamples;
    const int iFrame = AcquireFrame(u);
    if (iFrame < 0)
        return;
    auto& xFrame = m_vFrameRings[static_cast<size_t>(iFrame)];
    for (auto& xEntry : m_mapRings)
    {
        ProbeRing& R = xEntry.second;
        auto itFrame = xFrame.find(xEntry.first);
        if (itFrame == xFrame.end())
            continue;
        // Step powers from the oldest held sample on, one step further each, until the offset
        // reaches what is still unread: one value for up to two steps of unread samples. A tap
        // that lags holds more unread samples than the others at first; that surplus waits for
        // the next frames rather than being dropped. The history itself is kept, and once full
        // its oldest u samples are the step that ends iCapacity - u samples before the newest
        // one, which lines the taps up whatever their lag.
        if (R.iUnread <= 0)
            continue;
        int o = 0;
        for (;;)
        {
            // Elements o .. o + u - 1 from the oldest, in at most two runs; held ones only.
            float fSum = 0.0f;
            const int iHeld = std::max(0, std::min(u, R.iFill - o));
            const int iFirst = (R.iStart + o) % R.iCapacity;
            const int iRun1 = std::min(iHeld, R.iCapacity - iFirst);
            for (int k = 0; k < iRun1; ++k)
                fSum += R.vfData[static_cast<size_t>(iFirst + k)];
            for (int k = 0; k < iHeld - iRun1; ++k)
                fSum += R.vfData[static_cast<size_t>(k)];
            itFrame->second.Push(m_fStepScale * fSum);
            R.iUnread -= u;
            o += u;
            if (o >= R.iUnread)
                break;
        }
    }
    StampFrame(iFrame);
    PublishFrame(iFrame);
    const int iSlot = TakePendingSetting();
    if (iSlot >= 0)
    {
        m_fGain = m_afSlotGains[static_cast<size_t>(iSlot)];
        AdoptSettingOf(iSlot);
        ReleaseSettingSlot(iSlot);
    }
}

namespace
{
// The histogram bin of a loudness in 0.1 LU steps, halves away from zero, counted from -100
// LUFS; levels of +19.95 LUFS and more share the top bin. The level is bounded before it is
// rounded, so no level gives an index outside the bins.
long HistogramBin(float fLoudness, int32_t iBins)
{
    const float fTenths = 10.0f * fLoudness;
    if (!(fTenths > -1000.0f))
        return 0;
    return std::lround(std::min(fTenths, static_cast<float>(iBins - 1001))) + 1000;
}
} // namespace

float CHalvornLUFSMeterProbe::IntegratedValue(Integrated& x, float fBlockPower)
{
    // A block whose power overflowed (a gain or samples far above full scale) counts as a block
    // of the top bin's loudness: the loudest the histogram can tell.
    const float m = fBlockPower <= std::numeric_limits<float>::max()
                        ? fBlockPower
                        : std::pow(10.0f, 0.1f * (0.1f * static_cast<float>(kHistogramBins - 1001) + 0.691f));
    const float l = m > 1e-10f ? 10.0f * std::log10(m) - 0.691f : -200.0f;
    if (l > -70.0f)
    {
        ++x.iGatedCount;
        x.fGatedPower += m;
    }
    if (l > -100.0f)
    {
        x.fMaxLoudness = std::max(x.fMaxLoudness, l);
        // Blocks of +19.95 LUFS and louder share the top bin.
        ++x.viHistogram[static_cast<size_t>(HistogramBin(l, kHistogramBins))];
    }
    return l;
}

void CHalvornLUFSMeterProbe::ComputeResult(float)
{
    const int iFrame = TakeReadyFrame(false);
    if (iFrame >= 0)
        FollowFrameRecord(iFrame, m_xShown);
    if (iFrame < 0 || !m_bReady.load())
    {
        m_xSetting.set_returned_display_points(0);
        if (iFrame >= 0)
            ReleaseFrame(iFrame);
        PackInto(m_xSetting.mutable_probe_specific_setting(), m_xShown);
        return;
    }
    auto& xFrame = m_vFrameRings[static_cast<size_t>(iFrame)];
    if (m_bResetPending)
    {
        m_bResetPending = false;
        m_xSetting.set_returned_display_points(0);
        for (auto& xEntry : xFrame)
            xEntry.second.Clear();
        ReleaseFrame(iFrame);
        PackInto(m_xSetting.mutable_probe_specific_setting(), m_xShown);
        return;
    }
    size_t iMomentary = 0, iShort = 0, iIntegrated = 0;
    int32_t n = 0;
    for (size_t i = 0; i < m_vConfigurations.size(); ++i)
    {
        const ProbeConfigurationRef& xRef = m_vConfigurations[i];
        const int iKind = m_viWindowKinds[i];
        n = 0;
        if (xRef.vInputs.empty() || xRef.vChannels.empty())
            continue;
        // The count is taken before a configuration is passed over, so the last one looked at
        // gives the number of values also when it yields none itself.
        const int32_t p = xRef.vInputs[0];
        auto itL = xFrame.find({p, 0});
        auto itR = xFrame.find({p, 1});
        n = itL != xFrame.end() ? std::min(m_iDisplayPoints, itL->second.iFill) : 0;
        if (xRef.vChannels.size() < 2)
            continue;
        if (iKind < 0 || iKind > 2)
            continue;
        ProbeRing* pWindow = nullptr;
        Integrated* pIntegrated = nullptr;
        if (iKind == LUFSMeterConfiguration::MOMENTARY)
            pWindow = &m_vMomentary[iMomentary++];
        else if (iKind == LUFSMeterConfiguration::SHORT_TERM)
            pWindow = &m_vShortTerm[iShort++];
        else
        {
            pIntegrated = &m_vIntegrated[iIntegrated++];
            pWindow = &pIntegrated->xWindow;
        }
        if (itL == xFrame.end())
            continue;
        float* pfOut = xRef.pxConfiguration->mutable_output()->mutable_data();
        for (int32_t k = 0; k < n; ++k)
        {
            const float x = itL->second.At(k) + (itR != xFrame.end() ? itR->second.At(k) : 0.0f);
            pWindow->Push(x);
            if (iKind == LUFSMeterConfiguration::SHORT_TERM)
            {
                float fSum = 0.0f;
                for (float v : pWindow->vfData)
                    fSum += v;
                pfOut[k] = 10.0f * std::log10(0.0333333351f * fSum) - 0.691f;
                continue;
            }
            float m = 0.25f * (pWindow->At(0) + pWindow->At(1) + pWindow->At(2) + pWindow->At(3));
            if (iKind == LUFSMeterConfiguration::MOMENTARY)
            {
                pfOut[k] = m > 1e-10f ? 10.0f * std::log10(m) - 0.691f : -200.0f;
                continue;
            }
            Integrated& I = *pIntegrated;
            // Gating blocks are whole 400 ms blocks: the first steps, whose window is not full
            // yet, would count as quieter blocks than the programme holds.
            if (pWindow->iFill < 4)
                continue;
            IntegratedValue(I, m);
            if (I.iGatedCount == 0)
                continue;
            const float r = 10.0f * std::log10(I.fGatedPower / static_cast<float>(I.iGatedCount)) - 10.691f;
            if (!(I.fMaxLoudness > r))
                continue;
            // Only blocks above both gates: the relative one and the absolute -70 LUFS.
            // A relative gate above the top bin still lets the top bin through: every block as
            // loud as the gate lies there.
            const long hi = HistogramBin(I.fMaxLoudness, kHistogramBins) - 1000;
            const long lo = std::min(std::max(HistogramBin(r, kHistogramBins) - 1000 + 1, -699L),
                                    static_cast<long>(kHistogramBins - 1001));
            float C = 0.0f, E = 0.0f;
            for (long b = lo; b <= hi; ++b)
            {
                const int32_t h = I.viHistogram[static_cast<size_t>(b + 1000)];
                if (h == 0)
                    continue;
                C += static_cast<float>(h);
                E += static_cast<float>(h) * std::pow(10.0f, (0.1f * static_cast<float>(b) + 0.691f) * 0.1f);
            }
            if (C > 0.0f)
                pfOut[k] = 10.0f * std::log10(E / C) - 0.691f;
        }
    }
    for (auto& xEntry : xFrame)
        xEntry.second.Clear();
    m_xSetting.set_returned_display_points(n);
    ReleaseFrame(iFrame);
    PackInto(m_xSetting.mutable_probe_specific_setting(), m_xShown);
}

bool CHalvornLUFSMeterProbe::ApplySetting(const Setting& xSetting)
{
    // Never a rebuild: that would lose the loudness measured so far. The window kinds stay
    // those the probe was built with; only the gain is taken, at the next captured frame.
    LUFSMeter xNew;
    Unpack(xSetting.probe_specific_setting(), xNew);
    if (xNew.gain() == m_xLUFSMeter.gain())
        return false;
    const int iSlot = ClaimSettingSlot();
    if (iSlot < 0)
        return false;   // every slot in use at this instant: the update is dropped
    m_afSlotGains[static_cast<size_t>(iSlot)] = xNew.gain();
    FileSetting(iSlot, xSetting);
    PublishSettingSlot(iSlot);
    m_xLUFSMeter = xNew;
    return false;
}

void CHalvornLUFSMeterProbe::Reset()
{
    for (ProbeRing& x : m_vMomentary)
        x.Clear();
    for (ProbeRing& x : m_vShortTerm)
        x.Clear();
    for (Integrated& x : m_vIntegrated)
        x = Integrated();
    int iFrame;
    while ((iFrame = TakeReadyFrame(false)) >= 0)
    {
        // Emptied: the step values of before the reset must not come back with a later capture,
        // which appends to the frame it takes.
        ReleaseFrameEmptied(iFrame);
    }
    // The next frame's step value still covers samples from before the reset (the history on
    // the audio side is kept): it is dropped whether or not a frame was waiting.
    m_bResetPending = true;
}
