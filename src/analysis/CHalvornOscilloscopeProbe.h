// CHalvornOscilloscopeProbe: a triggered capture of channel 0 of one tap. The audio thread
// keeps a short pre-trigger history, waits for the signal to rise through the trigger level,
// copies the history and then the following samples (reduced to the internal rate) into the
// capture buffer and publishes it in frames; the reader cuts the display window out of the
// capture, resamples it onto the display points and scales it.
#pragma once

#include <array>

#include "CHalvornProbe.h"

class CHalvornOscilloscopeProbe : public CHalvornProbe
{
public:
    CHalvornOscilloscopeProbe(const Setting& xSetting, int iSampleRate, int iLatency);

    ProbeRequirements GetRequirements() const override;
    void Feed(float* const* ppfChannels, int iPosition, int iFrames, int iChannels) override;
    void ProcessBlock() override;

    // The longest stretch before and after the trigger a capture keeps, in seconds, and the
    // most points a capture or the pre-trigger history holds.
    static constexpr float kMaxSeconds = 10.0f;
    static constexpr int32_t kMaxPoints = 1 << 19;

protected:
    void ComputeResult(float fSeconds) override;
    bool ApplySetting(const Setting& xSetting) override;

private:
    struct Trigger
    {
        float fTrigLevel = 1.0f;
        int32_t iTimePoints = 0;
        int64_t iHoldOff = 0;
    };
    struct Display
    {
        float fYScale = 1.0f;
        bool bYAuto = false;
        float fPreDelay = 0.0f;
        float fTime = 0.0f;
    };
    Trigger MakeTrigger(const Halvorn::Data::Probe::Oscilloscope& x) const;
    static Display MakeDisplay(const Halvorn::Data::Probe::Oscilloscope& x);
    void Capture(float fValue, std::vector<float>& vfCapture, ProbeDecimator* pDecimator);

    Halvorn::Data::Probe::Oscilloscope m_xScope;   // reader side: the record of the last frame read
    Halvorn::Data::Probe::Oscilloscope m_xHanded;  // control side: the record last handed over
    Trigger m_xTrigger;                            // audio side
    Display m_xDisplay;                            // audio side copy that rides with frames
    int32_t m_iInternalRate = 44100;
    int32_t m_iDecimation = 1;
    int32_t m_iMaxTimePoints = 0;
    int32_t m_iPublishChunk = 20;
    int32_t m_iCaptureLength = 2;
    bool m_bCapturing = false;
    float m_fPrevious = -100000.0f;
    int64_t m_llSinceTrigger = 0;
    int32_t m_iCaptured = 0;
    int32_t m_iPublishedAt = 0;
    std::map<ProbeKey, std::vector<float>> m_mapCapture;
    ProbeRing m_xHistory;
    std::vector<float> m_vfDisplay;
    std::array<Trigger, 8> m_axSlotTriggers;
    std::array<Display, 8> m_axSlotDisplays;
    std::array<Display, 8> m_axFrameDisplays;
};
