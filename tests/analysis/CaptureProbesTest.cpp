// The sample grabber, the oscilloscope and the equaliser-curve probe.
#include <gtest/gtest.h>

#include <cstring>

#include "CHalvornEQProbe.h"
#include "CHalvornOscilloscopeProbe.h"
#include "CHalvornSampleGrabberProbe.h"
#include "ProbeTestKit.h"

using namespace probetest;
using namespace Halvorn::Data::Probe;

namespace
{
Setting Grabber(int iInternalRate, int iMinSamples, int iPoints, std::vector<int> viChannels, int iMerge = 0)
{
    Setting x;
    x.set_type(Setting::SAMPLE_GRABBER);
    x.set_display_points(iPoints);
    SampleGrabber g;
    g.set_internal_sample_rate(iInternalRate);
    g.set_min_num_samples(iMinSamples);
    Pack(x.mutable_probe_specific_setting(), g);
    AddConfiguration(x, {200}, viChannels, iMerge);
    return x;
}
} // namespace

TEST(SampleGrabber, DecimationRateThresholdAndDefaults)
{
    struct Case
    {
        int iRate;
        int iInternal;
        float fOutputRate;
    } const kCases[] = {{44100, 1000, 1002.2727f}, {48000, 0, 48000.0f}, {48000, -3, 48000.0f}, {48000, 200000, 48000.0f}};
    for (const Case& c : kCases)
    {
        auto p = Make(Grabber(c.iInternal, 0, 64, {0}), c.iRate);
        ASSERT_TRUE(p);
        EXPECT_NEAR(Read(*p).output_rate(), c.fOutputRate, 1e-3) << c.iInternal;
    }
    // 44.1 kHz to 1 kHz: groups of 44, a frame once 34 values (about 30 ms) have arrived.
    auto p = Make(Grabber(1000, 0, 64, {0}), 44100);
    std::vector<float> v(44 * 33, 1.0f);
    float* ap[1] = {v.data()};
    p->Feed(ap, 200, static_cast<int>(v.size()), 1);
    p->EndBlock();
    EXPECT_EQ(Read(*p).returned_display_points(), 0);
    p->Feed(ap, 200, 44, 1);
    p->EndBlock();
    EXPECT_EQ(Read(*p).returned_display_points(), 34);

    // A new method is taken in place; a new threshold or rate needs a new probe.
    struct Update
    {
        int iInternal;
        int iMin;
        int iMethod;
        bool bRebuild;
    } const kUpdates[] = {{1000, 0, 2, false}, {1000, 0, 0, false}, {1000, 10, 0, true}, {2000, 0, 0, true}};
    for (const Update& u : kUpdates)
    {
        Setting x = Grabber(u.iInternal, u.iMin, 64, {0});
        SampleGrabber g;
        x.probe_specific_setting().UnpackTo(&g);
        g.set_downsampling_method(static_cast<SampleGrabber::DownsamplingMethod>(u.iMethod));
        Pack(x.mutable_probe_specific_setting(), g);
        EXPECT_EQ(p->Reconfigure(HalvornWrapProbeSetting(x), 44100, 0), u.bRebuild) << u.iInternal << " " << u.iMin;
        if (u.bRebuild)
            p->Resume();
    }
}

TEST(SampleGrabber, KeepsTheNewestPointsAndMergesTwoChannels)
{
    auto p = Make(Grabber(48000, 20, 8, {0}));
    std::vector<float> v(20);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<float>(i);
    float* ap[2] = {v.data(), v.data()};
    p->Feed(ap, 200, 20, 1);
    p->EndBlock();
    const Setting& r = Read(*p);
    ASSERT_EQ(r.returned_display_points(), 8);
    EXPECT_EQ(r.configurations(0).output(0), 12.0f);
    EXPECT_EQ(r.configurations(0).output(7), 19.0f);

    std::vector<float> vL(16, 0.25f), vR(16, 0.5f);
    float* apLR[2] = {vL.data(), vR.data()};
    for (int iMerge : {0, 1})
    {
        auto q = Make(Grabber(48000, 16, 16, {0, 1}, iMerge));
        q->Feed(apLR, 200, 16, 2);
        q->EndBlock();
        const Setting& s = Read(*q);
        ASSERT_EQ(s.returned_display_points(), 16);
        EXPECT_EQ(s.configurations(0).output(3), iMerge == 0 ? 0.75f : 0.5f);
    }
}

// A frame is taken once every pair holds min_num_samples new values: any count but 0 as given
// (a negative one lets every block make a frame), 0 about 30 ms. The history keeps 1024 values
// plus that count (at least 2).
TEST(SampleGrabber, TheFrameThresholdIsTheCountAsGiven)
{
    struct Case
    {
        int iMinSamples;
        int iValues;   // of one block of 100 samples at the full rate
    } const kCases[] = {{-1, 100}, {-1000, 24}, {-5000, 2}, {0, 0}, {100, 100}, {101, 0}};
    for (const Case& c : kCases)
    {
        auto p = Make(Grabber(48000, c.iMinSamples, 256, {0}));
        ASSERT_TRUE(p) << c.iMinSamples;
        std::vector<float> v(100, 0.5f);
        float* ap[1] = {v.data()};
        p->Feed(ap, 200, 100, 1);
        p->EndBlock();
        const Setting& r = Read(*p);
        EXPECT_EQ(r.returned_display_points(), c.iValues) << c.iMinSamples;
        if (c.iValues > 0)
        {
            EXPECT_EQ(r.configurations(0).output(c.iValues - 1), 0.5f) << c.iMinSamples;
        }
    }
}

// A new downsampling method is taken in place and reduces the groups from the next block on.
TEST(SampleGrabber, ANewDownsamplingMethodChangesTheDecimatedValues)
{
    Setting x = Grabber(12000, 1, 64, {0});   // factor 4 at 48 kHz, Uniform: the first of a group
    auto p = Make(x);
    ASSERT_TRUE(p);
    float fNext = 0.0f;
    const auto FeedRamp = [&]() {
        std::vector<float> v(16);
        for (float& f : v)
            f = fNext++;
        float* ap[1] = {v.data()};
        p->Feed(ap, 200, 16, 1);
        p->EndBlock();
        const Setting& r = Read(*p);
        return std::vector<float>(r.configurations(0).output().begin(),
                                  r.configurations(0).output().begin() + r.returned_display_points());
    };
    EXPECT_EQ(FeedRamp(), (std::vector<float>{0, 4, 8, 12}));
    SampleGrabber g;
    x.probe_specific_setting().UnpackTo(&g);
    g.set_downsampling_method(SampleGrabber::Max);
    Pack(x.mutable_probe_specific_setting(), g);
    EXPECT_FALSE(p->Reconfigure(HalvornWrapProbeSetting(x), 48000, 0)) << "taken in place";
    EXPECT_EQ(FeedRamp(), (std::vector<float>{16, 20, 24, 28})) << "this block was reduced before the setting came";
    EXPECT_EQ(FeedRamp(), (std::vector<float>{35, 39, 43, 47})) << "the largest of each group";
    g.set_downsampling_method(SampleGrabber::Min);   // the signed peak
    Pack(x.mutable_probe_specific_setting(), g);
    EXPECT_FALSE(p->Reconfigure(HalvornWrapProbeSetting(x), 48000, 0));
    FeedRamp();
    EXPECT_EQ(FeedRamp(), (std::vector<float>{67, 71, 75, 79}));
}

namespace
{
Setting Scope(float fTrigLevel, float fPreDelay, int iYAuto = 0, float fTime = 0.05f, float fMaxPre = 0.01f)
{
    Setting x;
    x.set_type(Setting::OSCILLOSCOPE);
    x.set_display_points(100);
    Oscilloscope o;
    o.set_internal_rate(48000);
    o.set_trig_level(fTrigLevel);
    o.set_max_time(0.1f);
    o.set_time(fTime);
    o.set_max_pre_delay(fMaxPre);
    o.set_pre_delay(fPreDelay);
    o.set_y_scale(1.0f);
    o.set_y_auto(iYAuto);
    Pack(x.mutable_probe_specific_setting(), o);
    AddConfiguration(x, {200}, {0});
    return x;
}

Setting FeedAndRead(IHalvornProbe& p, const std::vector<float>& v)
{
    for (size_t i = 0; i < v.size(); i += 256)
    {
        float* ap[1] = {const_cast<float*>(v.data() + i)};
        p.Feed(ap, 200, static_cast<int>(std::min<size_t>(256, v.size() - i)), 1);
        p.EndBlock();
    }
    Setting xLast;
    for (;;)
    {
        const Setting& s = Read(p);
        if (s.returned_display_points() == 0)
            break;
        xLast = s;
    }
    return xLast;
}
} // namespace

TEST(Oscilloscope, TriggersOnARisingCrossingAndShowsTheWindowAfterThePreDelay)
{
    // The first value above the level after construction triggers: the window then starts
    // right after the pre-trigger history (pre_delay 0), i.e. just after the trigger.
    std::vector<float> v(48000 / 2, 0.0f);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = i >= 1000 && i < 1100 ? 1.0f : 0.0f;
    auto p = Make(Scope(0.5f, 0.0f));
    const Setting r = FeedAndRead(*p, v);
    ASSERT_EQ(r.returned_display_points(), 100);
    // The window covers 50 ms = 2400 points from the trigger; 100 display points, 24 apart.
    EXPECT_EQ(r.configurations(0).output(0), 1.0f);
    EXPECT_EQ(r.configurations(0).output(4), 1.0f);
    EXPECT_EQ(r.configurations(0).output(5), 0.0f);

    // With the whole pre-delay the window starts 10 ms before the trigger.
    auto q = Make(Scope(0.5f, 0.01f));
    const Setting s = FeedAndRead(*q, v);
    EXPECT_EQ(s.configurations(0).output(0), 0.0f);
    EXPECT_EQ(s.configurations(0).output(20), 1.0f);   // 480 points in, the trigger sample
}

TEST(Oscilloscope, AutomaticScaleAndOutOfRangeWindowsStayInTheCapture)
{
    std::vector<float> v(48000 / 2, 0.0f);
    for (size_t i = 1000; i < 1100; ++i)
        v[i] = 0.25f;
    auto p = Make(Scope(0.1f, 0.0f, 1));
    EXPECT_EQ(FeedAndRead(*p, v).configurations(0).output(0), 1.0f) << "0.25 scaled up to 1";
    // Pre-delays and window lengths beyond the capture are read inside it.
    for (float fPre : {-1.0f, 0.5f, 1e30f})
        for (float fTime : {0.1f, 5.0f, -2.0f})
        {
            auto q = Make(Scope(0.1f, fPre, 0, fTime));
            const Setting r = FeedAndRead(*q, v);
            for (float f : r.configurations(0).output())
                ASSERT_TRUE(std::isfinite(f));
        }
    // A scope without a message captures every sample and does not divide by zero.
    Setting x = Scope(0.1f, 0.0f);
    x.clear_probe_specific_setting();
    auto q = Make(x);
    ASSERT_TRUE(q);
    FeedAndRead(*q, v);
}

// The capture holds exactly max_pre_delay and max_time of points: without a pre-delay the
// triggering sample is the capture's first point and the window's first output.
TEST(Oscilloscope, TheCaptureHoldsThePreDelayAndTheTimeExactly)
{
    std::vector<float> v(48000 / 2, 0.0f);
    v[1000] = 1.0f;
    v[1001] = 0.25f;
    auto p = Make(Scope(0.5f, 0.0f, 0, 0.05f, 0.0f));
    ASSERT_TRUE(p);
    EXPECT_EQ(static_cast<CHalvornProbe*>(p.get())->GetRequirements().iFrameLength, 4800);
    const Setting r = FeedAndRead(*p, v);
    ASSERT_EQ(r.returned_display_points(), 100);
    EXPECT_EQ(r.configurations(0).output(0), 1.0f) << "the triggering sample";
    auto q = Make(Scope(0.5f, 0.0f, 0, 0.05f, 0.01f));
    EXPECT_EQ(static_cast<CHalvornProbe*>(q.get())->GetRequirements().iFrameLength, 5280);

    // At a quarter of the sample rate each point is the reduced group of four samples, the
    // first group starting with the triggering sample: with Max, every fourth sample of a ramp.
    Setting x = Scope(0.4f, 0.0f, 0, 0.05f, 0.0f);
    Oscilloscope o;
    x.probe_specific_setting().UnpackTo(&o);
    o.set_internal_rate(12000);
    Pack(x.mutable_probe_specific_setting(), o);
    x.mutable_configurations(0)->set_downsampling_method(Configuration::Max);
    std::vector<float> vRamp(48000 / 2, 0.0f);
    for (size_t j = 0; j < 4800; ++j)
        vRamp[1000 + j] = 0.5f + 0.0001f * static_cast<float>(j);
    auto d = Make(x);
    const Setting rd = FeedAndRead(*d, vRamp);
    ASSERT_EQ(rd.returned_display_points(), 100);
    // 50 ms are 600 points at 12 kHz: 6 points, 24 samples, per display point.
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(rd.configurations(0).output(i), vRamp[1000 + 24 * static_cast<size_t>(i) + 3]) << i;
}

// Settings taken in place: the trigger level on the audio side from the next block, the record
// the reader reports (and the vertical scale) with the first frame made after it.
TEST(Oscilloscope, InPlaceSettingsTakeEffectOnTheirSide)
{
    std::vector<float> vSilence(20000, 0.0f);
    std::vector<float> vPulse(20000, 0.0f);
    for (size_t i = 1000; i < 1100; ++i)
        vPulse[i] = 0.3f;
    for (bool bLower : {false, true})
    {
        Setting x = Scope(0.5f, 0.0f);
        auto p = Make(x);
        FeedAndRead(*p, vSilence);
        Oscilloscope o;
        x.probe_specific_setting().UnpackTo(&o);
        if (bLower)
            o.set_trig_level(0.2f);
        o.set_y_scale(2.0f);
        Pack(x.mutable_probe_specific_setting(), o);
        EXPECT_FALSE(p->Reconfigure(HalvornWrapProbeSetting(x), 48000, 0));
        const Setting& rNow = Read(*p);
        EXPECT_EQ(rNow.returned_display_points(), 0);
        Oscilloscope xShown;
        ASSERT_TRUE(rNow.probe_specific_setting().UnpackTo(&xShown));
        EXPECT_EQ(xShown.y_scale(), 1.0f) << "no frame made after the setting was read yet";
        const Setting r = FeedAndRead(*p, vPulse);
        ASSERT_TRUE(r.probe_specific_setting().UnpackTo(&xShown));
        EXPECT_EQ(xShown.y_scale(), 2.0f);
        EXPECT_EQ(r.configurations(0).output(0), bLower ? 0.6f : 0.0f) << (bLower ? "triggered at 0.2" : "0.3 stays below 0.5");
    }
}

// The capture length and the decimation come from max_time, internal_rate and max_pre_delay: a
// new value of any of them rebuilds the probe; the trigger level alone is taken in place.
TEST(Oscilloscope, NewBufferSizesRebuildAndTheTriggerLevelIsTakenInPlace)
{
    struct Case
    {
        const char* pName;
        void (*pChange)(Oscilloscope&);
        bool bRebuild;
    } const kCases[] = {
        {"max_time", [](Oscilloscope& o) { o.set_max_time(0.2f); }, true},
        {"internal_rate", [](Oscilloscope& o) { o.set_internal_rate(24000); }, true},
        {"max_pre_delay", [](Oscilloscope& o) { o.set_max_pre_delay(0.02f); }, true},
        {"trig_level", [](Oscilloscope& o) { o.set_trig_level(0.25f); }, false},
    };
    for (const Case& c : kCases)
    {
        Setting x = Scope(0.5f, 0.0f);
        auto p = Make(x);
        ASSERT_TRUE(p) << c.pName;
        Oscilloscope o;
        x.probe_specific_setting().UnpackTo(&o);
        c.pChange(o);
        Pack(x.mutable_probe_specific_setting(), o);
        EXPECT_EQ(p->Reconfigure(HalvornWrapProbeSetting(x), 48000, 0), c.bRebuild) << c.pName;
    }
}

// At an internal rate of 48000 a frame goes out once 128 new points were captured since the last
// one, not before.
TEST(Oscilloscope, AFrameGoesOutOncePerPublicationChunk)
{
    auto p = Make(Scope(0.5f, 0.0f));   // silence: no trigger, the capture runs from the start
    ASSERT_TRUE(p);
    const auto FeedSilence = [&](int n) {
        std::vector<float> v(static_cast<size_t>(n), 0.0f);
        float* ap[1] = {v.data()};
        p->Feed(ap, 200, n, 1);
        p->EndBlock();
    };
    FeedSilence(100);
    EXPECT_EQ(Read(*p).returned_display_points(), 0) << "100 points: no frame yet";
    FeedSilence(28);
    EXPECT_EQ(Read(*p).returned_display_points(), 100) << "128 points: a frame";
}

// After a trigger the next one waits for the hold-off, max(time, hold_on), in input samples,
// however long hold_on is.
TEST(Oscilloscope, OneTriggerPerHoldOff)
{
    constexpr int kRate = 1000;
    using Pulses = std::vector<std::pair<size_t, float>>;
    const Pulses kPulses = {{100, 0.3f}, {10600, 0.6f}, {11700, 0.9f}, {11710, 0.8f}};
    struct Case
    {
        float fHoldOn;
        float fShown;   // the pulse of the last trigger
        Pulses vPulses;
    } const kCases[] = {{0.0f, 0.9f, kPulses},  {0.5f, 0.9f, kPulses},   {5.0f, 0.6f, kPulses},
                        {11.0f, 0.9f, kPulses}, {10.55f, 0.9f, kPulses}, {12.0f, 0.3f, kPulses},
                        // 0.7 s times the rate in single precision is 700 samples, not 699.
                        {0.7f, 0.3f, {{100, 0.3f}, {800, 0.6f}}}};
    for (const Case& c : kCases)
    {
        std::vector<float> v(12000, 0.0f);
        for (const auto& xPulse : c.vPulses)
            for (size_t i = 0; i < 5; ++i)
                v[xPulse.first + i] = xPulse.second;
        Setting x;
        x.set_type(Setting::OSCILLOSCOPE);
        x.set_display_points(20);
        Oscilloscope o;
        o.set_internal_rate(kRate);
        o.set_trig_level(0.1f);
        o.set_hold_on(c.fHoldOn);
        o.set_max_time(0.02f);
        o.set_time(0.02f);
        o.set_max_pre_delay(0.01f);
        o.set_pre_delay(0.01f);
        o.set_y_scale(1.0f);
        Pack(x.mutable_probe_specific_setting(), o);
        AddConfiguration(x, {200}, {0});
        auto p = Make(x, kRate);
        ASSERT_TRUE(p);
        const Setting r = FeedAndRead(*p, v);
        ASSERT_EQ(r.returned_display_points(), 20) << c.fHoldOn;
        const auto& out = r.configurations(0).output();
        EXPECT_EQ(*std::max_element(out.begin(), out.end()), c.fShown) << "hold_on " << c.fHoldOn;
    }
}

namespace
{
Setting EqSetting(std::vector<std::vector<int>> vviInputs, int iScaling, int iPoints = 1000)
{
    Setting x;
    x.set_type(Setting::EQ_PROBE);
    x.set_display_points(iPoints);
    x.set_scaling(static_cast<Scaling>(iScaling));
    EQProbe e;
    e.set_min_frequency(20.0f);
    e.set_max_frequency(20000.0f);
    Pack(x.mutable_probe_specific_setting(), e);
    for (const auto& vi : vviInputs)
        AddConfiguration(x, vi, {0});
    return x;
}

EqBandRecord DoublePole()
{
    // One second-order section, b = (0, 0, 1), a = (0, 0): 1 / (z - 1)^2.
    EqBandRecord r;
    std::memset(&r, 0, sizeof(r));
    r.afCoefficients[2] = 1.0f;
    r.fSamplePeriod = 1.0f / 6000.0f;
    r.fPeakFrequency = 1234.0f;
    r.uSectionCount = 1;
    r.uOrder = 2;
    r.uBandType = 1;
    return r;
}
} // namespace

TEST(EQProbe, FrequenciesBandResponsesAndResults)
{
    auto p = std::make_unique<CHalvornEQProbe>(EqSetting({{150}, {150, 151}, {152}}, 0), 48000, 0, nullptr);
    p->Prepare({});
    const std::vector<float>& f = p->GetFrequencies();
    EXPECT_FLOAT_EQ(f[0], 20.0f);
    EXPECT_NEAR(f[1] / f[0], 1.0069, 1e-4);
    EXPECT_NEAR(f[999], 20000.0f, 2.0f);
    // omega = pi / 3 at 1 kHz with T = 1/6000: |z - 1| = 1, so the magnitude is 1.
    EXPECT_NEAR(std::abs(CHalvornEQProbe::SectionResponse(DoublePole().afCoefficients, 2, 1.0f / 6000.0f, 1000.0f)), 1.0f, 1e-5);

    const EqBandRecord r = DoublePole();
    p->SetRecord(&r, 150, sizeof(r));
    p->SetRecord(&r, 151, sizeof(r));
    std::vector<uint8_t> vTooLong(500, 0xFF);
    p->SetRecord(vTooLong.data(), 999, 500);   // no configuration reads it
    p->Capture(nullptr);
    const Setting& s = *HalvornProbeMessage(*p->GetResult(0.0f));
    ASSERT_EQ(s.returned_display_points(), 1000);
    EQProbeResult xResult;
    ASSERT_TRUE(s.configurations(0).configuration_specific_result().UnpackTo(&xResult));
    EXPECT_EQ(xResult.peak_frequency(), 1234.0f);
    EXPECT_EQ(xResult.band_type(), EQProbeResult::Peak);
    for (int i : {0, 500, 999})
        EXPECT_NEAR(s.configurations(1).output(i), s.configurations(0).output(i) * s.configurations(0).output(i),
                    1e-3f * s.configurations(1).output(i)) << "two bands multiply";
    // An empty record: flat, reported as bypass at 0 Hz.
    ASSERT_TRUE(s.configurations(2).configuration_specific_result().UnpackTo(&xResult));
    EXPECT_EQ(xResult.band_type(), EQProbeResult::Bypass);
    EXPECT_EQ(s.configurations(2).output(10), 1.0f);
}

namespace
{
// One section's response written out from its definition: omega, z and w = z - 1 in single
// precision, the powers of w in double from the polar form and rounded, the sums and products
// in single precision, and the quotient with the denominator scaled by its larger component's
// power of two.
std::complex<float> ResponseStepByStep(const float* pf, int N, float T, float f)
{
    if (N == 0)
        return {pf[0], 0.0f};
    const float fOmega = 6.28318548f * f * T;
    const float fWr = std::cos(fOmega) - 1.0f, fWi = std::sin(fOmega);
    const double dLn = std::log(std::hypot(static_cast<double>(fWr), static_cast<double>(fWi)));
    const double dArg = std::atan2(static_cast<double>(fWi), static_cast<double>(fWr));
    auto Re = [&](int k) { return k == 0 ? 1.0f : static_cast<float>(std::exp(k * dLn) * std::cos(k * dArg)); };
    auto Im = [&](int k) { return k == 0 ? 0.0f : static_cast<float>(std::exp(k * dLn) * std::sin(k * dArg)); };
    float fBr = pf[0] * Re(N), fBi = pf[0] * Im(N);
    for (int k = 1; k <= N; ++k)
    {
        fBr += pf[k] * Re(N - k);
        fBi += pf[k] * Im(N - k);
    }
    float fSr = pf[N + 1] * Re(N - 1), fSi = pf[N + 1] * Im(N - 1);
    for (int k = 1; k < N; ++k)
    {
        fSr += pf[N + 1 + k] * Re(N - 1 - k);
        fSi += pf[N + 1 + k] * Im(N - 1 - k);
    }
    float c = Re(N) - fSr, d = Im(N) - fSi;
    const int iExponent = static_cast<int>(std::logb(std::max(std::fabs(c), std::fabs(d))));
    c = std::ldexp(c, -iExponent);
    d = std::ldexp(d, -iExponent);
    const float fDenominator = c * c + d * d;
    return {std::ldexp((fBr * c + fBi * d) / fDenominator, -iExponent),
            std::ldexp((fBi * c - fBr * d) / fDenominator, -iExponent)};
}
} // namespace

// The curve follows the single-precision definition bit for bit; at low frequencies, where
// cos omega lies within a few steps of 1, w is much coarser than in double precision.
TEST(EQProbe, CurvesFollowTheSinglePrecisionResponse)
{
    EqBandRecord xShelf = DoublePole();   // (w + 0.002) / (w + 0.004), first order at 48 kHz
    std::memset(xShelf.afCoefficients, 0, sizeof(xShelf.afCoefficients));
    xShelf.uOrder = 1;
    xShelf.fSamplePeriod = 1.0f / 48000.0f;
    xShelf.afCoefficients[0] = 1.0f;
    xShelf.afCoefficients[1] = 0.002f;
    xShelf.afCoefficients[2] = -0.004f;
    EqBandRecord xTwoSections = DoublePole();   // two second-order sections at 96 kHz
    const float afTwo[10] = {1.0f, 0.01f, 0.0004f, -0.02f, -0.0003f, 0.5f, -0.003f, 2e-5f, -0.001f, -4e-6f};
    std::memcpy(xTwoSections.afCoefficients, afTwo, sizeof(afTwo));
    xTwoSections.uSectionCount = 2;
    xTwoSections.fSamplePeriod = 1.0f / 96000.0f;
    const struct
    {
        const char* pszName;
        EqBandRecord xRecord;
    } kCases[] = {{"double pole", DoublePole()}, {"first-order shelf", xShelf}, {"two sections", xTwoSections}};
    for (const auto& c : kCases)
    {
        auto p = std::make_unique<CHalvornEQProbe>(EqSetting({{150}}, 0, 16), 48000, 0, nullptr);
        p->Prepare({});
        p->SetRecord(&c.xRecord, 150, sizeof(c.xRecord));
        p->Capture(nullptr);
        const Setting& s = *HalvornProbeMessage(*p->GetResult(0.0f));
        ASSERT_EQ(s.returned_display_points(), 16) << c.pszName;
        const int N = c.xRecord.uOrder;
        for (int i = 0; i < 16; ++i)
        {
            const float f = p->GetFrequencies()[static_cast<size_t>(i)];
            std::complex<float> x(1.0f, 0.0f);
            for (int k = 0; k < c.xRecord.uSectionCount; ++k)
                x *= ResponseStepByStep(c.xRecord.afCoefficients + k * (2 * N + 1), N, c.xRecord.fSamplePeriod, f);
            EXPECT_EQ(s.configurations(0).output(i), std::hypot(x.real(), x.imag())) << c.pszName << " at " << f << " Hz";
        }
    }
}

// The band type is reported as the record holds it, 0 as Bypass, numbers the enumeration does
// not name as they are.
TEST(EQProbe, BandTypesAreReportedAsTheirNumbers)
{
    const struct
    {
        uint8_t uRecord;
        int iReported;
    } kCases[] = {{0, 100}, {1, 1}, {9, 9}, {10, 10}, {42, 42}, {100, 100}, {255, 255}};
    for (const auto& c : kCases)
    {
        auto p = std::make_unique<CHalvornEQProbe>(EqSetting({{150}}, 0, 16), 48000, 0, nullptr);
        p->Prepare({});
        EqBandRecord r = DoublePole();
        r.uBandType = c.uRecord;
        p->SetRecord(&r, 150, sizeof(r));
        p->Capture(nullptr);
        const Setting& s = *HalvornProbeMessage(*p->GetResult(0.0f));
        EQProbeResult xResult;
        ASSERT_TRUE(s.configurations(0).configuration_specific_result().UnpackTo(&xResult));
        EXPECT_EQ(static_cast<int>(xResult.band_type()), c.iReported) << int(c.uRecord);
    }
}

TEST(EQProbe, DisplayCurvesUseTheHookAndNeverFallBelowTheFloorInDb)
{
    // The hook is asked with the configuration's output, the frequencies as fractions of
    // 192 kHz, the count, -1, then the curve index (position - 201).
    struct Call
    {
        const float* pfOut = nullptr;
        std::vector<float> vfFrequencies;
        int iCount = 0, iFourth = 0, iCurve = -1;
        bool bFlag = true;
    };
    std::vector<Call> vCalls;
    HalvornProcessHook fnHook = [&](float* pf, const float* pfFrequencies, int n, int iFourth, int iIndex, bool* pbFlag) {
        vCalls.push_back({pf, std::vector<float>(pfFrequencies, pfFrequencies + n), n, iFourth, iIndex, *pbFlag});
        for (int i = 0; i < n; ++i)
            pf[i] = i == 0 ? 0.0f : 2.0f;
        return true;
    };
    CHalvornEQProbe x(EqSetting({{203}}, 1, 16), 48000, 0, &fnHook);
    x.Prepare({});
    EXPECT_TRUE(x.DisplaysInputs());
    const Setting& s = *HalvornProbeMessage(*x.GetResult(0.0f));
    ASSERT_EQ(vCalls.size(), 1u);
    EXPECT_EQ(vCalls[0].pfOut, x.GetResultMessage().configurations(0).output().data());
    EXPECT_EQ(vCalls[0].iCount, 16);
    EXPECT_EQ(vCalls[0].iFourth, -1);
    EXPECT_EQ(vCalls[0].iCurve, 2);
    EXPECT_FALSE(vCalls[0].bFlag);
    ASSERT_EQ(vCalls[0].vfFrequencies.size(), 16u);
    for (size_t i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(vCalls[0].vfFrequencies[i], x.GetFrequencies()[i] * 5.2083333e-6f) << i;
    EXPECT_EQ(s.returned_display_points(), 16);
    EXPECT_NEAR(s.configurations(0).output(0), -100.0f, 1e-3);
    EXPECT_NEAR(s.configurations(0).output(1), 6.0206f, 1e-3);
    EXPECT_NEAR(HalvornProbeMessage(*x.GetResult(0.0f))->configurations(0).output(1), 6.0206f, 1e-3)
        << "a new curve each read, converted once";

    // No range in the setting: the audible one.
    Setting xNoRange = EqSetting({{150}}, 0, 4);
    xNoRange.clear_probe_specific_setting();
    CHalvornEQProbe y(xNoRange, 48000, 0, nullptr);
    y.Prepare({});
    EXPECT_FLOAT_EQ(y.GetFrequencies()[0], 20.0f);
    EXPECT_NEAR(y.GetFrequencies()[3], 20000.0f, 1.0f);
}

// A display curve the hook does not deliver (it reports failure and writes nothing: no such
// curve in the circuit model) is no curve: reads report no points for it, and what the output
// held stays as it was, in either scaling, read after read. A curve delivered beside it still
// counts.
TEST(EQProbe, ADisplayCurveTheHookCannotDeliverReportsNoPoints)
{
    const struct
    {
        const char* pszName;
        std::vector<std::vector<int>> vviInputs;
        int iScaling;
        int iReturned;   // returned points of every read after the first
    } kCases[] = {
        {"linear", {{202}}, 0, 0},
        {"dB", {{202}}, 1, 0},
        {"dB beside a curve that is delivered", {{202}, {201}}, 1, 8},
    };
    for (const auto& c : kCases)
    {
        // Curve 0 is delivered (a flat 0.5); any other only on the first read.
        int iReads = 0;
        HalvornProcessHook fnHook = [&](float* pf, const float*, int n, int, int iCurve, bool*) {
            if (iCurve != 0 && iReads > 1)
                return false;
            for (int i = 0; i < n; ++i)
                pf[i] = 0.5f;
            return true;
        };
        CHalvornEQProbe x(EqSetting(c.vviInputs, c.iScaling, 8), 48000, 0, &fnHook);
        x.Prepare({});
        const float fDelivered = c.iScaling == 1 ? static_cast<float>(Db(0.5)) : 0.5f;
        for (iReads = 1; iReads <= 4; ++iReads)
        {
            const Setting& s = *HalvornProbeMessage(*x.GetResult(0.0f));
            EXPECT_EQ(s.returned_display_points(), iReads == 1 ? 8 : c.iReturned) << c.pszName << ", read " << iReads;
            for (int i = 0; i < 8; ++i)
                EXPECT_NEAR(s.configurations(0).output(i), fDelivered, 1e-4)
                    << c.pszName << ", read " << iReads << ", point " << i << ": the last curve delivered stays";
        }
        // A probe whose hook never delivers: the output keeps its zeros, and no points.
        HalvornProcessHook fnNever = [](float*, const float*, int, int, int, bool*) { return false; };
        CHalvornEQProbe y(EqSetting(c.vviInputs, c.iScaling, 8), 48000, 0, &fnNever);
        y.Prepare({});
        for (int r = 0; r < 3; ++r)
        {
            const Setting& s = *HalvornProbeMessage(*y.GetResult(0.0f));
            EXPECT_EQ(s.returned_display_points(), 0) << c.pszName << ", read " << r;
            for (int i = 0; i < 8; ++i)
                EXPECT_EQ(s.configurations(0).output(i), 0.0f) << c.pszName << ", read " << r << ", point " << i;
        }
    }
}
