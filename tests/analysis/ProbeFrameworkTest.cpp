// The probe framework: index queues, history rings, decimation rules, latency alignment, frame
// hand-over, and the metering driving real probes (slot rules, refused settings, updates taken
// in place or by a rebuild).
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <limits>

#include "CHalvornProbeHandle.h"
#include "CHalvornSignalMetering.h"
#include "HalvornSpectrumTap.h"
#include "ProbeIndexQueue.h"
#include "ProbeRing.h"
#include "ProbeTestKit.h"

using namespace probetest;
using namespace Halvorn::Data::Probe;

TEST(ProbeIndexQueue, HoldsItsCapacityInOrderAndRefusesBeyond)
{
    ProbeIndexQueue q(5);   // rounded up to 8 cells
    int32_t v = -1;
    EXPECT_FALSE(q.TryPop(v));
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(q.TryPush(i));
    EXPECT_FALSE(q.TryPush(8));
    for (int lap = 0; lap < 3; ++lap)
        for (int i = 0; i < 8; ++i)
        {
            ASSERT_TRUE(q.TryPop(v));
            EXPECT_EQ(v, i);
            EXPECT_TRUE(q.TryPush(i));
        }
}

TEST(ProbeRing, WrapsKeepsTheNewestAndStartsWithItsLag)
{
    ProbeRing r(4);
    const float a[6] = {1, 2, 3, 4, 5, 6};
    r.Append(a, 3);
    r.Append(a + 3, 2);   // wraps: holds 2 3 4 5
    EXPECT_EQ(r.iFill, 4);
    EXPECT_EQ(r.iUnread, 5);
    EXPECT_EQ(r.At(0), 2.0f);
    EXPECT_EQ(r.At(3), 5.0f);
    EXPECT_EQ(r.At(4), 0.0f);
    r.Append(a, 6);   // longer than the ring: only the newest four stay
    EXPECT_EQ(r.At(0), 3.0f);
    EXPECT_EQ(r.At(3), 6.0f);
    // A ring nobody reads (its probe waits for a tap that is never fed) keeps counting without
    // overflowing.
    r.iUnread = std::numeric_limits<int32_t>::max() - 1;
    r.Append(a, 3);
    EXPECT_EQ(r.iUnread, std::numeric_limits<int32_t>::max());
    EXPECT_EQ(r.At(3), 3.0f);

    ProbeRing xLagged(10, 3);
    EXPECT_EQ(xLagged.iFill, 3);
    xLagged.Append(a, 2);
    float out[10];
    ASSERT_EQ(xLagged.CopyOldest(out, 10), 5);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[2], 0.0f);
    EXPECT_EQ(out[3], 1.0f);
}

TEST(ProbeDecimator, GroupsSpanCallsAndRulesReduceAsDocumented)
{
    ProbeDecimator d(4, 0);
    std::vector<float> v(6, 1.0f), out(8);
    std::vector<int> viProduced;
    for (int k = 0; k < 4; ++k)
        viProduced.push_back(d.Run(v.data(), 6, out.data()));
    EXPECT_EQ(viProduced, (std::vector<int>{1, 2, 1, 2}));

    const float g[2] = {0.5f, -0.9f};
    struct Case
    {
        int iRule;
        int iProduced;
        float fValue;
    } const kCases[] = {{0, 1, 0.5f}, {2, 1, 0.5f}, {3, 1, 0.9f}, {4, 1, -0.9f}, {5, 1, -0.9f}, {6, 0, 0.0f}, {-1, 0, 0.0f}};
    for (const Case& c : kCases)
    {
        ProbeDecimator x(2, c.iRule);
        float f = 0.0f;
        EXPECT_EQ(x.Run(g, 2, &f), c.iProduced) << c.iRule;
        if (c.iProduced)
        {
            EXPECT_EQ(f, c.fValue) << c.iRule;
        }
    }
    // The random rule is the same on every run and picks a member of the group.
    ProbeDecimator r1(4, 1), r2(4, 1);
    const float h[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    float o1[2], o2[2];
    ASSERT_EQ(r1.Run(h, 8, o1), 2);
    ASSERT_EQ(r2.Run(h, 8, o2), 2);
    EXPECT_EQ(o1[0], o2[0]);
    EXPECT_EQ(o1[1], o2[1]);
    EXPECT_GE(o1[0], 1.0f);
    EXPECT_LE(o1[0], 4.0f);
    // Factor 1 passes samples, rule 3 as magnitudes.
    ProbeDecimator x(1, 3);
    float f;
    ASSERT_EQ(x.Run(g + 1, 1, &f), 1);
    EXPECT_EQ(f, 0.9f);
}

namespace
{
Setting GrabberSetting(int iPosition, std::vector<int> viChannels, int iPoints = 64)
{
    Setting x;
    x.set_type(Setting::SAMPLE_GRABBER);
    x.set_display_points(iPoints);
    SampleGrabber g;
    g.set_internal_sample_rate(48000);
    g.set_min_num_samples(16);
    Pack(x.mutable_probe_specific_setting(), g);
    AddConfiguration(x, {iPosition}, viChannels);
    return x;
}
} // namespace

TEST(ProbeFeed, InputTapsLagByTheLatencyAndMonoFeedsBothChannels)
{
    struct Case
    {
        int iPosition;
        int iLatency;
        int iZeros;
        int iTapFactor;   // the metering's factor for the position (1: none)
        int iValues;      // values the 32 samples become
    } const kCases[] = {{1, 12, 12, 1, 32}, {2, 12, 12, 1, 32}, {100, 12, 6, 1, 32}, {200, 12, 0, 1, 32},
                        {1, 0, 0, 1, 32},   {100, 12, 6, 2, 16}, {119, 0, 0, 2, 16}};
    for (const Case& c : kCases)
    {
        std::unique_ptr<IHalvornProbe> p =
            HalvornMakeProbe(HalvornWrapProbeSetting(GrabberSetting(c.iPosition, {0, 1})), 48000, c.iLatency, nullptr);
        ASSERT_TRUE(p);
        p->Prepare({{c.iPosition, c.iTapFactor}});
        std::vector<float> v(32, 1.0f);
        float* ap[1] = {v.data()};
        p->Feed(ap, c.iPosition, 32, 1);
        p->EndBlock();
        const Setting& r = Read(*p);
        ASSERT_EQ(r.returned_display_points(), c.iValues + c.iZeros) << c.iPosition << " factor " << c.iTapFactor;
        const auto& out = r.configurations(0).output();
        for (int i = 0; i < c.iValues + c.iZeros; ++i)
            EXPECT_EQ(out[i], i < c.iZeros ? 0.0f : 2.0f) << "position " << c.iPosition << " value " << i;   // L + R
    }
}

namespace
{
// A peak meter at 48 kHz decimating by 2: frames of 512 values, rings of 1024.
Setting HalfRatePeaks(int iPosition, int iPoints)
{
    Setting x;
    x.set_type(Setting::PEAK_METER);
    x.set_display_points(iPoints);
    PeakMeter m;
    m.set_internal_sample_rate(24000);
    m.set_gain(1.0f);
    Pack(x.mutable_probe_specific_setting(), m);
    AddConfiguration(x, {iPosition}, {0});
    return x;
}
} // namespace

// When every frame waits for the reader, the oldest one is given up: its values are lost, and
// the frames reach the reader in the order they were made, each with its own block only.
TEST(ProbeFeed, SixCapturesWithoutAReadReuseTheOldestFrame)
{
    struct Case
    {
        const char* pszKind;
        Setting xSetting;
        int iBlock;          // samples fed per block
        int iValuesPerRead;  // values each frame holds
        float (*fnValue)(int k);
    } const kCases[] = {
        {"sample grabber, frames as long as a block", GrabberSetting(200, {0}, 16), 16, 16,
         [](int k) { return static_cast<float>(k); }},
        {"sample grabber, frames longer than a block", GrabberSetting(200, {0}, 64), 16, 16,
         [](int k) { return static_cast<float>(k); }},
        {"peak meter", HalfRatePeaks(200, 2048), 1024, 512,
         [](int k) { return static_cast<float>(Db(0.1 * (k + 1))); }},
    };
    for (const Case& c : kCases)
    {
        auto p = Make(c.xSetting);
        ASSERT_TRUE(p) << c.pszKind;
        for (int k = 0; k < 6; ++k)
        {
            std::vector<float> v(static_cast<size_t>(c.iBlock), c.xSetting.type() == Setting::PEAK_METER ? 0.1f * (k + 1) : k);
            float* ap[1] = {v.data()};
            p->Feed(ap, 200, c.iBlock, 1);
            p->EndBlock();
        }
        // Frames 1 .. 5 remain, oldest first.
        for (int k = 1; k <= 5; ++k)
        {
            const Setting& r = Read(*p);
            ASSERT_EQ(r.returned_display_points(), c.iValuesPerRead) << c.pszKind << ", read " << k;
            EXPECT_NEAR(r.configurations(0).output(0), c.fnValue(k), 1e-4) << c.pszKind << ", read " << k;
            EXPECT_NEAR(r.configurations(0).output(c.iValuesPerRead - 1), c.fnValue(k), 1e-4) << c.pszKind;
        }
        EXPECT_EQ(Read(*p).returned_display_points(), 0) << c.pszKind;
    }
}

// An input tap lags by the latency for the whole run, also when the lag and a block's values
// are more than one frame holds: the rest stays in the ring for the next frame.
TEST(ProbeFeed, AnInputTapKeepsItsLagWhenTheLagOverflowsAFrame)
{
    const int iLatency = 1200;   // 600 values at the decimated rate, more than a frame's room left
    auto p = Make(HalfRatePeaks(1, 4096), 48000, iLatency);
    ASSERT_TRUE(p);
    std::vector<float> vValues;
    for (int b = 0; b < 6; ++b)
    {
        std::vector<float> v(1024, 0.0f);
        if (b == 0)
            v[100] = 1.0f;   // decimated value 50
        float* ap[1] = {v.data()};
        p->Feed(ap, 1, 1024, 1);
        p->EndBlock();
        const Setting& r = Read(*p);
        for (int i = 0; i < r.returned_display_points(); ++i)
            vValues.push_back(r.configurations(0).output(i));
    }
    ASSERT_GT(vValues.size(), 700u);
    const size_t iPeak = static_cast<size_t>(std::max_element(vValues.begin(), vValues.end()) - vValues.begin());
    EXPECT_EQ(iPeak, 600u + 50u) << "the impulse comes the latency late, no earlier";
    EXPECT_EQ(vValues[iPeak], 0.0f);
}

// ---- the metering with the analysis factory ----

namespace
{
struct AnalysisScope
{
    AnalysisScope() { HalvornRegisterAnalysis(); }
    ~AnalysisScope()
    {
        HalvornRegisterProbeFactory(nullptr);
        HalvornRegisterSpectrumFactory(nullptr);
    }
};

Setting PeakSetting(int iType, float fHold = 0.5f, float fGain = 1.0f)
{
    Setting x;
    x.set_type(Setting::PEAK_METER);
    x.set_display_points(32);
    x.set_sample_rate(12345);
    PeakMeter m;
    m.set_internal_sample_rate(4800);
    m.set_gain(fGain);
    Pack(x.mutable_probe_specific_setting(), m);
    PeakMeterConfiguration c;
    c.set_type(static_cast<PeakMeterConfiguration::Type>(iType));
    c.set_hold_time(fHold);
    Pack(AddConfiguration(x, {200}, {0, 1})->mutable_configuration_specific_setting(), c);
    return x;
}

const Setting* Message(const HalvornProbeSetting& x)
{
    return HalvornProbeMessage(x);
}

// Feeds a metering's fed slots with constant blocks at the output.
void FeedOutput(CHalvornSignalMetering& m, float fValue, int iBlocks)
{
    std::vector<float> v(480, fValue);
    float* ap[2] = {v.data(), v.data()};
    for (int b = 0; b < iBlocks; ++b)
    {
        m.Feed(ap, kProbePositionInput, 480, 2);
        m.FeedSilence(kProbePositionSideChain, 480);
        m.Feed(ap, kProbePositionOutput, 480, 2);
    }
}

// Reads until no frame is left; the newest value read.
float LastValue(CHalvornSignalMetering& m, int iId)
{
    float f = NAN;
    for (int k = 0; k < 16; ++k)
    {
        const HalvornProbeSetting x = m.GetProbe(iId);
        const Setting* p = Message(x);
        if (!p || p->returned_display_points() == 0)
            break;
        f = p->configurations(0).output(p->returned_display_points() - 1);
    }
    return f;
}
} // namespace

TEST(MeteringProbes, BuildsEveryKindAndRefusesWhatCannotBeBuilt)
{
    AnalysisScope xScope;
    CHalvornSignalMetering m;
    m.SetSampleRate(48000);
    struct Case
    {
        int iType;
        int iDisplayPoints;
        bool bBuilt;
    } const kCases[] = {
        {Setting::SPECTRAL_ANALYZER, 16, true}, {Setting::SAMPLE_GRABBER, 16, true}, {Setting::OSCILLOSCOPE, 16, true},
        {Setting::PEAK_METER, 16, true},        {Setting::LUFS_METER, 16, true},     {Setting::EQ_PROBE, 16, true},
        {Setting::PEAK_METER, -1, false},
        {Setting::PEAK_METER, kProbeMaxDisplayPoints + 1, false},
    };
    for (const Case& c : kCases)
    {
        Setting x;
        x.set_type(static_cast<Setting::Type>(c.iType));
        x.set_display_points(c.iDisplayPoints);
        x.set_sample_rate(12345);
        AddConfiguration(x, {200}, {0});
        const int iId = m.AddProbe(HalvornWrapProbeSetting(x));
        if (!c.bBuilt)
        {
            EXPECT_EQ(iId, -1) << c.iType << " " << c.iDisplayPoints;
            continue;
        }
        ASSERT_GE(iId, 0) << c.iType;
        const HalvornProbeSetting r = m.GetProbe(iId);
        ASSERT_TRUE(Message(r)) << c.iType;
        EXPECT_EQ(Message(r)->type(), c.iType);
        EXPECT_EQ(Message(r)->sample_rate(), 48000);   // the sender's rate is replaced
        EXPECT_EQ(Message(r)->configurations(0).output_size(), 16);
        EXPECT_TRUE(m.RemoveProbe(iId));
    }
    // Kinds without a probe are answered with the first free general slot, which stays empty: it
    // reads as the empty setting, with no configurations.
    for (int iType : {Setting::RMS_METER, Setting::UNDEFINED, Setting::NUM_PROBE_TYPES})
    {
        Setting x;
        x.set_type(static_cast<Setting::Type>(iType));
        x.set_display_points(16);
        AddConfiguration(x, {200}, {0});
        EXPECT_EQ(m.AddProbe(HalvornWrapProbeSetting(x)), 0) << iType;
        const HalvornProbeSetting r = m.GetProbe(0);
        EXPECT_EQ(r.iType, Setting::UNDEFINED) << iType;
        const Setting* pMessage = Message(r);
        EXPECT_TRUE(pMessage == nullptr || pMessage->configurations_size() == 0) << iType;
    }
    // Unknown ids answer the empty setting and change nothing.
    for (int iId : {-1, 9, 12, 1000})
    {
        EXPECT_EQ(m.GetProbe(iId).iType, 0);
        EXPECT_FALSE(m.UpdateProbe(iId, HalvornWrapProbeSetting(PeakSetting(0))));
        m.ResetProbe(iId);
        EXPECT_FALSE(m.RemoveProbe(iId));
    }
    // Updating an empty general slot builds the probe there.
    EXPECT_EQ(m.GetProbe(3).iType, 0);
    EXPECT_TRUE(m.UpdateProbe(3, HalvornWrapProbeSetting(PeakSetting(0))));
    EXPECT_EQ(m.GetProbe(3).iType, Setting::PEAK_METER);
    EXPECT_TRUE(m.RemoveProbe(3));
    // A configuration at a position nobody feeds comes back with zeros; none with no values.
    Setting x = PeakSetting(0);
    x.set_display_points(0);
    const int iId = m.AddProbe(HalvornWrapProbeSetting(x));
    ASSERT_GE(iId, 0);
    EXPECT_EQ(Message(m.GetProbe(iId))->configurations(0).output_size(), 0);
}

TEST(MeteringProbes, UpdatesTakeGainInPlaceAndRebuildForHoldTimesRatesAndStructure)
{
    AnalysisScope xScope;
    CHalvornSignalMetering m;
    m.SetSampleRate(48000);
    m.SetFedSlotCounts(1, 0);
    const int iId = m.AddProbe(HalvornWrapProbeSetting(PeakSetting(PeakMeterConfiguration::MAX)));
    ASSERT_EQ(iId, 0);
    m.GetProbe(iId);   // the first read takes the new rate (a rebuild)
    FeedOutput(m, 0.5f, 4);
    EXPECT_NEAR(LastValue(m, iId), Db(0.5), 0.01);

    // Only the gain changes: taken in place, the maximum is kept and later values use it.
    EXPECT_TRUE(m.UpdateProbe(iId, HalvornWrapProbeSetting(PeakSetting(PeakMeterConfiguration::MAX, 0.5f, 0.25f))));
    FeedOutput(m, 0.4f, 8);
    EXPECT_NEAR(LastValue(m, iId), Db(0.5), 0.01) << "the maximum survived the in-place update";

    // A new hold time rebuilds: the maximum starts again.
    EXPECT_TRUE(m.UpdateProbe(iId, HalvornWrapProbeSetting(PeakSetting(PeakMeterConfiguration::MAX, 1.0f, 1.0f))));
    FeedOutput(m, 0.1f, 4);
    EXPECT_NEAR(LastValue(m, iId), Db(0.1), 0.01);

    // A setting that cannot be built leaves the running probe as it was, and says so.
    Setting xBad = PeakSetting(PeakMeterConfiguration::MAX);
    xBad.set_display_points(-5);
    EXPECT_FALSE(m.UpdateProbe(iId, HalvornWrapProbeSetting(xBad)));
    FeedOutput(m, 0.2f, 4);
    EXPECT_NEAR(LastValue(m, iId), Db(0.2), 0.01) << "the probe in place still runs";
    // An equaliser setting sent to a general id goes to the equaliser slot of that index; the
    // general probe keeps running. A general setting sent to an equaliser id changes nothing.
    Setting xEq;
    xEq.set_type(Setting::EQ_PROBE);
    xEq.set_display_points(8);
    EXPECT_EQ(m.GetProbe(6).iType, Setting::UNDEFINED);
    EXPECT_TRUE(m.UpdateProbe(iId, HalvornWrapProbeSetting(xEq)));
    EXPECT_EQ(m.GetProbe(6).iType, Setting::EQ_PROBE);
    EXPECT_EQ(m.GetProbe(iId).iType, Setting::PEAK_METER);
    FeedOutput(m, 0.3f, 4);
    EXPECT_NEAR(LastValue(m, iId), Db(0.3), 0.01) << "the general probe still runs";
    EXPECT_FALSE(m.UpdateProbe(6, HalvornWrapProbeSetting(PeakSetting(0))));
    EXPECT_EQ(m.GetProbe(6).iType, Setting::EQ_PROBE);

    // A rate change rebuilds every probe with the new rate at the next read.
    m.SetSampleRate(96000);
    EXPECT_EQ(Message(m.GetProbe(iId))->sample_rate(), 96000);
}

TEST(MeteringProbes, HandlesForwardToTheMeteringThatHoldsTheProbe)
{
    AnalysisScope xScope;
    auto pxHosted = std::make_shared<CHalvornSignalMetering>();
    CHalvornSignalMetering xOwn;
    const int iExtra = xOwn.AddExtraProbe(
        std::make_unique<CHalvornProbeHandle>(pxHosted, HalvornWrapProbeSetting(PeakSetting(PeakMeterConfiguration::MAX))));
    ASSERT_EQ(iExtra, 12);
    EXPECT_EQ(Message(xOwn.GetProbe(iExtra))->type(), Setting::PEAK_METER);
    EXPECT_EQ(Message(pxHosted->GetProbe(0))->type(), Setting::PEAK_METER);
    EXPECT_TRUE(xOwn.UpdateProbe(iExtra, HalvornWrapProbeSetting(PeakSetting(PeakMeterConfiguration::MAX, 0.5f, 0.5f))));
    xOwn.ResetProbe(iExtra);
    EXPECT_TRUE(xOwn.RemoveProbe(iExtra));
    EXPECT_EQ(pxHosted->GetProbe(0).iType, 0) << "removing the handle removes the probe it stands for";

    // A handle that found no free slot does nothing.
    for (int k = 0; k < 6; ++k)
        pxHosted->AddProbe(HalvornWrapProbeSetting(PeakSetting(0)));
    CHalvornProbeHandle xFull(pxHosted, HalvornWrapProbeSetting(PeakSetting(0)));
    EXPECT_EQ(xFull.GetId(), -1);
    EXPECT_EQ(xFull.GetResult(0.0f)->iType, 0);
    xFull.Reset();
    EXPECT_FALSE(xFull.Reconfigure(HalvornWrapProbeSetting(PeakSetting(0)), 48000, 0));
}

namespace
{
// A sample grabber with that many configurations of that many display points.
Setting Points(int iConfigurations, int iDisplayPoints)
{
    Setting x;
    x.set_type(Setting::SAMPLE_GRABBER);
    x.set_display_points(iDisplayPoints);
    for (int c = 0; c < iConfigurations; ++c)
        AddConfiguration(x, {200}, {0});
    return x;
}

// A peak meter at an internal rate of 1000 values a second whose configurations each hold that
// many values.
Setting LongHolds(int iConfigurations, double dValues)
{
    Setting x = PeakSetting(PeakMeterConfiguration::HOLD_PEAK);
    x.clear_configurations();
    PeakMeter m;
    m.set_internal_sample_rate(1000);
    Pack(x.mutable_probe_specific_setting(), m);
    PeakMeterConfiguration c;
    c.set_type(PeakMeterConfiguration::HOLD_PEAK);
    c.set_hold_time(static_cast<float>(dValues / 1000.0));
    for (int k = 0; k < iConfigurations; ++k)
        Pack(AddConfiguration(x, {200}, {0})->mutable_configuration_specific_setting(), c);
    return x;
}
} // namespace

TEST(MeteringProbes, SettingsThatWouldGrowTheHostAreRefused)
{
    auto Keys = [](int iConfigurations, int iInputs, int iChannels) {
        Setting x;
        x.set_type(Setting::SAMPLE_GRABBER);
        x.set_display_points(16);
        for (int c = 0; c < iConfigurations; ++c)
        {
            std::vector<int> viInputs, viChannels;
            for (int i = 0; i < iInputs; ++i)
                viInputs.push_back(100 + c * iInputs + i);
            for (int k = 0; k < iChannels; ++k)
                viChannels.push_back(k);
            AddConfiguration(x, viInputs, viChannels);
        }
        return x;
    };
    struct Case
    {
        const char* pszName;
        Setting x;
        bool bUsable;
    } const kCases[] = {
        {"sixteen tapped channels", Keys(2, 4, 2), true},
        {"seventeen tapped channels", Keys(17, 1, 1), false},
        {"nine channels in one configuration", Keys(1, 1, 9), false},
        {"nine inputs in one configuration", Keys(1, 9, 1), false},
        {"too many configurations", Keys(kProbeMaxConfigurations + 1, 0, 0), false},
        {"display points of all configurations at the bound", Points(4, kProbeMaxDisplayPoints), true},
        {"display points of all configurations beyond the bound", Points(5, kProbeMaxDisplayPoints), false},
        {"one hold as long as all may be", LongHolds(1, kProbeMaxHoldValues), true},
        {"a single hold far longer is cut, not refused", LongHolds(1, 1e12), true},
        {"holds of all configurations at the bound", LongHolds(4, kProbeMaxHoldValues / 4), true},
        {"holds of all configurations beyond the bound", LongHolds(5, kProbeMaxHoldValues / 4), false},
        {"64 of the longest holds", LongHolds(kProbeMaxConfigurations, kProbeMaxHoldValues), false},
        {"thousands of the longest holds", LongHolds(5000, kProbeMaxHoldValues), false},
    };
    for (const Case& c : kCases)
    {
        EXPECT_EQ(HalvornProbeSettingUsable(c.x, 48000), c.bUsable) << c.pszName;
        EXPECT_EQ(Make(c.x) != nullptr, c.bUsable) << c.pszName;
    }
    EXPECT_FALSE(HalvornProbeSettingUsable(Keys(1, 1, 1), 0)) << "no rate";

    // An oscilloscope asked to keep ages of signal keeps a bounded capture.
    Setting xScope;
    xScope.set_type(Setting::OSCILLOSCOPE);
    xScope.set_display_points(16);
    Oscilloscope o;
    o.set_internal_rate(192000);
    o.set_max_time(1e9f);
    o.set_max_pre_delay(1e9f);
    o.set_time(1e9f);
    Pack(xScope.mutable_probe_specific_setting(), o);
    AddConfiguration(xScope, {200}, {0});
    auto p = HalvornMakeProbe(HalvornWrapProbeSetting(xScope), 192000, 1 << 30, nullptr);
    ASSERT_TRUE(p);
    EXPECT_LE(static_cast<CHalvornProbe*>(p.get())->FloatsNeeded(), kProbeMaxFloats);
}

// A setting beyond the bounds, sent to a slot that holds a probe, is refused within
// milliseconds: nothing of it is allocated (the process's peak size stays) and the probe in
// place carries on.
TEST(MeteringProbes, ARefusedSettingChangesNothingAndTakesNoMemory)
{
    AnalysisScope xScope;
    CHalvornSignalMetering m;
    m.SetSampleRate(48000);
    m.SetFedSlotCounts(6, 6);
    ASSERT_EQ(m.AddProbe(HalvornWrapProbeSetting(PeakSetting(PeakMeterConfiguration::MAX))), 0);
    const size_t uBytesBefore = HalvornProbeBytesInUse();
    for (int iConfigurations : {kProbeMaxConfigurations, 5000})
    {
        const HalvornProbeSetting x = HalvornWrapProbeSetting(LongHolds(iConfigurations, kProbeMaxHoldValues));
        rusage xUsage{};
        getrusage(RUSAGE_SELF, &xUsage);
        const long lPeakBefore = xUsage.ru_maxrss;
        const auto tStart = std::chrono::steady_clock::now();
        EXPECT_FALSE(m.UpdateProbe(0, x)) << iConfigurations;
        EXPECT_EQ(m.AddProbe(x), -1) << iConfigurations;
        const double dMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - tStart).count();
        getrusage(RUSAGE_SELF, &xUsage);
        std::printf("%d configurations of the longest hold: refused in %.2f ms, peak size %+ld KB\n", iConfigurations,
                    dMs, xUsage.ru_maxrss - lPeakBefore);
        EXPECT_LT(dMs, 250.0) << iConfigurations;
        EXPECT_LT(xUsage.ru_maxrss - lPeakBefore, 32L * 1024) << iConfigurations;   // KB
        EXPECT_EQ(HalvornProbeBytesInUse(), uBytesBefore) << iConfigurations;
        const Setting* p = Message(m.GetProbe(0));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->configurations_size(), 1) << iConfigurations;
        FeedOutput(m, 0.5f, 20);
        EXPECT_GT(Message(m.GetProbe(0))->returned_display_points(), 0) << "the probe in place still meters";
    }
}

namespace
{
// A probe with large rings: latency-long input rings of six channels at 192 kHz (about 18 MB).
std::unique_ptr<IHalvornProbe> LargeProbe()
{
    Setting x = Points(0, kProbeMaxDisplayPoints);
    AddConfiguration(x, {1}, {0, 1, 2, 3, 4, 5});
    return HalvornMakeProbe(HalvornWrapProbeSetting(x), 192000, 4 * 192000, nullptr);
}

// Builds probes until one is refused or there are uMost; the budget holds all along.
template <typename Build>
std::vector<std::unique_ptr<IHalvornProbe>> BuildUntilRefused(Build fnBuild, size_t uMost)
{
    std::vector<std::unique_ptr<IHalvornProbe>> v;
    while (v.size() < uMost)
    {
        std::unique_ptr<IHalvornProbe> p = fnBuild();
        if (!p)
            break;
        v.push_back(std::move(p));
        EXPECT_LE(HalvornProbeBytesInUse(), kProbesMaxBytes);
    }
    return v;
}
} // namespace

// All probes of the process together hold no more than their budget: once it is spent, a
// further probe is refused, and each probe released gives its share back. The budget is counted
// when a probe is built, before Prepare allocates its rings, so the probes here stay unprepared.
TEST(MeteringProbes, AllProbesTogetherStayWithinTheirBudget)
{
    AnalysisScope xScope;
    const size_t uBefore = HalvornProbeBytesInUse();
    const auto Build = LargeProbe;
    std::vector<std::unique_ptr<IHalvornProbe>> vProbes = BuildUntilRefused(Build, 100);
    EXPECT_LT(vProbes.size(), 100u) << "the budget ran out";
    EXPECT_GT(vProbes.size(), 1u);
    vProbes.pop_back();
    EXPECT_TRUE(Build()) << "a released probe's share is free again";
    vProbes.clear();
    EXPECT_EQ(HalvornProbeBytesInUse(), uBefore);
}

// Equaliser probes hold outputs, frequency tables and band records, and count against the same
// budget: once it is spent, none is built.
TEST(MeteringProbes, EqualiserProbesCountAgainstTheBudget)
{
    AnalysisScope xScope;
    const size_t uBefore = HalvornProbeBytesInUse();
    Setting xEq;
    xEq.set_type(Setting::EQ_PROBE);
    xEq.set_display_points(kProbeMaxDisplayPoints / 4);
    for (int c = 0; c < 4; ++c)
        AddConfiguration(xEq, {150 + c}, {0});
    const auto Build = [&]() { return HalvornMakeProbe(HalvornWrapProbeSetting(xEq), 48000, 0, nullptr); };
    {
        std::unique_ptr<IHalvornProbe> p = Build();
        ASSERT_TRUE(p);
        EXPECT_GE(HalvornProbeBytesInUse() - uBefore, size_t(4) * (kProbeMaxDisplayPoints / 4) * sizeof(float))
            << "at least its outputs are counted";
    }
    EXPECT_EQ(HalvornProbeBytesInUse(), uBefore) << "and given back when it goes";

    // Spend the budget with large audio probes, then ask for equaliser probes.
    std::vector<std::unique_ptr<IHalvornProbe>> vProbes = BuildUntilRefused(LargeProbe, 100);
    std::vector<std::unique_ptr<IHalvornProbe>> vEqs = BuildUntilRefused(Build, 64);
    EXPECT_LT(vEqs.size(), 64u) << "the budget ran out for equaliser probes too";
    vEqs.clear();
    vProbes.clear();
    EXPECT_EQ(HalvornProbeBytesInUse(), uBefore);
}

// A rebuild after a latency change writes the metering's latency into the setting the probe
// returns; the sender's value stands until then.
TEST(MeteringProbes, ARebuildWritesTheLatencyIntoTheReturnedSetting)
{
    AnalysisScope xScope;
    CHalvornSignalMetering m;
    m.SetSampleRate(48000);
    Setting x = PeakSetting(PeakMeterConfiguration::MOMENTARY);
    x.set_latency_in_samples(7);
    const int iPeak = m.AddProbe(HalvornWrapProbeSetting(x));
    Setting xEq;
    xEq.set_type(Setting::EQ_PROBE);
    xEq.set_display_points(8);
    AddConfiguration(xEq, {150}, {0});
    const int iEq = m.AddProbe(HalvornWrapProbeSetting(xEq));
    ASSERT_EQ(iPeak, 0);
    ASSERT_EQ(iEq, 6);
    m.GetProbe(iPeak);   // the first read rebuilds for the new rate, with latency 0
    m.SetLatency(64);
    for (int iId : {iPeak, iEq})
    {
        const Setting* p = Message(m.GetProbe(iId));
        ASSERT_NE(p, nullptr) << iId;
        EXPECT_EQ(p->latency_in_samples(), 64) << iId;
        EXPECT_EQ(p->sample_rate(), 48000) << iId;
    }
}

// A setting taken in place is reported with the results once it is in force on the audio side,
// that is with the first frame captured after it; until then the record read is the one before.
TEST(ProbeFeed, AnInPlaceSettingIsReportedOnceItIsInForce)
{
    struct Case
    {
        int iType;
        KindOptions xBefore, xAfter;
    };
    KindOptions xGain;
    xGain.fGain = 2.0f;
    KindOptions xMax;
    xMax.bMaxDownsampling = true;
    const Case kCases[] = {
        {Setting::PEAK_METER, {}, xGain},
        {Setting::LUFS_METER, {}, xGain},
        {Setting::SAMPLE_GRABBER, {}, xMax},
    };
    for (const Case& c : kCases)
    {
        auto p = Make(SettingOfKind(c.iType, c.xBefore));
        ASSERT_TRUE(p) << c.iType;
        const Setting xAfter = SettingOfKind(c.iType, c.xAfter);
        EXPECT_FALSE(p->Reconfigure(HalvornWrapProbeSetting(xAfter), 48000, 0)) << c.iType;
        const std::string sBefore = SettingOfKind(c.iType, c.xBefore).probe_specific_setting().value();
        EXPECT_EQ(Read(*p).probe_specific_setting().value(), sBefore) << c.iType << ": not in force yet";
        const std::vector<float> v = Sine(0.5, 1000.0, 48000, 48000);
        bool bShown = false;
        for (size_t i = 0; i + 480 <= v.size() && !bShown; i += 480)
        {
            float* ap[2] = {const_cast<float*>(v.data() + i), const_cast<float*>(v.data() + i)};
            p->Feed(ap, 1, 480, 2);
            p->Feed(ap, 200, 480, 2);
            p->EndBlock();
            const std::string sShown = Read(*p).probe_specific_setting().value();
            bShown = sShown == xAfter.probe_specific_setting().value();
            if (!bShown)
            {
                ASSERT_EQ(sShown, sBefore) << c.iType;
            }
        }
        EXPECT_TRUE(bShown) << c.iType;
    }
}

namespace
{
// An analyser at 48 kHz whose three points lie an octave apart (bins 85, 170 and 340), with one
// frame per 4096 samples and the given tilt.
Setting TiltedAnalyser(float fSlope)
{
    Setting x;
    x.set_type(Setting::SPECTRAL_ANALYZER);
    x.set_display_points(3);
    SpectralAnalyzer a;
    a.set_fft_block_size(4096);
    a.set_step_size(4096);
    a.set_min_frequency(996.09375f);
    a.set_max_frequency(3984.375f);
    a.set_db_floor(-100.0f);
    a.set_db_octave_slope(fSlope);
    Pack(x.mutable_probe_specific_setting(), a);
    Pack(AddConfiguration(x, {200}, {0})->mutable_configuration_specific_setting(), SpectralAnalyzerConfiguration());
    return x;
}

// A scope that captures every sample from the first one above 0.1 on, shown with the given
// vertical scale.
Setting ScaledScope(float fYScale)
{
    Setting x;
    x.set_type(Setting::OSCILLOSCOPE);
    x.set_display_points(100);
    Oscilloscope o;
    o.set_internal_rate(48000);
    o.set_trig_level(0.1f);
    o.set_max_time(0.1f);
    o.set_time(0.05f);
    o.set_max_pre_delay(0.01f);
    o.set_y_scale(fYScale);
    Pack(x.mutable_probe_specific_setting(), o);
    AddConfiguration(x, {200}, {0});
    return x;
}

float SlopeShown(const Setting& x)
{
    SpectralAnalyzer a;
    return x.probe_specific_setting().UnpackTo(&a) ? a.db_octave_slope() : NAN;
}

float YScaleShown(const Setting& x)
{
    Oscilloscope o;
    return x.probe_specific_setting().UnpackTo(&o) ? o.y_scale() : NAN;
}
} // namespace

// A frame is analysed, and its record reported, with the setting in force on the audio side when
// it was captured, however many settings reach the audio side before the frame is read: here
// three in-place updates while the reader is behind, as a control being dragged sends them. The
// frame read was captured with the first of them; the second was taken right after it.
TEST(ProbeFeed, AFrameIsReadWithTheSettingItWasCapturedWith)
{
    std::vector<float> vImpulse(4096, 0.0f);   // flat under the Hann window
    vImpulse[2048] = 1.0f;
    const std::vector<float> vConstant(4096, 0.25f);
    struct Case
    {
        const char* pName;
        Setting (*pMake)(float);
        float (*pShown)(const Setting&);
        float afValues[4];   // built with the first, then updated to each of the others
        const std::vector<float>* pSignal;
        float afExpected[3];   // the first three outputs of the read
    } const kCases[] = {
        {"analyser", TiltedAnalyser, SlopeShown, {0.0f, 3.0f, 6.0f, 9.0f}, &vImpulse, {-59.27f, -56.27f, -53.27f}},
        {"oscilloscope", ScaledScope, YScaleShown, {1.0f, 2.0f, 3.0f, 4.0f}, &vConstant, {0.5f, 0.5f, 0.5f}},
    };
    for (const Case& c : kCases)
    {
        auto p = Make(c.pMake(c.afValues[0]));
        ASSERT_TRUE(p) << c.pName;
        const auto Update = [&](float f) {
            EXPECT_FALSE(p->Reconfigure(HalvornWrapProbeSetting(c.pMake(f)), 48000, 0)) << c.pName << " in place";
        };
        const std::vector<float>& v = *c.pSignal;
        const std::vector<float> vHead(v.begin(), v.end() - 512);
        const std::vector<float> vTail(v.end() - 512, v.end());
        Update(c.afValues[1]);
        Feed(*p, vHead, nullptr, kProbePositionOutput, 512);
        Update(c.afValues[2]);
        Feed(*p, vTail, nullptr, kProbePositionOutput, 512);
        Update(c.afValues[3]);
        const Setting& r = Read(*p);
        ASSERT_EQ(r.returned_display_points(), r.display_points()) << c.pName;
        EXPECT_EQ(c.pShown(r), c.afValues[1]) << c.pName << ": the record the frame carries";
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(r.configurations(0).output(i), c.afExpected[i], 0.005) << c.pName << " point " << i;
    }
}

// An update is compared with what was last handed over, not with what the reader shows: a
// control dragged away and back before the reader saw the first move ends where it was left.
TEST(ProbeFeed, AnUpdateBackToTheShownSettingIsHandedOverToo)
{
    std::vector<float> vImpulse(4096, 0.0f);
    vImpulse[2048] = 1.0f;
    const std::vector<float> vConstant(4096, 0.25f);
    struct Case
    {
        const char* pName;
        Setting (*pMake)(float);
        float (*pShown)(const Setting&);
        float fBuilt, fBetween;
        const std::vector<float>* pSignal;
    } const kCases[] = {
        {"analyser", TiltedAnalyser, SlopeShown, 0.0f, 3.0f, &vImpulse},
        {"oscilloscope", ScaledScope, YScaleShown, 1.0f, 2.0f, &vConstant},
    };
    for (const Case& c : kCases)
    {
        auto p = Make(c.pMake(c.fBuilt));
        ASSERT_TRUE(p) << c.pName;
        EXPECT_FALSE(p->Reconfigure(HalvornWrapProbeSetting(c.pMake(c.fBetween)), 48000, 0)) << c.pName;
        EXPECT_FALSE(p->Reconfigure(HalvornWrapProbeSetting(c.pMake(c.fBuilt)), 48000, 0)) << c.pName;
        for (int i = 0; i < 3; ++i)
            Feed(*p, *c.pSignal, nullptr, kProbePositionOutput, 512);
        float fShown = NAN;
        for (int i = 0; i < 10; ++i)
            fShown = c.pShown(Read(*p));
        EXPECT_EQ(fShown, c.fBuilt) << c.pName;
    }
}
