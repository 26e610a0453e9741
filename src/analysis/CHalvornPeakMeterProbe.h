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
    // Per input sample, the largest magnitude of the four values interpolated between it and
    // the samples before it. pfHistory keeps the 11 previous samples (oldest first) across
    // calls; pfWork holds n + 11 floats.
    static void TruePeakBlock(float* pfHistory, const float* pfIn, int n, float* pfWork, float* pfOut);

    // The hold values a setting's HOLD_PEAK configurations ask for together at a sample rate,
    // read from the setting alone (nothing is built).
    static int64_t HoldValuesNeeded(const Setting& xSetting, int iSampleRate);
    size_t BytesHeld() const override;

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

    Halvorn::Data::Probe::PeakMeter m_xPeakMeter;   // control side: the record last handed over
    Halvorn::Data::Probe::PeakMeter m_xShown;       // reader side: the record in force
    int32_t m_iInternalRate = 0;
    int32_t m_iDecimation = 1;
    std::map<ProbeKey, std::array<float, 24>> m_mapTruePeakHistory;   // the 11 previous samples
    std::vector<float> m_vfWindow;
    std::vector<int32_t> m_viTypes;
    std::vector<float> m_vfHoldTimes;
    // The highest of the last iCapacity values, kept as a queue of falling candidates so each
    // value costs O(1) on average whatever the hold length.
    struct HoldWindow
    {
        int32_t iCapacity = 1;
        std::vector<float> vfValues;
        std::vector<int64_t> vllIndices;
        int32_t iHead = 0;
        int32_t iCount = 0;
        int64_t llPushed = 0;

        explicit HoldWindow(int32_t iCapacityIn);
        // Adds a value; returns the highest of the window (never below the floor).
        float Push(float v);
        void Clear();
    };
    // The longest hold, in values.
    static constexpr int32_t kMaxHoldValues = static_cast<int32_t>(kProbeMaxHoldValues);
    // The rate of the values a hold window counts, and the values a hold time takes at it.
    static float ValueRate(const Halvorn::Data::Probe::PeakMeter& xPeakMeter, int iSampleRate);
    static int32_t HoldCapacity(float fValueRate, float fHoldTime);
    std::vector<HoldWindow> m_vHoldRings;
    std::vector<float> m_vfMaxValues;
    bool m_bDiscardNext = false;
    Params m_xAudio;
    std::array<Params, 8> m_axSlots;
    std::array<Params, 8> m_axFrameParams;
};
