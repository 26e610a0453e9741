// Loading sub-plug-ins into modules: the results 0 to 3, layer switches without a reload, retries
// of failed loads, emptying, bad indices, the listener's reports and the changes queued while a
// module was reconfigured.
#include <gtest/gtest.h>

#include "MultiEngineFixture.h"

using namespace multitest;

namespace
{
constexpr int kNoChange = CHalvornEngineMulti::kLoadNoChange;
constexpr int kLoaded = CHalvornEngineMulti::kLoadLoaded;
constexpr int kFailed = CHalvornEngineMulti::kLoadFailed;
constexpr int kEmptied = CHalvornEngineMulti::kLoadEmptied;
} // namespace

TEST_F(MultiEngineFixture, LoadResultsFollowKeyLayerAndModuleState)
{
    MakeEngine();
    RecordingListener xListener;
    const struct
    {
        const char* pszKey;
        const char* pszLayer;
        int iModule;
        int iResult;
    } kSteps[] = {
        {"rec", "Default", 0, kNoChange},      // the module already holds key and layer
        {"rec", "Alt", 0, kLoaded},            // another layer of the same plug-in
        {"rec", "Alt", 0, kNoChange},
        {"rec", "Nowhere", 0, kFailed},        // no page table for that layer
        {"nothing", "Default", 0, kFailed},    // no page table for that key
        {"", "", 2, kNoChange},                // emptying an empty module
        {"offset", "<standard>", 2, kLoaded},  // "<standard>" is looked up as "Default"
        {"offset", "<standard>", 2, kNoChange},
        {"scale", "Default", 2, kLoaded},      // another key into a loaded module
        {"", "", 2, kEmptied},
        {"", "", 2, kNoChange},
        {"rec", "Default", -1, kFailed},
        {"rec", "Default", 5, kFailed},        // the module count
    };
    for (const auto& c : kSteps)
        EXPECT_EQ(engine->LoadModule(c.pszKey, c.pszLayer, c.iModule, false, &xListener, false), c.iResult)
            << c.pszKey << " / " << c.pszLayer << " into " << c.iModule;
    EXPECT_FALSE(engine->IsReconfiguring());
}

TEST_F(MultiEngineFixture, AnotherLayerKeepsTheHostedPluginAndItsSlot)
{
    MakeEngine();
    const int32_t iSlot = SlotOf(0);
    CHalvornPlugin* pxBefore = PluginIn(iSlot);
    ASSERT_NE(pxBefore, nullptr);
    EXPECT_EQ(engine->LoadModule("rec", "Alt", 0, false, nullptr, false), kLoaded);
    EXPECT_EQ(SlotOf(0), iSlot);
    EXPECT_EQ(PluginIn(iSlot), pxBefore);
    const CHalvornHWSubSystem xModule = engine->GetModules()[0];
    EXPECT_EQ(xModule.m_sLayer, "Alt");
    // The display name is the key's under the layer the module had before.
    EXPECT_EQ(xModule.m_sName, "rec Default");
}

TEST_F(MultiEngineFixture, AKeyWithoutPageTableKeepsWhatTheModuleHolds)
{
    MakeEngine();
    const int32_t iSlot = SlotOf(1);
    EXPECT_EQ(engine->LoadModule("scale", "Nowhere", 1, false, nullptr, false), kFailed);
    const CHalvornHWSubSystem xModule = engine->GetModules()[1];
    EXPECT_EQ(xModule.m_sPluginKey, "scale");
    EXPECT_EQ(xModule.m_sLayer, "<standard>");
    EXPECT_EQ(xModule.m_iPluginHandle, iSlot);
    EXPECT_NE(PluginIn(iSlot), nullptr);
}

TEST_F(MultiEngineFixture, EmptyingAModuleGivesItsSlotBackAndItsSlotParameterReadsOne)
{
    MakeEngine();
    const size_t uFree = Mux()->GetFreeSlotCount();
    const int32_t iSlot = SlotOf(1);
    EXPECT_EQ(engine->LoadModule("", "<standard>", 1, false, nullptr, false), kEmptied);
    const CHalvornHWSubSystem xModule = engine->GetModules()[1];
    EXPECT_EQ(xModule.m_iPluginHandle, -1);
    EXPECT_EQ(xModule.m_sPluginKey, "");
    EXPECT_EQ(xModule.m_sLayer, "");
    EXPECT_FLOAT_EQ(ModelValue(kSlotBase + 1), 1.0f);
    EXPECT_EQ(Mux()->GetFreeSlotCount(), uFree + 1);
    EXPECT_EQ(PluginIn(iSlot), nullptr);
    EXPECT_EQ(engine->GetLatency(), kModelLatency + 2 * kIoLatency);
    // The model no longer runs the scaler: in + 1, x 1, x 3.
    EXPECT_FLOAT_EQ(Run(8, 0.25f, 0.25f)[0][0], 1.25f * 3.0f);
    // Loaded again into a new slot.
    EXPECT_EQ(engine->LoadModule("offset", "Default", 1, false, nullptr, false), kLoaded);
    EXPECT_GE(SlotOf(1), 0);
    EXPECT_FLOAT_EQ(ModelValue(kSlotBase + 1), SlotOf(1) / 100000.0f);
    EXPECT_EQ(engine->GetLatency(), kModelLatency + kOffsetLatency + 2 * kIoLatency);
    // in + 1, + 0.25 (offset), x 3.
    EXPECT_FLOAT_EQ(Run(8, 0.25f, 0.25f)[0][0], 1.5f * 3.0f);
}

TEST_F(MultiEngineFixture, AFailedLoadLeavesTheModuleEmptyAndSaysWhy)
{
    MakeEngine();
    ASSERT_GE(SlotOf(1), 0);
    const int32_t iOldSlot = SlotOf(1);
    // The scaler was in module 1; a plug-in that cannot be loaded takes its place.
    EXPECT_EQ(engine->LoadModule("missing", "Default", 1, false, nullptr, false), kFailed);
    CHalvornHWSubSystem xModule = engine->GetModules()[1];
    EXPECT_EQ(xModule.m_sPluginKey, "missing");
    EXPECT_EQ(xModule.m_iLoadResult, CHalvornPlugin::kLoadLibraryFailed);
    EXPECT_EQ(xModule.m_iPluginHandle, -1);
    // The reason in words: which file, and that it is not there.
    const std::string sWhy = engine->GetModuleLoadFailure(1);
    EXPECT_NE(sWhy.find("no_such_module"), std::string::npos) << sWhy;
    EXPECT_NE(sWhy.find("no plug-in file"), std::string::npos) << sWhy;
    EXPECT_EQ(PluginIn(iOldSlot), nullptr);   // the scaler does not keep running
    EXPECT_FLOAT_EQ(ModelValue(kSlotBase + 1), 1.0f);
    EXPECT_FLOAT_EQ(Run(8, 0.25f, 0.25f)[0][0], 1.25f * 3.0f);
    // Result 4 is worth another try with the same key and layer (it fails again).
    EXPECT_EQ(engine->LoadModule("missing", "Default", 1, false, nullptr, false), kFailed);
    EXPECT_EQ(engine->GetModules()[1].m_iLoadResult, CHalvornPlugin::kLoadLibraryFailed);
    // Once the plug-in can be loaded, the module is filled again.
    EXPECT_EQ(engine->LoadModule("scale", "Default", 1, false, nullptr, false), kLoaded);
    EXPECT_EQ(engine->GetModules()[1].m_iLoadResult, 1);
    EXPECT_EQ(engine->GetModuleLoadFailure(1), "");
    // A key without a page table for the layer says so too.
    EXPECT_EQ(engine->LoadModule("scale", "NoSuchLayer", 1, false, nullptr, false), kFailed);
    EXPECT_NE(engine->GetModuleLoadFailure(1).find("no page table"), std::string::npos);
    EXPECT_FLOAT_EQ(Run(8, 0.25f, 0.25f)[0][0], 1.25f * 2.0f * 3.0f);
}

TEST_F(MultiEngineFixture, OnlyRetryableResultsLoadTheSameKeyAgain)
{
    // A key whose page tables (two layers) name a plug-in that fails with the given result. The
    // failed load gives the module's slot back; the key stays with the module.
    const struct
    {
        const char* pszVariant;
        int iResult;
        bool bRetried;
    } kCases[] = {{"recorder_null", 2, true},
                  {"no_such_module", 4, true},
                  {"recorder_badmagic", 3, false},
                  {"recorder_noentry", 5, false}};
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszVariant);
        MultiLayout xLayout = DefaultLayout();
        const std::string sPath = std::string(c.pszVariant) == "no_such_module" ? ModulePluginPath(c.pszVariant)
                                                                                 : RecorderPluginPath(c.pszVariant);
        for (const char* pszLayer : {"Default", "Alt"})
            xLayout.vxPagetables.push_back(Pagetable("flaky", pszLayer, sPath));
        MakeEngine(xLayout);
        EXPECT_EQ(engine->LoadModule("flaky", "Default", 2, false, nullptr, false), kFailed);
        EXPECT_EQ(engine->GetModules()[2].m_iLoadResult, c.iResult);
        EXPECT_EQ(SlotOf(2), -1);
        EXPECT_EQ(engine->GetModules()[2].m_sPluginKey, "flaky");

        // The same key and layer: loaded again, or nothing to do.
        EXPECT_EQ(engine->LoadModule("flaky", "Default", 2, false, nullptr, false), c.bRetried ? kFailed : kNoChange);
        EXPECT_EQ(engine->GetModules()[2].m_iLoadResult, c.iResult);
        // Another layer: loaded again, or only the layer switched (no plug-in comes back).
        EXPECT_EQ(engine->LoadModule("flaky", "Alt", 2, false, nullptr, false), c.bRetried ? kFailed : kLoaded);
        EXPECT_EQ(engine->GetModules()[2].m_sLayer, "Alt");
        EXPECT_EQ(engine->GetModules()[2].m_iLoadResult, c.iResult);
        EXPECT_EQ(SlotOf(2), -1);
        engines.pop_back();
    }
}

TEST_F(MultiEngineFixture, EmptyingAModuleWhoseLoadFailedClearsItsKeyAndLayer)
{
    // A module whose load failed (by LoadModule or at construction) has given its slot back but
    // holds the key and layer it was asked for: emptying it answers "emptied" and clears both, and
    // the same key and layer are then loaded again (the load fails again, but it is tried).
    const struct
    {
        const char* pszVariant;
        int iResult;
        bool bAtConstruction;
    } kCases[] = {{"recorder_null", 2, false},      {"no_such_module", 4, false},
                  {"recorder_badmagic", 3, false},  {"recorder_noentry", 5, false},
                  {"recorder_null", 2, true},       {"recorder_noentry", 5, true}};
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(std::string(c.pszVariant) + (c.bAtConstruction ? " at construction" : ""));
        MultiLayout xLayout = DefaultLayout();
        const std::string sPath = std::string(c.pszVariant) == "no_such_module" ? ModulePluginPath(c.pszVariant)
                                                                                 : RecorderPluginPath(c.pszVariant);
        xLayout.vxPagetables.push_back(Pagetable("flaky", "Default", sPath));
        if (c.bAtConstruction)
            xLayout.vxModules[2] = CHalvornHWSubSystem("flaky", "Flaky", "Modules", kSlotBase);
        MakeEngine(xLayout);
        RecordingListener xListener;
        if (!c.bAtConstruction)
        {
            EXPECT_EQ(engine->LoadModule("flaky", "Default", 2, false, &xListener, false), kFailed);
        }
        // The failed load as the rows expect it; a row that finds another one is reported and
        // passed over, so it hides none of the rows after it.
        EXPECT_EQ(engine->GetModules()[2].m_iLoadResult, c.iResult);
        EXPECT_EQ(SlotOf(2), -1);
        EXPECT_EQ(engine->GetModules()[2].m_sPluginKey, "flaky");
        if (engine->GetModules()[2].m_iLoadResult != c.iResult || SlotOf(2) != -1 ||
            engine->GetModules()[2].m_sPluginKey != "flaky")
        {
            engines.pop_back();
            continue;
        }

        EXPECT_EQ(engine->LoadModule("", "", 2, false, &xListener, false), kEmptied);
        EXPECT_EQ(engine->GetModules()[2].m_sPluginKey, "");
        EXPECT_EQ(engine->GetModules()[2].m_sLayer, "");
        EXPECT_EQ(SlotOf(2), -1);
        EXPECT_FLOAT_EQ(ModelValue(kSlotBase + 2), 1.0f);
        // Only now is there nothing to empty.
        EXPECT_EQ(engine->LoadModule("", "", 2, false, &xListener, false), kNoChange);

        // The same key and layer are tried again, not taken as already there.
        EXPECT_EQ(engine->LoadModule("flaky", "Default", 2, false, &xListener, false), kFailed);
        EXPECT_EQ(engine->GetModules()[2].m_sPluginKey, "flaky");
        EXPECT_EQ(SlotOf(2), -1);
        engines.pop_back();
    }
}

TEST_F(MultiEngineFixture, TheListenerHearsTheBoundValuesOfTheModule)
{
    MultiLayout xLayout = DefaultLayout();
    // Bound controls of module 2 as the pages of "offset" and "scale" leave them.
    xLayout.vxParameters.push_back(Surface("Gain C", 2, 0, 1, 0));
    xLayout.vxParameters.push_back(Surface("Every", 2, 4, 1, 1));
    xLayout.vxParameters.push_back(Surface("Switch C", 2, 1, 1, 0));
    xLayout.vxParameters.push_back(Surface("Unbound C", 2, 0, 4, 0));
    for (size_t i = 5; i < xLayout.vxParameters.size(); ++i)
    {
        xLayout.vxParameters[i].m_iKeepOnReset = 1;
        xLayout.vxParameters[i].m_xMapValue.m_fValue = 0.1f * static_cast<float>(i);
    }
    for (CHalvornPluginPagetable& xPage : xLayout.vxPagetables)
        if (xPage.m_sPluginId == "offset" || xPage.m_sPluginId == "scale")
        {
            xPage.m_vxParameters.push_back(ParamMap("Gain C", 0, 0.5f));
            xPage.m_vxParameters.push_back(ParamMap("Every", 1, 0.6f));
        }
    MakeEngine(xLayout);
    RecordingListener xListener;
    ASSERT_EQ(engine->LoadModule("offset", "Default", 2, true, &xListener, false), kLoaded);
    ASSERT_EQ(xListener.vxChanged.size(), 2u);
    EXPECT_EQ(xListener.vxChanged[0].iIndex, 5);
    EXPECT_FLOAT_EQ(xListener.vxChanged[0].fValue, 0.5f);
    EXPECT_EQ(xListener.vxChanged[1].iIndex, 6);
    ASSERT_EQ(xListener.vxStored.size(), 2u);
    EXPECT_EQ(xListener.vxStored[1].iIndex, 6);
    EXPECT_FLOAT_EQ(xListener.vxStored[1].fValue, 0.6f);

    // Without apply-stored-values only the stored values are reported; nothing at all for 0.
    RecordingListener xQuiet;
    ASSERT_EQ(engine->LoadModule("offset", "Alt", 2, false, &xQuiet, false), kFailed);   // no such page
    ASSERT_EQ(engine->LoadModule("scale", "Default", 2, false, &xQuiet, false), kLoaded);
    EXPECT_TRUE(xQuiet.vxChanged.empty());
    EXPECT_EQ(xQuiet.vxStored.size(), 4u);   // the failed load reports them too
    RecordingListener xNothing;
    ASSERT_EQ(engine->LoadModule("scale", "Default", 2, true, &xNothing, false), kNoChange);
    EXPECT_TRUE(xNothing.vxChanged.empty());
    EXPECT_TRUE(xNothing.vxStored.empty());
}

// A map entry without a value of its own leaves its control where it is: the listener hears the
// value the control keeps, never the entry's -1 (which the model would take as its default).
TEST_F(MultiEngineFixture, TheListenerHearsTheKeptValueOfAControlWhoseMapEntryHasNone)
{
    const struct
    {
        bool bApplyStoredValues;
        size_t uChanged;   // reports of the kept value through ParameterChanged
    } kCases[] = {{true, 1}, {false, 0}};
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.bApplyStoredValues ? "applying stored values" : "keeping the values");
        // Host parameter 5 is a plain model parameter here (not the engine's solo mute).
        ModelConfig().vsNames[5] = "Gain C";
        MultiLayout xLayout = DefaultLayout();
        xLayout.vxParameters.push_back(Surface("Gain C", 2, 0, 1, 0));
        xLayout.vxParameters.back().m_iKeepOnReset = 1;
        for (CHalvornPluginPagetable& xPage : xLayout.vxPagetables)
            if (xPage.m_sPluginId == "offset")
                xPage.m_vxParameters.push_back(ParamMap("Gain C", 0, -1.0f));
        MakeEngine(xLayout);
        engine->SetParameterValue(5, 0.3f);
        RecordingListener xListener;
        ASSERT_EQ(engine->LoadModule("offset", "Default", 2, c.bApplyStoredValues, &xListener, false), kLoaded);
        ASSERT_EQ(xListener.vxChanged.size(), c.uChanged);
        for (const RecordingListener::Report& x : xListener.vxChanged)
        {
            EXPECT_EQ(x.iIndex, 5);
            EXPECT_FLOAT_EQ(x.fValue, 0.3f);
        }
        ASSERT_EQ(xListener.vxStored.size(), 1u);
        EXPECT_EQ(xListener.vxStored[0].iIndex, 5);
        EXPECT_FLOAT_EQ(xListener.vxStored[0].fValue, 0.3f);
        EXPECT_FLOAT_EQ(ModelValue(5), 0.3f);
    }
}

// A module's status is its last load result: 1 once loaded, the multiplexer's code of a failed
// load, -1 while it holds no plug-in key; the second status value stays -1.
TEST_F(MultiEngineFixture, AModulesStatusIsItsLastLoadResult)
{
    MakeEngine();
    const int iModules = static_cast<int>(engine->GetModules().size());
    const struct
    {
        const char* pszStep;
        const char* pszKey;   // loaded into module 2 first (nullptr: nothing)
        int iModule;
        int iStatus;
    } kSteps[] = {
        {"loaded at construction", nullptr, 0, 1},
        {"empty at construction", nullptr, 2, -1},
        {"before the first module", nullptr, -1, -1},
        {"past the last module", nullptr, iModules, -1},
        {"a plug-in that is not there", "missing", 2, CHalvornPlugin::kLoadLibraryFailed},
        {"loaded after a failed load", "offset", 2, 1},
        {"emptied", "", 2, -1},
    };
    for (const auto& c : kSteps)
    {
        SCOPED_TRACE(c.pszStep);
        if (c.pszKey)
            engine->LoadModule(c.pszKey, "Default", 2, false, nullptr, false);
        EXPECT_EQ(engine->GetModuleIntA(c.iModule), c.iStatus);
        EXPECT_EQ(engine->GetModuleIntB(c.iModule), -1);
    }
}

TEST_F(MultiEngineFixture, ChangesQueuedDuringTheLoadReachTheModulesListenerAfterIt)
{
    MakeEngine();
    ASSERT_TRUE(engine->QueuePendingChange(1, 0.25f));
    ASSERT_TRUE(engine->QueuePendingChange(3, 0.75f));
    RecordingListener xListener;
    // Nothing changes, but the module's listener is stored and the queue drained to it.
    ASSERT_EQ(engine->LoadModule("rec", "Default", 0, false, &xListener, false), kNoChange);
    ASSERT_EQ(xListener.vxChanged.size(), 2u);
    EXPECT_EQ(xListener.vxChanged[0].iIndex, 1);
    EXPECT_FLOAT_EQ(xListener.vxChanged[0].fValue, 0.25f);
    EXPECT_EQ(xListener.vxChanged[1].iIndex, 3);
    int32_t iIndex = 0;
    float fValue = 0.0f;
    EXPECT_FALSE(engine->TakePendingChange(&iIndex, &fValue));
    // A load that names no listener still empties the queue, to the module listener there is.
    ASSERT_TRUE(engine->QueuePendingChange(4, 1.0f));
    EXPECT_EQ(engine->LoadModule("rec", "Default", 1, false, nullptr, false), kLoaded);
    ASSERT_EQ(xListener.vxChanged.size(), 3u);
    EXPECT_EQ(xListener.vxChanged[2].iIndex, 4);
    EXPECT_FALSE(engine->TakePendingChange(&iIndex, &fValue));
}

TEST_F(MultiEngineFixture, AModuleOfType9RunsAtTheHostRateOnlyWhileItLoads)
{
    ModelConfig().iModuleRate = 2;
    MultiLayout xLayout = DefaultLayout();
    xLayout.vxPagetables.push_back(Pagetable("native", "Default", ModulePluginPath("mod_offset"), {}, {}, 9));
    MakeEngine(xLayout);
    EXPECT_EQ(engine->LoadModule("native", "Default", 2, false, nullptr, false), kLoaded);
    EXPECT_TRUE(engine->IsModuleOversampling());
    // Loaded at the host rate: its block size is the engine's, not twice it.
    EXPECT_EQ(PluginIn(SlotOf(2))->GetBlockSize(), 2 * engine->GetBlockSize());
}
