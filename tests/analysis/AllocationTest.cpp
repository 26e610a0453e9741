// The probes' audio path allocates nothing: every kind, fed and ended block after block through
// the metering (with setting updates in flight), after a warm-up.
#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "CHalvornFFT.h"
#include "CHalvornSignalMetering.h"
#include "ProbeTestKit.h"

using namespace probetest;
using namespace Halvorn::Data::Probe;
namespace allocations = halvorn::test::allocations;

namespace
{
Setting Kind(int iType)
{
    Setting x;
    x.set_type(static_cast<Setting::Type>(iType));
    x.set_display_points(64);
    switch (iType)
    {
    case Setting::SPECTRAL_ANALYZER:
    {
        SpectralAnalyzer a;
        a.set_fft_block_size(1024);
        a.set_step_size(256);
        Pack(x.mutable_probe_specific_setting(), a);
        break;
    }
    case Setting::SAMPLE_GRABBER:
    {
        SampleGrabber g;
        g.set_internal_sample_rate(4800);
        Pack(x.mutable_probe_specific_setting(), g);
        break;
    }
    case Setting::OSCILLOSCOPE:
    {
        Oscilloscope o;
        o.set_internal_rate(12000);
        o.set_max_time(0.05f);
        o.set_time(0.02f);
        o.set_max_pre_delay(0.01f);
        o.set_trig_level(0.1f);
        Pack(x.mutable_probe_specific_setting(), o);
        break;
    }
    case Setting::PEAK_METER:
    {
        PeakMeter m;
        m.set_internal_sample_rate(4800);
        m.set_gain(1.0f);
        m.set_true_peak(true);
        Pack(x.mutable_probe_specific_setting(), m);
        break;
    }
    case Setting::LUFS_METER:
    {
        LUFSMeter m;
        m.set_gain(1.0f);
        Pack(x.mutable_probe_specific_setting(), m);
        break;
    }
    default:
        break;
    }
    AddConfiguration(x, {1, 200}, {0, 1});
    return x;
}
} // namespace

TEST(ProbeAllocations, NoneOnTheAudioPathOfAnyKind)
{
    HalvornRegisterAnalysis();
    CHalvornSignalMetering m;
    m.SetSampleRate(48000);
    m.SetFedSlotCounts(6, 6);
    for (int iType = 1; iType <= 5; ++iType)
        ASSERT_GE(m.AddProbe(HalvornWrapProbeSetting(Kind(iType))), 0) << iType;
    Setting xEq;
    xEq.set_type(Setting::EQ_PROBE);
    xEq.set_display_points(16);
    AddConfiguration(xEq, {150}, {0});
    ASSERT_GE(m.AddProbe(HalvornWrapProbeSetting(xEq)), 0);

    const std::vector<float> v = Sine(0.5, 997.0, 48000, 512);
    float* ap[2] = {const_cast<float*>(v.data()), const_cast<float*>(v.data())};
    auto Block = [&]() {
        m.Feed(ap, kProbePositionInput, 512, 2);
        m.FeedSilence(kProbePositionSideChain, 512);
        m.Feed(ap, kProbePositionOutput, 512, 2);
    };
    for (int b = 0; b < 200; ++b)
        Block();
    // Updates taken in place travel to the audio thread while it runs.
    Setting xPeak = Kind(Setting::PEAK_METER);
    PeakMeter pm;
    pm.set_internal_sample_rate(4800);
    pm.set_gain(0.5f);
    Pack(xPeak.mutable_probe_specific_setting(), pm);
    ASSERT_TRUE(m.UpdateProbe(3, HalvornWrapProbeSetting(xPeak)));
    long lAllocations = 0;
    for (int b = 0; b < 400; ++b)
    {
        {
            allocations::Scope xScope;
            Block();
            lAllocations += allocations::Count();
        }
        if (b % 8 == 0)
            for (int iId = 0; iId < 6; ++iId)
                m.GetProbe(iId);
    }
    EXPECT_EQ(lAllocations, 0);
    HalvornRegisterProbeFactory(nullptr);
}

TEST(ProbeAllocations, NoneInTheSpectrumWrapperOnTheAudioThread)
{
    CHalvornFFT x;
    SpectrumTapSetting r;
    r.iNumValues = 256;
    r.aiSetup[0] = 4096;
    r.aiSetup[1] = 1;
    r.afSetup[3] = 20.0f;
    r.afSetup[4] = 20000.0f;
    ASSERT_EQ(x.Setup(48000, r), 0);
    const std::vector<float> v = Sine(0.5, 997.0, 48000, 512);
    std::vector<float> out(256);
    long lAllocations = 0;
    for (int b = 0; b < 100; ++b)
    {
        {
            allocations::Scope xScope;
            x.AddSamples(v.data(), 512);
            x.Process();
            lAllocations += allocations::Count();
        }
        x.ReadSpectrum(out.data(), 256);
    }
    EXPECT_EQ(lAllocations, 0);
}
