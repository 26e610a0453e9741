/*
 * Turns audio blocks into rectified level values and, on the reader side, into dB readings per
 * configuration. Feed rectifies or interpolates each channel and passes the values to the rings,
 * directly or through the decimation; ProcessBlock moves the rings into a frame; ComputeResult
 * merges the channels and applies hold or maximum. Hold windows and maxima live on the reader side
 * and advance only as ComputeResult consumes values, while gain and the true-peak switch live in
 * m_xAudio and change only between frames.
 */
#include "CHalvornPeakMeterProbe.h"

#include <algorithm>
#include <cmath>

using namespace Halvorn::Data::Probe;

// Rows 3 and 2 are rows 0 and 1 read backwards. The largest magnitude of the four outputs is
// therefore the same whether the first tap meets the oldest sample, as in TruePeakBlock, or the
// newest.
const float CHalvornPeakMeterProbe::kTruePeakTaps[4][12] = {
    {0.0017089843750f, 0.0109863281250f, -0.0196533203125f, 0.0332031250000f, -0.0594482421875f, 0.1373291015625f,
     0.9721679687500f, -0.1022949218750f, 0.0476074218750f, -0.0266113281250f, 0.0148925781250f, -0.0083007812500f},
    {-0.0291748046875f, 0.0292968750000f, -0.0517578125000f, 0.0891113281250f, -0.1665039062500f, 0.4650878906250f,
     0.7797851562500f, -0.2003173828125f, 0.1015625000000f, -0.0582275390625f, 0.0330810546875f, -0.0189208984375f},
    {-0.0189208984375f, 0.0330810546875f, -0.0582275390625f, 0.1015625000000f, -0.2003173828125f, 0.7797851562500f,
     0.4650878906250f, -0.1665039062500f, 0.0891113281250f, -0.0517578125000f, 0.0292968750000f, -0.0291748046875f},
    {-0.0083007812500f, 0.0148925781250f, -0.0266113281250f, 0.0476074218750f, -0.1022949218750f, 0.9721679687500f,
     0.1373291015625f, -0.0594482421875f, 0.0332031250000f, -0.0196533203125f, 0.0109863281250f, 0.0017089843750f},
};

namespace
{
// Samples per metered value: the sample rate over the internal rate, rounded half away from
// zero; a missing, negative or too high internal rate meters every sample.
int32_t DecimationFor(int iSampleRate, int32_t iInternalRate)
{
    if (iInternalRate <= 0 || iSampleRate <= 0)
        return 1;
    const float r = static_cast<float>(iSampleRate) / static_cast<float>(iInternalRate);
    // 48000 over 19200 is 2.5 and gives 3. The constant just under one half keeps a ratio slightly
    // below a half from being rounded up by the float addition.
    const int32_t d = static_cast<int32_t>(r + std::copysign(0.49999997f, r));
    return std::max(1, d);
}

float ToDb(float x)
{
    // ComputeResult passes in nothing below kFloor, so the logarithm never sees zero and the
    // lowest reading is -80 dB.
    return 20.0f * std::log10(x);
}
} // namespace

CHalvornPeakMeterProbe::CHalvornPeakMeterProbe(const Setting& xSetting, int iSampleRate, int iLatency)
    : CHalvornProbe(xSetting, iSampleRate, iLatency)
{
    Unpack(m_xSetting.probe_specific_setting(), m_xPeakMeter);
    m_xShown = m_xPeakMeter;
    m_xAudio.fGain = m_xPeakMeter.gain();
    m_xAudio.bTruePeak = m_xPeakMeter.true_peak();
    m_xAudio.iInternalRate = m_xPeakMeter.internal_sample_rate();
    m_iInternalRate = m_xPeakMeter.internal_sample_rate();
    m_iDecimation = DecimationFor(iSampleRate, m_iInternalRate);
    // The rate really produced, which may differ from the one asked for: 44100 over 1000 rounds to
    // 44 samples per value, or about 1002.3 values a second.
    m_xSetting.set_output_rate(static_cast<float>(iSampleRate) / static_cast<float>(m_iDecimation));
    const float fValueRate = ValueRate(m_xPeakMeter, iSampleRate);
    for (const ProbeConfigurationRef& xRef : m_vConfigurations)
    {
        PeakMeterConfiguration xConfiguration;
        Unpack(xRef.pxConfiguration->configuration_specific_setting(), xConfiguration);
        m_viTypes.push_back(xConfiguration.type());
        m_vfHoldTimes.push_back(xConfiguration.hold_time());
        // Maxima and hold windows get entries only for configurations of their type, in
        // configuration order. ComputeResult walks both lists with its own counters and relies on
        // that order.
        if (xConfiguration.type() == PeakMeterConfiguration::MAX)
            m_vfMaxValues.push_back(kFloor);
        else if (xConfiguration.type() == PeakMeterConfiguration::HOLD_PEAK)
            m_vHoldRings.emplace_back(HoldCapacity(fValueRate, xConfiguration.hold_time()));
    }
    for (const ProbeKey& k : m_setChannels)
        m_mapTruePeakHistory[k].fill(0.0f);
    // TruePeakBlock needs 11 earlier samples in front of a block of at most kProbeFeedChunk
    // samples.
    m_vfWindow.assign(kProbeFeedChunk + 12, 0.0f);
}

float CHalvornPeakMeterProbe::ValueRate(const PeakMeter& xPeakMeter, int iSampleRate)
{
    // The hold window counts metered values: at the internal rate, or at the rate actually
    // metered when no internal rate is given.
    const int32_t iInternalRate = xPeakMeter.internal_sample_rate();
    if (iInternalRate > 0)
        return static_cast<float>(iInternalRate);
    return static_cast<float>(iSampleRate) / static_cast<float>(DecimationFor(iSampleRate, iInternalRate));
}

int32_t CHalvornPeakMeterProbe::HoldCapacity(float fValueRate, float fHoldTime)
{
    // A hold of zero (or one shorter than a value) holds one value; the longest hold is bounded.
    // The product is taken in single precision: 0.7 s at 1000 values a second holds 700 values.
    const float fPoints = fValueRate * std::max(0.0f, fHoldTime);
    // An infinite product gives a window of one value, not the longest one. A NaN hold time has
    // already become zero in the maximum above.
    return std::isfinite(fPoints) ? static_cast<int32_t>(std::min(std::max(fPoints, 1.0f), float(kMaxHoldValues))) : 1;
}

// Uses the same ValueRate and HoldCapacity as the constructor, so the sum matches the windows a
// probe built from this setting would allocate. The 64-bit total leaves room for many long holds.
int64_t CHalvornPeakMeterProbe::HoldValuesNeeded(const Setting& xSetting, int iSampleRate)
{
    PeakMeter xPeakMeter;
    Unpack(xSetting.probe_specific_setting(), xPeakMeter);
    const float fValueRate = ValueRate(xPeakMeter, iSampleRate);
    int64_t llValues = 0;
    for (const Configuration& xRef : xSetting.configurations())
    {
        PeakMeterConfiguration xConfiguration;
        Unpack(xRef.configuration_specific_setting(), xConfiguration);
        if (xConfiguration.type() == PeakMeterConfiguration::HOLD_PEAK)
            llValues += HoldCapacity(fValueRate, xConfiguration.hold_time());
    }
    return llValues;
}

size_t CHalvornPeakMeterProbe::BytesHeld() const
{
    size_t uHold = 0;
    // Each place in a window costs a value and its index: with a 4-byte float, 700 places take 700
    // * 12 = 8400 bytes.
    for (const HoldWindow& xHold : m_vHoldRings)
        uHold += static_cast<size_t>(xHold.iCapacity) * (sizeof(float) + sizeof(int64_t));
    return CHalvornProbe::BytesHeld() + uHold;
}

// Relies on iCapacity being declared before the vectors, since members are initialised in
// declaration order. The minimum of 1 also keeps Push from taking a remainder by zero.
CHalvornPeakMeterProbe::HoldWindow::HoldWindow(int32_t iCapacityIn)
    : iCapacity(std::max(1, iCapacityIn)), vfValues(static_cast<size_t>(iCapacity)), vllIndices(static_cast<size_t>(iCapacity))
{
}

// Keeps candidates in falling order with the highest at iHead. With capacity 3, pushing 0.9, 0.5,
// 0.7 and 0.2 drops 0.5 when 0.7 arrives; at the fourth push 0.9, with index 1, meets 1 <= 4 - 3
// and leaves, so the result is 0.7.
float CHalvornPeakMeterProbe::HoldWindow::Push(float v)
{
    ++llPushed;
    // Candidates not above the new value can never be the highest again.
    while (iCount > 0)
    {
        const int32_t iBack = (iHead + iCount - 1) % iCapacity;
        if (vfValues[static_cast<size_t>(iBack)] > v)
            break;
        --iCount;
    }
    // The oldest candidate leaves once it is older than the window.
    if (iCount > 0 && vllIndices[static_cast<size_t>(iHead)] <= llPushed - iCapacity)
    {
        iHead = (iHead + 1) % iCapacity;
        --iCount;
    }
    const int32_t iSlot = (iHead + iCount) % iCapacity;
    vfValues[static_cast<size_t>(iSlot)] = v;
    vllIndices[static_cast<size_t>(iSlot)] = llPushed;
    ++iCount;
    return std::max(kFloor, vfValues[static_cast<size_t>(iHead)]);
}

void CHalvornPeakMeterProbe::HoldWindow::Clear()
{
    // llPushed may run on, as only the distance between indices matters and the emptied queue
    // holds none.
    iHead = 0;
    iCount = 0;
}

ProbeRequirements CHalvornPeakMeterProbe::GetRequirements() const
{
    ProbeRequirements r;
    r.iFrameCount = 5;
    // Longer groups need fewer places: a decimation of 48 gives 1024 / 47 = 21, and 1 gives 1024.
    // The inner maximum prevents a division by zero at a decimation of 1.
    const int32_t iLength = std::max(2, 1024 / std::max(1, m_iDecimation - 1));
    r.iRingLength = iLength;
    r.iFrameLength = iLength;
    r.iFrameLayout = 1;
    r.iDecimation = m_iDecimation;
    r.iDefaultDownsampling = 2;
    return r;
}

int32_t CHalvornPeakMeterProbe::RequiredValues() const
{
    // About half the ring length from GetRequirements, leaving room for values that arrive before
    // a frame is taken: 10 of 21 at a decimation of 48, 512 of 1024 at 1. The two formulas have to
    // change together.
    return std::max(1, static_cast<int32_t>(512.0 / static_cast<double>(std::max(1, m_iDecimation - 1))));
}

void CHalvornPeakMeterProbe::TruePeakBlock(float* pfHistory, const float* pfIn, int n, float* pfWork, float* pfOut)
{
    // pfWork = the 11 previous samples, then the block: every output's 12-sample window is
    // contiguous, and each phase is a plain FIR over the block (vectorised across outputs).
    std::copy(pfHistory, pfHistory + 11, pfWork);
    std::copy(pfIn, pfIn + n, pfWork + 11);
    // Zero is the starting point for the maximum taken over the four phases below.
    for (int i = 0; i < n; ++i)
        pfOut[i] = 0.0f;
    for (int p = 0; p < 4; ++p)
    {
        const float* c = kTruePeakTaps[p];
        for (int i = 0; i < n; ++i)
        {
            const float* w = pfWork + i;
            const float y = c[0] * w[0] + c[1] * w[1] + c[2] * w[2] + c[3] * w[3] + c[4] * w[4] + c[5] * w[5] +
                            c[6] * w[6] + c[7] * w[7] + c[8] * w[8] + c[9] * w[9] + c[10] * w[10] + c[11] * w[11];
            pfOut[i] = std::max(pfOut[i], std::fabs(y));
        }
    }
    // Saves the last 11 samples for the next call. This holds for short blocks too: with n = 4,
    // seven older samples and the four new ones are kept.
    std::copy(pfWork + n, pfWork + n + 11, pfHistory);
}

void CHalvornPeakMeterProbe::Feed(float* const* ppfChannels, int iPosition, int iFrames, int iChannels)
{
    if (!m_bReady.load(std::memory_order_relaxed) || !ppfChannels || iFrames <= 0 || iChannels <= 0 ||
        !HasPosition(iPosition))
        return;
    // The gain applies at the output position only; other taps are metered as they arrive.
    const float fGain = iPosition == kProbePositionOutput ? m_xAudio.fGain : 1.0f;
    const bool bTruePeak = m_xAudio.bTruePeak;
    for (int c = 0; c < 2; ++c)
    {
        const ProbeKey k{iPosition, c};
        if (!m_setChannels.count(k))
            continue;
        // A mono tap supplies its single channel to both keys, so a configuration that reads
        // channel 1 still gets values.
        const float* pfSource = ppfChannels[iChannels == 1 ? 0 : std::min(c, iChannels - 1)];
        if (!pfSource)
            continue;
        auto itHistory = m_mapTruePeakHistory.find(k);
        if (itHistory == m_mapTruePeakHistory.end())
            continue;
        float* pfHistory = itHistory->second.data();
        // Blocks are cut to kProbeFeedChunk because the work buffer has room for just one chunk
        // and the filter history.
        for (int iDone = 0; iDone < iFrames;)
        {
            const int n = std::min(iFrames - iDone, kProbeFeedChunk);
            float* pfOut = m_vfScratch.data();
            const float* pfIn = pfSource + iDone;
            if (bTruePeak)
                TruePeakBlock(pfHistory, pfIn, n, m_vfWindow.data(), pfOut);
            else
                for (int i = 0; i < n; ++i)
                    pfOut[i] = std::fabs(pfIn[i]);
            // Applied before the reduction, so every value in a group has been scaled by the time
            // they are compared.
            if (fGain != 1.0f)
                for (int i = 0; i < n; ++i)
                    pfOut[i] *= fGain;
            if (m_bDecimate)
                FeedDecimated(pfOut, n, iPosition, c);
            else
                AppendToRing(pfOut, n, iPosition, c);
            iDone += n;
        }
    }
}

void CHalvornPeakMeterProbe::ProcessBlock()
{
    const int iFrame = AcquireFrame(RequiredValues(), true);
    if (iFrame < 0)
        return;
    auto& xFrame = m_vFrameRings[static_cast<size_t>(iFrame)];
    for (auto& xEntry : m_mapRings)
    {
        auto it = xFrame.find(xEntry.first);
        if (it != xFrame.end())
            xEntry.second.MoveInto(it->second);
    }
    m_axFrameParams[static_cast<size_t>(iFrame)] = m_xAudio;
    StampFrame(iFrame);
    PublishFrame(iFrame);
    // Taken up only after publishing: the values just moved were metered with the old gain and
    // mode, so the frame must carry the old parameters and setting. When no frame is available,
    // the setting waits as well.
    const int iSlot = TakePendingSetting();
    if (iSlot >= 0)
    {
        m_xAudio = m_axSlots[static_cast<size_t>(iSlot)];
        AdoptSettingOf(iSlot);
        ReleaseSettingSlot(iSlot);
    }
}

void CHalvornPeakMeterProbe::ComputeResult(float)
{
    const int iFrame = TakeReadyFrame(false);
    if (iFrame >= 0)
        FollowFrameRecord(iFrame, m_xShown);
    // Even without a usable frame the shown record is written back, so the setting reports what is
    // in force.
    if (iFrame < 0 || !m_bReady.load())
    {
        m_xSetting.set_returned_display_points(0);
        if (iFrame >= 0)
            ReleaseFrame(iFrame);
        PackInto(m_xSetting.mutable_probe_specific_setting(), m_xShown);
        return;
    }
    auto& xFrame = m_vFrameRings[static_cast<size_t>(iFrame)];
    // Set by Reset; the whole frame is skipped, so older values reach neither the hold windows nor
    // the maxima.
    if (m_bDiscardNext)
    {
        m_bDiscardNext = false;
        m_xSetting.set_returned_display_points(0);
    }
    else
    {
        int32_t iCount = 0;
        size_t iHold = 0, iMax = 0;
        for (size_t i = 0; i < m_vConfigurations.size(); ++i)
        {
            const ProbeConfigurationRef& xRef = m_vConfigurations[i];
            const int iType = m_viTypes[i];
            // Both counters advance before the checks that may skip a configuration. Moving this
            // below them would give later configurations the window or maximum of another.
            HoldWindow* pHold = iType == PeakMeterConfiguration::HOLD_PEAK && iHold < m_vHoldRings.size()
                                   ? &m_vHoldRings[iHold++] : nullptr;
            float* pfMax = iType == PeakMeterConfiguration::MAX && iMax < m_vfMaxValues.size() ? &m_vfMaxValues[iMax++]
                                                                                                 : nullptr;
            iCount = 0;
            if (xRef.vInputs.empty() || xRef.vChannels.empty())
                continue;
            const int32_t p = xRef.vInputs[0];
            auto itFirst = xFrame.find({p, xRef.vChannels[0]});
            if (itFirst == xFrame.end())
                continue;
            iCount = std::min(m_iDisplayPoints, itFirst->second.iFill);
            float* pfOut = xRef.pxConfiguration->mutable_output()->mutable_data();
            for (int32_t j = 0; j < iCount; ++j)
            {
                // Starting at the floor keeps the level positive for ToDb. As the first argument
                // of std::max, m also survives a comparison with NaN. Several channels merge into
                // their highest value.
                float m = kFloor;
                for (int32_t c : xRef.vChannels)
                {
                    auto it = xFrame.find({p, c});
                    if (it != xFrame.end())
                        m = std::max(m, it->second.At(j));
                }
                if (pHold)
                    pfOut[j] = ToDb(pHold->Push(m));
                else if (pfMax)
                {
                    *pfMax = std::max(*pfMax, m);
                    pfOut[j] = ToDb(*pfMax);
                }
                else if (iType == PeakMeterConfiguration::MOMENTARY)
                    pfOut[j] = ToDb(m);
            }
        }
        m_xSetting.set_returned_display_points(iCount);
    }
    // MoveInto appends to whatever a ring holds, so values already read must go before the frame
    // is reused.
    for (auto& xEntry : xFrame)
        xEntry.second.Clear();
    ReleaseFrame(iFrame);
    PackInto(m_xSetting.mutable_probe_specific_setting(), m_xShown);
}

bool CHalvornPeakMeterProbe::ApplySetting(const Setting& xSetting)
{
    PeakMeter xNew;
    Unpack(xSetting.probe_specific_setting(), xNew);
    // The internal rate fixes the decimation and the sizes built on it, so a change needs a
    // rebuild.
    if (xNew.internal_sample_rate() != m_xPeakMeter.internal_sample_rate())
        return true;
    for (int i = 0; i < xSetting.configurations_size() && i < static_cast<int>(m_vfHoldTimes.size()); ++i)
    {
        PeakMeterConfiguration xConfiguration;
        Unpack(xSetting.configurations(i).configuration_specific_setting(), xConfiguration);
        // Window lengths and the type lists are set in the constructor. Differences under 0.0001 s
        // are ignored; at 1000 values a second that is a tenth of a value.
        if (std::fabs(xConfiguration.hold_time() - m_vfHoldTimes[static_cast<size_t>(i)]) >= 0.0001f ||
            xConfiguration.type() != m_viTypes[static_cast<size_t>(i)])
            return true;
    }
    if (xNew.gain() == m_xPeakMeter.gain() && xNew.true_peak() == m_xPeakMeter.true_peak())
        return false;
    const int iSlot = ClaimSettingSlot();
    if (iSlot < 0)
        return true;   // no slot at this instant: rebuild rather than lose the change
    Params& x = m_axSlots[static_cast<size_t>(iSlot)];
    x.fGain = xNew.gain();
    x.bTruePeak = xNew.true_peak();
    x.iInternalRate = xNew.internal_sample_rate();
    FileSetting(iSlot, xSetting);
    PublishSettingSlot(iSlot);
    // Moves only after the slot is published, so later settings are compared with the one last
    // handed over.
    m_xPeakMeter = xNew;
    return false;
}

// Clears the reader's state and then drains the waiting frames, so levels metered earlier cannot
// enter the emptied windows and maxima.
void CHalvornPeakMeterProbe::Reset()
{
    for (HoldWindow& xHold : m_vHoldRings)
        xHold.Clear();
    std::fill(m_vfMaxValues.begin(), m_vfMaxValues.end(), kFloor);
    int iFrame;
    while ((iFrame = TakeReadyFrame(false)) >= 0)
    {
        // Emptied, as a reused frame is: a later capture appends to it.
        ReleaseFrameEmptied(iFrame);
    }
    // The audio side may still hold values metered before the reset that no frame took yet: the
    // next frame carries them, so it is dropped whether or not a frame was waiting.
    m_bDiscardNext = true;
}
