// The audio thread keeps processing while the control side switches sample rates, queues patch
// graphs and posts events: no crash, no use of a rig bay being switched away from, no torn
// hand-over (run under ThreadSanitizer in CI).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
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

namespace
{
constexpr int kImageElements = 32;
std::atomic<int> g_iTornImages{0};
std::atomic<int> g_iOlderImages{0};
std::atomic<int> g_iStaleRunningState{0};
std::atomic<int> g_iNewestImageSeen{0};

// A model with a model-state table (kind 15) that its block code reads and a running state
// (kind 4) that it writes: element 0 counts the blocks since the last reset, element 1 stays 7.
// The control side loads images whose elements all hold one generation number; the block code
// notes images that are torn (elements of two generations), older than one it has already run
// on, and running state that did not start afresh after a reset.
class CStateModel : public CHalvornAmp
{
public:
    explicit CStateModel(int64_t llRate)
    {
        m_llSampleRate = llRate;
        m_bSkipMeterCopy = true;
        const std::vector<float> vImage(kImageElements, 0.0f);
        m_axBuffers[15].Append(vImage.data(), kImageElements);
        const float afRunning[2] = {0.0f, 7.0f};
        m_axBuffers[4].Append(afRunning, 2);
    }
    int GetNumInputs() override { return 2; }
    int GetNumOutputs() override { return 2; }
    void RunControl(bool bChanged, int, int, int, int, void*) override
    {
        if (bChanged)
            m_bAfterReset = true;
    }
    void ProcessBlock(float** ppfIn, float** ppfOut, int iFrames, bool, bool, float**, int, int, void*, int,
                      HalvornHostSync*) override
    {
        const float* pImage = static_cast<const float*>(m_apBuffers[15]->GetPointer(0));
        float* pRunning = static_cast<float*>(m_apBuffers[4]->GetPointer(0));
        for (int i = 1; i < kImageElements; ++i)
            if (pImage[i] != pImage[0])
            {
                g_iTornImages.fetch_add(1);
                break;
            }
        const int iGeneration = static_cast<int>(pImage[0]);
        if (iGeneration < g_iNewestImageSeen.load(std::memory_order_relaxed))
            g_iOlderImages.fetch_add(1);
        else
            g_iNewestImageSeen.store(iGeneration, std::memory_order_relaxed);
        if ((m_bAfterReset && pRunning[0] != 0.0f) || pRunning[1] != 7.0f)
            g_iStaleRunningState.fetch_add(1);
        m_bAfterReset = false;
        pRunning[0] += 1.0f;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < iFrames; ++i)
                ppfOut[c][i] = ppfIn[c][i];
    }

private:
    bool m_bAfterReset = false;
};

class CStateModelRigBay : public CHalvornRigBay
{
public:
    CStateModelRigBay(int64_t llRate, int)
    {
        if (llRate == 44100 || llRate == 48000)
            AdoptModel(std::make_unique<CStateModel>(llRate));
        SetupModel();
    }
};

std::unique_ptr<CHalvornRigBay> MakeStateModelRigBay(int64_t llRate, int iArgument)
{
    return std::make_unique<CStateModelRigBay>(llRate, iArgument);
}

std::vector<uint8_t> Image(int iGeneration)
{
    const std::vector<float> v(kImageElements, static_cast<float>(iGeneration));
    std::vector<uint8_t> vBytes(v.size() * sizeof(float));
    std::memcpy(vBytes.data(), v.data(), vBytes.size());
    return vBytes;
}
} // namespace

// The control side loads model states, resets the model (often twice within one audio block)
// and switches rates while the audio thread keeps processing: the audio thread never runs on a
// copy being written, never goes back to an older state (a new rate's model starts on the state
// carried over), always restarts its running state after a reset, and ends up on the last state
// loaded.
TEST(EngineThreads, ModelStateLoadsAndResetsWhileProcessing)
{
    PluginFormatSettings xSettings;
    CHalvornEngine xEngine(0, &xSettings, 0, &MakeStateModelRigBay);
    xEngine.SetHostChannels(2, 2);
    xEngine.SetSampleRate(48000);
    xEngine.SetSampleRate(44100);
    g_iTornImages = 0;
    g_iOlderImages = 0;
    g_iStaleRunningState = 0;
    g_iNewestImageSeen = 0;

    std::atomic<bool> bStop{false};
    std::atomic<long> lBlocks{0};
    std::thread xAudio([&] {
        std::vector<float> vL(600, 0.25f), vR(600, -0.25f);
        float* apIn[2] = {vL.data(), vR.data()};
        std::vector<float> vOutL(600), vOutR(600);
        float* apOut[2] = {vOutL.data(), vOutR.data()};
        int iFrames = 1;
        while (!bStop.load())
        {
            xEngine.Process(apIn, apOut, iFrames, nullptr, 0, 0, nullptr, nullptr);
            iFrames = (iFrames * 7 + 37) % 600 + 1;
            lBlocks.fetch_add(1);
        }
    });

    while (lBlocks.load() == 0)
        std::this_thread::yield();
    // At least this many loads, and on until the audio thread has run many blocks alongside.
    int iLast = 0;
    int iRate = 44100;
    for (int g = 1; g <= 3000 || (lBlocks.load() < 5000 && g < 1000000); ++g)
    {
        iLast = g;
        xEngine.SetModelState(Image(g));
        if (g % 3 == 0)
            xEngine.ResetProcessing();
        if (g % 5 == 0)
        {
            xEngine.ResetProcessing();
            xEngine.ResetProcessing();
        }
        if (g % 97 == 0)
        {
            iRate = iRate == 44100 ? 48000 : 44100;
            xEngine.SetSampleRate(iRate);
            // The next load would withdraw the carried state's swap for a moment; let the audio
            // thread start on the new model first (while a load is being prepared it runs on).
            const long lSeen = lBlocks.load();
            while (lBlocks.load() < lSeen + 2)
                std::this_thread::yield();
        }
        if (g % 64 == 0)
            std::this_thread::yield();
    }
    xEngine.SetModelState(Image(++iLast));   // the last load comes after the last rate switch
    const auto xDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (g_iNewestImageSeen.load() != iLast && std::chrono::steady_clock::now() < xDeadline)
        std::this_thread::yield();
    bStop.store(true);
    xAudio.join();

    EXPECT_GT(lBlocks.load(), 0);
    EXPECT_EQ(g_iTornImages.load(), 0);
    EXPECT_EQ(g_iOlderImages.load(), 0);
    EXPECT_EQ(g_iStaleRunningState.load(), 0);
    EXPECT_EQ(g_iNewestImageSeen.load(), iLast);
    EXPECT_EQ(xEngine.GetModelState(), Image(iLast));
}

// A meter reading the control side sets (the vendor call) lands in the same shared reading the
// audio thread stores after every block, and nothing else of the meter is written by both.
TEST(EngineThreads, AMeterSetOnTheControlSideWhileTheAudioThreadStoresIt)
{
    PluginFormatSettings xSettings;
    CHalvornEngine xEngine(0, &xSettings, 0, &MakeTestRigBay);
    xEngine.SetHostChannels(2, 2);
    xEngine.SetSampleRate(48000);
    ASSERT_EQ(xEngine.GetMeterName(0, false), "Out");

    std::atomic<bool> bStop{false};
    std::atomic<long> lBlocks{0};
    std::thread xAudio([&] {
        std::vector<float> vL(64, 0.5f), vR(64, 0.5f);
        float* apIo[2] = {vL.data(), vR.data()};
        while (!bStop.load())
        {
            xEngine.Process(apIo, apIo, 64, nullptr, 0, 0, nullptr, nullptr);
            lBlocks.fetch_add(1);
        }
    });
    for (int i = 0; i < 2000 || lBlocks.load() < 50; ++i)
    {
        xEngine.SetMeterValue(0, (i % 2) ? 0.25f : 0.75f);
        const float fRead = xEngine.GetMeterValue(0, false);
        EXPECT_TRUE(fRead == 0.25f || fRead == 0.75f || fRead == 1.0f) << fRead;
    }
    bStop.store(true);
    xAudio.join();
    // The audio thread's own reading (the default gain, 1) stands after its next block.
    std::vector<float> vL(64, 0.5f), vR(64, 0.5f);
    float* apIo[2] = {vL.data(), vR.data()};
    xEngine.Process(apIo, apIo, 64, nullptr, 0, 0, nullptr, nullptr);
    EXPECT_EQ(xEngine.GetMeterValue(0, false), 1.0f);
}
