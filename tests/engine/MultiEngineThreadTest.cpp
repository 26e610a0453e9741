// The multi-module engine across threads: the audio thread processes while the main thread loads,
// switches and empties modules (the audio thread neither waits for nor frees a hosted plug-in), and
// several hosted plug-ins' threads queue changes while one thread drains them, and their slot
// lookups never wait for a load.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <set>
#include <thread>

#include "MultiEngineFixture.h"

using namespace multitest;

TEST_F(MultiEngineFixture, ModulesChangeWhileTheAudioThreadProcesses)
{
    MakeEngine();
    // Whatever the modules are at this moment, the output is one of the finite results.
    AudioThread xAudio(engine, 0.25f, 0.25f, [](const std::vector<float>& vL, const std::vector<float>&) {
        return !std::isfinite(vL[255]) || vL[255] < 1.0f;
    });
    const struct
    {
        const char* pszKey;
        const char* pszLayer;
        int iModule;
    } kChanges[] = {{"", "", 1}, {"offset", "Default", 1}, {"scale", "Default", 2}, {"rec", "Alt", 0},
                    {"missing", "Default", 2}, {"", "", 0}, {"rec", "Default", 0}, {"scale", "Default", 1}};
    for (int iRound = 0; iRound < 6; ++iRound)
        for (const auto& c : kChanges)
        {
            RecordingListener xListener;
            engine->LoadModule(c.pszKey, c.pszLayer, c.iModule, iRound % 2 == 0, &xListener, false);
            engine->SetModuleText(c.iModule, "text");
            engine->GetModuleInfoText();
            engine->UpdateLatency();
        }
    // Let the audio thread run a little after the last change.
    const long llSeen = xAudio.llBlocks.load();
    while (xAudio.llBlocks.load() < llSeen + 10)
        std::this_thread::yield();
    xAudio.Stop();
    EXPECT_FALSE(xAudio.bBadSample.load());
    EXPECT_GT(xAudio.llBlocks.load(), 10);
}

TEST_F(MultiEngineFixture, PendingQueueTakesChangesFromManyThreads)
{
    settings.bExtendedFeaturesSupport = 0;
    MakeEngine();
    constexpr int kThreads = 4;
    constexpr int kPerThread = 5000;
    std::atomic<int> iDone{0};
    std::vector<std::thread> vxProducers;
    std::atomic<long> llDropped{0};
    for (int t = 0; t < kThreads; ++t)
        vxProducers.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i)
                if (!engine->QueuePendingChange(t * kPerThread + i, static_cast<float>(t)))
                    ++llDropped;
            ++iDone;
        });
    std::set<int32_t> xSeen;
    int32_t iIndex = 0;
    float fValue = 0.0f;
    for (;;)
    {
        const bool bFinished = iDone.load() == kThreads;
        while (engine->TakePendingChange(&iIndex, &fValue))
        {
            ASSERT_EQ(static_cast<int>(fValue), iIndex / kPerThread);
            ASSERT_TRUE(xSeen.insert(iIndex).second) << "taken twice: " << iIndex;
        }
        if (bFinished)
            break;
    }
    for (std::thread& x : vxProducers)
        x.join();
    // Every change was either taken once or dropped because the queue was full.
    EXPECT_EQ(static_cast<long>(xSeen.size()) + llDropped.load(), static_cast<long>(kThreads) * kPerThread);
}

TEST_F(MultiEngineFixture, SlotLookupsFromOtherThreadsDoNotWaitForLoads)
{
    MakeEngine();
    std::atomic<bool> bStop{false};
    std::atomic<long> llLookups{0};
    std::atomic<bool> bWrong{false};
    std::thread xPluginThread([&] {
        while (!bStop.load())
        {
            const int iFound = engine->FindModuleIndex(-12345);
            if (iFound != -1)
                bWrong.store(true);
            engine->FindModuleIndex(0);
            engine->FindModuleIndex(1);
            ++llLookups;
        }
    });
    for (int iRound = 0; iRound < 20; ++iRound)
    {
        RecordingListener xListener;
        engine->LoadModule(iRound % 2 ? "scale" : "", "Default", 1, false, &xListener, false);
        engine->LoadModule(iRound % 3 ? "offset" : "missing", "Default", 2, false, nullptr, false);
    }
    bStop.store(true);
    xPluginThread.join();
    EXPECT_FALSE(bWrong.load());
    EXPECT_GT(llLookups.load(), 0);
}
