// CHalvornSpectralAnalyzerProbe: windowed FFT spectra of the tapped signals, merged per
// configuration into a level (dB) or level-difference spectrum, interpolated onto display points
// spread evenly on a logarithmic frequency axis, optionally smoothed across frequency,
// normalised and tilted, and smoothed over time with attack and release between reads. The
// audio thread only copies ring contents into frames; all analysis runs on the reader's side.
#pragma once

#include <array>

#include "CHalvornProbe.h"
#include "HalvornRealFFT.h"

class CHalvornSpectralAnalyzerProbe : public CHalvornProbe
{
public:
    CHalvornSpectralAnalyzerProbe(const Setting& xSetting, int iSampleRate, int iLatency);

    ProbeRequirements GetRequirements() const override;
    void ProcessBlock() override;
    void Reset() override;

    // The transform length used for a requested size: the supported sizes are 512 to 8192
    // (powers of two); others take the nearest of them.
    static int32_t SupportedSize(int32_t iRequested);
    // The program's fast level conversion of a magnitude (about 0.01 dB off the exact one).
    static float FastDb(float x);
    // The widest frequency smoothing, in display points.
    static constexpr int32_t kMaxSmoothingPoints = 1024;

protected:
    void ComputeResult(float fSeconds) override;
    bool ApplySetting(const Setting& xSetting) override;

private:
    struct Smoother
    {
        int32_t iMode = 0;
        float fFloor = 0.0f;
        float fAttack = 0.0f;
        float fRelease = 0.0f;
        std::vector<float> vfState;
    };
    struct Normalizer
    {
        float fTarget = 0.0f;
        float fSilenceThreshold = 0.0f;
        float fMaxGain = 0.0f;
        float fGain = 0.0f;
        float fSpeed = 0.0f;
    };
    // A configuration's attack, release (seconds) and frequency smoothing (display points) as
    // they would be in force under an analyser record.
    struct Timing
    {
        float fAttack = 0.0f;
        float fRelease = 0.0f;
        int32_t iSmoothingPoints = 0;
    };
    // At construction the width is taken times the points per octave; a later setting takes the
    // points times the width over the octaves. The two roundings can differ by one point.
    Timing TimingOf(const Halvorn::Data::Probe::SpectralAnalyzerConfiguration& x,
                    const Halvorn::Data::Probe::SpectralAnalyzer& xAnalyzer, bool bConstruction = false) const;
    void ApplyAnalyzer(const Halvorn::Data::Probe::SpectralAnalyzer& x, bool bConstruction);
    void ApplyConfigurations(const Setting& xSetting, bool bConstruction = false);
    // Reader side: takes the setting a frame carries, before the frame is analysed.
    void ApplyFrameSetting(const Setting& xSetting);
    void ComputeFrequencies();
    void MergeAbsoluteDb(size_t iConfiguration, float fScale);
    void MergeDifferenceDb(size_t iConfiguration, float fScale);
    const float* Spectrum(int32_t iPosition, int32_t iChannel) const;

    HalvornRealFFT m_xFFT;
    std::map<ProbeKey, std::vector<float>> m_mapSpectra;
    std::vector<float> m_vfBins;
    std::vector<float> m_vfWork;
    std::vector<std::vector<float>> m_vvfDisplay;
    std::vector<Smoother> m_vSmoothers;
    std::vector<Normalizer> m_vNormalizers;
    std::vector<int32_t> m_viNormalizer;   // per configuration: its normaliser, or -1
    std::vector<bool> m_vbDifference;
    Halvorn::Data::Probe::SpectralAnalyzer m_xAnalyzer;
    int32_t m_iFFTSize = 4096;
    int32_t m_iStepSize = 0;   // audio side
    float m_fMinFrequency = 20.0f, m_fMaxFrequency = 20000.0f;
    std::vector<float> m_vfPointFrequencies;
    std::vector<float> m_vfKernel;          // 8 interpolation weights per display point
    std::vector<int32_t> m_viKernelStart;   // the first bin of each point's kernel, or -1
    float m_fFloorDb = -120.0f;
    float m_fFloorLinear = 1e-6f;
    float m_fSlopeDbPerOctave = 0.0f;
    std::vector<float> m_vfSlope;
    std::vector<float> m_vfAttack, m_vfRelease;
    std::vector<int32_t> m_viSmoothingPoints;
    const std::vector<float>* m_pvfWindow = nullptr;
    bool m_bFrameSettingApplied = false;   // reader side: a frame's setting was applied
    std::array<int32_t, 8> m_aiSlotSteps{};
    // Control side: the analyser record and the timings last handed over (as construction
    // left them until the first hand-over).
    Halvorn::Data::Probe::SpectralAnalyzer m_xHandedAnalyzer;
    std::vector<Timing> m_vxHandedTimings;
};
