// CHalvornPeakMeterProbe: sample-peak or true-peak levels in dB per configuration, as the peak
// of each value (MOMENTARY), the highest value of a sliding hold window (HOLD_PEAK) or the
// highest since the start or the last reset (MAX). The audio thread rectifies (or 4x
// oversamples with the interpolation filter of ITU-R BS.1770 for true peak), applies the
// output gain and reduces the stream to the internal rate by its largest value per group.
#pragma once

#include <array>

#include "CHalvornProbe.h"

class CHalvornPeakMeterProbe : public CHalvornProbe
{
public:
    CHalvornPeakMeterProbe(const Setting& xSetting, int iSampleRate, int iLatency);

    ProbeRequirements GetRequirements() const override;
    void Feed(float* const* ppfChannels, int iPosition, int iFrames, int iChannels) override;
    void ProcessBlock() override;
    void Reset() override;

    // The four-phase, 12-tap interpolation filter (phase-major).
    static const float kTruePeakTaps[4][12];
    // The largest magnitude of the four interpolated values after x was pushed into the
    // 24-float history at *piIndex (a 12-sample window stored twice).
    static float TruePeakStep(float* pfHistory, int32_t* piIndex, float x);

protected:
    void ComputeResult(float fSeconds) override;
    bool ApplySetting(const Setting& xSetting) override;

private:
    struct Params
    {
        float fGain = 1.0f;
        bool bTruePeak = false;
        int32_t iInternalRate = 0;
    };
    static constexpr float kFloor = 0.0001f;
    int32_t RequiredValues() const;

    Halvorn::Data::Probe::PeakMeter m_xPeakMeter;   // control side: the record in force
    int32_t m_iInternalRate = 0;
    int32_t m_iDecimation = 1;
    std::map<ProbeKey, std::array<float, 24>> m_mapTruePeakHistory;
    std::map<ProbeKey, int32_t> m_mapTruePeakIndex;
    std::vector<int32_t> m_viTypes;
    std::vector<float> m_vfHoldTimes;
    std::vector<ProbeRing> m_vHoldRings;
    std::vector<float> m_vfMaxValues;
    bool m_bDiscardNext = false;
    Params m_xAudio;
    std::array<Params, 8> m_axSlots;
    std::array<Params, 8> m_axFrameParams;
};
