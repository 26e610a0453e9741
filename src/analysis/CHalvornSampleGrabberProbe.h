// CHalvornSampleGrabberProbe: the tapped signal itself, reduced to an internal rate, handed to
// the reader as the values that arrived since the previous frame (up to display_points of
// them, in time order).
#pragma once

#include <array>

#include "CHalvornProbe.h"

class CHalvornSampleGrabberProbe : public CHalvornProbe
{
public:
    CHalvornSampleGrabberProbe(const Setting& xSetting, int iSampleRate, int iLatency);

    ProbeRequirements GetRequirements() const override;
    void ProcessBlock() override;

protected:
    void ComputeResult(float fSeconds) override;
    bool ApplySetting(const Setting& xSetting) override;

private:
    Halvorn::Data::Probe::SampleGrabber m_xGrabber;   // control side: the record last handed over
    Halvorn::Data::Probe::SampleGrabber m_xShown;     // reader side: the record in force
    int32_t m_iInternalSampleRate = 0;
    int32_t m_iDecimation = 1;
    int32_t m_iMinSamples = 1;
    int32_t m_iDownsamplingMethod = 0;
    std::array<int32_t, 8> m_aiSlotMethods{};
    std::vector<float> m_vfLeft, m_vfRight;
};
