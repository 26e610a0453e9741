// The loudness meter against the EBU Tech 3341 test signals (generated here), against
// libebur128 where it is installed, and its edge cases: K-weighting at other rates, channel
// weighting, output gain, silence, reset, the absolute gate, and levels beyond the histogram.
#include <gtest/gtest.h>

#include <limits>

#include "CHalvornLUFSMeterProbe.h"
#include "ProbeTestKit.h"

#ifdef HALVORN_HAVE_EBUR128
#include <ebur128.h>
#endif

using namespace probetest;
using namespace Halvorn::Data::Probe;

namespace
{
constexpr int kRate = 48000;

Setting Loudness(float fGain = 1.0f, bool bGain = true, int iPosition = 200)
{
    Setting x;
    x.set_type(Setting::LUFS_METER);
    x.set_display_points(10);
    if (bGain)
    {
        LUFSMeter m;
        m.set_gain(fGain);
        Pack(x.mutable_probe_specific_setting(), m);
    }
    for (int iType : {0, 1, 2})
    {
        LUFSMeterConfiguration c;
        c.set_type(static_cast<LUFSMeterConfiguration::Type>(iType));
        Pack(AddConfiguration(x, {iPosition}, {0, 1})->mutable_configuration_specific_setting(), c);
    }
    return x;
}

// A stereo programme: segments of 1 kHz sine at a level in dBFS for some seconds, the same on
// both channels unless bRightSilent.
struct Segment
{
    double dDbfs;
    double dSeconds;
};

std::vector<float> Programme(const std::vector<Segment>& vSegments)
{
    std::vector<float> v;
    for (const Segment& s : vSegments)
    {
        const size_t n = static_cast<size_t>(s.dSeconds * kRate + 0.5);
        const double a = std::pow(10.0, s.dDbfs / 20.0);
        const size_t iStart = v.size();
        v.resize(iStart + n);
        for (size_t i = 0; i < n; ++i)
            v[iStart + i] = static_cast<float>(a * std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(iStart + i) / kRate));
    }
    return v;
}

struct Result
{
    std::vector<float> vfMomentary, vfShort, vfIntegrated;
    int iMaxPoints = 0;
};

Result Measure(IHalvornProbe& p, const std::vector<float>& vL, const std::vector<float>& vR, int iPosition = 200,
               int iChannels = 2)
{
    Result r;
    const int iBlock = 480;
    for (size_t i = 0; i < vL.size(); i += iBlock)
    {
        const int n = static_cast<int>(std::min<size_t>(iBlock, vL.size() - i));
        float* ap[2] = {const_cast<float*>(vL.data() + i), const_cast<float*>(vR.data() + i)};
        p.Feed(ap, iPosition, n, iChannels);
        p.EndBlock();
        const Setting& s = Read(p);
        r.iMaxPoints = std::max(r.iMaxPoints, s.returned_display_points());
        for (int k = 0; k < s.returned_display_points(); ++k)
        {
            r.vfMomentary.push_back(s.configurations(0).output(k));
            r.vfShort.push_back(s.configurations(1).output(k));
            r.vfIntegrated.push_back(s.configurations(2).output(k));
        }
    }
    return r;
}

#ifdef HALVORN_HAVE_EBUR128
double ReferenceIntegrated(const std::vector<float>& vL, const std::vector<float>& vR)
{
    ebur128_state* st = ebur128_init(2, kRate, EBUR128_MODE_I);
    std::vector<float> vInterleaved(vL.size() * 2);
    for (size_t i = 0; i < vL.size(); ++i)
    {
        vInterleaved[2 * i] = vL[i];
        vInterleaved[2 * i + 1] = vR[i];
    }
    ebur128_add_frames_float(st, vInterleaved.data(), vL.size());
    double d = 0.0;
    ebur128_loudness_global(st, &d);
    ebur128_destroy(&st);
    return d;
}
#endif
} // namespace

TEST(LoudnessMeter, ReadsTheTech3341SignalsWithinATenthOfAnLU)
{
    struct Case
    {
        const char* pszName;
        std::vector<Segment> vSegments;
        double dExpected;
        bool bMomentaryAndShort;
    } const kCases[] = {
        {"case 1", {{-23.0, 20.0}}, -23.0, true},
        // A full-scale stereo 1 kHz sine reads 0 LUFS (the weighting's gain at 1 kHz offsets
        // the -0.691 of the definition).
        {"full scale", {{0.0, 5.0}}, 0.0, true},
        {"case 2", {{-33.0, 20.0}}, -33.0, true},
        {"case 3", {{-36.0, 10.0}, {-23.0, 60.0}, {-36.0, 10.0}}, -23.0, false},
        {"case 4", {{-72.0, 10.0}, {-36.0, 10.0}, {-23.0, 60.0}, {-36.0, 10.0}, {-72.0, 10.0}}, -23.0, false},
        {"case 5", {{-26.0, 20.0}, {-20.0, 20.1}, {-26.0, 20.0}}, -23.0, false},
    };
    for (const Case& c : kCases)
    {
        const std::vector<float> v = Programme(c.vSegments);
        auto p = Make(Loudness());
        const Result r = Measure(*p, v, v);
        ASSERT_FALSE(r.vfIntegrated.empty()) << c.pszName;
        EXPECT_NEAR(r.vfIntegrated.back(), c.dExpected, 0.1) << c.pszName;
        if (c.bMomentaryAndShort)
        {
            EXPECT_NEAR(r.vfMomentary.back(), c.dExpected, 0.1) << c.pszName;
            EXPECT_NEAR(r.vfShort.back(), c.dExpected, 0.1) << c.pszName;
        }
        EXPECT_LE(r.iMaxPoints, 10);
#ifdef HALVORN_HAVE_EBUR128
        EXPECT_NEAR(r.vfIntegrated.back(), ReferenceIntegrated(v, v), 0.1) << c.pszName << " against libebur128";
#endif
    }
}

// Blocks between the relative gate and -70 LUFS take no part: the standard's absolute gate
// holds even when the relative gate lies below it.
TEST(LoudnessMeter, IntegratedLoudnessKeepsTheAbsoluteGate)
{
    const std::vector<float> v = Programme({{-62.0, 10.0}, {-71.0, 10.0}});
    auto p = Make(Loudness());
    const Result r = Measure(*p, v, v);
    ASSERT_FALSE(r.vfIntegrated.empty());
    // Without the absolute gate the -71 LUFS half would pull it down to about -64.5.
    EXPECT_GT(r.vfIntegrated.back(), -62.3);
    EXPECT_LT(r.vfIntegrated.back(), -61.9);
#ifdef HALVORN_HAVE_EBUR128
    EXPECT_NEAR(r.vfIntegrated.back(), ReferenceIntegrated(v, v), 0.1);
#endif
}

namespace
{
// The meter's arithmetic, written out in single precision from its definition for a stereo
// programme fed in blocks of 480 samples at 48 kHz: the values every read returns, in order.
Result StepByStep(const std::vector<float>& vL, const std::vector<float>& vR)
{
    const int u = 4800, iHistory = u + 1024, iBlock = 480;
    std::vector<float> avSquares[2];
    const std::vector<float>* apIn[2] = {&vL, &vR};
    for (int c = 0; c < 2; ++c)
    {
        LoudnessBiquad s1 = LoudnessBiquad::KWeightingShelf(kRate), s2 = LoudnessBiquad::KWeightingHighPass(kRate);
        avSquares[c].resize(apIn[c]->size());
        for (size_t i = 0; i < vL.size(); i += iBlock)
            LoudnessBiquad::RunWeighted(s1, s2, apIn[c]->data() + i, avSquares[c].data() + i,
                                        static_cast<int>(std::min<size_t>(iBlock, vL.size() - i)), 1.0f);
    }
    Result r;
    std::vector<float> vfSteps;            // both channels' step powers, oldest first
    std::vector<float> vfShortData(30, 0.0f);   // the short-term window as stored, by write position
    std::vector<int32_t> viHistogram(1200, 0);
    float M = -300.0f, P = 0.0f, fIntegrated = 0.0f;
    int32_t N = 0;
    for (size_t iFed = u; iFed <= vL.size(); iFed += u)
    {
        // The step covers the oldest u samples of a history of u + 1024.
        const size_t iFirst = iFed > static_cast<size_t>(iHistory) ? iFed - iHistory : 0;
        float x = 0.0f;
        for (int c = 0; c < 2; ++c)
        {
            float fSum = 0.0f;
            for (size_t i = iFirst; i < iFirst + u; ++i)
                fSum += avSquares[c][i];
            x += (1.0f / static_cast<float>(u)) * fSum;
        }
        vfShortData[vfSteps.size() % 30] = x;
        vfSteps.push_back(x);
        float afWindow[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        const size_t iHeld = std::min<size_t>(4, vfSteps.size());
        for (size_t k = 0; k < iHeld; ++k)
            afWindow[k] = vfSteps[vfSteps.size() - iHeld + k];
        const float m = 0.25f * (afWindow[0] + afWindow[1] + afWindow[2] + afWindow[3]);
        const float l = m > 1e-10f ? 10.0f * std::log10(m) - 0.691f : -200.0f;
        r.vfMomentary.push_back(l);
        float fShortSum = 0.0f;
        for (float v : vfShortData)
            fShortSum += v;
        r.vfShort.push_back(10.0f * std::log10(0.0333333351f * fShortSum) - 0.691f);
        if (iHeld == 4)   // whole 400 ms blocks only
        {
            if (l > -70.0f)
            {
                ++N;
                P += m;
            }
            const float fGate = 10.0f * std::log10(P / static_cast<float>(N)) - 10.691f;
            if (l > -100.0f)
            {
                M = std::max(M, l);
                ++viHistogram[static_cast<size_t>(std::lround(10.0f * l) + 1000)];
            }
            if (M > fGate)
            {
                float C = 0.0f, E = 0.0f;
                for (long b = std::max(std::lround(10.0f * fGate) + 1, -699L); b <= std::lround(10.0f * M); ++b)
                {
                    const float h = static_cast<float>(viHistogram[static_cast<size_t>(b + 1000)]);
                    C += h;
                    E += h * std::pow(10.0f, (0.1f * static_cast<float>(b) + 0.691f) * 0.1f);
                }
                fIntegrated = 10.0f * std::log10(E / C) - 0.691f;
            }
        }
        r.vfIntegrated.push_back(fIntegrated);
    }
    return r;
}
} // namespace

// Step powers, window sums and the gating sums are single precision throughout: the values read
// are exactly those of that arithmetic. A loud click at the head of every step window makes the
// difference plain: in single precision the quiet rest of the step adds nothing.
TEST(LoudnessMeter, PowersAndWindowsAreSummedInSinglePrecision)
{
    std::vector<float> vClicks = Programme({{-60.0, 6.0}});
    for (size_t i = 3776; i < vClicks.size(); i += 4800)
        for (size_t k = i; k < i + 48 && k < vClicks.size(); ++k)
            vClicks[k] = 1.0f;
    struct Case
    {
        const char* pszName;
        std::vector<float> v;
    } const kCases[] = {
        {"-23 dBFS", Programme({{-23.0, 6.0}})},
        {"clicks over -60 dBFS", vClicks},
        {"-20 then -40 dBFS", Programme({{-20.0, 2.0}, {-40.0, 4.0}})},
    };
    for (const Case& c : kCases)
    {
        auto p = Make(Loudness());
        const Result r = Measure(*p, c.v, c.v);
        const Result e = StepByStep(c.v, c.v);
        ASSERT_EQ(r.vfMomentary.size(), e.vfMomentary.size()) << c.pszName;
        for (size_t k = 0; k < e.vfMomentary.size(); ++k)
        {
            EXPECT_EQ(r.vfMomentary[k], e.vfMomentary[k]) << c.pszName << " momentary " << k;
            EXPECT_EQ(r.vfShort[k], e.vfShort[k]) << c.pszName << " short-term " << k;
            EXPECT_EQ(r.vfIntegrated[k], e.vfIntegrated[k]) << c.pszName << " integrated " << k;
        }
    }
}

TEST(LoudnessMeter, KWeightingAt441kHzMatchesTheBilinearDesign)
{
    const LoudnessBiquad a = LoudnessBiquad::KWeightingShelf(44100);
    const LoudnessBiquad b = LoudnessBiquad::KWeightingHighPass(44100);
    const float kTolerance = 2e-6f;
    EXPECT_NEAR(a.fB0, 1.530841f, kTolerance);
    EXPECT_NEAR(a.fB1, -2.650980f, kTolerance);
    EXPECT_NEAR(a.fB2, 1.169079f, kTolerance);
    EXPECT_NEAR(a.fA1, -1.663655f, kTolerance);
    EXPECT_NEAR(a.fA2, 0.712595f, kTolerance);
    EXPECT_NEAR(b.fB0, 0.999560f, kTolerance);
    EXPECT_NEAR(b.fB1, -1.999120f, kTolerance);
    EXPECT_NEAR(b.fA1, -1.989170f, kTolerance);
    EXPECT_NEAR(b.fA2, 0.989199f, kTolerance);
    // The same design at 48 kHz lands on the standard's table.
    auto p = Make(Loudness(), 44100);
    EXPECT_FLOAT_EQ(Read(*p).output_rate(), 0.1f);
}

TEST(LoudnessMeter, ChannelsGainAndMonoTaps)
{
    const std::vector<float> v = Programme({{-23.0, 3.0}});
    const std::vector<float> vSilent(v.size(), 0.0f);
    auto pBoth = Make(Loudness());
    auto pLeft = Make(Loudness());
    auto pMono = Make(Loudness());
    auto pGain = Make(Loudness(2.0f));
    auto pNoGain = Make(Loudness(1.0f, false));
    const float fBoth = Measure(*pBoth, v, v).vfMomentary.back();
    EXPECT_NEAR(fBoth - Measure(*pLeft, v, vSilent).vfMomentary.back(), 3.01, 0.01);
    EXPECT_NEAR(Measure(*pMono, v, v, 200, 1).vfMomentary.back(), fBoth, 1e-3) << "a mono tap counts on both channels";
    EXPECT_NEAR(Measure(*pGain, v, v).vfMomentary.back() - fBoth, 6.02, 0.01);
    EXPECT_EQ(Measure(*pNoGain, v, v).vfMomentary.back(), -200.0f) << "no gain in the setting meters the output as silence";
}

TEST(LoudnessMeter, SilenceResetAndConfigurationsThatGiveNoValues)
{
    auto p = Make(Loudness());
    const std::vector<float> vSilence(kRate, 0.0f);
    const Result r = Measure(*p, vSilence, vSilence);
    ASSERT_FALSE(r.vfMomentary.empty());
    EXPECT_EQ(r.vfMomentary.back(), -200.0f);
    EXPECT_EQ(r.vfShort.back(), -std::numeric_limits<float>::infinity());
    EXPECT_EQ(r.vfIntegrated.back(), 0.0f) << "not written until a block above -70 LUFS";
    // One channel, or a kind beyond integrated: no values. The count read is still that of the
    // last configuration looked at: the step values its frame holds.
    Setting x = Loudness();
    x.clear_configurations();
    AddConfiguration(x, {200}, {0});
    LUFSMeterConfiguration c;
    c.set_type(static_cast<LUFSMeterConfiguration::Type>(3));
    Pack(AddConfiguration(x, {200}, {0, 1})->mutable_configuration_specific_setting(), c);
    auto q = Make(x);
    const std::vector<float> vTone = Programme({{-20.0, 1.0}});
    float* apTone[2] = {const_cast<float*>(vTone.data()), const_cast<float*>(vTone.data())};
    for (size_t i = 0; i < vTone.size(); i += 480)
    {
        q->Feed(apTone, 200, 480, 2);
        q->EndBlock();
        const Setting& s = Read(*q);
        EXPECT_EQ(s.returned_display_points(), (i + 480) % 4800 == 0 ? 1 : 0) << i;
        EXPECT_EQ(s.configurations(0).output(0), 0.0f);
        EXPECT_EQ(s.configurations(1).output(0), 0.0f);
    }

    // A signal far above full scale lands in the top bin, not beyond the histogram.
    const std::vector<float> vLoud = Programme({{+30.0, 2.0}});
    const Result rLoud = Measure(*p, vLoud, vLoud);
    ASSERT_FALSE(rLoud.vfIntegrated.empty());
    EXPECT_TRUE(std::isfinite(rLoud.vfIntegrated.back()));
    // So do blocks whose power overflows single precision (a huge gain, or huge samples): the
    // integrated value reads the top bin's +19.9 LUFS.
    struct Loud
    {
        float fGain;
        double dDbfs;
    } const kLoud[] = {{1.0f, +30.0}, {1e20f, 0.0}, {1.0f, +400.0}};
    for (const Loud& c : kLoud)
    {
        auto q = Make(Loudness(c.fGain));
        const std::vector<float> vTone = Programme({{c.dDbfs, 1.0}});
        const Result rTone = Measure(*q, vTone, vTone);
        ASSERT_FALSE(rTone.vfIntegrated.empty()) << c.fGain << " " << c.dDbfs;
        EXPECT_NEAR(rTone.vfIntegrated.back(), 19.9f, 0.01f) << c.fGain << " " << c.dDbfs;
    }

    p->Reset();
    const std::vector<float> v = Programme({{-23.0, 0.1}});
    float* ap[2] = {const_cast<float*>(v.data()), const_cast<float*>(v.data())};
    for (int k = 0; k < 10; ++k)   // one 100 ms step: one frame
    {
        p->Feed(ap, 200, 480, 2);
        p->EndBlock();
    }
    EXPECT_EQ(Read(*p).returned_display_points(), 0) << "the first frame after a reset is dropped";
    for (int k = 0; k < 10; ++k)
    {
        p->Feed(ap, 200, 480, 2);
        p->EndBlock();
    }
    EXPECT_EQ(Read(*p).returned_display_points(), 1);
    const std::vector<float> v2 = Programme({{-23.0, 5.0}});
    EXPECT_NEAR(Measure(*p, v2, v2).vfIntegrated.back(), -23.0, 0.2) << "integration starts again";
}

// Step values waiting at a reset never come back: the frames are handed back empty, and the
// first frame found after the reset (whose step value still reaches back before it) gives no
// values, so nothing loud enters the windows.
TEST(LoudnessMeter, AResetWithAFrameWaitingForgetsItsValues)
{
    auto p = Make(Loudness());
    const std::vector<float> vLoud = Programme({{-10.0, 1.1}});
    Measure(*p, vLoud, vLoud);
    const std::vector<float> vStep = Programme({{-10.0, 0.1}});
    float* apStep[2] = {const_cast<float*>(vStep.data()), const_cast<float*>(vStep.data())};
    for (size_t i = 0; i < vStep.size(); i += 480)
    {
        p->Feed(apStep, 200, 480, 2);
        p->EndBlock();
    }
    p->Reset();
    // The next step is complete after ten blocks: its frame is the first one found, and dropped.
    const std::vector<float> vQuiet = Programme({{-40.0, 2.0}});
    float* apQuiet[2] = {const_cast<float*>(vQuiet.data()), const_cast<float*>(vQuiet.data())};
    for (size_t i = 0; i < 4800; i += 480)
    {
        p->Feed(apQuiet, 200, 480, 2);
        p->EndBlock();
        EXPECT_EQ(Read(*p).returned_display_points(), 0) << i;
    }
    const std::vector<float> vRest(vQuiet.begin() + 4800, vQuiet.end());
    const Result r = Measure(*p, vRest, vRest);
    ASSERT_EQ(r.vfMomentary.size(), 19u) << "one value per later step";
    // Windows that start empty read low at first; none reads louder than the quiet programme.
    for (size_t k = 0; k < r.vfMomentary.size(); ++k)
    {
        EXPECT_LT(r.vfMomentary[k], -39.9f) << k;
        EXPECT_LT(r.vfShort[k], -39.9f) << k;
    }
    EXPECT_NEAR(r.vfMomentary[0], -40.0f - 6.02f, 0.1f) << "a window of one quiet step";
    EXPECT_NEAR(r.vfMomentary.back(), -40.0f, 0.1f);
    EXPECT_NEAR(r.vfIntegrated.back(), -40.0f, 0.1f);
}

// A tap that lags by the model's latency holds more unread samples than a step at its first
// frame; each frame still takes one value per step of the fewest, so every configuration reads
// one value per frame: from the oldest samples, while the rest wait for the next frames.
TEST(LoudnessMeter, ALaggedTapGivesAsManyValuesAsTheOthers)
{
    const int iLatency = 4800;
    Setting x;
    x.set_type(Setting::LUFS_METER);
    x.set_display_points(10);
    LUFSMeter m;
    m.set_gain(1.0f);
    Pack(x.mutable_probe_specific_setting(), m);
    LUFSMeterConfiguration c;
    c.set_type(LUFSMeterConfiguration::MOMENTARY);
    Pack(AddConfiguration(x, {200}, {0, 1})->mutable_configuration_specific_setting(), c);
    Pack(AddConfiguration(x, {1}, {0, 1})->mutable_configuration_specific_setting(), c);
    auto p = Make(x, kRate, iLatency);
    const std::vector<float> v = Programme({{-20.0, 2.0}});
    float* ap[2] = {const_cast<float*>(v.data()), const_cast<float*>(v.data())};
    std::vector<float> vfOutput, vfInput;
    for (size_t i = 0; i < v.size(); i += 480)
    {
        float* apBlock[2] = {ap[0] + i, ap[1] + i};
        p->Feed(apBlock, 1, 480, 2);
        p->Feed(apBlock, 200, 480, 2);
        p->EndBlock();
        const Setting& s = Read(*p);
        const size_t iBlock = i / 480 + 1;
        EXPECT_EQ(s.returned_display_points(), iBlock % 10 == 0 ? 1 : 0) << "block " << iBlock;
        for (int k = 0; k < s.returned_display_points(); ++k)
        {
            vfOutput.push_back(s.configurations(0).output(k));
            vfInput.push_back(s.configurations(1).output(k));
        }
    }
    ASSERT_EQ(vfInput.size(), 20u);
    EXPECT_EQ(vfInput[0], -200.0f) << "the first step of the input tap is its lag";
    // The input tap reads the output tap's values one step (the latency) later.
    for (size_t k = 4; k + 1 < vfInput.size(); ++k)
        EXPECT_NEAR(vfInput[k + 1], vfOutput[k], 0.01f) << k;
}

// An update never rebuilds the meter, so what it measured so far stays: a new window kind is
// not taken (the kinds stay those it was built with), a new gain is.
TEST(LoudnessMeter, UpdatesKeepTheLoudnessMeasuredSoFar)
{
    auto p = Make(Loudness());
    const std::vector<float> vLoud = Programme({{-20.0, 3.0}});
    const std::vector<float> vQuiet = Programme({{-40.0, 3.0}});
    const Result rBefore = Measure(*p, vLoud, vLoud);
    ASSERT_FALSE(rBefore.vfIntegrated.empty());

    Setting x = Loudness(2.0f);
    LUFSMeterConfiguration c;
    c.set_type(LUFSMeterConfiguration::MOMENTARY);
    Pack(x.mutable_configurations(2)->mutable_configuration_specific_setting(), c);   // was integrated
    EXPECT_FALSE(p->Reconfigure(HalvornWrapProbeSetting(x), kRate, 0));

    const Result rAfter = Measure(*p, vQuiet, vQuiet);
    ASSERT_FALSE(rAfter.vfIntegrated.empty());
    // Three seconds at -20 and three at -34 (-40 raised 6 dB by the gain): the integrated value
    // still holds the loud part (a fresh meter would read about -34).
    EXPECT_GT(rAfter.vfIntegrated.back(), rAfter.vfMomentary.back() + 5.0f);
    EXPECT_NEAR(rAfter.vfMomentary.back(), rBefore.vfMomentary.back() - 14.0f, 0.1) << "the new gain is taken";
}
