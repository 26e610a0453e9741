// The multi-module engine with the host's three threads at once: the main thread loads, switches
// and empties modules in a loop, the audio thread processes, and an automation thread sets and
// reads parameters (module controls, the solo and mute switches, the model's own). Run under
// ThreadSanitizer too.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include "MultiEngineFixture.h"

using namespace multitest;

TEST_F(MultiEngineFixture, LoadUnloadProcessAndAutomationOnThreeThreads)
{
    MakeEngine();
    engine->SetBlockSize(256);
    std::atomic<bool> bStop{false};
    std::atomic<long> llBlocks{0};
    std::atomic<long> llAutomations{0};
    std::atomic<bool> bBadSample{false};

    std::thread xAudio([&] {
        std::vector<float> vL(256), vR(256);
        float* apIo[2] = {vL.data(), vR.data()};
        while (!bStop.load())
        {
            std::fill(vL.begin(), vL.end(), 0.25f);
            std::fill(vR.begin(), vR.end(), -0.25f);
            engine->Process(apIo, apIo, 256, nullptr, 0, 0, nullptr, nullptr);
            if (!std::isfinite(vL[0]) || !std::isfinite(vR[255]))
                bBadSample.store(true);
            ++llBlocks;
        }
    });

    // Surface controls of modules 0 and 1, "Solo", "Mute" and the model's gain.
    const int aiAutomated[] = {0, 1, 2, 3, 4, 6, kModelGainParameter};
    std::thread xAutomation([&] {
        float fValue = 0.0f;
        while (!bStop.load())
        {
            for (int iIndex : aiAutomated)
            {
                fValue = fValue >= 1.0f ? 0.0f : fValue + 0.0625f;
                engine->SetParameterValue(iIndex, fValue);
                engine->GetParameterValue(iIndex);
                engine->GetParameterDisplay(iIndex, 16);
            }
            ++llAutomations;
            std::this_thread::yield();
        }
        // Whatever it left switched on, solo included, goes off again.
        for (int iIndex : aiAutomated)
            engine->SetParameterValue(iIndex, 0.0f);
    });

    const struct
    {
        const char* pszKey;
        const char* pszLayer;
        int iModule;
    } kChanges[] = {{"", "", 0},          {"offset", "Default", 0}, {"rec", "Alt", 0},    {"", "", 1},
                    {"rec", "Default", 1}, {"missing", "Default", 2}, {"scale", "Default", 2}, {"", "", 2},
                    {"rec", "Default", 0}, {"scale", "Default", 1}};
    for (int iRound = 0; iRound < 5; ++iRound)
        for (const auto& c : kChanges)
        {
            RecordingListener xListener;
            xListener.pxEngine = engine;
            engine->LoadModule(c.pszKey, c.pszLayer, c.iModule, iRound % 2 == 0, &xListener, false);
            engine->UpdateLatency();
            // The other two threads get going on the new modules before the next change.
            const long llBlocksSeen = llBlocks.load();
            const long llAutomationsSeen = llAutomations.load();
            while (llBlocks.load() < llBlocksSeen + 2 || llAutomations.load() < llAutomationsSeen + 1)
                std::this_thread::yield();
        }
    bStop.store(true);
    xAudio.join();
    xAutomation.join();

    EXPECT_FALSE(bBadSample.load());
    EXPECT_FALSE(engine->IsReconfiguring());
    EXPECT_EQ(CHalvornEngineMulti::GetSoloCount(), 0);
    const std::vector<CHalvornHWSubSystem> vxModules = engine->GetModules();
    EXPECT_EQ(vxModules[0].m_sPluginKey, "rec");
    EXPECT_EQ(vxModules[1].m_sPluginKey, "scale");
    EXPECT_EQ(vxModules[2].m_iPluginHandle, -1);
}
