// The multi-module engine's audio path allocates and frees nothing, also while modules are loaded,
// emptied and swapped between blocks: the program counts heap allocations around the process calls.
#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "MultiEngineFixture.h"

using namespace multitest;
namespace allocations = halvorn::test::allocations;

TEST_F(MultiEngineFixture, AudioPathAllocatesNothingAcrossModuleChanges)
{
    MakeEngine();
    const int kMaxFrames = 2048;
    engine->SetBlockSize(kMaxFrames);
    std::vector<float> vL(kMaxFrames, 0.25f), vR(kMaxFrames, -0.25f);
    float* apIo[2] = {vL.data(), vR.data()};
    for (int iFrames : {512, 1, 2048})
        engine->Process(apIo, apIo, iFrames, nullptr, 0, 0, nullptr, nullptr);

    const struct
    {
        const char* pszKey;
        const char* pszLayer;
        int iModule;
    } kChanges[] = {{"", "", 1}, {"offset", "Default", 1}, {"scale", "Default", 2}, {"rec", "Alt", 0},
                    {"missing", "Default", 2}, {"", "", 0}, {"rec", "Default", 0}};
    const int aiBlocks[] = {512, 100, 1, 0, 777, 2048, 64};
    for (const auto& c : kChanges)
    {
        // Control side (not counted): a module change and an engine-level value for the blocks.
        engine->LoadModule(c.pszKey, c.pszLayer, c.iModule, false, nullptr, false);
        engine->PostEngineParameter(11, 0.125f * static_cast<float>(c.iModule + 1));
        for (int i = 0; i < kMaxFrames; ++i)
            vL[static_cast<size_t>(i)] = vR[static_cast<size_t>(i)] = 0.25f;
        allocations::Scope xScope;
        for (int iFrames : aiBlocks)
            engine->Process(apIo, apIo, iFrames, nullptr, 0, 0, nullptr, nullptr);
        allocations::Disarm();
        EXPECT_EQ(allocations::Count(), 0) << c.pszKey << " into " << c.iModule;
        EXPECT_EQ(allocations::Frees(), 0) << c.pszKey << " into " << c.iModule;
    }
}
