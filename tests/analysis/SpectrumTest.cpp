// The spectrum wrapper of the engine's taps and the spectral analyser probe: status codes, the
// level a sine reads at its bin, points above half the sample rate, time smoothing, oversized
// blocks, and requests that must not set the analyser up again on every read.
#include <gtest/gtest.h>

#include "CHalvornFFT.h"
#include "CHalvornSpectralAnalyzerProbe.h"
#include "ProbeTestKit.h"

using namespace probetest;
using namespace Halvorn::Data::Probe;

namespace
{
SpectrumTapSetting Request(int iValues, int iBlock = 4096, float fMin = 3000.0f, float fMax = 6000.0f,
                           float fRelease = 0.0f, int iSmoothing = 0)
{
    SpectrumTapSetting x;
    x.iNumValues = iValues;
    x.iMode = 1;
    x.aiSetup[0] = iBlock;
    x.aiSetup[1] = 1;   // Hann
    x.aiSetup[2] = iSmoothing;
    x.afSetup[0] = 0.0f;   // attack: follow at once
    x.afSetup[1] = fRelease;
    x.afSetup[3] = fMin;
    x.afSetup[4] = fMax;
    return x;
}

// The level of a full-scale sine at its bin with the symmetric Hann window: |X| = (N - 1) / 4.
double SineLevelDb(int n, double dScale)
{
    return 20.0 * std::log10((n - 1) / 4.0 * dScale);
}
} // namespace

TEST(SpectrumFFT, RefusesWhatItCannotAnalyseAndStaysIdle)
{
    struct Case
    {
        int iRate;
        SpectrumTapSetting x;
        int iStatus;
    } const kCases[] = {
        {48000, Request(8, 1000), 1},
        {32000, Request(8), 2},
        {48000, Request(0), 3},
        {48000, Request(CHalvornFFT::kMaxValues + 1), 3},
        {48000, Request(8), 0},
    };
    for (const Case& c : kCases)
    {
        CHalvornFFT x;
        EXPECT_EQ(x.Setup(c.iRate, c.x), c.iStatus);
        std::vector<float> v(8192, 0.5f), out(8);
        x.AddSamples(v.data(), 8192);
        x.Process();
        EXPECT_EQ(x.HasSpectrum(), c.iStatus == 0) << c.iStatus;
        EXPECT_EQ(x.ReadSpectrum(out.data(), 8), c.iStatus == 0);
        // Requests are compared with the configuration in force: a refused one never is.
        EXPECT_EQ(x.SettingsDiffer(c.x), c.iStatus != 0) << c.iStatus;
    }
}

TEST(SpectrumFFT, LogFrequenciesAndTableInterpolation)
{
    const std::vector<float> v = CHalvornFFT::MakeLogFrequencies(5, 44100, 20.0f, 20000.0f);
    const float kExpected[5] = {20.0f, 112.47f, 632.46f, 3556.56f, 20000.0f};
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(v[static_cast<size_t>(i)] * 22050.0f, kExpected[i], 0.02f);
    EXPECT_NEAR(CHalvornFFT::MakeLogFrequencies(1, 44100, 20.0f, 20000.0f)[0] * 22050.0f, 20.0f, 1e-3f);

    const float t[4] = {0.0f, 1.0f, 3.0f, 7.0f};
    const float p[4] = {0.125f, 0.5f, 0.625f, 2.0f};
    float d[4] = {-1, -1, -1, -1};
    CHalvornFFT::InterpolateTable(t, d, p, 4, 4);
    EXPECT_FLOAT_EQ(d[0], 0.5f);
    EXPECT_FLOAT_EQ(d[1], 3.0f);
    EXPECT_FLOAT_EQ(d[2], 5.0f);
    EXPECT_EQ(d[3], -1.0f) << "past the table: left unwritten";
}

// The wrapper's Hann window is 0.5 - 0.5 cos(2 pi n / (N - 1)) in single precision: a windowed
// spectrum equals, bit for bit, the unwindowed spectrum of samples multiplied by that table.
TEST(SpectrumFFT, TheHannWindowIsTakenInSinglePrecision)
{
    for (int iBlock : {512, 4096})
    {
        const std::vector<float> v = Sine(0.7, 1234.5, 48000, static_cast<size_t>(iBlock), 0.3);
        std::vector<float> vWindowed(v.size());
        for (int i = 0; i < iBlock; ++i)
            vWindowed[static_cast<size_t>(i)] =
                v[static_cast<size_t>(i)] *
                (0.5f - 0.5f * std::cos(6.28318548f * static_cast<float>(i) / static_cast<float>(iBlock - 1)));
        CHalvornFFT xHann, xPlain;
        SpectrumTapSetting x = Request(200, iBlock, 20.0f, 20000.0f);
        ASSERT_EQ(xHann.Setup(48000, x), 0);
        x.aiSetup[1] = 0;   // no window
        ASSERT_EQ(xPlain.Setup(48000, x), 0);
        xHann.AddSamples(v.data(), iBlock);
        xHann.Process();
        xPlain.AddSamples(vWindowed.data(), iBlock);
        xPlain.Process();
        std::vector<float> vHann(200), vPlain(200);
        ASSERT_TRUE(xHann.ReadSpectrum(vHann.data(), 200));
        ASSERT_TRUE(xPlain.ReadSpectrum(vPlain.data(), 200));
        for (size_t j = 0; j < vHann.size(); ++j)
            EXPECT_EQ(vHann[j], vPlain[j]) << iBlock << " point " << j;
    }
}

TEST(SpectrumFFT, ASinePeaksAtItsBinAndPointsPastTheLastBinReadZero)
{
    CHalvornFFT x;
    ASSERT_EQ(x.Setup(48000, Request(4, 4096, 3000.0f, 60000.0f)), 0);
    const std::vector<float> v = Sine(1.0, 3000.0, 48000, 4096);   // bin 256 of 4096
    x.AddSamples(v.data(), 4096);
    x.Process();
    std::vector<float> out(4);
    ASSERT_TRUE(x.ReadSpectrum(out.data(), 4));
    EXPECT_NEAR(out[0], SineLevelDb(4096, 1.0 / 2048.0), 0.05);
    EXPECT_EQ(out[3], 0.0f) << "60 kHz: the point's window lies wholly past the last bin";
}

// The release is a fall in dB per second: bins fall by it per second of transforms, and a
// release of 0 dB or more holds them.
TEST(SpectrumFFT, ReleaseLetsBinsFallByItsRateOrHoldsThem)
{
    struct Case
    {
        float fRelease;
        double dFallDb;   // after one transform of silence (4096 samples at 48 kHz)
    } const kCases[] = {
        {0.0f, 0.0},
        {12.0f, 0.0},
        {-1e30f, -1000.0},   // falls to the floor at once
    };
    for (const Case& c : kCases)
    {
        CHalvornFFT x;
        ASSERT_EQ(x.Setup(48000, Request(4, 4096, 3000.0f, 6000.0f, c.fRelease)), 0);
        const std::vector<float> v = Sine(1.0, 3000.0, 48000, 4096);
        x.AddSamples(v.data(), 4096);
        x.Process();
        std::vector<float> vBefore(4), vAfter(4);
        ASSERT_TRUE(x.ReadSpectrum(vBefore.data(), 4));
        const std::vector<float> vSilence(4096, 0.0f);
        x.AddSamples(vSilence.data(), 4096);
        x.Process();
        ASSERT_TRUE(x.ReadSpectrum(vAfter.data(), 4));
        if (c.dFallDb == 0.0)
            EXPECT_NEAR(vAfter[0], vBefore[0], 1e-4) << c.fRelease << " dB: the bins hold";
        else
            EXPECT_NEAR(vAfter[0], CHalvornFFT::kFloorDb, 0.01) << c.fRelease;
    }
}

TEST(SpectrumFFT, OneSpectrumWaitsAndBurstsKeepTheNewestSamples)
{
    CHalvornFFT x;
    ASSERT_EQ(x.Setup(48000, Request(2, 512, 3000.0f, 6000.0f)), 0);
    std::vector<float> out(2), vWrong(3);
    EXPECT_FALSE(x.ReadSpectrum(out.data(), 2));
    const std::vector<float> vSine = Sine(1.0, 3000.0, 48000, 1536);
    x.AddSamples(vSine.data(), 1536);   // three blocks, one spectrum
    x.Process();
    const std::vector<float> vSilence(512, 0.0f);
    x.AddSamples(vSilence.data(), 512);
    x.Process();   // dropped: the first is still unread
    EXPECT_FALSE(x.ReadSpectrum(vWrong.data(), 3)) << "a count other than the configured one takes nothing";
    ASSERT_TRUE(x.ReadSpectrum(out.data(), 2));
    EXPECT_GT(out[0], -20.0f);
    EXPECT_FALSE(x.ReadSpectrum(out.data(), 2));

    // A burst longer than the input ring keeps only the newest samples.
    std::vector<float> vBurst(30000, 0.0f);
    std::copy(vSine.begin(), vSine.begin() + 512, vBurst.end() - 512);
    x.AddSamples(vBurst.data(), static_cast<int>(vBurst.size()));
    x.Process();
    ASSERT_TRUE(x.ReadSpectrum(out.data(), 2));
    EXPECT_GT(out[0], -20.0f);
}

// Requests are compared with the configuration in force, where the smoothing width and the
// attack are stored clamped: one beyond their range differs on every check.
TEST(SpectrumFFT, RequestsCompareWithTheConfigurationInForce)
{
    CHalvornFFT x;
    const SpectrumTapSetting xBase = Request(16, 4096, 20.0f, 20000.0f, -20.0f, 12);
    struct Case
    {
        const char* pszChange;
        void (*fnChange)(SpectrumTapSetting&);
        bool bDiffersAfterItsSetup;   // set up with the request, then asked again
        bool bDiffersFromBase;        // set up with the base request
    } const kCases[] = {
        {"nothing", [](SpectrumTapSetting&) {}, false, false},
        {"smoothing width above 24", [](SpectrumTapSetting& r) { r.aiSetup[2] = 30; }, true, true},
        {"smoothing width 24", [](SpectrumTapSetting& r) { r.aiSetup[2] = 24; }, false, true},
        {"attack above 1", [](SpectrumTapSetting& r) { r.afSetup[0] = 2.0f; }, true, true},
        {"number of values", [](SpectrumTapSetting& r) { r.iNumValues = 17; }, false, true},
        {"release by 0.005", [](SpectrumTapSetting& r) { r.afSetup[1] -= 0.005f; }, false, false},
        {"release by 10", [](SpectrumTapSetting& r) { r.afSetup[1] = -10.0f; }, false, true},
        {"frequency range", [](SpectrumTapSetting& r) { r.afSetup[4] = 10000.0f; }, false, false},
    };
    for (const Case& c : kCases)
    {
        SpectrumTapSetting xRequest = xBase;
        c.fnChange(xRequest);
        ASSERT_EQ(x.Setup(48000, xRequest), 0) << c.pszChange;
        EXPECT_EQ(x.SettingsDiffer(xRequest), c.bDiffersAfterItsSetup) << c.pszChange;
        EXPECT_EQ(x.SettingsDiffer(xRequest), c.bDiffersAfterItsSetup) << c.pszChange << ", asked again";
        ASSERT_EQ(x.Setup(48000, xBase), 0);
        EXPECT_EQ(x.SettingsDiffer(xRequest), c.bDiffersFromBase) << c.pszChange << ", against the base";
    }
}

// ---- the spectral analyser probe ----

namespace
{
Setting Analyser(std::vector<int> viInputs, int iProcess, float fMin, float fMax, int iPoints = 2, int iMerge = 0,
                 std::vector<int> viChannels = {0})
{
    Setting x;
    x.set_type(Setting::SPECTRAL_ANALYZER);
    x.set_display_points(iPoints);
    SpectralAnalyzer a;
    a.set_fft_block_size(4096);
    a.set_step_size(4096);
    a.set_min_frequency(fMin);
    a.set_max_frequency(fMax);
    a.set_db_floor(-100.0f);
    Pack(x.mutable_probe_specific_setting(), a);
    SpectralAnalyzerConfiguration c;
    c.set_process_type(static_cast<SpectralAnalyzerConfiguration::ProcessType>(iProcess));
    Pack(AddConfiguration(x, viInputs, viChannels, iMerge)->mutable_configuration_specific_setting(), c);
    return x;
}
} // namespace

TEST(SpectralAnalyzer, ASinePeaksAtItsBinWithTheAnalysersLevel)
{
    auto p = Make(Analyser({200}, 0, 3000.0f, 6000.0f));
    const Setting& r0 = Read(*p);
    EXPECT_EQ(r0.configurations(0).output(0), -100.0f) << "before the first frame: the floor";
    const std::vector<float> v = Sine(1.0, 3000.0, 48000, 8192);
    Feed(*p, v, nullptr, 200, 512);
    const Setting& r = Read(*p);
    const double dScale = 2.0 * M_PI / 4096.0;
    const float fLevel = CHalvornSpectralAnalyzerProbe::FastDb(static_cast<float>(4095.0 / 4.0 * dScale));
    EXPECT_NEAR(r.configurations(0).output(0), fLevel, 0.02);
    EXPECT_NEAR(r.configurations(0).output(0), SineLevelDb(4096, dScale), 0.1) << "the fast conversion is close";
    EXPECT_LT(r.configurations(0).output(1), r.configurations(0).output(0) - 40.0f) << "an octave away";
}

TEST(SpectralAnalyzer, PointsAboveNyquistReadTheFloorAndUnsupportedSizesWork)
{
    Setting x = Analyser({200}, 0, 3000.0f, 96000.0f, 8);
    SpectralAnalyzer a;
    x.probe_specific_setting().UnpackTo(&a);
    a.set_fft_block_size(3000);   // not supported: the nearest size is taken
    a.set_min_frequency(0.0f);    // no usable range: 20 Hz to 20 kHz
    Pack(x.mutable_probe_specific_setting(), a);
    auto q = Make(x);
    ASSERT_TRUE(q);
    auto p = Make(Analyser({200}, 0, 3000.0f, 96000.0f, 8));
    const std::vector<float> v = Sine(1.0, 3000.0, 48000, 8192);
    Feed(*p, v, nullptr, 200, 512);
    Feed(*q, v, nullptr, 200, 512);
    const Setting& r = Read(*p);
    EXPECT_EQ(r.configurations(0).output(7), -100.0f) << "96 kHz: far above half the sample rate";
    const Setting& rq = Read(*q);
    for (float f : rq.configurations(0).output())
        EXPECT_TRUE(std::isfinite(f));
}

TEST(SpectralAnalyzer, DifferenceModeComparesTheTwoPositions)
{
    auto p = Make(Analyser({1, 200}, 1, 3000.0f, 6000.0f));
    const std::vector<float> vIn = Sine(1.0, 3000.0, 48000, 8192);
    const std::vector<float> vOut = Sine(0.5, 3000.0, 48000, 8192);
    for (size_t i = 0; i < vIn.size(); i += 512)
    {
        float* apIn[1] = {const_cast<float*>(vIn.data() + i)};
        float* apOut[1] = {const_cast<float*>(vOut.data() + i)};
        p->Feed(apIn, 1, 512, 1);
        p->Feed(apOut, 200, 512, 1);
        p->EndBlock();
    }
    EXPECT_NEAR(Read(*p).configurations(0).output(0), -6.02, 0.1);

    auto q = Make(Analyser({1, 200}, 1, 3000.0f, 6000.0f));
    std::vector<float> vSilence(512, 0.0f);
    float* ap[1] = {vSilence.data()};
    for (int b = 0; b < 16; ++b)
    {
        q->Feed(ap, 1, 512, 1);
        q->Feed(ap, 200, 512, 1);
        q->EndBlock();
    }
    EXPECT_EQ(Read(*q).configurations(0).output(0), 0.0f) << "silence reads exactly 0";
}

// Two channels merged by each method (3 kHz sits on bin 256, so only that bin reaches the point),
// smoothing across points, and a reset that brings the handed-out values back to the floor.
TEST(SpectralAnalyzer, ChannelMergesSmoothingAndReset)
{
    const std::vector<float> vLeft = Sine(1.0, 3000.0, 48000, 8192);
    const std::vector<float> vRight = Sine(0.5, 3000.0, 48000, 8192);
    const float fUnit = static_cast<float>(4095.0 / 4.0 * 2.0 * M_PI / 4096.0);   // |X| of amplitude 1, scaled
    struct Case
    {
        int iMerge;
        float fMagnitude;   // of the merged bin, in units of fUnit
    } const kCases[] = {{Configuration::SUM, 0.75f}, {Configuration::MAX, 1.0f}, {Configuration::SIDE, 0.5f},
                        {Configuration::DIFF, 0.5f}};
    for (const Case& c : kCases)
    {
        auto p = Make(Analyser({200}, 0, 3000.0f, 6000.0f, 2, c.iMerge, {0, 1}));
        Feed(*p, vLeft, &vRight, 200, 512);
        EXPECT_NEAR(Read(*p).configurations(0).output(0), CHalvornSpectralAnalyzerProbe::FastDb(c.fMagnitude * fUnit), 0.02)
            << c.iMerge;
    }

    // P points from fMin to fMax, a sine on each, alternately 0 and -20 dB, read with a
    // smoothing width.
    const auto Smoothed = [&](float fMin, float fMax, int iPoints, float fWidth) {
        std::vector<float> vComb(8192, 0.0f);
        for (int i = 0; i < iPoints; ++i)
        {
            const double dFrequency = fMin * std::pow(double(fMax) / fMin, double(i) / (iPoints - 1));
            const std::vector<float> vSine = Sine(i % 2 ? 0.1 : 1.0, dFrequency, 48000, 8192);
            for (size_t k = 0; k < vComb.size(); ++k)
                vComb[k] += vSine[k];
        }
        Setting x = Analyser({200}, 0, fMin, fMax, iPoints);
        SpectralAnalyzerConfiguration xConfiguration;
        xConfiguration.set_smoothing_window_width(fWidth);
        Pack(x.mutable_configurations(0)->mutable_configuration_specific_setting(), xConfiguration);
        auto p = Make(x);
        Feed(*p, vComb, nullptr, 200, 512);
        const auto& out = Read(*p).configurations(0).output();
        return std::vector<float>(out.begin(), out.end());
    };
    // Nine points over an octave and a width of half an octave: 4 points, so each value is the
    // weighted mean of its neighbours up to 2 away with weights 1, 2/3 and 1/3.
    const std::vector<float> v = Smoothed(3000.0f, 6000.0f, 9, 0.0f), w = Smoothed(3000.0f, 6000.0f, 9, 0.5f);
    ASSERT_EQ(w.size(), 9u);
    EXPECT_NEAR(w[0], (v[0] + 2.0f / 3.0f * v[1] + 1.0f / 3.0f * v[2]) / 2.0f, 0.01);
    EXPECT_NEAR(w[4], (v[4] + 2.0f / 3.0f * (v[3] + v[5]) + 1.0f / 3.0f * (v[2] + v[6])) / 3.0f, 0.01);
    // A width wider than the display: two octaves over one are 18 points, H = 10, weights
    // 1 - d/11 over every point.
    const std::vector<float> vWide = Smoothed(3000.0f, 6000.0f, 9, 2.0f);
    ASSERT_EQ(vWide.size(), 9u);
    for (int i = 0; i < 9; ++i)
    {
        float fSum = 0.0f, fWeights = 0.0f;
        for (int j = 0; j < 9; ++j)
        {
            const float fW = 1.0f - static_cast<float>(std::abs(j - i)) * (1.0f / 11.0f);
            fSum += fW * v[static_cast<size_t>(j)];
            fWeights += fW;
        }
        EXPECT_NEAR(vWide[static_cast<size_t>(i)], fSum / fWeights, 0.01) << i;
    }
    // Every analysed frame takes the setting it carries, the one the probe was built with
    // included, and counts the width as points times width over octaves: 10 points over 3
    // octaves at 0.9 are 3 points, H = 2, weights 1, 2/3 and 1/3, from the first frame on (the
    // construction form, 0.9 times 10/3 points per octave, would be 2.99999976: no smoothing).
    const std::vector<float> v10 = Smoothed(1000.0f, 8000.0f, 10, 0.0f), w10 = Smoothed(1000.0f, 8000.0f, 10, 0.9f);
    ASSERT_EQ(w10.size(), 10u);
    for (int i = 0; i < 10; ++i)
    {
        float fSum = 0.0f, fWeights = 0.0f;
        for (int j = std::max(i - 2, 0); j < std::min(i + 3, 10); ++j)
        {
            const float fW = 1.0f - static_cast<float>(std::abs(j - i)) / 3.0f;
            fSum += fW * v10[static_cast<size_t>(j)];
            fWeights += fW;
        }
        EXPECT_NEAR(w10[static_cast<size_t>(i)], fSum / fWeights, 0.01) << i;
    }

    // A reset refills what is handed out with the floor; with an attack of 1 s, a read right
    // after it (no time passed) still shows the floor.
    Setting x = Analyser({200}, 0, 3000.0f, 6000.0f);
    SpectralAnalyzer a;
    x.probe_specific_setting().UnpackTo(&a);
    a.set_attack(1.0f);
    Pack(x.mutable_probe_specific_setting(), a);
    auto p = Make(x);
    Feed(*p, vLeft, nullptr, 200, 512);
    EXPECT_GT(Read(*p, 0.5f).configurations(0).output(0), -90.0f) << "on its way up from the floor";
    p->Reset();
    EXPECT_EQ(Read(*p, 0.0f).configurations(0).output(0), -100.0f);
}

namespace
{
// An impulse in the middle of the frame: under the Hann window its spectrum is flat.
std::vector<float> CentredImpulses(size_t n)
{
    std::vector<float> v(n, 0.0f);
    for (size_t i = 2048; i < n; i += 4096)
        v[i] = 1.0f;
    return v;
}

Setting Shaped(float fSlope, bool bNormalize, float fRelease)
{
    // Three points on bins 85, 170 and 340: an octave apart.
    Setting x = Analyser({200}, 0, 996.09375f, 3984.375f, 3);
    SpectralAnalyzer a;
    x.probe_specific_setting().UnpackTo(&a);
    a.set_db_octave_slope(fSlope);
    a.set_release(fRelease);
    Pack(x.mutable_probe_specific_setting(), a);
    SpectralAnalyzerConfiguration c;
    c.set_normalize(bNormalize);
    c.set_normalize_target(-10.0f);
    c.set_normalize_speed(1.0f);
    c.set_normalize_max_gain(100.0f);
    c.set_normalize_silence_thresh(-90.0f);
    Pack(x.mutable_configurations(0)->mutable_configuration_specific_setting(), c);
    return x;
}
} // namespace

TEST(SpectralAnalyzer, TiltNormalisationAndRelease)
{
    const std::vector<float> v = CentredImpulses(8192);
    // Levels go through the analyser's fast dB conversion.
    const float fScale = 2.0f * static_cast<float>(M_PI) / 4096.0f;
    const float fFlat = CHalvornSpectralAnalyzerProbe::FastDb(fScale);

    auto pTilt = Make(Shaped(3.0f, false, 0.0f));
    Feed(*pTilt, v, nullptr, 200, 512);
    const Setting& r = Read(*pTilt);
    EXPECT_NEAR(r.configurations(0).output(1), fFlat, 0.05) << "no tilt at the centre point";
    EXPECT_NEAR(r.configurations(0).output(0), fFlat - 3.0f, 0.05) << "an octave below";
    EXPECT_NEAR(r.configurations(0).output(2), fFlat + 3.0f, 0.05) << "an octave above";

    auto pNormal = Make(Shaped(0.0f, true, 0.0f));
    Feed(*pNormal, v, nullptr, 200, 512);
    const Setting& n = Read(*pNormal);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(n.configurations(0).output(i), -10.0f, 0.05) << "the peak is brought to the target";

    // With a release of 1 s, a read t seconds after the signal fell by 20 dB has fallen by e^-t
    // of the way to the new value (as a twin without release reads it), e being the
    // single-precision constant raised to a power.
    std::vector<float> vQuiet = v;
    for (float& f : vQuiet)
        f *= 0.1f;
    for (float t : {0.1f, 0.114f, 0.232f, 0.34f, 0.5f})
    {
        auto pRelease = Make(Shaped(0.0f, false, 1.0f));
        auto pTwin = Make(Shaped(0.0f, false, 0.0f));
        Feed(*pRelease, v, nullptr, 200, 512);
        const float fBefore = Read(*pRelease, 0.0f).configurations(0).output(1);
        Feed(*pRelease, vQuiet, nullptr, 200, 512);
        Feed(*pTwin, vQuiet, nullptr, 200, 512);
        const float fAfter = Read(*pRelease, t).configurations(0).output(1);
        const float fInput = Read(*pTwin, t).configurations(0).output(1);
        EXPECT_NEAR(fInput, fFlat - 20.0f, 0.05);
        const float r = std::pow(2.7182817f, -t / 1.0f);
        EXPECT_EQ(fAfter, (1.0f - r) * fInput + r * fBefore) << t;
    }
}

// A setting taken in place rides with the frames captured after it reached the audio thread:
// a frame captured before is still analysed with the old one. The normaliser keeps the values it
// was built with.
TEST(SpectralAnalyzer, InPlaceSettingsApplyWithTheFramesCapturedAfterThem)
{
    const std::vector<float> v = CentredImpulses(4096);
    const float fScale = 2.0f * static_cast<float>(M_PI) / 4096.0f;
    const float fFlat = CHalvornSpectralAnalyzerProbe::FastDb(fScale);
    struct Case
    {
        bool bNormalize;
        float fCentre;   // the centre point, before and after
    } const kCases[] = {{false, fFlat}, {true, -10.0f}};
    for (const Case& c : kCases)
    {
        Setting x = Shaped(0.0f, c.bNormalize, 0.0f);
        auto p = Make(x);
        Feed(*p, v, nullptr, 200, 512);   // one frame, captured with the setting it was built with

        SpectralAnalyzer a;
        x.probe_specific_setting().UnpackTo(&a);
        a.set_db_octave_slope(3.0f);
        Pack(x.mutable_probe_specific_setting(), a);
        SpectralAnalyzerConfiguration xConfiguration;
        x.configurations(0).configuration_specific_setting().UnpackTo(&xConfiguration);
        xConfiguration.set_normalize_target(-20.0f);
        Pack(x.mutable_configurations(0)->mutable_configuration_specific_setting(), xConfiguration);
        EXPECT_FALSE(p->Reconfigure(HalvornWrapProbeSetting(x), 48000, 0)) << "taken in place";

        const Setting& rOld = Read(*p);
        EXPECT_NEAR(rOld.configurations(0).output(0), c.fCentre, 0.05) << "the frame from before: no tilt yet";
        EXPECT_NEAR(rOld.configurations(0).output(1), c.fCentre, 0.05);
        SpectralAnalyzer xShown;
        ASSERT_TRUE(rOld.probe_specific_setting().UnpackTo(&xShown));
        EXPECT_EQ(xShown.db_octave_slope(), 0.0f);

        Feed(*p, v, nullptr, 200, 512);   // the next frame carries the new setting
        const Setting& rNew = Read(*p);
        EXPECT_NEAR(rNew.configurations(0).output(1), c.fCentre, 0.05) << "the normaliser's target stays";
        EXPECT_NEAR(rNew.configurations(0).output(0), c.fCentre - 3.0f, 0.05) << "an octave below";
        EXPECT_NEAR(rNew.configurations(0).output(2), c.fCentre + 3.0f, 0.05) << "an octave above";
        ASSERT_TRUE(rNew.probe_specific_setting().UnpackTo(&xShown));
        EXPECT_EQ(xShown.db_octave_slope(), 3.0f);
    }
}
