// The circuit-model base and its block loops: channel adaptation, the control grid across host
// blocks, silence counting, the host-sync record, state copies, the event ring, bypass and tempo.
#include <gtest/gtest.h>

#include <limits>

#include <cmath>
#include <vector>

#include "TestGainModel.h"

using namespace enginetest;

namespace
{
// Host buffers: H inputs with distinct ramps, O outputs filled with a sentinel.
struct HostBuffers
{
    HostBuffers(int H, int O, int iFrames) : vvIn(static_cast<size_t>(H)), vvOut(static_cast<size_t>(O))
    {
        for (int c = 0; c < H; ++c)
        {
            vvIn[static_cast<size_t>(c)].resize(static_cast<size_t>(iFrames));
            for (int i = 0; i < iFrames; ++i)
                vvIn[static_cast<size_t>(c)][static_cast<size_t>(i)] = static_cast<float>(c + 1) * 0.1f + 0.001f * i;
            vpIn.push_back(vvIn[static_cast<size_t>(c)].data());
        }
        for (int c = 0; c < O; ++c)
        {
            vvOut[static_cast<size_t>(c)].assign(static_cast<size_t>(iFrames), kSentinel);
            vpOut.push_back(vvOut[static_cast<size_t>(c)].data());
        }
    }
    float In(int c, int i) const { return vvIn[static_cast<size_t>(c)][static_cast<size_t>(i)]; }
    float Out(int c, int i) const { return vvOut[static_cast<size_t>(c)][static_cast<size_t>(i)]; }
    float** In() { return vpIn.empty() ? nullptr : vpIn.data(); }
    float** Out() { return vpOut.data(); }

    static constexpr float kSentinel = 123.0f;
    std::vector<std::vector<float>> vvIn, vvOut;
    std::vector<float*> vpIn, vpOut;
};

std::unique_ptr<CTestGainModel> MakeModel(TestModelConfig xConfig = {})
{
    auto p = std::make_unique<CTestGainModel>(44100, xConfig);
    p->Initialise();
    return p;
}
} // namespace

TEST(BlockLoopChannels, AdaptationRows)
{
    enum Expect
    {
        kSame,       // out c = in c
        kZero,
        kAverage,    // mean of all inputs
        kInput0,     // in 0
        kRefused,    // layout the loop does not run: silence, model not called
    };
    struct Case
    {
        int H, O, MI, MO;
        Expect aeOut[3];
        bool bMono, bMixDown;
    } const kCases[] = {
        {0, 1, 1, 1, {kZero}, false, false},
        {0, 2, 2, 2, {kZero, kZero}, true, false},
        {2, 3, 3, 3, {kSame, kSame, kZero}, false, false},
        {1, 1, 1, 1, {kSame}, false, false},
        {2, 2, 1, 1, {kAverage, kAverage}, false, false},   // mono model, output 0 copied to 1
        {3, 1, 1, 1, {kAverage}, false, false},
        {1, 2, 2, 2, {kInput0, kInput0}, true, false},
        {2, 1, 2, 2, {kAverage}, false, true},              // model sums into output 0, loop halves it
        {2, 2, 2, 2, {kSame, kSame}, false, false},
        {3, 2, 2, 2, {kRefused, kRefused}, false, false},   // layout outside the contract
    };
    for (const Case& c : kCases)
    {
        TestModelConfig xConfig;
        xConfig.iInputs = c.MI;
        xConfig.iOutputs = c.MO;
        auto pModel = MakeModel(xConfig);
        pModel->SetHostChannels(c.H, c.O);
        const int iFrames = 64;
        HostBuffers xBuffers(c.H, c.O, iFrames);
        pModel->ProcessFloat(xBuffers.In(), xBuffers.Out(), iFrames, nullptr, 0, 0, nullptr, nullptr);
        for (int o = 0; o < c.O; ++o)
            for (int i = 0; i < iFrames; i += 7)
            {
                float fExpected = 0.0f;
                switch (c.aeOut[o])
                {
                case kSame: fExpected = xBuffers.In(o, i); break;
                case kZero: fExpected = 0.0f; break;
                case kInput0: fExpected = xBuffers.In(0, i); break;
                case kRefused: fExpected = 0.0f; break;
                case kAverage:
                    for (int h = 0; h < c.H; ++h)
                        fExpected += xBuffers.In(h, i);
                    fExpected /= static_cast<float>(c.H);
                    break;
                }
                ASSERT_NEAR(xBuffers.Out(o, i), fExpected, 1e-6f)
                    << "H " << c.H << " O " << c.O << " MI " << c.MI << " MO " << c.MO << " out " << o << " i " << i;
            }
        if (c.aeOut[0] != kRefused)
        {
            EXPECT_EQ(pModel->m_bLastMono, c.bMono) << "H " << c.H << " MI " << c.MI;
            EXPECT_EQ(pModel->m_bLastMixDown, c.bMixDown) << "O " << c.O << " MO " << c.MO;
        }
        else
            EXPECT_EQ(pModel->m_iBlocks, 0);
    }
}

TEST(BlockLoopChannels, DoubleLoopRefusesHostWithoutInputs)
{
    auto pModel = MakeModel();
    pModel->SetHostChannels(0, 2);
    std::vector<double> vOut(16, 5.0);
    double* apOut[2] = {vOut.data(), vOut.data()};
    pModel->ProcessDoubleBlock(nullptr, apOut, 16, nullptr, 0, 0, nullptr, nullptr);
    EXPECT_EQ(vOut[3], 0.0);   // silence, not the buffer's old contents
    EXPECT_EQ(pModel->m_iControlRuns, 0);
}

TEST(BlockLoopChannels, RefusedBlockSilencesEveryOutputTheHostPassed)
{
    // A missing input or output pointer refuses the block; the outputs that are there still get
    // silence, and a missing one is left alone.
    struct Case
    {
        const char* pszWhat;
        bool bNullInput;
        bool bNullOutput1;
    } const kCases[] = {
        {"input 1 missing", true, false},
        {"output 1 missing", false, true},
    };
    for (const Case& c : kCases)
    {
        TestModelConfig xConfig;
        xConfig.iInputs = 2;
        xConfig.iOutputs = 2;
        auto pModel = MakeModel(xConfig);
        pModel->SetHostChannels(2, 2);
        HostBuffers xBuffers(2, 2, 32);
        float* apIn[2] = {xBuffers.In()[0], c.bNullInput ? nullptr : xBuffers.In()[1]};
        float* apOut[2] = {xBuffers.Out()[0], c.bNullOutput1 ? nullptr : xBuffers.Out()[1]};
        pModel->ProcessFloat(apIn, apOut, 32, nullptr, 0, 0, nullptr, nullptr);
        EXPECT_EQ(pModel->m_iBlocks, 0) << c.pszWhat;
        for (int i = 0; i < 32; ++i)
        {
            ASSERT_EQ(xBuffers.Out(0, i), 0.0f) << c.pszWhat << " i " << i;
            ASSERT_EQ(xBuffers.Out(1, i), c.bNullOutput1 ? HostBuffers::kSentinel : 0.0f) << c.pszWhat << " i " << i;
        }
    }
}

TEST(BlockLoopControlGrid, ResetThenOneBlockRunsOneAndTheRestOfTheGrid)
{
    // After a reset: control at 0 with the changed flag, sub-blocks 1 and 255, control at 256,
    // then one sub-block of 256.
    auto pModel = MakeModel();
    pModel->SetHostChannels(2, 2);
    HostBuffers xBuffers(2, 2, 512);
    pModel->ProcessFloat(xBuffers.In(), xBuffers.Out(), 512, nullptr, 0, 0, nullptr, nullptr);
    ASSERT_EQ(pModel->m_iControlRuns, 2);
    EXPECT_EQ(pModel->m_allControlAt[0], 0);
    EXPECT_TRUE(pModel->m_abControlChanged[0]);
    EXPECT_EQ(pModel->m_allControlAt[1], 256);
    EXPECT_FALSE(pModel->m_abControlChanged[1]);
    EXPECT_EQ(pModel->m_iLastSteps, 1);
    ASSERT_EQ(pModel->m_iBlocks, 3);
    EXPECT_EQ(pModel->m_aiBlockFrames[0], 1);
    EXPECT_EQ(pModel->m_aiBlockFrames[1], 255);
    EXPECT_EQ(pModel->m_aiBlockFrames[2], 256);
}

TEST(BlockLoopControlGrid, GridRunsAcrossHostBlocksOfAnySize)
{
    struct Case
    {
        int iMaxBlock;
        std::vector<int> viHostBlocks;
    } const kCases[] = {
        {256, {100, 100, 100, 300, 56, 1, 511, 0, 768}},
        {256, {256, 256, 256}},   // blocks that end exactly on grid points
        {512, {64, 1000, 3, 2049}},
        {1, {5, 3}},
    };
    for (const Case& c : kCases)
    {
        TestModelConfig xConfig;
        xConfig.iMaxBlock = c.iMaxBlock;
        auto pModel = MakeModel(xConfig);
        pModel->SetHostChannels(2, 2);
        int64_t llTotal = 0;
        for (int iFrames : c.viHostBlocks)
        {
            HostBuffers xBuffers(2, 2, iFrames > 0 ? iFrames : 1);
            pModel->ProcessFloat(xBuffers.In(), xBuffers.Out(), iFrames, nullptr, 0, 0, nullptr, nullptr);
            llTotal += iFrames;
        }
        ASSERT_EQ(pModel->m_llSamples, llTotal);
        // The reset run sits at sample 0; the grid then runs every max block from there, whatever
        // the host block sizes, so the runs sit at the multiples of the max block.
        const int64_t llExpectedRuns = llTotal == 0 ? 0 : 1 + (llTotal - 1) / c.iMaxBlock;
        ASSERT_EQ(pModel->m_iControlRuns, llExpectedRuns) << "max block " << c.iMaxBlock;
        for (int r = 0; r < pModel->m_iControlRuns && r < CTestGainModel::kLog; ++r)
            EXPECT_EQ(pModel->m_allControlAt[static_cast<size_t>(r)], static_cast<int64_t>(r) * c.iMaxBlock);
        // No sub-block is longer than the grid or crosses a grid point.
        int64_t llPos = 0;
        for (int b = 0; b < pModel->m_iBlocks && b < CTestGainModel::kLog; ++b)
        {
            const int n = pModel->m_aiBlockFrames[static_cast<size_t>(b)];
            EXPECT_GT(n, 0);
            EXPECT_LE(n, c.iMaxBlock);
            if (llPos > 0)
            {
                EXPECT_EQ(llPos / c.iMaxBlock, (llPos + n - 1) / c.iMaxBlock) << "sub-block crosses a grid point";
            }
            llPos += n;
        }
    }
}

TEST(BlockLoopControlGrid, ZeroFramesRunsNothingAndSyncRecordSteersTheCounter)
{
    auto pModel = MakeModel();
    pModel->SetHostChannels(2, 2);
    HostBuffers xBuffers(2, 2, 300);
    pModel->ProcessFloat(xBuffers.In(), xBuffers.Out(), 0, nullptr, 0, 0, nullptr, nullptr);
    EXPECT_EQ(pModel->m_iControlRuns, 0);
    EXPECT_EQ(pModel->m_iSilentSamples, 0);

    // The reset's swap waits for a block with frames: its first control run still snaps, one
    // sample ahead of the rest.
    HalvornHostSync xSync{};
    pModel->ProcessFloat(xBuffers.In(), xBuffers.Out(), 100, nullptr, 0, 0, nullptr, &xSync);
    ASSERT_GE(pModel->m_iControlRuns, 1);
    EXPECT_TRUE(pModel->m_abControlChanged[0]);
    EXPECT_EQ(pModel->m_aiBlockFrames[0], 1);
    EXPECT_EQ(xSync.iSamplesToNextControl, 256 - 100);
    // The hosting plug-in moves the counter on by 150: the next grid point is 6 samples away.
    xSync.iSamplesToAdd = 150;
    pModel->ProcessFloat(xBuffers.In(), xBuffers.Out(), 10, nullptr, 0, 0, nullptr, &xSync);
    EXPECT_EQ(pModel->m_iControlRuns, 2);
    EXPECT_EQ(pModel->m_allControlAt[1], 106);
    EXPECT_EQ(xSync.iSamplesToNextControl, 256 - 4);
    // A counter pushed past the grid runs the control stage at once instead of looping forever.
    xSync.iSamplesToAdd = 100000;
    pModel->ProcessFloat(xBuffers.In(), xBuffers.Out(), 10, nullptr, 0, 0, nullptr, &xSync);
    EXPECT_EQ(pModel->m_iControlRuns, 3);
    // So does the largest count a record can carry, without overflowing the counter.
    xSync.iSamplesToAdd = std::numeric_limits<int32_t>::max();
    pModel->ProcessFloat(xBuffers.In(), xBuffers.Out(), 10, nullptr, 0, 0, nullptr, &xSync);
    EXPECT_EQ(pModel->m_iControlRuns, 4);
    EXPECT_EQ(xSync.iSamplesToNextControl, 256 - 10);
}

TEST(BlockLoopSilence, CountsTrailingSilenceAndCapsAtTheLimit)
{
    TestModelConfig xMono;
    xMono.iInputs = xMono.iOutputs = 1;
    auto pModel = MakeModel(xMono);
    pModel->SetHostChannels(1, 1);

    std::vector<float> vIn(100, 0.5f), vOut(100, 0.0f);
    for (int i = 90; i < 100; ++i)
        vIn[static_cast<size_t>(i)] = 1e-21f;
    float* apIn[1] = {vIn.data()};
    float* apOut[1] = {vOut.data()};
    pModel->ProcessFloat(apIn, apOut, 100, nullptr, 0, 0, nullptr, nullptr);
    EXPECT_EQ(pModel->m_iSilentSamples, 10);

    std::fill(vIn.begin(), vIn.end(), 0.0f);
    for (int k = 0; k < 5; ++k)
        pModel->ProcessFloat(apIn, apOut, 100, nullptr, 0, 0, nullptr, nullptr);
    EXPECT_EQ(pModel->m_iSilentSamples, 510);
    EXPECT_FALSE(pModel->IsOutputSilent());   // enabled: never reported silent
    pModel->m_pParameters[kEnable].Store(0.0f);
    EXPECT_FALSE(pModel->IsOutputSilent());   // not yet at the limit
    for (int k = 0; k < 20; ++k)
        pModel->ProcessFloat(apIn, apOut, 100, nullptr, 0, 0, nullptr, nullptr);
    EXPECT_EQ(pModel->m_iSilentSamples, 1024);
    EXPECT_TRUE(pModel->IsOutputSilent());
    EXPECT_FALSE(pModel->IsEnabled());

    vIn[0] = std::nanf("");   // a NaN is not silence
    pModel->ProcessFloat(apIn, apOut, 100, nullptr, 0, 0, nullptr, nullptr);
    EXPECT_EQ(pModel->m_iSilentSamples, 99);
}

TEST(ModelStateCopies, ResetWritesTheIdleCopyAndTheNextBlockSwaps)
{
    auto pModel = MakeModel();
    pModel->SetHostChannels(2, 2);
    ASSERT_TRUE(pModel->m_bSwapPending.load());   // binding ends with a reset
    HostBuffers xBuffers(2, 2, 8);
    pModel->ProcessFloat(xBuffers.In(), xBuffers.Out(), 8, nullptr, 0, 0, nullptr, nullptr);
    EXPECT_FALSE(pModel->m_bSwapPending.load());
    EXPECT_EQ(pModel->m_iActiveCopy.load(), 1);
    float* pActive = static_cast<float*>(pModel->m_apBuffers[4]->GetPointer(0));
    EXPECT_EQ(pActive, pModel->m_avStateCopies[0].vCopies[1].GetPointer(0));
    pActive[0] = 99.0f;   // the block code changes its state

    pModel->ResetState();
    EXPECT_TRUE(pModel->m_bSwapPending.load());
    float* pIdle = static_cast<float*>(pModel->m_avStateCopies[0].vCopies[0].GetPointer(0));
    EXPECT_EQ(pIdle[0], 1.0f);   // back to its bind-time content
    pIdle[0] = 55.0f;
    pModel->ResetState();        // a second reset before the audio thread ran writes only kind 15
    EXPECT_EQ(pIdle[0], 55.0f);

    const int iRuns = pModel->m_iControlRuns;
    pModel->ProcessFloat(xBuffers.In(), xBuffers.Out(), 8, nullptr, 0, 0, nullptr, nullptr);
    EXPECT_EQ(pModel->m_iActiveCopy.load(), 0);
    EXPECT_EQ(pModel->m_iControlRuns, iRuns + 1);
    EXPECT_TRUE(pModel->m_abControlChanged[static_cast<size_t>(iRuns)]);
}

TEST(ModelEvents, RingKeepsOneSlotFreeAndDrainsInOrder)
{
    auto pModel = MakeModel();
    std::vector<AmpEvent> vEvents(100);
    for (int i = 0; i < 100; ++i)
        vEvents[static_cast<size_t>(i)].iId = i;
    EXPECT_FALSE(pModel->PushEvents(vEvents.data(), 100));   // 99 free slots
    EXPECT_TRUE(pModel->PushEvents(vEvents.data(), 60));
    EXPECT_EQ(pModel->DrainEvents(), 60);
    // Wrap around the end of the storage.
    EXPECT_TRUE(pModel->PushEvents(vEvents.data(), 70));
    EXPECT_EQ(pModel->DrainEvents(), 70);
    for (int i = 0; i < 70; ++i)
        ASSERT_EQ(pModel->m_pEventScratch[i].iId, i);
    EXPECT_EQ(pModel->PostEvent(5, 6, 7.0f), 0);
    EXPECT_EQ(pModel->DrainEvents(), 1);
    EXPECT_EQ(pModel->m_pEventScratch[0].llValue, 6);
    EXPECT_EQ(pModel->DrainEvents(), 0);
}

TEST(ModelControlSide, BypassTempoAndLookups)
{
    auto pModel = MakeModel();
    pModel->SetBypass(true);
    EXPECT_TRUE(pModel->GetBypass());
    EXPECT_EQ(pModel->m_pParameters[kBypass].m_fNormalised, 1.0f);
    // Buffer 1 carries the processing mode once it has elements.
    const int32_t iMode = 0;
    pModel->m_axBuffers[1].Append(&iMode, 1);
    pModel->SetBypass(true);
    EXPECT_EQ(*static_cast<int32_t*>(pModel->m_axBuffers[1].GetPointer(0)), kAmpBypassMode);
    pModel->SetBypass(false);
    EXPECT_EQ(*static_cast<int32_t*>(pModel->m_axBuffers[1].GetPointer(0)), 0);
    EXPECT_EQ(pModel->m_pParameters[kBypass].m_fNormalised, 0.0f);

    pModel->SetTempo(-1.0f);
    EXPECT_EQ(pModel->GetTempo(), 120.0f);
    EXPECT_FALSE(pModel->IsTempoValid());
    pModel->SetTempo(0.0f);
    EXPECT_EQ(pModel->GetTempo(), 0.0f);
    EXPECT_TRUE(pModel->IsTempoValid());
    pModel->SetTempo(std::nanf(""));
    EXPECT_EQ(pModel->GetTempo(), 120.0f);
    EXPECT_FALSE(pModel->IsTempoValid());

    EXPECT_EQ(pModel->GetMeter(-1), nullptr);
    EXPECT_EQ(pModel->GetMeter(pModel->m_iNumMeters), nullptr);
    ASSERT_EQ(pModel->m_iNumMeters, 1);
    EXPECT_EQ(pModel->GetMeter(0)->m_sName, "Out");
    EXPECT_EQ(pModel->GetVisibleParameter(kBypass), nullptr);
    EXPECT_EQ(pModel->GetVisibleParameter(-1), nullptr);
    EXPECT_NE(pModel->GetVisibleParameter(kGain), nullptr);
    EXPECT_EQ(pModel->m_iNumVisibleParameters, 3);
    EXPECT_EQ(pModel->m_iSilenceLimit, 1024);
}

TEST(ModelControlSide, MeterValuesFollowTheirParameterAfterEachSubBlock)
{
    auto pModel = MakeModel();
    pModel->SetHostChannels(2, 2);
    pModel->m_pParameters[kGain].Store(0.25f);
    HostBuffers xBuffers(2, 2, 32);
    pModel->ProcessFloat(xBuffers.In(), xBuffers.Out(), 32, nullptr, 0, 0, nullptr, nullptr);
    EXPECT_FLOAT_EQ(pModel->m_vfMeterValues[0], 0.5f);
    EXPECT_FLOAT_EQ(xBuffers.Out(0, 5), xBuffers.In(0, 5) * 0.5f);
    pModel->m_bSkipMeterCopy = true;
    pModel->m_pParameters[kMeter].m_fValue = 0.9f;
    pModel->ProcessFloat(xBuffers.In(), xBuffers.Out(), 32, nullptr, 0, 0, nullptr, nullptr);
    EXPECT_FLOAT_EQ(pModel->m_vfMeterValues[0], 0.5f);
}

TEST(ModelControlSide, BaseControlChainWithoutOverridesEnds)
{
    // A model that overrides no control step must not recurse without end.
    CHalvornAmp xBare;
    xBare.Initialise();
    xBare.RunControl(false, 0, 0, 3, 0, nullptr);
    xBare.RunControlStage(true, 0, 0, 1, 0, nullptr);
    std::vector<float> v(8, 1.0f);
    float* ap[1] = {v.data()};
    xBare.ProcessFloat(ap, ap, 8, nullptr, 0, 0, nullptr, nullptr);
    EXPECT_EQ(v[0], 0.0f);   // the base sample routine gives silence
}
