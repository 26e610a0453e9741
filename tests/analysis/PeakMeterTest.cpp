// The peak meter: sample and true peak (ITU-R BS.1770 interpolation filter) of the signals the
// standard's figures are known for, gain at the output tap, hold and maximum, reset, and the
// message defaults that used to divide by zero.
#include <gtest/gtest.h>

#include <algorithm>

#include "CHalvornPeakMeterProbe.h"
#include "ProbeTestKit.h"

using namespace probetest;
using namespace Halvorn::Data::Probe;

namespace
{
Setting Meter(int iType, bool bTruePeak, int iInternalRate = 4800, float fGain = 1.0f, float fHold = 0.0f,
              std::vector<int> viChannels = {0})
{
    Setting x;
    x.set_type(Setting::PEAK_METER);
    x.set_display_points(100);
    PeakMeter m;
    m.set_internal_sample_rate(iInternalRate);
    m.set_gain(fGain);
    m.set_true_peak(bTruePeak);
    Pack(x.mutable_probe_specific_setting(), m);
    PeakMeterConfiguration c;
    c.set_type(static_cast<PeakMeterConfiguration::Type>(iType));
    c.set_hold_time(fHold);
    Pack(AddConfiguration(x, {1}, viChannels)->mutable_configuration_specific_setting(), c);
    Pack(AddConfiguration(x, {200}, viChannels)->mutable_configuration_specific_setting(), c);
    return x;
}

// Every value read, per configuration, reading after every block.
struct Readings
{
    std::vector<float> vfInput, vfOutput;
};

Readings RunMeter(IHalvornProbe& p, const std::vector<float>& v, int iBlock = 480, int iChannels = 1)
{
    Readings r;
    for (size_t i = 0; i < v.size(); i += static_cast<size_t>(iBlock))
    {
        const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(iBlock), v.size() - i));
        float* ap[2] = {const_cast<float*>(v.data() + i), const_cast<float*>(v.data() + i)};
        p.Feed(ap, 1, n, iChannels);
        p.Feed(ap, 200, n, iChannels);
        p.EndBlock();
        for (;;)
        {
            const Setting& s = Read(p);
            if (s.returned_display_points() == 0)
                break;
            for (int k = 0; k < s.returned_display_points(); ++k)
            {
                r.vfInput.push_back(s.configurations(0).output(k));
                r.vfOutput.push_back(s.configurations(1).output(k));
            }
        }
    }
    return r;
}

std::vector<float> Repeat(std::vector<float> vPattern, size_t n)
{
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = vPattern[i % vPattern.size()];
    return v;
}
} // namespace

TEST(PeakMeter, SampleAndTruePeakOfTheReferenceSignals)
{
    const float s = 0.70710678f;
    std::vector<float> vImpulse(9600, 0.0f);
    vImpulse[6000] = 1.0f;
    struct Case
    {
        const char* pszName;
        std::vector<float> vSignal;
        double dSampleDb;
        double dTrueDb;
        double dTolerance;
    } const kCases[] = {
        {"silence", std::vector<float>(9600, 0.0f), -80.0, -80.0, 0.002},
        // Constant full scale: the filter's gain at 0 Hz is 1.0015869.
        {"dc", std::vector<float>(9600, 1.0f), 0.0, 0.0138, 0.002},
        // A full-scale sine at a quarter of the rate, sampled 45 degrees off its peaks.
        {"quarter-rate sine", Repeat({s, s, -s, -s}, 9600), -3.0103, 0.0447, 0.002},
        // One sample: the largest filter coefficient.
        {"single sample", vImpulse, 0.0, -0.2452, 0.002},
        // A full-scale 1 kHz sine whose samples reach its peaks.
        {"1 kHz sine", Sine(1.0, 1000.0, 48000, 9600, M_PI / 2), 0.0, 0.0, 0.01},
    };
    for (const Case& c : kCases)
        for (bool bTrue : {false, true})
        {
            // The peak of the second half, once the filter has settled.
            auto p = Make(Meter(PeakMeterConfiguration::MOMENTARY, bTrue));
            const Readings r = RunMeter(*p, c.vSignal);
            ASSERT_GE(r.vfInput.size(), 900u) << c.pszName;
            const auto itHalf = r.vfInput.begin() + static_cast<std::ptrdiff_t>(r.vfInput.size() / 2);
            const float fPeak = *std::max_element(itHalf, r.vfInput.end());
            EXPECT_NEAR(fPeak, bTrue ? c.dTrueDb : c.dSampleDb, c.dTolerance) << c.pszName << " true peak " << bTrue;
            EXPECT_EQ(r.vfOutput, r.vfInput) << c.pszName;
        }
}

TEST(PeakMeter, OutputGainMonoFeedAndChannelMaximum)
{
    auto p = Make(Meter(PeakMeterConfiguration::MOMENTARY, false, 4800, 2.0f, 0.0f, {0, 1}));
    const Readings r = RunMeter(*p, std::vector<float>(4800, 0.25f));
    ASSERT_FALSE(r.vfInput.empty());
    EXPECT_NEAR(r.vfInput.back(), Db(0.25), 1e-4);
    EXPECT_NEAR(r.vfOutput.back() - r.vfInput.back(), 6.0206, 1e-3);

    // No gain in the record meters the output at the floor.
    Setting x = Meter(PeakMeterConfiguration::MOMENTARY, false);
    x.clear_probe_specific_setting();
    auto q = Make(x);
    const Readings r2 = RunMeter(*q, std::vector<float>(4800, 0.25f));
    ASSERT_FALSE(r2.vfOutput.empty());
    EXPECT_NEAR(r2.vfOutput.back(), -80.0, 1e-3);

    // A record whose bytes are cut short after the gain is taken as far as it parsed.
    Setting y = Meter(PeakMeterConfiguration::MOMENTARY, false, 4800, 2.0f, 0.0f, {0, 1});
    y.mutable_probe_specific_setting()->mutable_value()->append("\x1A\x05\x0A", 3);
    PeakMeter xCheck;
    ASSERT_FALSE(xCheck.ParseFromString(y.probe_specific_setting().value()));
    auto t = Make(y);
    const Readings r3 = RunMeter(*t, std::vector<float>(4800, 0.25f));
    ASSERT_FALSE(r3.vfOutput.empty());
    EXPECT_NEAR(r3.vfOutput.back() - r3.vfInput.back(), 6.0206, 1e-3);
}

TEST(PeakMeter, HoldKeepsAPeakForExactlyItsWindowThenFalls)
{
    // The window is the internal rate times the hold time, a single-precision product: 0.7 s
    // (0.69999999 as a float) at 1000 Hz is 700 values.
    struct Case
    {
        float fHold;
        int iHeld;
    } const kCases[] = {{1.5f, 1500}, {0.7f, 700}};
    for (const Case& c : kCases)
    {
        auto p = Make(Meter(PeakMeterConfiguration::HOLD_PEAK, false, 1000, 1.0f, c.fHold));
        std::vector<float> v(48000 * 2, 0.01f);
        v[480] = 0.5f;
        const Readings r = RunMeter(*p, v);
        int iHeld = 0;
        for (float f : r.vfInput)
            iHeld += std::fabs(f - Db(0.5)) < 1e-4 ? 1 : 0;
        EXPECT_EQ(iHeld, c.iHeld) << c.fHold;
        EXPECT_NEAR(r.vfInput.back(), Db(0.01), 1e-4) << c.fHold;
    }
}

TEST(PeakMeter, ResetForgetsTheMaximumAndDiscardsTheNextFrame)
{
    {
        auto p = Make(Meter(PeakMeterConfiguration::MAX, false));
        RunMeter(*p, std::vector<float>(4800, 0.9f));
        p->Reset();
        std::vector<float> v(480 * 2, 0.0f);
        float* ap[1] = {v.data()};
        p->Feed(ap, 1, 960, 1);
        p->Feed(ap, 200, 960, 1);
        p->EndBlock();
        EXPECT_EQ(Read(*p).returned_display_points(), 0) << "the frame after a reset is discarded";
        const Readings r = RunMeter(*p, std::vector<float>(4800, 0.0f));
        ASSERT_FALSE(r.vfInput.empty());
        EXPECT_NEAR(r.vfInput.back(), -80.0, 1e-3);
    }
    // A frame still waiting at the reset is handed back empty: its old peak never returns, in
    // whichever later capture the frame is used again.
    {
        auto p = Make(Meter(PeakMeterConfiguration::MAX, false));
        RunMeter(*p, std::vector<float>(4800, 0.9f));
        std::vector<float> vLoud(960, 0.9f), vQuiet(960, 0.1f);
        float* apLoud[1] = {vLoud.data()};
        p->Feed(apLoud, 1, 960, 1);
        p->Feed(apLoud, 200, 960, 1);
        p->EndBlock();
        p->Reset();
        float* apQuiet[1] = {vQuiet.data()};
        int iRead = 0;
        for (int b = 0; b < 6; ++b)
        {
            p->Feed(apQuiet, 1, 960, 1);
            p->Feed(apQuiet, 200, 960, 1);
            p->EndBlock();
            const Setting& s = Read(*p);
            if (b == 0)
            {
                EXPECT_EQ(s.returned_display_points(), 0) << "the first frame after the reset is discarded";
            }
            for (int k = 0; k < s.returned_display_points(); ++k, ++iRead)
                EXPECT_NEAR(s.configurations(0).output(k), Db(0.1), 1e-3) << "block " << b << ", value " << k;
        }
        EXPECT_GT(iRead, 0);
    }
    // Values metered before the reset that had not reached a frame yet: the frame that takes them
    // is discarded too, even though a frame was waiting (and handed back) at the reset.
    {
        auto p = Make(Meter(PeakMeterConfiguration::MAX, false));
        std::vector<float> vLoud(960, 0.9f), vQuiet(960, 0.1f);
        float* apLoud[1] = {vLoud.data()};
        float* apQuiet[1] = {vQuiet.data()};
        p->Feed(apLoud, 1, 960, 1);   // 96 values: a frame waits
        p->Feed(apLoud, 200, 960, 1);
        p->EndBlock();
        p->Feed(apLoud, 1, 300, 1);   // 30 values, fewer than a frame needs
        p->Feed(apLoud, 200, 300, 1);
        p->EndBlock();
        p->Reset();
        for (int b = 0; b < 2; ++b)
        {
            p->Feed(apQuiet, 1, 960, 1);
            p->Feed(apQuiet, 200, 960, 1);
            p->EndBlock();
            const Setting& s = Read(*p);
            if (b == 0)
            {
                EXPECT_EQ(s.returned_display_points(), 0) << "the frame that holds values from before the reset";
                continue;
            }
            ASSERT_GT(s.returned_display_points(), 0);
            for (int k = 0; k < s.returned_display_points(); ++k)
                EXPECT_NEAR(s.configurations(0).output(k), Db(0.1), 1e-3) << "value " << k;
        }
    }
}

// A new gain or true-peak switch is taken in place and meters the blocks that follow.
TEST(PeakMeter, AGainOrTruePeakTakenInPlaceChangesTheValuesThatFollow)
{
    const float s = 0.70710678f;
    struct Case
    {
        const char* pszName;
        std::vector<float> vSignal;
        bool bTrueBefore, bTrueAfter;
        float fGainAfter;
        double dOutputDb;
    } const kCases[] = {
        {"gain 2", std::vector<float>(9600, 0.25f), false, false, 2.0f, Db(0.5)},
        {"true peak on", Repeat({s, s, -s, -s}, 9600), false, true, 1.0f, 0.0447},
    };
    for (const Case& c : kCases)
    {
        auto p = Make(Meter(PeakMeterConfiguration::MOMENTARY, c.bTrueBefore));
        RunMeter(*p, c.vSignal);
        EXPECT_FALSE(p->Reconfigure(HalvornWrapProbeSetting(Meter(PeakMeterConfiguration::MOMENTARY, c.bTrueAfter, 4800,
                                                                  c.fGainAfter)),
                                    48000, 0))
            << c.pszName;
        const Readings r = RunMeter(*p, c.vSignal);
        ASSERT_FALSE(r.vfOutput.empty()) << c.pszName;
        EXPECT_NEAR(r.vfOutput.back(), c.dOutputDb, 0.002) << c.pszName;
    }
}

TEST(PeakMeter, DefaultsThatUsedToDivideByZeroMeterEverySample)
{
    struct Case
    {
        int iInternalRate;
        float fHold;
        float fOutputRate;
    } const kCases[] = {{0, 0.0f, 48000.0f}, {48000, 0.0f, 48000.0f}, {-5, 0.0f, 48000.0f}, {200000, 0.0f, 48000.0f},
                        {4800, 0.0f, 4800.0f}, {4800, -1.0f, 4800.0f}};
    for (const Case& c : kCases)
    {
        auto p = Make(Meter(PeakMeterConfiguration::HOLD_PEAK, true, c.iInternalRate, 1.0f, c.fHold));
        ASSERT_TRUE(p);
        const Readings r = RunMeter(*p, std::vector<float>(4800, 0.5f), 512);
        ASSERT_FALSE(r.vfInput.empty()) << c.iInternalRate;
        EXPECT_NEAR(r.vfInput.back(), Db(0.5 * 1.0015869), 0.01) << c.iInternalRate;
        EXPECT_FLOAT_EQ(Read(*p).output_rate(), c.fOutputRate);
        for (float f : r.vfInput)
            ASSERT_TRUE(std::isfinite(f)) << c.iInternalRate;
    }
}

TEST(PeakMeter, ReturnedPointsNeverExceedTheDisplayPoints)
{
    Setting x = Meter(PeakMeterConfiguration::MOMENTARY, false, 48000);
    x.set_display_points(7);
    auto p = Make(x);
    std::vector<float> v(4096, 0.5f);
    float* ap[1] = {v.data()};
    p->Feed(ap, 1, 4096, 1);   // a block longer than the ring and the scratch
    p->Feed(ap, 200, 4096, 1);
    p->EndBlock();
    const Setting& r = Read(*p);
    EXPECT_EQ(r.returned_display_points(), 7);
    EXPECT_EQ(r.configurations(0).output_size(), 7);
}

// The true-peak cases of EBU Tech 3341 at 48 kHz: sines of -6 dBFS whose samples miss their
// peaks by various phases all read -6.0 dBTP (+0.2 / -0.4 dB).
TEST(PeakMeter, Tech3341TruePeakSignalsRead6dBBelowFullScale)
{
    struct Case
    {
        double dFrequency;
        double dPhaseDegrees;
    } const kCases[] = {{12000.0, 0.0}, {12000.0, 45.0}, {8000.0, 60.0}, {6000.0, 67.5}};
    for (const Case& c : kCases)
    {
        // Peaks once the filter has settled (an abrupt start overshoots, as any interpolation).
        auto p = Make(Meter(PeakMeterConfiguration::MOMENTARY, true));
        const std::vector<float> v = Sine(0.5, c.dFrequency, 48000, 48000, c.dPhaseDegrees * M_PI / 180.0);
        const Readings r = RunMeter(*p, v);
        ASSERT_GE(r.vfInput.size(), 1000u);
        const float fPeak = *std::max_element(r.vfInput.begin() + 100, r.vfInput.end());
        EXPECT_GE(fPeak, -6.02 - 0.4) << c.dFrequency << " Hz, " << c.dPhaseDegrees << " degrees";
        EXPECT_LE(fPeak, -6.02 + 0.2) << c.dFrequency << " Hz, " << c.dPhaseDegrees << " degrees";
    }
}
