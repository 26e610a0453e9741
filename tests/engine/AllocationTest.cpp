// The audio path allocates nothing: the test program counts heap allocations (AllocationCounter),
// armed only around the processing calls.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "AllocationCounter.h"
#include "CHalvornEngine.h"
#include "TestGainModel.h"

namespace
{
namespace allocations = halvorn::test::allocations;

// Checks that processing blocks neither allocates nor frees heap memory once the engine is warmed
// up. The first test shows that the counter reacts at all, since a dead counter would let the
// second pass for nothing. The second warms the engine up, then alternates uncounted control work
// with counted blocks, so the audio side has to take up a new graph, event or rate without
// touching the heap.
struct Armed
{
    Armed() { allocations::Arm(); }
    ~Armed() { allocations::Disarm(); }
};
} // namespace

using namespace enginetest;

TEST(AudioPathAllocations, TheCounterSeesAllocations)
{
    allocations::Reset();
    {
        Armed xArmed;
        std::vector<int> v(10);
        v.push_back(1);
    }
    EXPECT_GE(allocations::Count(), 1);
}

TEST(AudioPathAllocations, NoneAfterWarmUp)
{
    PluginFormatSettings xSettings;
    CHalvornEngine xEngine(0, &xSettings, 0, &MakeTestRigBay);
    xEngine.SetHostChannels(2, 2);
    SpectrumTapSetting xTap;
    xTap.iNumValues = 64;
    xTap.iMode = 3;
    xEngine.ConfigureSpectrumTap(xTap);

    const int kMaxFrames = 2048;
    std::vector<float> vL(kMaxFrames, 0.3f), vR(kMaxFrames, -0.3f), vSideL(kMaxFrames, 0.1f), vSideR(kMaxFrames, 0.1f);
    std::vector<double> vdL(kMaxFrames, 0.3), vdR(kMaxFrames, -0.3);
    float* apIo[2] = {vL.data(), vR.data()};
    float* apSide[2] = {vSideL.data(), vSideR.data()};
    double* apdIo[2] = {vdL.data(), vdR.data()};
    HalvornHostSync xSync{};

    // Warm-up: every path once.
    for (int iFrames : {512, 17, 1, 2048})
        xEngine.Process(apIo, apIo, iFrames, apSide, 2, 0, nullptr, &xSync);
    xEngine.BuildPatchGraph({{1, {}, false}, {2, {1}, true}});
    xEngine.Process(apIo, apIo, 64, nullptr, 0, 0, nullptr, nullptr);

    // The list mixes zero, one and odd lengths with 2048, the size of the buffers; a longer entry
    // would read past their ends.
    const int aiBlocks[] = {512, 100, 256, 1, 0, 777, 2048, 300, 64};
    for (int iRound = 0; iRound < 3; ++iRound)
    {
        // Control-side work between blocks (not counted): parameters, events, a new patch graph,
        // a reset, a rate switch.
        xEngine.SetParameterValue(kGain, 0.1f * static_cast<float>(iRound + 1));
        xEngine.PostModelEvent(iRound, 0, 1.0f);
        xEngine.BuildPatchGraph({{7, {}, false}, {8, {7, 42}, true}, {9, {8}, false}});
        xEngine.ResetProcessing();
        // Rounds 1 and 2 run their first blocks at the new rate inside the counted part, with no
        // warm-up after the switch, so whatever the new model needs must be allocated by
        // SetSampleRate.
        if (iRound == 1)
            xEngine.SetSampleRate(48000);
        if (iRound == 2)
            xEngine.SetSampleRate(32000);

        // Cleared per round, so a failure names the round that caused it.
        allocations::Reset();
        
        {
            Armed xArmed;
            for (int iFrames : aiBlocks)
            {
                xEngine.Process(apIo, apIo, iFrames, apSide, 2, 0, nullptr, &xSync);
                xEngine.Process(apIo, apIo, iFrames, nullptr, 0, 0, nullptr, nullptr);
                xEngine.ProcessAlternate(apdIo, apdIo, iFrames, nullptr, 0, 0, nullptr, nullptr);
            }
            xEngine.RunModelControl(false, 0, 0, 1, 0, nullptr);
        }
        EXPECT_EQ(allocations::Count(), 0) << "round " << iRound;
        EXPECT_EQ(allocations::Frees(), 0) << "round " << iRound;
    }
}
