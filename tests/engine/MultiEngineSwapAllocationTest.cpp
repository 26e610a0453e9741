// Module swaps beside a running audio thread: while the main thread loads modules to other keys,
// switches layers, retries failed loads and empties modules, the audio thread's own allocations
// and frees are counted (only that thread's). Replacing a hosted plug-in must leave all freeing of
// the old one to the main thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "AllocationCounter.h"
#include "MultiEngineFixture.h"

using namespace multitest;
namespace allocations = halvorn::test::allocations;

namespace
{
struct ModuleChange
{
    const char* pszKey;
    const char* pszLayer;
    int iModule;
};

// Every kind of change: another key into a loaded module, a load into an empty module, another
// layer, a load that fails (its slot is given back), an unload, and the modules back as they were.
constexpr ModuleChange kSwaps[] = {{"offset", "Default", 1}, {"scale", "Default", 2}, {"rec", "Alt", 0},
                                   {"missing", "Default", 1}, {"", "", 2},           {"offset", "Default", 0},
                                   {"", "", 0},               {"rec", "Default", 0}, {"scale", "Default", 1}};
} // namespace

TEST_F(MultiEngineFixture, ModuleSwapsAllocateNothingOnTheAudioThreadWhileItProcesses)
{
    MakeEngine();
    engine->SetBlockSize(512);
    RecordingListener xListener;
    xListener.pxEngine = engine;

    std::atomic<bool> bCounting{false};
    std::atomic<bool> bSwapping{false};
    std::atomic<bool> bStop{false};
    std::atomic<long> llBlocksDuringSwaps{0};
    long llAllocations = -1;
    long llFrees = -1;
    std::thread xAudio([&] {
        std::vector<float> vL(512), vR(512);
        float* apIo[2] = {vL.data(), vR.data()};
        auto Block = [&] {
            std::fill(vL.begin(), vL.end(), 0.25f);
            std::fill(vR.begin(), vR.end(), -0.25f);
            engine->Process(apIo, apIo, 512, nullptr, 0, 0, nullptr, nullptr);
        };
        for (int i = 0; i < 8; ++i)
            Block();
        allocations::ArmThisThreadOnly();
        bCounting.store(true);
        while (!bStop.load())
        {
            const bool bDuringSwaps = bSwapping.load();
            Block();
            if (bDuringSwaps)
                ++llBlocksDuringSwaps;
        }
        allocations::Disarm();
        llAllocations = allocations::Count();
        llFrees = allocations::Frees();
    });
    while (!bCounting.load())
        std::this_thread::yield();

    bSwapping.store(true);
    for (int iRound = 0; iRound < 4; ++iRound)
        for (const ModuleChange& c : kSwaps)
        {
            engine->LoadModule(c.pszKey, c.pszLayer, c.iModule, iRound % 2 == 1, &xListener, false);
            engine->SetParameterValue(0, 0.125f * static_cast<float>(iRound + 1));
            // The audio thread runs the new modules before the next change.
            const long llSeen = llBlocksDuringSwaps.load();
            while (llBlocksDuringSwaps.load() < llSeen + 2)
                std::this_thread::yield();
        }
    bSwapping.store(false);
    bStop.store(true);
    xAudio.join();

        EXPECT_EQ(llAllocations, 0);
    EXPECT_EQ(llFrees, 0) << "a replaced hosted plug-in is freed on the main thread";
}
