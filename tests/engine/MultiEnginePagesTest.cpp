// Module parameter pages of the multi-module engine: what binding a module to its hosted plug-in
// writes into the model and sends to the plug-in, fixed values and switching a module off,
// clearing and refreshing a module's controls, and module indices from outside.
#include <gtest/gtest.h>

#include <google/protobuf/util/json_util.h>

#include <functional>

#include "Halvorn.File.MXMap.pb.h"
#include "HalvornTextMap.h"
#include "MultiEngineTestRig.h"

using namespace multitest;

namespace {

// Finds the probe plug-in for any name, so that the map readers keep the probe's pages.
class ProbeLookup : public NullMapLookup
{
public:
    std::string FindPluginBinary(const std::string&, int32_t) override { return ProbePath(0); }
};

class MultiEnginePages : public MultiEngineRig
{
protected:
    void SetUp() override
    {
        m_xLog.Clear();
        m_xOtherLog.Clear();
    }

    MultiProbeLog m_xLog{ProbePath(0)};
    MultiProbeLog m_xOtherLog{ProbePath(1)};
};

CHalvornParamMapValue SubsystemIndexMap(int32_t iId)
{
    CHalvornParamMapValue x = Map("module index", iId);
    x.m_bIsSubsystemIndex = true;
    return x;
}

CHalvornParamMapValue FixedMap(int32_t iId, float fValue, float fBypass)
{
    CHalvornParamMapValue x = Map("", iId);
    x.m_fValue = fValue;
    x.m_fBypassValue = fBypass;
    return x;
}

}  // namespace

TEST_F(MultiEnginePages, ModuleInSlot42WritesItsSlotAndSendsItsModuleIndex)
{
    MakeMux(42);
    AddModules({"", "", "", "", "", "probe"});
    m_pxSource->m_vxParameters.push_back(SurfaceParameter("s0", 5));
    m_vxPagetables.push_back(
        Pagetable("probe", ProbePath(0), {Map("s0", 0), SubsystemIndexMap(7), SubsystemIndexMap(9)}));
    CRigEngine& xEngine = Build();

    ASSERT_EQ(SlotOf(xEngine, 5), 42);
    EXPECT_FLOAT_EQ(xEngine.GetParameterValue(kSlotBase + 5), 0.00042f);
    // Empty modules read 1.0.
    EXPECT_FLOAT_EQ(xEngine.GetParameterValue(kSlotBase + 0), 1.0f);
    // The module number goes to the hosted parameter at the map's position in the page (1 and
    // 2), not to the map's id (7 and 9).
    for (int iHosted : {1, 2})
    {
        const std::vector<float> vfSent = m_xLog.ValuesOf(iHosted);
        ASSERT_FALSE(vfSent.empty()) << iHosted;
        EXPECT_FLOAT_EQ(vfSent.back(), 0.005f) << iHosted;
    }
    for (int iId : {7, 9})
        EXPECT_TRUE(m_xLog.ValuesOf(iId).empty()) << iId;
}

TEST_F(MultiEnginePages, MetersTakeTheirMapPositionOrOne)
{
    // The probe's page with the meter maps A, B and C, each feeding the surface meter of its name,
    // as the JSON reader and the text-map reader make it.
    ProbeLookup xLookup;
    const struct
    {
        const char* pszForm;
        std::function<std::vector<CHalvornPluginPagetable>()> fnRead;
    } kForms[] = {
        {"json",
         [&] {
             Halvorn::File::MXMap::File xFile;
             google::protobuf::util::JsonParseOptions xOptions;
             xOptions.ignore_unknown_fields = true;
             EXPECT_TRUE(google::protobuf::util::JsonStringToMessage(
                             R"({"maps":[{"mapName":"Default","pluginId":"probe","pluginName":"probe",)"
                             R"("meters":[{"name":"A","mapsTo":"A"},{"name":"B","mapsTo":"B"},{"name":"C","mapsTo":"C"}]}]})",
                             &xFile, xOptions)
                             .ok());
             return BuildPagetablesFromMapFile(xFile, "probe.json", 1, xLookup);
         }},
        {"text",
         [&] {
             std::vector<CHalvornPluginPagetable> vxPages;
             ReadTextMap("PluginID: probe\nPluginName: \"probe\"\nMapStart<Default>\n"
                         "A <Meter>(A)\nB <Meter>(B)\nC <Meter>(C)\nMapEnd\n",
                         1, 0, "probe.txt", xLookup, vxPages);
             return vxPages;
         }},
    };
    for (const auto& xForm : kForms)
    {
        SCOPED_TRACE(xForm.pszForm);
        const std::vector<CHalvornPluginPagetable> vxRead = xForm.fnRead();
        ASSERT_EQ(vxRead.size(), 1u);
        ASSERT_EQ(vxRead[0].m_vxMeters.size(), 3u);
        m_vxPagetables.clear();
        AddModules({"", "", "", "", "", "probe"});
        m_pxSource->m_vxMeters = {SurfaceParameter("C", 5), SurfaceParameter("Z", 5)};
        m_vxPagetables.push_back(vxRead[0]);
        CRigEngine& xEngine = Build();

        ASSERT_GE(SlotOf(xEngine, 5), 0);
        ASSERT_EQ(xEngine.GetMeterParameterTable(), (std::vector<int32_t>{kMeterParameter0, kMeterParameter0 + 1}));
        // "C" is the third meter map's; "Z" has none.
        EXPECT_FLOAT_EQ(xEngine.GetParameterValue(kMeterParameter0), 0.00002f);
        EXPECT_FLOAT_EQ(xEngine.GetParameterValue(kMeterParameter0 + 1), 1.0f);
        const std::vector<CHalvornHWParameter> vxMeters = xEngine.GetSurfaceMeters();
        EXPECT_EQ(vxMeters[0].m_iMode, 1);
        EXPECT_EQ(vxMeters[1].m_iMode, 4);
        EXPECT_TRUE(vxMeters[1].m_bChanged);
    }
}

TEST_F(MultiEnginePages, MakeupRatioTakesTheAutoMakeupOfTheKeyInModule3Only)
{
    AddModules({"", "", "other", "probe"});
    m_vxPagetables.push_back(Pagetable("other", ProbePath(1), {}));
    m_vxPagetables.back().m_fAutoMakeup = 0.25f;
    m_vxPagetables.push_back(Pagetable("probe", ProbePath(0), {}));
    m_vxPagetables.back().m_fAutoMakeup = 0.75f;
    CRigEngine& xEngine = Build();
    ASSERT_GE(SlotOf(xEngine, 2), 0);
    ASSERT_GE(SlotOf(xEngine, 3), 0);
    EXPECT_FLOAT_EQ(xEngine.GetParameterValue(kMakeupRatio), 0.75f);

    xEngine.GetCurrentModel()->m_pParameters[kMakeupRatio].Store(0.1f);
    xEngine.ApplyModulePage(2, true);
    EXPECT_FLOAT_EQ(xEngine.GetParameterValue(kMakeupRatio), 0.1f);
    xEngine.ApplyModulePage(3, true);
    EXPECT_FLOAT_EQ(xEngine.GetParameterValue(kMakeupRatio), 0.75f);
}

TEST_F(MultiEnginePages, FixedValuesGoOutOnEveryPageAndSwitchingOffSendsBypassValues)
{
    AddModules({"probe"});
    m_pxSource->m_vxParameters.push_back(SurfaceParameter("on", 0, 1));
    CHalvornParamMapValue xOn = Map("on", 15);
    xOn.m_fValue = 1.0f;   // the module starts switched on
    const std::vector<CHalvornParamMapValue> vxMaps = {xOn, FixedMap(12, 0.3f, 0.9f), FixedMap(13, 0.4f, -1.0f)};
    m_vxPagetables.push_back(Pagetable("probe", ProbePath(0), vxMaps));
    CHalvornPluginPagetable xOther = Pagetable("probe", ProbePath(0), vxMaps);
    xOther.m_sMapName = "Other";
    m_vxPagetables.push_back(xOther);
    CRigEngine& xEngine = Build();

    // Fixed values go to the entry's id; switching the module on at binding sends the entry's
    // value to the hosted parameter at the entry's position (1).
    EXPECT_EQ(m_xLog.ValuesOf(12), (std::vector<float>{0.3f}));
    EXPECT_EQ(m_xLog.ValuesOf(1), (std::vector<float>{0.3f}));
    EXPECT_EQ(m_xLog.ValuesOf(13), (std::vector<float>{0.4f}));

    // Another layer of the same plug-in applies the page again.
    m_xLog.Clear();
    EXPECT_EQ(xEngine.LoadModule("probe", "Other", 0, false, nullptr, false), 1);
    EXPECT_EQ(m_xLog.ValuesOf(12).back(), 0.3f);
    EXPECT_EQ(m_xLog.ValuesOf(13).back(), 0.4f);

    // Switching sends to the entry's position in the page (1), never to its id (12).
    struct Case {
        float fSwitch;
        float fBypassed;
        float fSentToPosition1;
    };
    for (const Case& c : {Case{0.0f, 1.0f, 0.9f}, Case{1.0f, 0.0f, 0.3f}, Case{0.2f, 1.0f, 0.9f}})
    {
        m_xLog.Clear();
        xEngine.SetParameterValue(0, 0, c.fSwitch);
        EXPECT_EQ(m_xLog.Bypasses(), (std::vector<float>{c.fBypassed})) << c.fSwitch;
        EXPECT_EQ(m_xLog.ValuesOf(1), (std::vector<float>{c.fSentToPosition1})) << c.fSwitch;
        EXPECT_TRUE(m_xLog.ValuesOf(12).empty()) << c.fSwitch;
        EXPECT_TRUE(m_xLog.ValuesOf(2).empty()) << "an entry without a bypass value is left alone";
        EXPECT_TRUE(m_xLog.ValuesOf(13).empty()) << "an entry without a bypass value is left alone";
    }

    // The module is switched off now: a page applied to it keeps the bypass value of the entry
    // that has one, so the plug-in is not switched back on behind the switch.
    m_xLog.Clear();
    EXPECT_EQ(xEngine.LoadModule("probe", "<standard>", 0, false, nullptr, false), 1);
    EXPECT_EQ(m_xLog.ValuesOf(12).back(), 0.9f);
    EXPECT_EQ(m_xLog.ValuesOf(13).back(), 0.4f);
    EXPECT_EQ(m_xLog.Bypasses().back(), 1.0f);
}

TEST_F(MultiEnginePages, SquaredParameterSendsItsRangedSquare)
{
    AddModules({"probe"});
    m_pxSource->m_vxParameters.push_back(SurfaceParameter("s0", 0));
    CHalvornParamMapValue xSquared = Map("s0", 3, 0.0f, 2.0f);
    xSquared.m_bSquared = true;
    xSquared.m_fValue = 0.5f;   // the stored value, applied when the page binds
    m_vxPagetables.push_back(Pagetable("probe", ProbePath(0), {xSquared}));
    CRigEngine& xEngine = Build();

    EXPECT_EQ(m_xLog.ValuesOf(3), (std::vector<float>{0.5f}));
    EXPECT_FLOAT_EQ(xEngine.GetParameterValue(0), 0.5f);
    struct Case {
        float fValue;
        float fSent;
    };
    for (const Case& c : {Case{0.5f, 0.5f}, Case{0.25f, 0.125f}, Case{0.0f, 0.0f}})
    {
        m_xLog.Clear();
        xEngine.SetParameterValue(0, 0, c.fValue);
        EXPECT_EQ(m_xLog.ValuesOf(3), (std::vector<float>{c.fSent})) << c.fValue;
    }
}

TEST_F(MultiEnginePages, ParametersWithoutAMapEndUnbound)
{
    AddModules({"probe"});
    m_pxSource->m_vxParameters = {SurfaceParameter("s0", 0), SurfaceParameter("s1", 0), SurfaceParameter("s2", 0)};
    CHalvornHWParameter xUnlocked = SurfaceParameter("s3", 0);
    xUnlocked.m_iKeepOnReset = 0;   // reset on every page: stays inactive
    m_pxSource->m_vxParameters.push_back(xUnlocked);
    m_vxPagetables.push_back(Pagetable("probe", ProbePath(0), {Map("s0", 0), Map("s2", 2), Map("s3", 3)}));
    CRigEngine& xEngine = Build();

    std::vector<int32_t> viStates;
    for (const CHalvornHWParameter& p : xEngine.GetSurfaceParameters())
        viStates.push_back(p.m_iMode);
    EXPECT_EQ(viStates, (std::vector<int32_t>{1, 4, 1, 0}));
    EXPECT_TRUE(m_xLog.ValuesOf(3).empty());
}

TEST_F(MultiEnginePages, EmptyingAModuleClearsItsControlsAndTellsTheListener)
{
    AddModules({"probe", "probe1"});
    m_pxSource->m_vxParameters = {SurfaceParameter("s0", 0), SurfaceParameter("s1", 0), SurfaceParameter("s2", 1)};
    CHalvornParamMapValue xCustom = Map("s1", 1, 0.2f, 0.8f);
    xCustom.m_bIsCustomMin = true;
    xCustom.m_iCustomGroup = 3;
    m_vxPagetables.push_back(Pagetable("probe", ProbePath(0), {Map("s0", 0, 0.5f, 2.0f), xCustom}));
    m_vxPagetables.push_back(Pagetable("probe1", ProbePath(1), {Map("s2", 0)}));
    CRigEngine& xEngine = Build();
    RecordingListener xListener;

    EXPECT_EQ(xEngine.LoadModule("", "", 0, false, &xListener, true), 3);
    const std::vector<CHalvornHWParameter> vxAfter = xEngine.GetSurfaceParameters();
    for (int i : {0, 1})
    {
        EXPECT_EQ(vxAfter[i].m_iMode, 4) << i;
        EXPECT_FLOAT_EQ(vxAfter[i].GetMinimum(), 0.0f) << i;
        EXPECT_FLOAT_EQ(vxAfter[i].GetMaximum(), 1.0f) << i;
        EXPECT_FALSE(vxAfter[i].HasAnyCustomFlag()) << i;
        EXPECT_EQ(vxAfter[i].GetCustomGroup(), -1) << i;
    }
    EXPECT_EQ(vxAfter[2].m_iMode, 1) << "another module's control is untouched";
    EXPECT_EQ(xListener.viMappingChanged, (std::vector<int>{0, 1}));
}

TEST_F(MultiEnginePages, RefreshFollowsTheMapsAndTheMacros)
{
    m_bMacros = true;
    AddModules({"probe"});
    m_pxSource->m_vxParameters = {SurfaceParameter("s0", 0), SurfaceParameter("s1", 0), SurfaceParameter("s2", 0),
                                  SurfaceParameter("s3", 0)};
    m_vxPagetables.push_back(Pagetable("probe", ProbePath(0), {Map("s0", 0), FixedMap(1, 0.5f, -1.0f), Map("s2", 2)}));
    CRigEngine& xEngine = Build();
    auto states = [&] {
        std::vector<std::pair<int32_t, bool>> v;
        for (const CHalvornHWParameter& p : xEngine.GetSurfaceParameters())
            v.emplace_back(p.m_iMode, p.m_bEnabled);
        return v;
    };

    // Hosted parameter 1 is a fixed value: its control is not operable (its state is already 4,
    // so no state changes). Parameter 3 lies beyond the maps and is left alone.
    EXPECT_FALSE(xEngine.RefreshModuleControlStates(0));
    using State = std::vector<std::pair<int32_t, bool>>;
    EXPECT_EQ(states(), (State{{1, true}, {4, false}, {1, true}, {4, true}}));

    // A macro that drives hosted parameter 2 of module 0.
    Halvorn::Macro xMacro;
    xMacro.iId = 0;
    Halvorn::MacroFollowerMapping xFollower;
    xFollower.iModuleId = 0;
    xFollower.iFollowerParameter = 2;
    xMacro.vxMappings.push_back(xFollower);
    xEngine.SetMacro(xMacro);
    EXPECT_EQ(states(), (State{{1, true}, {4, false}, {2, false}, {4, true}}));
}

TEST_F(MultiEnginePages, ModuleIndicesFromOutsideChangeNothing)
{
    AddModules({"probe"});
    m_pxSource->m_vxParameters = {SurfaceParameter("s0", 0)};
    // A control whose module the mapping does not have.
    m_pxSource->m_vxParameters.push_back(SurfaceParameter("s1", 7, 1));
    m_vxPagetables.push_back(Pagetable("probe", ProbePath(0), {Map("s0", 0), FixedMap(4, 0.25f, 0.75f)}));
    CRigEngine& xEngine = Build();
    const std::vector<CHalvornHWParameter> vxBefore = xEngine.GetSurfaceParameters();
    m_xLog.Clear();

    for (int iModule : {-1, 1, 7, 1 << 30, -(1 << 30)})
    {
        xEngine.ApplyModulePage(iModule, true);
        xEngine.SetModuleSwitchedOff(iModule, true);
        xEngine.ApplyFixedModuleValues(iModule);
        xEngine.RelinkModuleControls(iModule);
        xEngine.ReleaseModuleLinks(iModule);
        xEngine.ClearModuleControls(iModule, true);
        EXPECT_FALSE(xEngine.RefreshModuleControlStates(iModule)) << iModule;
    }
    xEngine.SetParameterValue(1, 0, 0.0f);
    EXPECT_TRUE(m_xLog.Events().empty());
    const std::vector<CHalvornHWParameter> vxAfter = xEngine.GetSurfaceParameters();
    ASSERT_EQ(vxAfter.size(), vxBefore.size());
    for (size_t i = 0; i < vxAfter.size(); ++i)
    {
        EXPECT_EQ(vxAfter[i].m_iMode, vxBefore[i].m_iMode) << i;
        EXPECT_EQ(vxAfter[i].GetTargetIndex(), vxBefore[i].GetTargetIndex()) << i;
    }
}

// A control's changed flag reaches the host's parameter path as soon as its state changes: when a
// layer switch applies a page again, when a module's controls are cleared and when a refresh walks
// on to the next control, none of which loads a plug-in.
TEST_F(MultiEnginePages, ChangedFlagsReachTheHostPathWhenAControlsStateChanges)
{
    const struct {
        const char* pszWhat;
        int iControl;
        std::function<void(CRigEngine&)> fnChange;
    } cases[] = {
        {"layer switch", 0, [](CRigEngine& e) { EXPECT_EQ(e.LoadModule("probe", "Other", 0, false, nullptr, false), 1); }},
        {"clear", 0, [](CRigEngine& e) { e.ClearModuleControls(0, false); }},
        {"refresh", 1, [](CRigEngine& e) { EXPECT_TRUE(e.RefreshModuleControlStates(0)); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pszWhat);
        AddModules({"probe", ""});
        // s0 starts bound (its page keeps it in state 1); t0 belongs to the empty module.
        m_pxSource->m_vxParameters = {SurfaceParameter("s0", 0), SurfaceParameter("t0", 1, 0, 0)};
        m_vxPagetables.clear();
        m_vxPagetables.push_back(Pagetable("probe", ProbePath(0), {Map("s0", 0), Map("x1", 1)}));
        CHalvornPluginPagetable xOther = Pagetable("probe", ProbePath(0), {Map("x0", 0)});
        xOther.m_sMapName = "Other";
        m_vxPagetables.push_back(xOther);
        CRigEngine& xEngine = Build();
        const int32_t iBefore = xEngine.GetSurfaceParameters()[static_cast<size_t>(c.iControl)].m_iMode;
        ASSERT_FALSE(xEngine.GetHardwareParameterFlag(c.iControl));

        c.fnChange(xEngine);
        ASSERT_NE(xEngine.GetSurfaceParameters()[static_cast<size_t>(c.iControl)].m_iMode, iBefore);
        EXPECT_TRUE(xEngine.GetHardwareParameterFlag(c.iControl));
    }
}
