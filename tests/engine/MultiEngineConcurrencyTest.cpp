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
    std::atomic<long> llAutomations{0};
    AudioThread xAudio(engine, 0.25f, -0.25f, [](const std::vector<float>& vL, const std::vector<float>& vR) {
        return !std::isfinite(vL[0]) || !std::isfinite(vR[255]);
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
            const long llBlocksSeen = xAudio.llBlocks.load();
            const long llAutomationsSeen = llAutomations.load();
            while (xAudio.llBlocks.load() < llBlocksSeen + 2 || llAutomations.load() < llAutomationsSeen + 1)
                std::this_thread::yield();
        }
    bStop.store(true);
    xAudio.Stop();
    xAutomation.join();

    EXPECT_FALSE(xAudio.bBadSample.load());
    EXPECT_FALSE(engine->IsReconfiguring());
    EXPECT_EQ(CHalvornEngineMulti::GetSoloCount(), 0);
    const std::vector<CHalvornHWSubSystem> vxModules = engine->GetModules();
    EXPECT_EQ(vxModules[0].m_sPluginKey, "rec");
    EXPECT_EQ(vxModules[1].m_sPluginKey, "scale");
    EXPECT_EQ(vxModules[2].m_iPluginHandle, -1);
}
