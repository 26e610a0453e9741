/*
 * Turns captured sample frames into smoothed display curves in dB. ProcessBlock only copies rings
 * into frames; ComputeResult windows and transforms a frame, merges its spectra for each
 * configuration, shapes the curve and then moves the output towards it according to the time
 * elapsed. Settings cross from ApplySetting to ProcessBlock in slots and reach the reader attached
 * to frames, so analysis state changes on the reader's side alone. The control side keeps its own
 * record of what it handed over and compares new settings with that.
 */
#include "CHalvornSpectralAnalyzerProbe.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace Halvorn::Data::Probe;

namespace
{
constexpr float kPi = 3.14159265358979f;
// The time smoothing raises this single-precision e to a power (not the library's exp).
constexpr float kE = 2.7182817f;

// The display range a setting asks for, or 20 Hz to 20 kHz where it asks for none that works.
void UsableRange(float fMin, float fMax, float* pfMin, float* pfMax)
{
    // The limits must be positive and ascending because their logarithms and ratio are used later.
    // They are replaced as a pair: 30 to 25 Hz becomes 20 to 20000 Hz, not 30 to 20000 Hz. A NaN
    // fails the test as well.
    if (std::isfinite(fMin) && std::isfinite(fMax) && fMin > 0.0f && fMax > fMin)
    {
        *pfMin = fMin;
        *pfMax = fMax;
        return;
    }
    *pfMin = 20.0f;
    *pfMax = 20000.0f;
}

// Zero in a configuration means "not set" and falls back to the analyser's value, so 0 with an
// analyser value of 0.2 gives 0.2. TimingOf uses it for release times too.
float Attack(float fConfiguration, float fAnalyzer)
{
    return fConfiguration != 0.0f ? fConfiguration : fAnalyzer;
}
} // namespace

int32_t CHalvornSpectralAnalyzerProbe::SupportedSize(int32_t iRequested)
{
    // The strict comparison keeps the smaller size on a tie: 768 lies 256 away from both 512 and
    // 1024 and gives 512, while 3000 gives 2048. The 64-bit difference cannot overflow for extreme
    // requests.
    int32_t iBest = 512;
    for (int32_t n = 512; n <= 8192; n *= 2)
        if (std::abs(static_cast<int64_t>(iRequested) - n) < std::abs(static_cast<int64_t>(iRequested) - iBest))
            iBest = n;
    return iBest;
}

// Splits the float into exponent e and mantissa m in [1, 2), approximates log2(m) with a cubic and
// scales the sum by 6.0206 dB per doubling. An input of 1 gives about -0.013 dB and 0.5 about
// -6.03 dB. Zero gives a finite value near -765 dB instead of minus infinity, so later sums stay
// usable. The argument must not be negative, as the sign bit is left in the mantissa.
float CHalvornSpectralAnalyzerProbe::FastDb(float x)
{
    uint32_t u;
    std::memcpy(&u, &x, sizeof(u));
    const int e = static_cast<int>((u >> 23) & 0xFF) - 127;
    u = (u & 0x807FFFFFu) | (127u << 23);
    float m;
    std::memcpy(&m, &u, sizeof(m));
    return (3.0f * m - m * m + m * m * m / 7.0f - 2.145076f + static_cast<float>(e)) * 0.6931472f * 8.68589f;
}

CHalvornSpectralAnalyzerProbe::CHalvornSpectralAnalyzerProbe(const Setting& xSetting, int iSampleRate, int iLatency)
    : CHalvornProbe(xSetting, iSampleRate, iLatency)
{
    Unpack(m_xSetting.probe_specific_setting(), m_xAnalyzer);
    m_iFFTSize = SupportedSize(m_xAnalyzer.fft_block_size());
    m_iStepSize = std::max(0, m_xAnalyzer.step_size());
    // Needs the transform size, because the interpolation kernels are counted in its bins. It must
    // also come before the smoothers are set up, as they start from the floor it computes.
    ApplyAnalyzer(m_xAnalyzer, true);
    const size_t P = static_cast<size_t>(m_iDisplayPoints);
    const size_t C = m_vConfigurations.size();
    m_vvfDisplay.resize(C);
    m_vSmoothers.resize(C);
    m_viNormalizer.assign(C, -1);
    m_vbDifference.assign(C, false);
    m_vfAttack.assign(C, 0.0f);
    m_vfRelease.assign(C, 0.0f);
    m_viSmoothingPoints.assign(C, 0);
    for (size_t i = 0; i < C; ++i)
    {
        SpectralAnalyzerConfiguration x;
        Unpack(m_vConfigurations[i].pxConfiguration->configuration_specific_setting(), x);
        // Fixed here for the life of the probe; ApplyConfigurations renews only the timings.
        m_vbDifference[i] = x.process_type() == SpectralAnalyzerConfiguration::ABS_DB_DIFF;
        Smoother& s = m_vSmoothers[i];
        s.iMode = m_vbDifference[i] ? 1 : 0;
        // A level curve rests at the floor and a difference curve at 0 dB, meaning no difference.
        s.fFloor = m_vbDifference[i] ? 0.0f : m_fFloorDb;
        s.vfState.assign(P, s.fFloor);
        m_vvfDisplay[i].assign(P, s.fFloor);
        if (x.normalize())
        {
            // An index into a compact list: configurations that normalise, do not, and normalise
            // get 0, -1 and 1.
            m_viNormalizer[i] = static_cast<int32_t>(m_vNormalizers.size());
            Normalizer n;
            n.fTarget = x.normalize_target();
            n.fSilenceThreshold = x.normalize_silence_thresh();
            n.fMaxGain = x.normalize_max_gain();
            n.fSpeed = x.normalize_speed();
            m_vNormalizers.push_back(n);
        }
    }
    ApplyConfigurations(m_xSetting, true);
    // The starting point for ApplySetting's comparisons, so that a setting equal to the built one
    // is not handed over needlessly.
    m_xHandedAnalyzer = m_xAnalyzer;
    m_vxHandedTimings.resize(C);
    for (size_t i = 0; i < C; ++i)
        m_vxHandedTimings[i] = Timing{m_vfAttack[i], m_vfRelease[i], m_viSmoothingPoints[i]};
    // Spectra are interleaved real and imaginary parts, allocated once here; the analysis looks
    // channels up and adds none.
    for (const ProbeKey& k : m_setChannels)
        m_mapSpectra.emplace(k, std::vector<float>(static_cast<size_t>(2 * m_iFFTSize + 2), 0.0f));
    m_xFFT.Init(m_iFFTSize);
    m_pvfWindow = &HalvornRealFFT::HannWindow(m_iFFTSize);
    m_vfBins.assign(static_cast<size_t>(m_iFFTSize / 2), 0.0f);
    m_vfWork.assign(std::max<size_t>(P, static_cast<size_t>(m_iFFTSize)), 0.0f);
}

void CHalvornSpectralAnalyzerProbe::ApplyAnalyzer(const SpectralAnalyzer& x, bool bConstruction)
{
    float fMin, fMax;
    UsableRange(x.min_frequency(), x.max_frequency(), &fMin, &fMax);
    // Compared before the members are overwritten. The frequency tables cost a pass over all
    // points and kernels, so they are rebuilt only when the range or the tilt differs.
    const bool bChanged = bConstruction || fMin != m_fMinFrequency || fMax != m_fMaxFrequency ||
                          x.db_octave_slope() != m_fSlopeDbPerOctave;
    m_fMinFrequency = fMin;
    m_fMaxFrequency = fMax;
    m_fSlopeDbPerOctave = std::isfinite(x.db_octave_slope()) ? x.db_octave_slope() : 0.0f;
    if (bChanged)
        ComputeFrequencies();
    m_fFloorDb = std::isfinite(x.db_floor()) ? x.db_floor() : -120.0f;
    // -120 dB becomes 1e-6.
    m_fFloorLinear = static_cast<float>(std::pow(10.0, static_cast<double>(m_fFloorDb) * 0.05));
    // A floor such as -1000 dB underflows to 0 in single precision. The merges clamp to this value
    // and divide by magnitudes clamped to it, so it has to stay above zero.
    if (!(m_fFloorLinear > 0.0f))
        m_fFloorLinear = 1e-30f;
}

void CHalvornSpectralAnalyzerProbe::ComputeFrequencies()
{
    const int32_t P = m_iDisplayPoints;
    m_vfPointFrequencies.assign(static_cast<size_t>(P), 0.0f);
    m_vfSlope.assign(static_cast<size_t>(P), 0.0f);
    const float fLogMin = std::log10(m_fMinFrequency);
    const float fLogMax = std::log10(m_fMaxFrequency);
    const float fNyquist = static_cast<float>(std::max(1, m_iSampleRate)) * 0.5f;
    for (int32_t i = 0; i < P; ++i)
    {
        // With 3 points from 20 to 20000 Hz the middle one lies at about 632.5 Hz, the geometric
        // mean. It is stored as a fraction of half the sample rate, about 0.02635 at 48000 Hz. A
        // single point sits at the lower limit.
        const float t = P > 1 ? static_cast<float>(i) / static_cast<float>(P - 1) : 0.0f;
        m_vfPointFrequencies[static_cast<size_t>(i)] = std::pow(10.0f, fLogMin + t * (fLogMax - fLogMin)) * (1.0f / fNyquist);
    }
    // The interpolation kernel of each point: 8 bins from k0, weights L(k - x), x its
    // fractional bin; k0 = -1 marks a point beyond the last bin's reach.
    const int32_t B = m_iFFTSize / 2;
    const float kPiF = 3.14159265358979f;
    m_vfKernel.assign(static_cast<size_t>(P) * 8, 0.0f);
    m_viKernelStart.assign(static_cast<size_t>(P), -1);
    for (int32_t p = 0; p < P; ++p)
    {
        // 632.5 Hz at 48000 Hz with 4096 samples falls at bin 53.97 of 2048, so its kernel starts
        // at bin 50 and ends at bin 57.
        const float x = m_vfPointFrequencies[static_cast<size_t>(p)] * static_cast<float>(B);
        if (!(x - 4.0f < static_cast<float>(B)))
            continue;
        int32_t k0 = std::max(0, static_cast<int32_t>(std::ceil(x - 4.0f)));
        // Near the top the start moves down so that all 8 bins exist: with 256 bins and x = 255,
        // 251 becomes 248. ComputeResult reads 8 bins from here without a check of its own.
        k0 = std::max(0, k0 - std::max(0, k0 + 8 - B));
        m_viKernelStart[static_cast<size_t>(p)] = k0;
        for (int32_t k = k0; k < k0 + 8 && k < B; ++k)
        {
            const float s = kPiF * (static_cast<float>(k) - x);
            const float s2 = s * s;
            float L;
            // At a distance of zero the formula would be 0 / 0, and its limit is 1. The upper cut
            // is the square of 4 pi, a distance of 4 bins, so bins that came in only because the
            // start was shifted or held at 0 weigh nothing.
            if (s2 < 1e-6f)
                L = 1.0f;
            else if (s2 >= 157.91368f)
                L = 0.0f;
            else
                L = std::sin(s) * std::sin(s / 4.0f) / (s2 / 4.0f);
            m_vfKernel[static_cast<size_t>(p) * 8 + static_cast<size_t>(k - k0)] = L;
        }
    }
    if (P > 0)
    {
        // The tilt pivots on the middle point: at 3 dB per octave a point at twice its frequency
        // gets +3 dB and one at half gets -3 dB. Only ratios count, so the scaling by half the
        // sample rate cancels out.
        const float fCentre = m_vfPointFrequencies[static_cast<size_t>(P / 2)];
        for (int32_t i = 0; i < P; ++i)
            m_vfSlope[static_cast<size_t>(i)] =
                i == P / 2 ? 0.0f : m_fSlopeDbPerOctave * std::log2(m_vfPointFrequencies[static_cast<size_t>(i)] / fCentre);
    }
}

CHalvornSpectralAnalyzerProbe::Timing CHalvornSpectralAnalyzerProbe::TimingOf(const SpectralAnalyzerConfiguration& x,
                                                                              const SpectralAnalyzer& xAnalyzer,
                                                                              bool bConstruction) const
{
    // Works from the analyser record passed in and not from the reader's members, so ApplySetting
    // can call it on the control side.
    float fMin, fMax;
    UsableRange(xAnalyzer.min_frequency(), xAnalyzer.max_frequency(), &fMin, &fMax);
    Timing t;
    t.fAttack = Attack(x.attack(), xAnalyzer.attack());
    t.fRelease = Attack(x.release(), xAnalyzer.release());
    // 20 to 20000 Hz spans about 9.97 octaves; with 1000 points, a width of 0.1 octave gives
    // 10.03, cut to 10 points.
    const float fOctaves = std::log2(fMax / fMin);
    const float fPoints = bConstruction
                              ? x.smoothing_window_width() * (static_cast<float>(m_iDisplayPoints) / fOctaves)
                              : static_cast<float>(m_iDisplayPoints) * x.smoothing_window_width() / fOctaves;
    // Clamped while still a float, because converting an out-of-range float to an integer is
    // undefined; NaN and infinity switch the smoothing off.
    t.iSmoothingPoints =
        std::isfinite(fPoints)
            ? static_cast<int32_t>(std::min(std::max(fPoints, 0.0f), static_cast<float>(kMaxSmoothingPoints)))
            : 0;
    return t;
}

void CHalvornSpectralAnalyzerProbe::ApplyConfigurations(const Setting& xSetting, bool bConstruction)
{
    // The normalisers keep the values they were built with.
    for (size_t i = 0; i < m_vConfigurations.size() && i < static_cast<size_t>(xSetting.configurations_size()); ++i)
    {
        SpectralAnalyzerConfiguration x;
        Unpack(xSetting.configurations(static_cast<int>(i)).configuration_specific_setting(), x);
        // Uses m_xAnalyzer for the fallbacks and the range, so the analyser record has to be
        // updated before this method runs.
        const Timing t = TimingOf(x, m_xAnalyzer, bConstruction);
        m_vfAttack[i] = t.fAttack;
        m_vfRelease[i] = t.fRelease;
        m_viSmoothingPoints[i] = t.iSmoothingPoints;
        m_vSmoothers[i].fAttack = m_vfAttack[i];
        m_vSmoothers[i].fRelease = m_vfRelease[i];
        m_vConfigurations[i].pxConfiguration->mutable_configuration_specific_setting()->PackFrom(x);
    }
}

void CHalvornSpectralAnalyzerProbe::ApplyFrameSetting(const Setting& xSetting)
{
    // Kept so the packed record is rewritten only if the range or the tilt in force really moved.
    const float fMin = m_fMinFrequency, fMax = m_fMaxFrequency, fSlope = m_fSlopeDbPerOctave;
    Unpack(xSetting.probe_specific_setting(), m_xAnalyzer);
    ApplyAnalyzer(m_xAnalyzer, false);
    if (fMin != m_fMinFrequency || fMax != m_fMaxFrequency || fSlope != m_fSlopeDbPerOctave)
        m_xSetting.mutable_probe_specific_setting()->PackFrom(m_xAnalyzer);
    ApplyConfigurations(xSetting);
}

ProbeRequirements CHalvornSpectralAnalyzerProbe::GetRequirements() const
{
    ProbeRequirements r;
    r.iFrameCount = 5;
    r.iRingLength = m_iFFTSize;
    r.iFrameLength = m_iFFTSize;
    r.iFrameLayout = 0;
    r.iDecimation = 1;
    r.iDefaultDownsampling = 0;
    return r;
}

void CHalvornSpectralAnalyzerProbe::ProcessBlock()
{
    // The step size is the hop: the number of new samples wanted before another frame is made.
    const int iFrame = AcquireFrame(m_iStepSize);
    if (iFrame >= 0)
    {
        auto& xFrame = m_vFrameBuffers[static_cast<size_t>(iFrame)];
        for (auto& xEntry : m_mapRings)
        {
            auto it = xFrame.find(xEntry.first);
            if (it == xFrame.end())
                continue;
            std::vector<float>& v = it->second;
            const int32_t n = xEntry.second.CopyOldest(v.data(), static_cast<int32_t>(v.size()));
            // The buffer still holds an earlier, already windowed capture, so what the ring did
            // not fill is cleared: 1000 samples in a 4096 frame leave 3096 zeros.
            std::fill(v.begin() + n, v.end(), 0.0f);
            // The ring keeps its samples: consecutive frames overlap when the hop is shorter.
            xEntry.second.iUnread = 0;
        }
        StampFrame(iFrame);
        PublishFrame(iFrame);
    }
    // A new setting rides with the frames captured after it and is applied when the reader
    // analyses the first of them.
    const int iSlot = TakePendingSetting();
    if (iSlot >= 0)
    {
        // Read while the slot is still held; the new hop counts from the next AcquireFrame on.
        m_iStepSize = m_aiSlotSteps[static_cast<size_t>(iSlot)];
        AdoptSettingOf(iSlot);
        ReleaseSettingSlot(iSlot);
    }
}

// Returns null for a channel that has no spectrum, which both merges check before they read.
const float* CHalvornSpectralAnalyzerProbe::Spectrum(int32_t iPosition, int32_t iChannel) const
{
    auto it = m_mapSpectra.find({iPosition, iChannel});
    return it != m_mapSpectra.end() ? it->second.data() : nullptr;
}

void CHalvornSpectralAnalyzerProbe::MergeAbsoluteDb(size_t iConfiguration, float fScale)
{
    const ProbeConfigurationRef& xRef = m_vConfigurations[iConfiguration];
    // Bins that no channel adds to remain 0 and come out near -765 dB; the output clamp in
    // ComputeResult later lifts them to the floor.
    std::fill(m_vfBins.begin(), m_vfBins.end(), 0.0f);
    const size_t B = m_vfBins.size();
    const float fFloor = m_fFloorLinear;
    const int iMethod = xRef.iMergeMethod;
    if (!xRef.vInputs.empty())
    {
        float fSign = 1.0f;
        for (size_t c = 0; c < xRef.vChannels.size(); ++c)
        {
            const float* X = Spectrum(xRef.vInputs[0], xRef.vChannels[c]);
            if (!X)
                continue;
            for (size_t k = 0; k < B; ++k)
            {
                // Magnitudes are combined, not complex values, so the phase between channels has
                // no influence here.
                const float a = std::sqrt(X[2 * k] * X[2 * k] + X[2 * k + 1] * X[2 * k + 1]);
                float& v = m_vfBins[k];
                switch (iMethod)
                {
                case Configuration::MAX:
                    v = std::max(fFloor, std::max(a, v));
                    break;
                case Configuration::SIDE:
                case Configuration::DIFF:
                    // For two channels the sign is +1 and then -1: magnitudes 0.5 and 0.2 give 0.5
                    // and then 0.3. The absolute value makes the order of the two irrelevant,
                    // apart from the floor.
                    v = std::max(fFloor, std::fabs(v + fSign * a));
                    break;
                case Configuration::SUM:
                case Configuration::MID:
                    v = std::max(fFloor, v + a);
                    break;
                default:
                    break;
                }
            }
            fSign = c == 0 ? -1.0f : fSign - 2.0f;
        }
    }
    // The halving makes a two-channel sum an average, so two equal channels read the same level as
    // one of them alone.
    const float J = iMethod == Configuration::SUM && xRef.vChannels.size() == 2 ? 0.5f : 1.0f;
    for (float& v : m_vfBins)
        v = FastDb(v * J * fScale);
}

void CHalvornSpectralAnalyzerProbe::MergeDifferenceDb(size_t iConfiguration, float fScale)
{
    const ProbeConfigurationRef& xRef = m_vConfigurations[iConfiguration];
    const size_t B = m_vfBins.size();
    const float fFloor = m_fFloorLinear;
    // Without two inputs to compare, the curve is flat at 0 dB.
    if (xRef.vInputs.size() < 2 || xRef.vChannels.empty())
    {
        std::fill(m_vfBins.begin(), m_vfBins.end(), 0.0f);
        return;
    }
    // A single channel stands in for both sides, which keeps the four lookups below uniform.
    const bool bOne = xRef.vChannels.size() == 1;
    const int32_t c0 = xRef.vChannels[0];
    const int32_t c1 = bOne ? c0 : xRef.vChannels[1];
    const float* a0 = Spectrum(xRef.vInputs[0], c0);
    const float* a1 = Spectrum(xRef.vInputs[0], c1);
    const float* b0 = Spectrum(xRef.vInputs[1], c0);
    const float* b1 = Spectrum(xRef.vInputs[1], c1);
    if (!a0 || !a1 || !b0 || !b1)
    {
        std::fill(m_vfBins.begin(), m_vfBins.end(), 0.0f);
        return;
    }
    auto mag = [](float re, float im) { return std::sqrt(re * re + im * im); };
    double dSum = 0.0;
    for (size_t k = 0; k < B; ++k)
    {
        const size_t r = 2 * k, i = 2 * k + 1;
        float fIn, fOut;
        switch (xRef.iMergeMethod)
        {
        // Mid and side are formed from the complex bins, so phase matters here, unlike in the
        // absolute merge.
        case Configuration::MID:
            fIn = bOne ? mag(a0[r], a0[i]) : mag((a0[r] + a1[r]) * 0.5f, (a0[i] + a1[i]) * 0.5f);
            fOut = bOne ? mag(b0[r], b0[i]) : mag((b0[r] + b1[r]) * 0.5f, (b0[i] + b1[i]) * 0.5f);
            break;
        case Configuration::SIDE:
            // One channel has no side signal; both magnitudes take the floor and the ratio becomes
            // 1, close to 0 dB.
            fIn = bOne ? fFloor : mag((a0[r] - a1[r]) * 0.5f, (a0[i] - a1[i]) * 0.5f);
            fOut = bOne ? fFloor : mag((b0[r] - b1[r]) * 0.5f, (b0[i] - b1[i]) * 0.5f);
            break;
        default:
            fIn = bOne ? mag(a0[r], a0[i]) : std::max(mag(a0[r], a0[i]), mag(a1[r], a1[i]));
            fOut = bOne ? mag(b0[r], b0[i]) : std::max(mag(b0[r], b0[i]), mag(b1[r], b1[i]));
            break;
        }
        const float d = std::max(fFloor, fIn);
        // Pulls the ratio towards 1 where the first input is weak. At d = 10 the term is about
        // 2e-6 and an output of 20 reads about 6 dB; at d = 1e-6 it is 0.2, so an output of 0.001
        // reads close to 0 dB instead of 60.
        const float reg = 0.1f / (d * 500.0f * d + 0.5f);
        m_vfBins[k] = FastDb((std::max(fFloor, fOut) + reg) / (reg + d));
        dSum += d;
    }
    // If the scaled mean magnitude of the first input is below 5e-5, the whole curve is set to 0
    // dB, so near silence shows no difference.
    if (dSum * fScale / static_cast<double>(B) < 5e-5)
        std::fill(m_vfBins.begin(), m_vfBins.end(), 0.0f);
}

void CHalvornSpectralAnalyzerProbe::ComputeResult(float fSeconds)
{
    const size_t P = static_cast<size_t>(m_iDisplayPoints);
    const int iFrame = m_bReady.load() ? TakeReadyFrame(true) : -1;
    if (iFrame >= 0)
    {
        // Every analysed frame applies the setting it carries, the one the probe was built with
        // included (frames carry that until an update reaches the audio side): from the first
        // frame on, the smoothing width counts as a later setting counts it. Applying the
        // setting already in force again changes nothing, so only the first frame and frames
        // with a newer setting are worked through.
        const Setting* pSetting = SettingOfFrame(iFrame);
        if (!pSetting && !m_bFrameSettingApplied)
            pSetting = &m_xSetting;   // still the built setting's records
        if (pSetting)
            ApplyFrameSetting(*pSetting);
        m_bFrameSettingApplied = true;
        const int32_t N = m_iFFTSize;
        auto& xFrame = m_vFrameBuffers[static_cast<size_t>(iFrame)];
        const std::vector<float>& w = *m_pvfWindow;
        for (auto& xEntry : xFrame)
        {
            std::vector<float>& x = xEntry.second;
            // Windows the frame in place, which works because ProcessBlock overwrites the whole
            // buffer before publishing it again.
            for (int32_t i = 0; i < N; ++i)
                x[static_cast<size_t>(i)] *= w[static_cast<size_t>(i)];
            auto itSpectrum = m_mapSpectra.find(xEntry.first);
            if (itSpectrum != m_mapSpectra.end())
                m_xFFT.Forward(x.data(), itSpectrum->second.data());
        }
        const float fScale = 2.0f * kPi / static_cast<float>(N);
        // The order matters: frequency smoothing comes before the peak is measured, and the tilt
        // is added after normalising so that it does not affect the gain.
        for (size_t n = 0; n < m_vConfigurations.size(); ++n)
        {
            if (m_vbDifference[n])
                MergeDifferenceDb(n, fScale);
            else
                MergeAbsoluteDb(n, fScale);
            std::vector<float>& vfDisplay = m_vvfDisplay[n];
            // Lanczos interpolation (a = 4) of the bins onto the display points, with the
            // kernels made with the frequencies; points whose kernel reaches no bin (above half
            // the sample rate) read the floor.
            for (size_t p = 0; p < P; ++p)
            {
                if (m_viKernelStart[p] < 0)
                {
                    vfDisplay[p] = m_vbDifference[n] ? 0.0f : m_fFloorDb;
                    continue;
                }
                const float* pfWeights = &m_vfKernel[p * 8];
                const float* pfBins = &m_vfBins[static_cast<size_t>(m_viKernelStart[p])];
                float fValue = 0.0f;
                for (int32_t k = 0; k < 8; ++k)
                    fValue += pfWeights[k] * pfBins[k];
                vfDisplay[p] = fValue;
            }
            const int32_t S = m_viSmoothingPoints[n];
            if (S >= 3)
            {
                // The half width is S rounded up to a multiple of 4, then halved: S = 10 gives 12
                // and H = 6, a triangle over 13 points with weights from 1 at the centre down to
                // 1/7.
                const int32_t H = ((S + 3) & ~3) / 2;
                const float z = 1.0f / static_cast<float>(H + 1);
                for (int32_t i = 0; i < static_cast<int32_t>(P); ++i)
                {
                    float fSum = 0.0f, fWeights = 0.0f;
                    for (int32_t j = std::max(i - H, 0); j < std::min<int32_t>(i + H + 1, static_cast<int32_t>(P)); ++j)
                    {
                        const float fW = 1.0f - static_cast<float>(std::abs(j - i)) * z;
                        fSum += fW * vfDisplay[static_cast<size_t>(j)];
                        fWeights += fW;
                    }
                    // Dividing by the weights actually used keeps the ends level, where part of
                    // the triangle falls outside. Results go to a work buffer because later points
                    // still need the unsmoothed neighbours.
                    m_vfWork[static_cast<size_t>(i)] = fWeights > 0.0f ? fSum / fWeights : fSum;
                }
                std::copy(m_vfWork.begin(), m_vfWork.begin() + static_cast<std::ptrdiff_t>(P), vfDisplay.begin());
            }
            if (m_viNormalizer[n] >= 0 && P > 0)
            {
                Normalizer& x = m_vNormalizers[static_cast<size_t>(m_viNormalizer[n])];
                const float fPeak = *std::max_element(vfDisplay.begin(), vfDisplay.end());
                // At or below the silence threshold the current gain is kept, so pauses do not
                // drive it up. For a peak of -30, a target of -10 and a maximum of 12, the wanted
                // gain is 12; at speed 0.25 the gain goes from 0 to 3 and then to 5.25. It
                // advances per analysed frame, not per second.
                const float fWanted = fPeak > x.fSilenceThreshold
                                          ? std::min(std::max(x.fTarget - fPeak, -x.fMaxGain), x.fMaxGain)
                                          : x.fGain;
                x.fGain = fWanted * x.fSpeed + (1.0f - x.fSpeed) * x.fGain;
                for (float& v : vfDisplay)
                    v += x.fGain;
            }
            if (!m_vbDifference[n])
                for (size_t p = 0; p < P; ++p)
                    vfDisplay[p] += m_vfSlope[p];
        }
        // Released only now, as the samples and the setting it carries were in use until here.
        ReleaseFrame(iFrame);
    }
    // Time smoothing between reads, also when no new frame arrived.
    const float t = std::max(0.0f, fSeconds);
    for (size_t i = 0; i < m_vConfigurations.size(); ++i)
    {
        Smoother& s = m_vSmoothers[i];
        // The share of the old state that remains after t seconds. With an attack of 0.1 s and
        // 0.05 s elapsed it is 0.607, so a rise from -60 towards -20 dB reaches about -44.3. Times
        // up to a millisecond jump straight to the target, which also avoids dividing by zero.
        const float a = s.fAttack > 0.001f ? std::pow(kE, -t / s.fAttack) : 0.0f;
        const float r = s.fRelease > 0.001f ? std::pow(kE, -t / s.fRelease) : 0.0f;
        const std::vector<float>& vfIn = m_vvfDisplay[i];
        float* pfOut = m_vConfigurations[i].pxConfiguration->mutable_output()->mutable_data();
        for (size_t p = 0; p < P; ++p)
        {
            float& fState = s.vfState[p];
            const float x = vfIn[p];
            // For differences, attack means moving away from 0 dB in either direction: -6 going to
            // -9 is an attack, -9 going to -6 a release.
            const bool bRising = s.iMode == 0 ? fState < x : std::fabs(fState) < std::fabs(x);
            const float c = bRising ? a : r;
            fState = (1.0f - c) * x + c * fState;
            // Holds the shown level at the floor even where scaling, gain or tilt has pushed the
            // curve below it.
            if (s.iMode == 0 && fState < s.fFloor)
                fState = s.fFloor;
            pfOut[p] = fState;
        }
    }
    // The full count is reported even without a new frame, because the smoothed state covers every
    // point.
    m_xSetting.set_returned_display_points(m_iDisplayPoints);
}

bool CHalvornSpectralAnalyzerProbe::ApplySetting(const Setting& xSetting)
{
    SpectralAnalyzer xNew;
    Unpack(xSetting.probe_specific_setting(), xNew);
    // Requests that map to the same supported size need no rebuild: 4000 and 4096 both use 4096.
    if (SupportedSize(xNew.fft_block_size()) != m_iFFTSize)
        return true;
    // Compared with what the reader will have in force once what was handed over arrives (the
    // reader's own records are its thread's alone).
    bool bChanges = xNew.SerializeAsString() != m_xHandedAnalyzer.SerializeAsString();
    // Worked on as a copy, so if no slot is free the handed-over record stays as it was and a
    // later call with the same setting still counts as a change.
    std::vector<Timing> vxTimings = m_vxHandedTimings;
    for (size_t i = 0; i < vxTimings.size() && i < static_cast<size_t>(xSetting.configurations_size()); ++i)
    {
        SpectralAnalyzerConfiguration x;
        Unpack(xSetting.configurations(static_cast<int>(i)).configuration_specific_setting(), x);
        // Leaves out the construction flag, which matches how the reader will compute the timings
        // when the setting arrives.
        const Timing t = TimingOf(x, xNew);
        Timing& xHanded = vxTimings[i];
        bChanges = bChanges || t.fAttack != xHanded.fAttack || t.fRelease != xHanded.fRelease ||
                   t.iSmoothingPoints != xHanded.iSmoothingPoints;
        xHanded = t;
    }
    if (!bChanges)
        return false;
    const int iSlot = ClaimSettingSlot();
    if (iSlot < 0)
        return false;   // every slot in use at this instant: the update is dropped
    // The step and the setting go into the slot before it is published. The control side's records
    // follow only once the hand-over has happened.
    m_aiSlotSteps[static_cast<size_t>(iSlot)] = std::max(0, xNew.step_size());
    FileSetting(iSlot, xSetting);
    PublishSettingSlot(iSlot);
    m_xHandedAnalyzer = xNew;
    m_vxHandedTimings = std::move(vxTimings);
    return false;
}

// Only the time smoothing starts over. The last analysed curves and the normaliser gains remain,
// so the next read moves from the resting value towards the last curve even without a new frame.
void CHalvornSpectralAnalyzerProbe::Reset()
{
    for (Smoother& s : m_vSmoothers)
        std::fill(s.vfState.begin(), s.vfState.end(), s.fFloor);
}
