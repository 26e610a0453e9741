// The multi-module engine's structure: construction (modules, slot parameters, position and meter
// tables, processing blocks, latency), the sample-rate, block-size and latency overrides, the
// host-visible parameter order, the pending-change queue, the audio path through the processing
// blocks and hosted modules, module state, and module indices from outside.
#include <gtest/gtest.h>

#include <climits>
#include <limits>
#include <cmath>
#include <cstring>
#include <thread>

#include "HalvornSharedGlobals.h"
#include "MultiEngineFixture.h"

using namespace multitest;

// ---- construction -----------------------------------------------------------------------------

TEST_F(MultiEngineFixture, ConstructionLoadsTheMappedModulesAndTheProcessingBlocks)
{
    MakeEngine();
    const std::vector<CHalvornHWSubSystem> vxModules = engine->GetModules();
    ASSERT_EQ(vxModules.size(), 5u);
    EXPECT_EQ(engine->GetInputModuleIndex(), 3);
    EXPECT_EQ(engine->GetOutputModuleIndex(), 4);
    const struct
    {
        int iModule;
        bool bSlot;
        int iLoadResult;
    } kCases[] = {{0, true, 1}, {1, true, 1}, {2, false, 0}, {3, true, 1}, {4, true, 1}};
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.iModule);
        const CHalvornHWSubSystem& x = vxModules[static_cast<size_t>(c.iModule)];
        EXPECT_EQ(x.m_iPluginHandle >= 0, c.bSlot);
        EXPECT_EQ(x.m_iLoadResult, c.iLoadResult);
        EXPECT_EQ(PluginIn(x.m_iPluginHandle) != nullptr, c.bSlot);
    }
    EXPECT_EQ(vxModules[0].m_sPluginPath, RecorderPluginPath());
    EXPECT_EQ(vxModules[3].m_sLayer, "Default");
    EXPECT_EQ(vxModules[4].m_sLayer, "Output");
    EXPECT_EQ(engine->GetModuleName(0), "rec");
    EXPECT_EQ(engine->GetModuleName(2), "");   // no slot
    EXPECT_EQ(engine->GetModuleName(3), kProcessingBlockKey);
    EXPECT_TRUE(settings.bExtendedFeaturesSupport);
    EXPECT_FALSE(settings.bBlocksFailed);
    EXPECT_EQ(engine->GetBlocksFailedMessage(), "");
    EXPECT_TRUE(engine->IsMultiModule());
    EXPECT_EQ(engine->GetReservedParameterCount(), 20);
    EXPECT_FALSE(engine->IsReconfiguring());
    EXPECT_EQ(engine->GetSoloControlIndex(), 4);
}

TEST_F(MultiEngineFixture, SlotParametersCarryTheMuxSlotAndAnEmptyModuleReadsOne)
{
    // Slots 0 .. 36 taken, so the first module lands in slot 37.
    CHalvornPluginMux* pxMux = CHalvornPluginMux::CreateProcessMux(44100, 4, 2);
    std::vector<int32_t> viTaken;
    for (int i = 0; i < 37; ++i)
        viTaken.push_back(pxMux->LoadHostedPlugin(ModulePluginPath("mod_offset")));
    ASSERT_EQ(viTaken.back(), 36);
    MakeEngine();
    ASSERT_EQ(SlotOf(0), 37);
    EXPECT_FLOAT_EQ(ModelValue(kSlotBase + 0), 0.00037f);
    EXPECT_FLOAT_EQ(ModelValue(kSlotBase + 1), SlotOf(1) / 100000.0f);
    EXPECT_FLOAT_EQ(ModelValue(kSlotBase + 2), 1.0f);
    // The processing blocks never get a slot parameter, neither at construction nor at a rate switch.
    engine->SetSampleRate(48000);
    EXPECT_EQ(ModelValue(kSlotBase + 3), 0.0f);
    EXPECT_EQ(ModelValue(kSlotBase + 4), 0.0f);
    EXPECT_FLOAT_EQ(ModelValue(kSlotBase + 0), 0.00037f);
    EXPECT_FLOAT_EQ(ModelValue(kSlotBase + 2), 1.0f);
    for (int32_t iSlot : viTaken)
        pxMux->UnloadPlugin(iSlot, false);
}

TEST_F(MultiEngineFixture, PositionAndMeterTablesFollowTheModelsParameterNames)
{
    MakeEngine();
    EXPECT_EQ(engine->GetModulePositionTable(), (std::vector<int32_t>{8, 9, -1, -1, -1}));
    // Module 0's meters count 0 and 1; module 1 has only the short name.
    EXPECT_EQ(engine->GetMeterParameterTable(), (std::vector<int32_t>{10, 11, 12}));
}

TEST_F(MultiEngineFixture, MeterTableWithOnlyTheShortNameMapsEveryMeterOfTheModuleToIt)
{
    ModelConfig().vsNames[10] = "_plugin0MeterIndex";
    ModelConfig().vsNames[11] = "_spare";
    MultiLayout xLayout = DefaultLayout();
    // A meter with state 0 is skipped and does not advance the count; module 2 has no parameter.
    xLayout.vxMeters = {Surface("Meter A1", 0, 0, 1), Surface("Meter off", 0, 0, 0), Surface("Meter A2", 0, 0, 1),
                        Surface("Meter B", 1, 0, 1), Surface("Meter C", 2, 0, 1)};
    MakeEngine(xLayout);
    EXPECT_EQ(engine->GetMeterParameterTable(), (std::vector<int32_t>{10, -1, 10, 12, -1}));
}

TEST_F(MultiEngineFixture, MeterCountRestartsForEachModule)
{
    ModelConfig().vsNames[12] = "_plugin1MeterIndex1";
    MultiLayout xLayout = DefaultLayout();
    xLayout.vxMeters = {Surface("a", 0, 0, 1), Surface("b", 1, 0, 1), Surface("c", 1, 0, 1), Surface("d", 0, 0, 1)};
    MakeEngine(xLayout);
    // Module 1's second meter is count 1; module 0 comes back at count 0.
    EXPECT_EQ(engine->GetMeterParameterTable(), (std::vector<int32_t>{10, -1, 12, 10}));
}

TEST_F(MultiEngineFixture, OnlyTheExactSurfaceProductNameFollowsTheMuxRate)
{
    const struct
    {
        const char* pszProduct;
        int iRate;
    } kCases[] = {{"Mixdeck 1", 48000}, {"Mixdeck 1 Brackwen Limited EQ", 44100}, {"Mixdeck", 44100}, {"", 44100}};
    CHalvornPluginMux::CreateProcessMux(48000, 4, 2);
    MakeEngine();   // keeps the mux alive while the others come and go
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszProduct);
        MakeEngine(DefaultLayout(), c.pszProduct);
        EXPECT_EQ(engine->GetSampleRate(), c.iRate);
        engines.pop_back();
    }
}

TEST_F(MultiEngineFixture, WithoutAMappingSourceThereAreNoModulesButTheBlocks)
{
    MultiLayout xLayout = DefaultLayout();
    xLayout.bNoSource = true;
    MakeEngine(xLayout);
    EXPECT_EQ(engine->GetModuleCount(), 2);
    EXPECT_EQ(engine->GetInputModuleIndex(), 0);
    EXPECT_TRUE(engine->GetSurfaceParameters().empty());
    EXPECT_TRUE(engine->GetVisibleParameterTable().empty());
    EXPECT_EQ(engine->GetSoloControlIndex(), -1);
}

TEST_F(MultiEngineFixture, WithoutTheFlagThereAreNoBlocksButTheModulesAreHosted)
{
    // A product may select the multi-module engine without the extended features: no processing
    // blocks then, but the engine still makes the multiplexer its modules live in.
    settings.bExtendedFeaturesSupport = 0;
    ASSERT_EQ(Mux(), nullptr);
    MakeEngine();
    EXPECT_EQ(engine->GetModuleCount(), 3);
    EXPECT_EQ(engine->GetInputModuleIndex(), -1);
    EXPECT_EQ(engine->GetOutputModuleIndex(), -1);
    ASSERT_NE(Mux(), nullptr);
    EXPECT_GE(SlotOf(0), 0);
    EXPECT_GE(SlotOf(1), 0);
    EXPECT_EQ(SlotOf(2), -1);
    EXPECT_FLOAT_EQ(ModelValue(kSlotBase + 0), static_cast<float>(SlotOf(0)) / CHalvornEngineMulti::kSlotScale);
    EXPECT_FLOAT_EQ(ModelValue(kSlotBase + 2), 1.0f);
    EXPECT_NE(engine->GetModuleInfoText(), "");
    // The last engine takes the multiplexer with it.
    engines.clear();
    EXPECT_EQ(Mux(), nullptr);
}

// ---- processing blocks that fail ------------------------------------------------------------

TEST_F(MultiEngineFixture, ProcessingBlocksThatFailAreRemovedAndTheUserIsTold)
{
    MultiLayout xLayout = DefaultLayout();
    for (CHalvornPluginPagetable& x : xLayout.vxPagetables)
        if (x.m_sPluginId == kProcessingBlockKey)
            x.m_sPluginPath = ModulePluginPath("no_such_block");
    MakeEngine(xLayout);
    EXPECT_EQ(engine->GetModuleCount(), 3);
    EXPECT_EQ(engine->GetInputModuleIndex(), -1);
    EXPECT_EQ(engine->GetOutputModuleIndex(), -1);
    EXPECT_FALSE(settings.bExtendedFeaturesSupport);
    EXPECT_TRUE(settings.bBlocksFailed);
    EXPECT_EQ(engine->GetBlocksFailedMessage(),
              "WARNING: Failed to load input/output processing blocks. Please reinstall the plug-in. ERROR 44.");
    // Their slots went back to the mux: only the two modules hold one.
    EXPECT_EQ(Mux()->GetFreeSlotCount(), static_cast<size_t>(CHalvornPluginMux::kSlotCount - 2));
    EXPECT_EQ(engine->GetModulePositionTable().size(), 3u);
    // The model and its modules still run: in x 1 (recorder) x 2 (scaler), no blocks.
    const auto vvOut = Run(64, 0.25f, 0.5f);
    EXPECT_FLOAT_EQ(vvOut[0][63], 0.5f);
    EXPECT_FLOAT_EQ(vvOut[1][63], 1.0f);
}

// ---- sample rate, block size, latency --------------------------------------------------------

TEST_F(MultiEngineFixture, LatencyIsTheModelsPlusEachModuleDividedByItsRateFactor)
{
    MakeEngine();
    EXPECT_EQ(engine->GetLatency(), kModelLatency + kScaleLatency + 2 * kIoLatency);
    EXPECT_EQ(engine->UpdateLatency(), kModelLatency + kScaleLatency + 2 * kIoLatency);
    EXPECT_EQ(Model()->m_iLatency, engine->GetLatency());
}

TEST_F(MultiEngineFixture, ModulesRunAtTheModuleRateButTheBlocksAtTheHostRate)
{
    ModelConfig().iModuleRate = 2;
    MakeEngine();
    EXPECT_EQ(engine->GetModuleRateFactor(1), 2);
    EXPECT_EQ(engine->GetModuleRateFactor(3), 1);
    // 100 samples at twice the rate are 50 at the host's.
    EXPECT_EQ(engine->GetLatency(), kModelLatency + kScaleLatency / 2 + 2 * kIoLatency);
    engine->SetBlockSize(128);
    EXPECT_EQ(engine->GetBlockSize(), 128);
    EXPECT_EQ(PluginIn(SlotOf(1))->GetBlockSize(), 256);
    EXPECT_EQ(PluginIn(SlotOf(3))->GetBlockSize(), 256);   // the block size has no exception
    engine->SetBlockSize(64, true);
    EXPECT_EQ(PluginIn(SlotOf(0))->GetBlockSize(), 128);
}

TEST_F(MultiEngineFixture, SampleRateSwitchReachesTheMuxAndTheModules)
{
    MakeEngine();
    engine->SetSampleRate(48000);
    EXPECT_EQ(engine->GetSampleRate(), 48000);
    EXPECT_EQ(Mux()->GetSampleRate(), 48000);
    EXPECT_EQ(engine->GetLatency(), kModelLatency + kScaleLatency + 2 * kIoLatency);
}

// ---- visible parameters ------------------------------------------------------------------------

namespace
{
// Surface parameters with fixed states over modules without plug-ins (nothing pages them).
MultiLayout OrderLayout()
{
    MultiLayout x;
    x.vxModules.emplace_back("", "", "Modules", kSlotBase);
    x.vxModules.emplace_back("", "", "Modules", kSlotBase);
    x.vxParameters = {Surface("a0", 0, 0, 1), Surface("b0", 1, 0, 1), Surface("a1", 0, 0, 1),
                      Surface("macro", -1, 0, 8), Surface("held", 0, 0, 4), Surface("plain", -1, 0, 0),
                      Surface("b1", 1, 0, 1), Surface("hidden", 0, 0, 1), Surface("macro off", -1, 0, 8),
                      Surface("on", 1, 1, 4)};
    x.vxParameters[7].m_xMapValue.m_bHiddenFromHost = true;
    x.vxParameters[8].m_bEnabled = false;
    return x;
}
} // namespace

TEST_F(MultiEngineFixture, VisibleParametersListMacrosThenModulesByPositionThenTheRest)
{
    settings.bExtendedFeaturesSupport = 0;
    MakeEngine(OrderLayout());
    // Positions 0.0 and 0.0: equal, so module order decides.
    EXPECT_EQ(engine->GetVisibleParameterTable(), (std::vector<int32_t>{3, 0, 2, 1, 6, 5, 9}));
    const struct
    {
        float fPosition0;
        float fPosition1;
        std::vector<int32_t> viOrder;
    } kCases[] = {
        {0.2f, 0.1f, {3, 1, 6, 0, 2, 5, 9}},
        {0.1f, 0.2f, {3, 0, 2, 1, 6, 5, 9}},
        {0.5f, 0.5f, {3, 0, 2, 1, 6, 5, 9}},
    };
    for (const auto& c : kCases)
    {
        engine->SetParameterValueQuantised(8, c.fPosition0);
        engine->SetParameterValueQuantised(9, c.fPosition1);
        engine->RebuildVisibleParameters();
        EXPECT_EQ(engine->GetVisibleParameterTable(), c.viOrder) << c.fPosition0 << " " << c.fPosition1;
    }
}

TEST_F(MultiEngineFixture, PerInputParametersAreListedLastUpToTheModulesInputCount)
{
    MultiLayout xLayout = DefaultLayout();
    // Module 1 (two inputs) has three per-input parameters; module 2 is empty.
    xLayout.vxParameters = {Surface("in 0", 1, 0, 5), Surface("in 1", 1, 0, 5), Surface("in 2", 1, 0, 5),
                            Surface("empty in", 2, 0, 5), Surface("plain", -1, 0, 0)};
    for (CHalvornHWParameter& x : xLayout.vxParameters)
        x.m_iKeepOnReset = 1;   // no page resets them
    MakeEngine(xLayout);
    EXPECT_EQ(engine->GetVisibleParameterTable(), (std::vector<int32_t>{4, 0, 1}));
}

// ---- macros ------------------------------------------------------------------------------------

TEST_F(MultiEngineFixture, MacroChangesWithoutAMacroSetChangeNothing)
{
    MakeEngine();
    Halvorn::Macro xMacro;
    xMacro.iId = 3;
    xMacro.vxMappings.push_back({1, 0, {}, Halvorn::MODE_CONTINOUS, false});
    engine->SetMacros({xMacro});
    engine->SetMacro(xMacro);
    engine->RemoveMacro(3);
    EXPECT_TRUE(engine->GetMacros().empty());
}

// ---- pending-change queue ---------------------------------------------------------------------

TEST_F(MultiEngineFixture, PendingQueueHoldsTwoThousandFortyEightChangesInOrder)
{
    settings.bExtendedFeaturesSupport = 0;
    MakeEngine();
    int32_t iIndex = 0;
    float fValue = 0.0f;
    EXPECT_FALSE(engine->TakePendingChange(&iIndex, &fValue));
    for (int i = 0; i < CHalvornEngineMulti::kQueueSlots; ++i)
        ASSERT_TRUE(engine->QueuePendingChange(i, i * 0.5f)) << i;
    EXPECT_FALSE(engine->QueuePendingChange(9999, 1.0f));   // full: dropped
    ASSERT_TRUE(engine->TakePendingChange(&iIndex, &fValue));
    EXPECT_EQ(iIndex, 0);
    EXPECT_TRUE(engine->QueuePendingChange(7777, 2.0f));    // a slot is free again
    for (int i = 1; i < CHalvornEngineMulti::kQueueSlots; ++i)
    {
        ASSERT_TRUE(engine->TakePendingChange(&iIndex, &fValue));
        ASSERT_EQ(iIndex, i);
        ASSERT_EQ(fValue, i * 0.5f);
    }
    ASSERT_TRUE(engine->TakePendingChange(&iIndex, &fValue));
    EXPECT_EQ(iIndex, 7777);
    EXPECT_FALSE(engine->TakePendingChange(&iIndex, &fValue));
    // Laps further on, the queue keeps working.
    for (int lap = 0; lap < 3; ++lap)
        for (int i = 0; i < CHalvornEngineMulti::kQueueSlots; ++i)
        {
            ASSERT_TRUE(engine->QueuePendingChange(i, 0.0f));
            ASSERT_TRUE(engine->TakePendingChange(&iIndex, &fValue));
            ASSERT_EQ(iIndex, i);
        }
}

// ---- audio path ----------------------------------------------------------------------------------

TEST_F(MultiEngineFixture, AudioRunsInputBlockThenModelWithItsModulesThenOutputBlock)
{
    MakeEngine();
    // Input block: + 1; model: x 1, recorder x 1, scaler x 2; output block: x 3.
    const auto vvOut = Run(64, 0.25f, -0.5f);
    for (int f : {0, 31, 63})
    {
        EXPECT_FLOAT_EQ(vvOut[0][static_cast<size_t>(f)], (0.25f + 1.0f) * 2.0f * 3.0f);
        EXPECT_FLOAT_EQ(vvOut[1][static_cast<size_t>(f)], (-0.5f + 1.0f) * 2.0f * 3.0f);
    }
    // The model's own gain sits between the blocks.
    engine->SetParameterValueQuantised(kModelGainParameter, 1.0f);
    const auto vvOut2 = Run(64, 0.25f, -0.5f);
    EXPECT_FLOAT_EQ(vvOut2[0][10], (0.25f + 1.0f) * 2.0f * 2.0f * 3.0f);
    // In place, as hosts often call it.
    std::vector<float> vL(16, 0.25f), vR(16, 0.25f);
    float* apIo[2] = {vL.data(), vR.data()};
    engine->Process(apIo, apIo, 16, nullptr, 0, 0, nullptr, nullptr);
    EXPECT_FLOAT_EQ(vL[15], (0.25f + 1.0f) * 4.0f * 3.0f);
}

TEST_F(MultiEngineFixture, TheInputBlockTakesTheSideChainOnlyWithSideChainSupport)
{
    // Side-chain support is the process's: it starts from the product's switch, and the effect,
    // built after its engine, clears it when its settings turn external side chains off. The
    // engine reads it when it tells the blocks the host's channels and when a later engine resets
    // the blocks' values.
    const struct
    {
        const char* pszWhat;
        bool bProductSwitch;
        bool bSettingOff;
        bool bSupport;
    } axCases[] = {
        {"product switch on", true, false, true},
        {"product switch off", false, false, false},
        {"product switch on, setting off", true, true, false},
    };
    for (const auto& c : axCases)
    {
        SCOPED_TRACE(c.pszWhat);
        g_iSideChainSupport.store(-1);
        // mod_io4's input role adds its inputs 2 and 3 to its inputs 0 and 1.
        MultiLayout xLayout = DefaultLayout();
        xLayout.bSideChainSupport = c.bProductSwitch;
        for (CHalvornPluginPagetable& x : xLayout.vxPagetables)
            if (x.m_sPluginId == kProcessingBlockKey)
                x.m_sPluginPath = ModulePluginPath("mod_io4");
        MakeEngine(xLayout);
        if (c.bSettingOff)
        {
            g_iSideChainSupport.store(0);
            // The effect's construction ends by telling its engine the host's channels.
            engine->SetHostChannels(2, 2);
            EXPECT_EQ(Mux()->GetInputChannelCount(), 2);
            engines.clear();
            MakeEngine(xLayout);   // an engine made later in the process
        }
        EXPECT_FLOAT_EQ(Mux()->GetParameter(SlotOf(3), 1), c.bSupport ? 1.0f : 0.0f);
        EXPECT_FLOAT_EQ(Mux()->GetParameter(SlotOf(4), 1), c.bSupport ? 1.0f : 0.0f);
        // The host's channels set the blocks' arrangement: the side chain adds two inputs.
        EXPECT_EQ(Mux()->GetInputChannelCount(), c.bSupport ? 4 : 2);
        EXPECT_EQ(Mux()->GetOutputChannelCount(), 2);
        std::vector<float> vL(32, 0.25f), vR(32, 0.5f), vSideL(32, 1.0f), vSideR(32, 2.0f);
        float* apIo[2] = {vL.data(), vR.data()};
        float* apSide[2] = {vSideL.data(), vSideR.data()};
        // Input block, then the model (x 1, x 2 by the scaler), then the output block (x 3).
        engine->Process(apIo, apIo, 32, apSide, 2, 0, nullptr, nullptr);
        EXPECT_FLOAT_EQ(vL[31], (0.25f + (c.bSupport ? 1.0f : 0.0f)) * 2.0f * 3.0f);
        EXPECT_FLOAT_EQ(vR[31], (0.5f + (c.bSupport ? 2.0f : 0.0f)) * 2.0f * 3.0f);
        // Without side-chain channels in the call the extra inputs are silent.
        std::fill(vL.begin(), vL.end(), 0.25f);
        engine->Process(apIo, apIo, 32, nullptr, 0, 0, nullptr, nullptr);
        EXPECT_FLOAT_EQ(vL[31], 0.25f * 2.0f * 3.0f);
        engines.clear();
    }
    g_iSideChainSupport.store(-1);
}

TEST_F(MultiEngineFixture, EngineLevelValuesReachBothBlocksOnEveryBlock)
{
    MakeEngine();
    Run(8, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(Mux()->GetParameter(SlotOf(3), 12), 0.0f);   // the starting value -1, clamped
    ASSERT_TRUE(engine->PostEngineParameter(12, 0.625f));
    ASSERT_TRUE(engine->PostEngineParameter(25, 0.5f));   // outside 10..19: dropped
    Run(8, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(Mux()->GetParameter(SlotOf(3), 12), 0.625f);
    EXPECT_FLOAT_EQ(Mux()->GetParameter(SlotOf(4), 12), 0.625f);
    // A block whose own values were changed behind the engine's back (a restored module chunk)
    // is set back at the next block, though the engine's values did not change.
    for (int iModule : {3, 4})
        for (int iIndex : {10, 12, 19})
            Mux()->SetExtendedValue(SlotOf(iModule), iIndex, false, 0.25f);
    Run(8, 0.0f, 0.0f);
    for (int iModule : {3, 4})
    {
        EXPECT_FLOAT_EQ(Mux()->GetParameter(SlotOf(iModule), 12), 0.625f) << iModule;
        EXPECT_FLOAT_EQ(Mux()->GetParameter(SlotOf(iModule), 10), 0.0f) << iModule;
        EXPECT_FLOAT_EQ(Mux()->GetParameter(SlotOf(iModule), 19), 0.0f) << iModule;
    }
    // The blocks' roles were set at construction: input 0.0, output 1.0; no side chain.
    EXPECT_FLOAT_EQ(Mux()->GetParameter(SlotOf(3), 0), 0.0f);
    EXPECT_FLOAT_EQ(Mux()->GetParameter(SlotOf(4), 0), 1.0f);
    EXPECT_FLOAT_EQ(Mux()->GetParameter(SlotOf(3), 1), 0.0f);
}

TEST_F(MultiEngineFixture, ModuleStateIsSavedAndRestoredThroughTheMux)
{
    MakeEngine();
    const std::vector<uint8_t> vuSaved = engine->GetModuleChunk(1);
    ASSERT_EQ(vuSaved.size(), 4u + 4u * sizeof(float));
    EXPECT_EQ(std::memcmp(vuSaved.data(), "MTP1", 4), 0);
    EXPECT_TRUE(engine->ModuleHasChunks(1));
    Mux()->SetExtendedValue(SlotOf(1), 0, false, 0.125f);
    EXPECT_FLOAT_EQ(Run(8, 1.0f, 1.0f)[0][0], 2.0f * 0.5f * 3.0f);
    engine->SetModuleChunk(1, vuSaved);
    EXPECT_FLOAT_EQ(Mux()->GetParameter(SlotOf(1), 0), 0.5f);
    EXPECT_FLOAT_EQ(Run(8, 1.0f, 1.0f)[0][0], 2.0f * 2.0f * 3.0f);
    // A second engine takes the first one's module state.
    Mux()->SetExtendedValue(SlotOf(1), 0, false, 0.375f);
    const std::vector<uint8_t> vuChanged = engine->GetModuleChunk(1);
    CHalvornEngineMulti* pxFirst = engine;
    MakeEngine();
    ASSERT_NE(engine, pxFirst);
    engine->SetModuleChunk(1, vuChanged);
    EXPECT_EQ(engine->GetModuleChunk(1), vuChanged);
    EXPECT_FLOAT_EQ(Mux()->GetParameter(SlotOf(1), 0), 0.375f);
}

TEST_F(MultiEngineFixture, ResetProcessingReachesEveryModule)
{
    MakeEngine();
    engine->ResetProcessing();
    const auto vvOut = Run(8, 0.25f, 0.25f);
    EXPECT_FLOAT_EQ(vvOut[0][0], (0.25f + 1.0f) * 2.0f * 3.0f);
}

// ---- module queries ------------------------------------------------------------------------------

TEST_F(MultiEngineFixture, ModuleInfoTextListsEveryLoadedModule)
{
    MakeEngine();
    const std::string sText = engine->GetModuleInfoText();
    EXPECT_NE(sText.find("QLX 1\nrec (Recorder)\nInstance: " + std::to_string(SlotOf(0)) + "\n"), std::string::npos)
        << sText;
    EXPECT_NE(sText.find("QLX 4\n"), std::string::npos);
    EXPECT_EQ(sText.find("QLX 5\n"), std::string::npos);
    EXPECT_NE(sText.find("Page Table: Output\n\n"), std::string::npos);
    // The input block's parameters, by the processing-block queries.
    EXPECT_EQ(engine->GetModuleParameterName(3), "P3");
    EXPECT_FLOAT_EQ(engine->GetModuleParameter(0), 0.0f);
    EXPECT_EQ(engine->GetModuleVendorVersion(), "1000") << "a plug-in not of ours: its number as it is";
}

TEST_F(MultiEngineFixture, MappingQueriesAnswerFromThePageTables)
{
    MakeEngine();
    EXPECT_EQ(engine->GetHardwareDisplayName("rec", "Alt"), "rec Alt");
    EXPECT_EQ(engine->GetHardwareDisplayName("rec", "<standard>"), "rec Default");
    EXPECT_EQ(engine->GetHardwareDisplayName("nothing", "Default"), "");
    const std::vector<std::string> vsKeys = engine->GetHardwarePluginKeys();
    EXPECT_EQ(vsKeys, (std::vector<std::string>{"missing", "offset", kProcessingBlockKey, "rec", "scale"}));
    EXPECT_EQ(engine->GetHardwarePluginMapNames().size(), vsKeys.size());
    EXPECT_EQ(engine->FindModuleIndex(SlotOf(1)), 1);
    EXPECT_EQ(engine->FindModuleIndex(-1), 2);   // the empty module has no slot
    EXPECT_EQ(engine->FindModuleIndex(9999), -1);
}

TEST_F(MultiEngineFixture, MappingSourceCallsPassThroughOrAnswerZeroWithoutASource)
{
    MakeEngine();
    EXPECT_EQ(engine->MappingSourceCallA(7, 3), 10);
    EXPECT_EQ(engine->MappingSourceCallB(7, 3), 4);
    EXPECT_EQ(engine->MappingSourceCallC(7, 3), 21);
    EXPECT_EQ(engine->MappingSourceCallD(7, 3), 7003);
    MultiLayout xLayout = DefaultLayout();
    xLayout.bNoSource = true;
    MakeEngine(xLayout);
    EXPECT_EQ(engine->MappingSourceCallA(7, 3), 0);
    EXPECT_EQ(engine->MappingSourceCallB(7, 3), 0);
    EXPECT_EQ(engine->MappingSourceCallC(7, 3), 0);
    EXPECT_EQ(engine->MappingSourceCallD(7, 3), 0);
}

TEST_F(MultiEngineFixture, ModuleIndicesFromOutsideAreChecked)
{
    MakeEngine();
    const std::vector<uint8_t> vuState = {'M', 'T', 'P', '1'};
    for (int iModule : {-1, 5, 6, INT_MAX, INT_MIN})
    {
        SCOPED_TRACE(iModule);
        engine->SetModuleLayer(iModule, "Alt");
        engine->SetModuleText(iModule, "text");
        engine->SetModuleChunk(iModule, vuState);
        EXPECT_EQ(engine->GetModuleChunk(iModule), std::vector<uint8_t>());
        EXPECT_FALSE(engine->ModuleHasChunks(iModule));
        EXPECT_EQ(engine->GetModuleName(iModule), "");
        EXPECT_EQ(engine->GetModuleRateFactor(iModule), 1);
        RecordingListener xListener;
        EXPECT_EQ(engine->LoadModule("rec", "Default", iModule, true, &xListener, false),
                  CHalvornEngineMulti::kLoadFailed);
        EXPECT_TRUE(xListener.vxChanged.empty());
    }
    EXPECT_EQ(engine->GetModuleCount(), 5);
}

TEST_F(MultiEngineFixture, ModuleLayerAndTextAreStored)
{
    MakeEngine();
    engine->SetModuleLayer(0, "Alt");
    EXPECT_EQ(engine->GetModules()[0].m_sLayer, "Alt");
    engine->SetModuleText(0, "Row ### Gain ### Tone");
    engine->SetModuleText(4, "last");
    // Nothing is reloaded by a layer change.
    EXPECT_EQ(engine->GetModules()[0].m_iLoadResult, 1);
}

// ---- one of our own products as a module ----------------------------------------------------------

TEST_F(MultiEngineFixture, OurOwnProductRunsAsAModule)
{
    const std::string sPath = std::string(HALVORN_PLUGIN_DIR) + "/BrackwenEQ.so";
    MultiLayout xLayout = DefaultLayout();
    xLayout.vxPagetables.push_back(Pagetable("eq", "Default", sPath));
    MakeEngine(xLayout);
    RecordingListener xListener;
    ASSERT_EQ(engine->LoadModule("eq", "Default", 2, false, &xListener, false), CHalvornEngineMulti::kLoadLoaded);
    const int32_t iSlot = SlotOf(2);
    EXPECT_EQ(Mux()->GetVersionString(iSlot), "2.6.10");
    const int iProductLatency = Mux()->GetLatency(iSlot);
    EXPECT_EQ(engine->GetLatency(), kModelLatency + kScaleLatency + 2 * kIoLatency + iProductLatency);
    for (int i = 0; i < 8; ++i)
    {
        const auto vvOut = Run(256, 0.125f, -0.125f);
        for (const std::vector<float>& v : vvOut)
            for (float f : v)
                ASSERT_TRUE(std::isfinite(f));
    }
    // Its state goes out and back in through the engine.
    Mux()->SetExtendedValue(iSlot, 0, false, 0.25f);
    const float fSaved = Mux()->GetParameter(iSlot, 0);
    const std::vector<uint8_t> vuState = engine->GetModuleChunk(2);
    ASSERT_FALSE(vuState.empty());
    Mux()->SetExtendedValue(iSlot, 0, false, 0.75f);
    ASSERT_NE(Mux()->GetParameter(iSlot, 0), fSaved);
    engine->SetModuleChunk(2, vuState);
    EXPECT_FLOAT_EQ(Mux()->GetParameter(iSlot, 0), fSaved);
    EXPECT_EQ(engine->LoadModule("", "", 2, false, &xListener, false), CHalvornEngineMulti::kLoadEmptied);
}

TEST_F(MultiEngineFixture, TransportReachesEveryHostedModuleBeforeTheModel)
{
    MakeEngine();
    std::vector<int32_t> viSlots;
    for (int m = 0; m < engine->GetModuleCount(); ++m)
        if (SlotOf(m) >= 0)
            viSlots.push_back(SlotOf(m));
    ASSERT_GE(viSlots.size(), 3u);
    for (int32_t iSlot : viSlots)
        ASSERT_EQ(Mux()->GetTempo(iSlot), -1.0f);   // nothing told yet

    struct Case
    {
        float fTempo;
        int iMode;
        double dPosition;
        float fExpectedTempo;
        bool bExpectedSwitch;
        double dExpectedPosition;
    };
    const Case kCases[] = {
        {97.0f, 1, 12.5, 97.0f, true, 12.5},
        {140.0f, 0, 0.0, 140.0f, false, 0.0},
        {-1.0f, 3, 7.25, -1.0f, true, 7.25},
        {std::numeric_limits<float>::quiet_NaN(), 0, std::numeric_limits<double>::infinity(), -1.0f, false, 7.25},
    };
    for (const Case& c : kCases)
    {
        engine->SetTempo(c.fTempo);
        engine->SetPositionMode(c.iMode);
        engine->SetSongPosition(c.dPosition);
        for (int32_t iSlot : viSlots)
        {
            EXPECT_EQ(Mux()->GetTempo(iSlot), c.fExpectedTempo) << c.fTempo << " slot " << iSlot;
            EXPECT_EQ(Mux()->IsPlaying(iSlot), c.bExpectedSwitch) << c.iMode << " slot " << iSlot;
            EXPECT_EQ(Mux()->GetSongPosition(iSlot), c.dExpectedPosition) << c.dPosition << " slot " << iSlot;
        }
        EXPECT_EQ(Model()->m_iPositionMode, c.iMode);
    }
    EXPECT_EQ(Model()->m_dSongPosition, 7.25);
}
