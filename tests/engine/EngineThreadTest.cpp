// The audio thread keeps processing while the control side switches sample rates, queues patch
// graphs and posts events: no crash, no use of a rig bay being switched away from, no torn
// hand-over (run under ThreadSanitizer in CI).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "CHalvornEngine.h"
#include "TestGainModel.h"

using namespace enginetest;

TEST(EngineThreads, RateSwitchesAndPatchGraphsWhileProcessing)
{
    PluginFormatSettings xSettings;
    CHalvornEngine xEngine(0, &xSettings, 0, &MakeTestRigBay);
    xEngine.SetHostChannels(2, 2);
    // Prepare every rate once so the switches below exercise the hand-over, not the building.
    for (int iRate : {48000, 88200, 32000, 44100})
        xEngine.SetSampleRate(iRate);

    std::atomic<bool> bStop{false};
    std::atomic<long> lBlocks{0};
    std::atomic<bool> bBadOutput{false};
    std::thread xAudio([&] {
        std::vector<float> vL(600), vR(600);
        float* apIo[2] = {vL.data(), vR.data()};
        int iFrames = 1;
        while (!bStop.load())
        {
            std::fill(vL.begin(), vL.end(), 0.5f);
            std::fill(vR.begin(), vR.end(), -0.5f);
            xEngine.Process(apIo, apIo, iFrames, nullptr, 0, 0, nullptr, nullptr);
            // Default gain is 1: the signal passes unchanged.
            if (std::fabs(vL[static_cast<size_t>(iFrames - 1)] - 0.5f) > 1e-6f)
                bBadOutput.store(true);
            iFrames = (iFrames * 7 + 37) % 600 + 1;
            lBlocks.fetch_add(1);
        }
    });

    std::vector<std::thread> vProducers;
    for (int t = 0; t < 2; ++t)
        vProducers.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i)
                xEngine.PushPatchNodes(std::vector<PatchNode>(static_cast<size_t>(1 + (i + t) % 5)));
        });

    const int aiRates[] = {44100, 48000, 88200, 32000};
    for (int i = 0; i < 400; ++i)
    {
        xEngine.SetSampleRate(aiRates[i % 4]);
        xEngine.PostModelEvent(i, 0, 0.0f);
        if (i % 50 == 0)
            std::this_thread::yield();
    }
    for (std::thread& x : vProducers)
        x.join();
    while (lBlocks.load() < 50)
        std::this_thread::yield();
    bStop.store(true);
    xAudio.join();
    EXPECT_FALSE(bBadOutput.load());
    EXPECT_GE(lBlocks.load(), 50);
}

namespace
{
std::atomic<bool> g_bInBlock{false};
std::atomic<bool> g_bRelease{false};

// A model whose block routine holds the audio thread until the test lets it go.
class CGatedModel : public CTestGainModel
{
public:
    CGatedModel(int64_t llRate) : CTestGainModel(llRate, TestModelConfig{}) {}
    void ProcessBlock(float** i, float** o, int n, bool m, bool x, float** s, int sc, int ev, void* ed, int off,
                      HalvornHostSync* sy) override
    {
        g_bInBlock.store(true);
        while (!g_bRelease.load())
            std::this_thread::yield();
        CTestGainModel::ProcessBlock(i, o, n, m, x, s, sc, ev, ed, off, sy);
    }
};

class CGatedRigBay : public CHalvornRigBay
{
public:
    CGatedRigBay(int64_t llRate, int)
    {
        if (llRate == 44100)
            AdoptModel(std::make_unique<CGatedModel>(llRate));
        else
            AdoptModel(std::make_unique<CTestGainModel>(llRate, TestModelConfig{}));
        SetupModel();
    }
};

std::unique_ptr<CHalvornRigBay> MakeGatedRigBay(int64_t llRate, int iArgument)
{
    return std::make_unique<CGatedRigBay>(llRate, iArgument);
}
} // namespace

TEST(EngineThreads, RateSwitchWaitsUntilTheAudioThreadHasLeftTheOldModel)
{
    PluginFormatSettings xSettings;
    CHalvornEngine xEngine(0, &xSettings, 0, &MakeGatedRigBay);
    xEngine.SetHostChannels(2, 2);
    g_bInBlock = false;
    g_bRelease = false;

    std::thread xAudio([&] {
        std::vector<float> vL(64, 0.5f), vR(64, 0.5f);
        float* apIo[2] = {vL.data(), vR.data()};
        xEngine.Process(apIo, apIo, 64, nullptr, 0, 0, nullptr, nullptr);
    });
    while (!g_bInBlock.load())
        std::this_thread::yield();

    std::atomic<bool> bSwitched{false};
    std::thread xControl([&] {
        xEngine.SetSampleRate(48000);
        bSwitched.store(true);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(bSwitched.load()) << "the switch returned while the audio thread was still in the old model";
    g_bRelease.store(true);
    xAudio.join();
    xControl.join();
    EXPECT_TRUE(bSwitched.load());
    EXPECT_EQ(xEngine.GetSampleRate(), 48000);
}
