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

// Counts allocations only while blocks are fed; adding, updating and reading probes happen outside
// the counted scope and may allocate.
TEST(ProbeAllocations, NoneOnTheAudioPathOfAnyKind)
{
    HalvornRegisterAnalysis();
    CHalvornSignalMetering m;
    m.SetSampleRate(48000);
    m.SetFedSlotCounts(6, 6);
    for (int iType = 1; iType <= 5; ++iType)
        ASSERT_GE(m.AddProbe(HalvornWrapProbeSetting(SettingOfKind(iType))), 0) << iType;
    Setting xEq;
    xEq.set_type(Setting::EQ_PROBE);
    xEq.set_display_points(16);
    AddConfiguration(xEq, {150}, {0});
    ASSERT_GE(m.AddProbe(HalvornWrapProbeSetting(xEq)), 0);

    const std::vector<float> v = Sine(0.5, 997.0, 48000, 512);
    // Both channels share one buffer; the cast is there because the array holds non-const
    // pointers.
    float* ap[2] = {const_cast<float*>(v.data()), const_cast<float*>(v.data())};
    auto Block = [&]() {
        m.Feed(ap, kProbePositionInput, 512, 2);
        m.FeedSilence(kProbePositionSideChain, 512);
        m.Feed(ap, kProbePositionOutput, 512, 2);
    };
    // 200 blocks of 512 samples are 102400 samples, about 2.1 s at 48 kHz, so first-use
    // allocations are over before counting starts.
    for (int b = 0; b < 200; ++b)
        Block();
    // Updates taken in place travel to the audio thread while it runs.
    Setting xPeak = SettingOfKind(Setting::PEAK_METER);
    PeakMeter pm;
    pm.set_internal_sample_rate(4800);
    pm.set_gain(0.5f);
    Pack(xPeak.mutable_probe_specific_setting(), pm);
    // Sent after the warm-up and before the counted loop, so the blocks that follow the update are
    // measured too.
    ASSERT_TRUE(m.UpdateProbe(3, HalvornWrapProbeSetting(xPeak)));
    long lAllocations = 0;
    for (int b = 0; b < 400; ++b)
    {
        {
            // The inner braces end the scope before the reads below, and the count is taken while
            // it is still open.
            allocations::Scope xScope;
            Block();
            lAllocations += allocations::Count();
        }
        // Reads all six probes every eighth block, 50 rounds in 400 blocks, so feeding is measured
        // with reads in between.
        if (b % 8 == 0)
            for (int iId = 0; iId < 6; ++iId)
                m.GetProbe(iId);
    }
    EXPECT_EQ(lAllocations, 0);
    HalvornRegisterProbeFactory(nullptr);
}

// There is no warm-up here: counting starts with the first block, so whatever the transform needs
// must be allocated by Setup.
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
        // Reading stays outside the scope, as only adding samples and processing are held to zero
        // allocations.
        x.ReadSpectrum(out.data(), 256);
    }
    EXPECT_EQ(lAllocations, 0);
}
