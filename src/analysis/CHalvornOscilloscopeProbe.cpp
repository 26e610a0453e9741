/*
 * Fills one capture buffer point by point on the audio thread and hands copies of it to a reader
 * that draws them. Feed looks for triggers and stores points, ProcessBlock copies the buffer into
 * a frame after each chunk of new points, and ComputeResult turns a frame into display points. The
 * count m_iCaptured ties Feed to ProcessBlock. Settings take a parallel path: ApplySetting asks
 * for a rebuild or fills a slot, ProcessBlock takes the slot up, and the next frame carries its
 * display values to the reader.
 */
#include "CHalvornOscilloscopeProbe.h"

#include <algorithm>
#include <cmath>

using namespace Halvorn::Data::Probe;

namespace
{
float ClampSeconds(float f)
{
    // Written as a negated comparison so that a NaN, which fails every ordered comparison, becomes
    // zero too.
    if (!(f > 0.0f))
        return 0.0f;
    return std::min(f, CHalvornOscilloscopeProbe::kMaxSeconds);
}
} // namespace

CHalvornOscilloscopeProbe::CHalvornOscilloscopeProbe(const Setting& xSetting, int iSampleRate, int iLatency)
    : CHalvornProbe(xSetting, iSampleRate, iLatency)
{
    Unpack(m_xSetting.probe_specific_setting(), m_xScope);
    const int iRate = std::max(1, iSampleRate);
    // The capture runs at most at the sample rate; a missing rate captures every sample.
    m_iInternalRate = m_xScope.internal_rate() > 0 ? std::min(m_xScope.internal_rate(), iRate) : iRate;
    // Rounded to the nearest whole number of samples per point: 48000 over 20000 is 2.4 and gives
    // 2, 48000 over 44100 is about 1.09 and gives 1.
    m_iDecimation = std::max(1, static_cast<int32_t>(static_cast<float>(iRate) / static_cast<float>(m_iInternalRate) + 0.5f));
    if (m_iInternalRate > 7679)
        m_iPublishChunk = 128;
    else
    {
        // Picks the largest power of two not above a sixtieth of the rate: 6000 gives q = 100 and
        // a chunk of 64. Rates below 7680 keep q under 128, so testing from 64 downwards meets the
        // highest set bit first; a q under 2 leaves the chunk at one point.
        const int q = m_iInternalRate / 60;
        m_iPublishChunk = 1;
        for (int b : {64, 32, 16, 8, 4, 2})
            if (q & b)
            {
                m_iPublishChunk = b;
                break;
            }
    }
    const float fMaxTime = ClampSeconds(m_xScope.max_time());
    const float fMaxPreDelay = ClampSeconds(m_xScope.max_pre_delay());
    // The capture holds the pre-trigger part and max_time after it; a capture of no points is
    // made one point long, so there is always a point to show.
    m_iCaptureLength = std::min(kMaxPoints, std::max(1, static_cast<int32_t>((fMaxTime + fMaxPreDelay) *
                                                                            static_cast<float>(m_iInternalRate))));
    // The rest of the capture is the pre-trigger part, which Feed and ComputeResult derive as the
    // difference. At 8000 points a second, a max_time of 0.5 s and a max_pre_delay of 0.25 s give
    // 6000 points, 4000 of them for the time after the trigger.
    m_iMaxTimePoints = std::min(m_iCaptureLength, static_cast<int32_t>(fMaxTime * static_cast<float>(m_iInternalRate)));
    for (const ProbeKey& k : m_setChannels)
        m_mapCapture.emplace(k, std::vector<float>(static_cast<size_t>(m_iCaptureLength), 0.0f));
    // Counted at the sample rate, because Feed pushes samples into the history before they are
    // reduced. The inner maximum of 2 leaves at least one sample after the subtraction.
    const int32_t iHistory =
        std::min(kMaxPoints, std::max(1, std::max(2, static_cast<int32_t>(static_cast<float>(iRate) * fMaxPreDelay)) - 1));
    m_xHistory = ProbeRing(iHistory, iHistory);
    m_vfDisplay.assign(static_cast<size_t>(m_iDisplayPoints), 0.0f);
    m_xTrigger = MakeTrigger(m_xScope);
    m_xDisplay = MakeDisplay(m_xScope);
    PackInto(m_xSetting.mutable_probe_specific_setting(), m_xScope);
    m_xHanded = m_xScope;
    // Starts beyond the hold-off, so the first rising edge can trigger without a wait.
    m_llSinceTrigger = m_xTrigger.iHoldOff + 1;
}

CHalvornOscilloscopeProbe::Trigger CHalvornOscilloscopeProbe::MakeTrigger(const Oscilloscope& x) const
{
    Trigger t;
    t.fTrigLevel = x.trig_level();
    const float fTime = ClampSeconds(x.time());
    t.iTimePoints = static_cast<int32_t>(fTime * static_cast<float>(m_iInternalRate));
    // The hold-off sizes nothing, so hold_on is taken as long as it is (up to what the count of
    // samples since a trigger can reach). Single precision, like the other products: 0.01 s at
    // 48 kHz is 480 samples.
    const float fHoldOn = x.hold_on() * static_cast<float>(m_iSampleRate);
    // The bound stays inside the int64_t range, since converting a larger float is undefined. A
    // NaN or negative hold_on fails the comparison and gives zero.
    const int64_t iHoldOn = fHoldOn > 0.0f ? static_cast<int64_t>(std::min(fHoldOn, 4.0e18f)) : 0;
    // The longer of the shown time and hold_on wins, so a new trigger cannot restart the capture
    // before the shown time has passed.
    t.iHoldOff = std::max(static_cast<int64_t>(static_cast<int32_t>(static_cast<float>(m_iSampleRate) * fTime)), iHoldOn);
    return t;
}

CHalvornOscilloscopeProbe::Display CHalvornOscilloscopeProbe::MakeDisplay(const Oscilloscope& x)
{
    Display d;
    d.fYScale = x.y_scale();
    d.bYAuto = x.y_auto() != 0;
    d.fPreDelay = ClampSeconds(x.pre_delay());
    d.fTime = ClampSeconds(x.time());
    return d;
}

ProbeRequirements CHalvornOscilloscopeProbe::GetRequirements() const
{
    ProbeRequirements r;
    r.iFrameCount = 5;
    r.iRingLength = 0;
    // ProcessBlock copies the whole capture into a frame buffer without comparing lengths, so the
    // two must stay equal.
    r.iFrameLength = m_iCaptureLength;
    r.iFrameLayout = 0;
    r.iDecimation = m_iDecimation;
    r.iDefaultDownsampling = 1;
    return r;
}

// Stores one point, for history and live samples alike. A full buffer stays as it is until a
// trigger sets m_iCaptured back to zero. With decimation, samples go into the decimator and
// nothing is stored until Add yields a value.
void CHalvornOscilloscopeProbe::Capture(float fValue, std::vector<float>& vfCapture, ProbeDecimator* pDecimator)
{
    if (m_iCaptured >= m_iCaptureLength)
        return;
    float fOut = fValue;
    if (m_bDecimate && pDecimator && !pDecimator->Add(fValue, &fOut))
        return;
    vfCapture[static_cast<size_t>(m_iCaptured++)] = fOut;
}

void CHalvornOscilloscopeProbe::Feed(float* const* ppfChannels, int iPosition, int iFrames, int iChannels)
{
    if (!m_bReady.load(std::memory_order_relaxed) || !ppfChannels || !ppfChannels[0] || iFrames <= 0 ||
        iChannels <= 0 || !HasPosition(iPosition))
        return;
    const ProbeKey k{iPosition, 0};
    auto itCapture = m_mapCapture.find(k);
    if (itCapture == m_mapCapture.end())
        return;
    std::vector<float>& vfCapture = itCapture->second;
    auto itDecimator = m_mapDecimators.find(k);
    ProbeDecimator* pDecimator = itDecimator != m_mapDecimators.end() ? &itDecimator->second : nullptr;
    const float* pfIn = ppfChannels[0];
    // The point count past which a new trigger may be accepted: the pre-trigger part plus the
    // shown time. When the shown time equals max_time this is the full capture length, which
    // m_iCaptured cannot exceed, and ProcessBlock ends the capture instead.
    const int32_t iRunOut = (m_iCaptureLength - m_iMaxTimePoints) + m_xTrigger.iTimePoints;
    for (int i = 0; i < iFrames; ++i)
    {
        const float x = pfIn[i];
        m_xHistory.Push(x);
        // The previous sample must lie strictly below the level: at level 0.5, 0.4 then 0.6
        // triggers, but 0.5 then 0.6 does not. The counter reads k at the k-th sample after a
        // trigger, so a hold-off of 480 allows the next one at sample 481.
        const bool bTrigger = !m_bCapturing && m_llSinceTrigger > m_xTrigger.iHoldOff && x > m_xTrigger.fTrigLevel &&
                              m_xTrigger.fTrigLevel > m_fPrevious && x > m_fPrevious;
        if (bTrigger)
        {
            m_bCapturing = true;
            m_llSinceTrigger = 0;
            m_iCaptured = 0;
            // Counting from the end of the pre-trigger part makes ProcessBlock wait for about one
            // chunk of points after the trigger, so a frame is not spent on history alone.
            m_iPublishedAt = m_iCaptureLength - m_iMaxTimePoints - 1;
            // Starts the grouping afresh at the oldest history sample, so a group left half filled
            // before the trigger does not carry into the new capture.
            if (pDecimator)
                pDecimator->iPhase = 0;
            // The pre-trigger history, oldest first; the triggering sample is its last value.
            for (int32_t h = 0; h < m_xHistory.iCapacity; ++h)
                Capture(m_xHistory.At(h), vfCapture, pDecimator);
            if (m_iCaptured > iRunOut)
                m_bCapturing = false;
        }
        else
        {
            // Runs whether or not m_bCapturing is set: the flag only bars new triggers, and points
            // are stored until the buffer is full.
            Capture(x, vfCapture, pDecimator);
            if (m_iCaptured > iRunOut)
                m_bCapturing = false;
        }
        ++m_llSinceTrigger;
        m_fPrevious = x;
    }
}

void CHalvornOscilloscopeProbe::ProcessBlock()
{
    if (!m_bReady.load(std::memory_order_relaxed))
        return;
    const int iSlot = TakePendingSetting();
    if (m_iCaptured == m_iCaptureLength)
        m_bCapturing = false;
    // A waiting setting or a full capture goes out at once; otherwise a whole chunk of new points
    // is needed. A full capture is therefore offered again on each call until the next trigger.
    if (iSlot < 0 && m_iCaptured != m_iCaptureLength && m_iCaptured < m_iPublishedAt + m_iPublishChunk)
        return;
    // Moves on even if no frame is free below, so a partly filled capture then waits for another
    // chunk before it tries again.
    m_iPublishedAt = m_iCaptured;
    const int iFrame = AcquireFrame(0);
    if (iFrame >= 0)
    {
        auto& xFrame = m_vFrameBuffers[static_cast<size_t>(iFrame)];
        for (auto& xEntry : m_mapCapture)
        {
            auto it = xFrame.find(xEntry.first);
            if (it != xFrame.end())
                std::copy(xEntry.second.begin(), xEntry.second.end(), it->second.begin());
        }
    }
    // Adopted after the copy but before the frame is stamped, so this frame already shows the new
    // display values. It happens without a free frame too, as the slot has to be released.
    if (iSlot >= 0)
    {
        m_xTrigger = m_axSlotTriggers[static_cast<size_t>(iSlot)];
        m_xDisplay = m_axSlotDisplays[static_cast<size_t>(iSlot)];
        AdoptSettingOf(iSlot);
        ReleaseSettingSlot(iSlot);
    }
    if (iFrame >= 0)
    {
        m_axFrameDisplays[static_cast<size_t>(iFrame)] = m_xDisplay;
        StampFrame(iFrame);
        PublishFrame(iFrame);
    }
}

void CHalvornOscilloscopeProbe::ComputeResult(float)
{
    const int iFrame = TakeReadyFrame(false);
    m_xSetting.set_returned_display_points(0);
    if (iFrame < 0)
        return;
    if (!m_bReady.load())
    {
        ReleaseFrame(iFrame);
        return;
    }
    // The reader's copy of the scope's record follows the frames: a setting shows once a frame
    // made after it is read (one without the record leaves the copy as it is).
    Oscilloscope xFrameScope;
    if (const Setting* pSetting = SettingOfFrame(iFrame))
        if (Unpack(pSetting->probe_specific_setting(), xFrameScope))
        {
            m_xScope = xFrameScope;
            PackInto(m_xSetting.mutable_probe_specific_setting(), m_xScope);
        }
    const Display& d = m_axFrameDisplays[static_cast<size_t>(iFrame)];
    auto& xFrame = m_vFrameBuffers[static_cast<size_t>(iFrame)];
    // With 6000 points, 4000 of them after the trigger, and a pre_delay of 1000 points, the window
    // starts at 6000 - 4000 - 1000 = 1000.
    const int32_t iPreDelayPoints = static_cast<int32_t>(static_cast<float>(m_iInternalRate) * d.fPreDelay);
    // The window starts pre_delay before the end of the pre-trigger part, never before the
    // capture, and stops at its last point.
    const int32_t iStart = std::min(std::max(0, m_iCaptureLength - m_iMaxTimePoints - iPreDelayPoints), m_iCaptureLength - 1);
    const int32_t n = static_cast<int32_t>(m_vfDisplay.size());
    // Capture points per display point, usually fractional: 4000 points on 512 display points give
    // 7.8125. Display point 1 then mixes 0.1875 of point 7 with 0.8125 of point 8, counted from
    // the start. A time of zero repeats the first point.
    const float fStep = n > 0 ? static_cast<float>(static_cast<int32_t>(static_cast<float>(m_iInternalRate) * d.fTime)) /
                                    static_cast<float>(n)
                              : 0.0f;
    for (const ProbeConfigurationRef& xRef : m_vConfigurations)
    {
        if (xRef.vInputs.empty() || xRef.vChannels.empty())
            continue;
        auto it = xFrame.find({xRef.vInputs[0], xRef.vChannels[0]});
        if (it == xFrame.end())
            continue;
        const std::vector<float>& b = it->second;
        const int32_t iLast = static_cast<int32_t>(b.size()) - 1;
        for (int32_t i = 0; i < n; ++i)
        {
            const float t = static_cast<float>(i) * fStep;
            const int32_t k = static_cast<int32_t>(t);
            const float f = t - static_cast<float>(k);
            const int32_t a = std::min(iStart + k, iLast);
            const int32_t c = std::min(a + 1, iLast);
            m_vfDisplay[static_cast<size_t>(i)] = (1.0f - f) * b[static_cast<size_t>(a)] + f * b[static_cast<size_t>(c)];
        }
        float fFactor = d.fYScale;
        if (d.bYAuto)
        {
            float fPeak = 0.0f;
            // NaN never compares greater, so it is tested for separately and ends the search.
            for (float v : m_vfDisplay)
                if (std::fabs(v) > fPeak || std::isnan(v))
                {
                    fPeak = std::fabs(v);
                    if (std::isnan(v))
                        break;
                }
            // Scales the peak to y_scale: a peak of 0.25 with a y_scale of 1 gives a factor of 4.
            // Near silence keeps a factor of 1, which avoids dividing by almost nothing, and so
            // does a NaN.
            fFactor = std::isnan(fPeak) ? 1.0f : (fPeak >= 0.0001f ? d.fYScale / fPeak : 1.0f);
        }
        float* pfOut = xRef.pxConfiguration->mutable_output()->mutable_data();
        for (int32_t j = 0; j < m_iDisplayPoints && j < n; ++j)
            pfOut[j] = m_vfDisplay[static_cast<size_t>(j)] * fFactor;
        m_xSetting.set_returned_display_points(m_iDisplayPoints);
    }
    ReleaseFrame(iFrame);
}

bool CHalvornOscilloscopeProbe::ApplySetting(const Setting& xSetting)
{
    Oscilloscope xNew;
    Unpack(xSetting.probe_specific_setting(), xNew);
    // These three values size the buffers built in the constructor, so a change cannot go through
    // a slot; true asks for a rebuild.
    if (xNew.max_time() != m_xHanded.max_time() || xNew.internal_rate() != m_xHanded.internal_rate() ||
        xNew.max_pre_delay() != m_xHanded.max_pre_delay())
        return true;
    if (xNew.SerializeAsString() == m_xHanded.SerializeAsString())
        return false;
    const int iSlot = ClaimSettingSlot();
    if (iSlot < 0)
        return false;   // every slot in use at this instant: the update is dropped
    m_axSlotTriggers[static_cast<size_t>(iSlot)] = MakeTrigger(xNew);
    m_axSlotDisplays[static_cast<size_t>(iSlot)] = MakeDisplay(xNew);
    FileSetting(iSlot, xSetting);
    PublishSettingSlot(iSlot);
    // Updated only after the slot is published, so a dropped update still counts as a change when
    // it is handed in again.
    m_xHanded = xNew;
    return false;
}
