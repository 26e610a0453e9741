// CHalvornLUFSMeterProbe: programme loudness after ITU-R BS.1770 / EBU R 128. The audio thread
// K-weights channels 0 and 1 of the tapped position, squares them and forms one mean-square
// power per 100 ms step; the reader sums the two channels and returns per configuration the
// momentary (400 ms), short-term (3 s) or integrated loudness (gated at -70 LUFS and 10 LU
// below the gated mean, from a histogram of 0.1 LU bins) in LUFS, one value per step.
#pragma once

#include <array>

#include "CHalvornProbe.h"

// One second-order section, direct form I, single precision; the state carries over calls.
struct LoudnessBiquad
{
    float fA1 = 0.0f, fA2 = 0.0f;
    float fB0 = 1.0f, fB1 = 0.0f, fB2 = 0.0f;
    int32_t iSampleRate = 48000;
    float fX1 = 0.0f, fX2 = 0.0f, fY1 = 0.0f, fY2 = 0.0f;

    // Runs s1 then s2 over n samples and writes g times the square of the result.
    static void RunWeighted(LoudnessBiquad& s1, LoudnessBiquad& s2, const float* pfIn, float* pfOut, int n, float g);
    // The two K-weighting stages (high shelf, then high-pass) for a sample rate.
    static LoudnessBiquad KWeightingShelf(int iSampleRate);
    static LoudnessBiquad KWeightingHighPass(int iSampleRate);
};

class CHalvornLUFSMeterProbe : public CHalvornProbe
{
public:
    CHalvornLUFSMeterProbe(const Setting& xSetting, int iSampleRate, int iLatency);

    ProbeRequirements GetRequirements() const override;
    void Feed(float* const* ppfChannels, int iPosition, int iFrames, int iChannels) override;
    void ProcessBlock() override;
    void Reset() override;

    static constexpr int32_t kHistogramBins = 1200;   // -100.0 .. +19.9 LUFS in 0.1 LU steps

protected:
    void ComputeResult(float fSeconds) override;
    bool ApplySetting(const Setting& xSetting) override;

private:
    struct Integrated
    {
        ProbeRing xWindow{4};
        std::vector<int32_t> viHistogram = std::vector<int32_t>(kHistogramBins, 0);
        float fMaxLoudness = -300.0f;
        int32_t iGatedCount = 0;
        float fGatedPower = 0.0f;
    };
    float IntegratedValue(Integrated& x, float fBlockPower);

    Halvorn::Data::Probe::LUFSMeter m_xLUFSMeter;   // control side: the record last handed over
    Halvorn::Data::Probe::LUFSMeter m_xShown;       // reader side: the record in force
    int32_t m_iStepSamples = 4800;
    float m_fStepScale = 1.0f / 4800.0f;
    std::map<ProbeKey, LoudnessBiquad> m_mapPreFilters;
    std::map<ProbeKey, LoudnessBiquad> m_mapHighPassFilters;
    std::vector<int32_t> m_viWindowKinds;
    std::vector<ProbeRing> m_vMomentary;
    std::vector<ProbeRing> m_vShortTerm;
    std::vector<Integrated> m_vIntegrated;
    bool m_bResetPending = false;
    float m_fGain = 1.0f;   // audio side
    std::array<float, 8> m_afSlotGains{};
};
