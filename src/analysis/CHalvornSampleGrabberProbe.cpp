/*
 * Passes tapped samples, thinned to a lower rate, from the audio side to a reader. The constructor
 * derives the decimation and the frame threshold, and GetRequirements turns them into ring and
 * frame sizes. ProcessBlock moves the rings into a frame and publishes it; ComputeResult takes a
 * ready frame, writes each configuration's output and releases the frame. ApplySetting hands a new
 * downsampling method over through a numbered slot, which ProcessBlock picks up, and asks for a
 * rebuild when a size would change.
 */
#include "CHalvornSampleGrabberProbe.h"

#include <algorithm>
#include <cmath>

using namespace Halvorn::Data::Probe;

CHalvornSampleGrabberProbe::CHalvornSampleGrabberProbe(const Setting& xSetting, int iSampleRate, int iLatency)
    : CHalvornProbe(xSetting, iSampleRate, iLatency)
{
    Unpack(m_xSetting.probe_specific_setting(), m_xGrabber);
    m_xShown = m_xGrabber;
    m_iInternalSampleRate = m_xGrabber.internal_sample_rate();
    m_iDownsamplingMethod = m_xGrabber.downsampling_method();
    if (m_iInternalSampleRate > 0 && iSampleRate > 0)
    {
        // 44100 Hz with an internal rate of 11025 gives 4; 48000 Hz gives 4.35, rounded to 4, so
        // the real output rate is 12000 and not the 11025 asked for.
        const float r = static_cast<float>(iSampleRate) / static_cast<float>(m_iInternalSampleRate);
        // An internal rate above twice the sample rate would round to 0: take every sample.
        m_iDecimation = std::max(1, static_cast<int32_t>(std::lround(r)));
    }
    const float fOutputRate = static_cast<float>(iSampleRate) / static_cast<float>(m_iDecimation);
    m_xSetting.set_output_rate(fOutputRate);
    // Any count but 0 is taken as given (a negative one lets every block make a frame); it is
    // bounded only so the ring length made from it stays in range.
    const int32_t iMin = m_xGrabber.min_num_samples();
    // Zero picks about a thirtieth of a second at the output rate: 11025 Hz gives 367.5, rounded
    // up to 368 samples.
    m_iMinSamples = iMin != 0 ? std::min(std::max(iMin, -kProbeMaxDisplayPoints), kProbeMaxDisplayPoints)
                              : std::max(1, static_cast<int32_t>(std::ceil(fOutputRate * 0.033333335f)));
    m_vfLeft.assign(static_cast<size_t>(m_iDisplayPoints), 0.0f);
    m_vfRight.assign(static_cast<size_t>(m_iDisplayPoints), 0.0f);
}

ProbeRequirements CHalvornSampleGrabberProbe::GetRequirements() const
{
    ProbeRequirements r;
    r.iFrameCount = 5;
    // With a decimation of 4 and a threshold of 368 this is 256 + 368 = 624 values.
    r.iRingLength = 1024 / m_iDecimation + m_iMinSamples;
    r.iFrameLength = std::max(1, m_iDisplayPoints);
    r.iFrameLayout = 1;
    r.iDecimation = m_iDecimation;
    r.iDefaultDownsampling = m_iDownsamplingMethod;
    return r;
}

void CHalvornSampleGrabberProbe::ProcessBlock()
{
    const int iFrame = AcquireFrame(m_iMinSamples, true);
    if (iFrame >= 0)
    {
        auto& xFrame = m_vFrameRings[static_cast<size_t>(iFrame)];
        for (auto& xEntry : m_mapRings)
        {
            auto it = xFrame.find(xEntry.first);
            if (it != xFrame.end())
                xEntry.second.MoveInto(it->second);
        }
        StampFrame(iFrame);
        PublishFrame(iFrame);
    }
    // Taken after this block's frame went out, so that frame still belongs to the previous
    // setting.
    const int iSlot = TakePendingSetting();
    if (iSlot >= 0)
    {
        // Read before the slot is released, because a released slot can be claimed and overwritten
        // by the next ApplySetting.
        const int32_t iMethod = m_aiSlotMethods[static_cast<size_t>(iSlot)];
        for (auto& xEntry : m_mapDecimators)
            xEntry.second.iRule = iMethod;
        AdoptSettingOf(iSlot);
        ReleaseSettingSlot(iSlot);
    }
}

void CHalvornSampleGrabberProbe::ComputeResult(float)
{
    const int iFrame = TakeReadyFrame(false);
    // Stays 0 when no frame is ready, which tells the reader that nothing new arrived.
    m_xSetting.set_returned_display_points(0);
    if (iFrame >= 0)
    {
        FollowFrameRecord(iFrame, m_xShown);
        auto& xFrame = m_vFrameRings[static_cast<size_t>(iFrame)];
        if (m_bReady.load())
        {
            int32_t n = 0;
            for (const ProbeConfigurationRef& xRef : m_vConfigurations)
            {
                n = 0;
                if (xRef.vInputs.empty() || xRef.vChannels.empty())
                    continue;
                const int32_t p = xRef.vInputs[0];
                auto itFirst = xFrame.find({p, xRef.vChannels[0]});
                if (itFirst == xFrame.end())
                    continue;
                // The first listed channel sets the length: with 300 values held and 256 display
                // points, 256 are delivered.
                n = std::min(m_iDisplayPoints, itFirst->second.iFill);
                float* pfOut = xRef.pxConfiguration->mutable_output()->mutable_data();
                if (xRef.vChannels.size() == 1)
                {
                    itFirst->second.CopyOldest(pfOut, n);
                    continue;
                }
                // Merging looks up channels 0 and 1 by number, and one that is absent counts as
                // silence. For l = 0.5 and r = -0.25, SUM gives 0.25 and MAX gives 0.5, a
                // comparison of signed values and not of magnitudes.
                auto itL = xFrame.find({p, 0});
                auto itR = xFrame.find({p, 1});
                for (int32_t i = 0; i < n; ++i)
                {
                    const float l = itL != xFrame.end() ? itL->second.At(i) : 0.0f;
                    const float r = itR != xFrame.end() ? itR->second.At(i) : 0.0f;
                    if (xRef.iMergeMethod == Configuration::SUM)
                        pfOut[i] = l + r;
                    else if (xRef.iMergeMethod == Configuration::MAX)
                        pfOut[i] = std::max(l, r);
                }
            }
            m_xSetting.set_returned_display_points(n);
            // Emptied before the release, while the frame still belongs to the reader.
            for (auto& xEntry : xFrame)
                xEntry.second.Clear();
        }
        ReleaseFrame(iFrame);
    }
    PackInto(m_xSetting.mutable_probe_specific_setting(), m_xShown);
}

bool CHalvornSampleGrabberProbe::ApplySetting(const Setting& xSetting)
{
    SampleGrabber xNew;
    Unpack(xSetting.probe_specific_setting(), xNew);
    // The rate and the frame threshold size the rings: a new one needs a new probe (taking it
    // in place would report a threshold that is not in force).
    if (xNew.internal_sample_rate() != m_xGrabber.internal_sample_rate() ||
        xNew.min_num_samples() != m_xGrabber.min_num_samples())
        return true;
    // The method is the one field that can change in place; if it is the same, no slot is spent.
    if (xNew.downsampling_method() == m_xGrabber.downsampling_method())
        return false;
    const int iSlot = ClaimSettingSlot();
    if (iSlot < 0)
        return true;   // no slot at this instant: rebuild rather than lose the change
    // The slot is filled completely before it is published, since the audio side may read it from
    // then on. m_xGrabber follows last, so it describes only what was really handed over.
    m_aiSlotMethods[static_cast<size_t>(iSlot)] = xNew.downsampling_method();
    FileSetting(iSlot, xSetting);
    PublishSettingSlot(iSlot);
    m_xGrabber = xNew;
    return false;
}
