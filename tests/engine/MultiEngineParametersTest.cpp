// Parameters of the multi-module engine: custom-value linking, texts and names, the process-wide
// solo, module latency, changes reported by hosted plug-ins, the busy flag and indices from
// outside.
#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <limits>
#include <thread>

#include "MultiEngineTestRig.h"

using namespace multitest;

namespace {

// Builds on Map() and sets the group and both custom flags. A custom-value control and the
// custom-parameter control of the same group work as a pair: the second, called the chooser in
// these tests, picks the parameter that the first one drives.
CHalvornParamMapValue Custom(const std::string& sMapsTo, int32_t iId, int32_t iGroup, bool bValue, bool bParam)
{
    CHalvornParamMapValue x = Map(sMapsTo, iId);
    x.m_iCustomGroup = iGroup;
    x.m_bIsCustomValue = bValue;
    x.m_bIsCustomParam = bParam;
    return x;
}

// Gives a map its own name and unit. The linking test needs them: a control that drives this
// parameter shows these texts instead of those of its own hosted parameter.
CHalvornParamMapValue Named(const std::string& sMapsTo, int32_t iId, const std::string& sName, const std::string& sUnit)
{
    CHalvornParamMapValue x = Map(sMapsTo, iId);
    x.m_sDisplayName = sName;
    x.m_sDisplayUnit = sUnit;
    return x;
}

// Surface layout of the linking tests. Module 0 ("probe"): 0 custom-value control of group 1
// (hosted 4), 1 custom-parameter control of group 1 (hosted 15), 2 custom-value control of group 2
// (hosted 6), 3 custom-parameter control of group 2 (hosted 14), 8 plain (hosted 8). Module 1
// ("probe1"): 4 plain (hosted 2), 5 plain "Gain" "dB" (hosted 3), 6 without a map, 7 a
// custom-minimum control.
class MultiEngineLinking : public MultiEngineRig
{
protected:
    // The tests address parameters by position, so the order of the push_back calls is part of the
    // layout: s0 to s3 become 0 to 3, s4 to s7 become 4 to 7, and s8 comes last as index 8
    // although it belongs to module 0. Tests call Build() themselves, after this setup, so they
    // can still change the layout.
    void SetUp() override
    {
        m_xLog.Clear();
        m_xOtherLog.Clear();
        AddModules({"probe", "probe1"});
        for (int i = 0; i < 4; ++i)
            m_pxSource->m_vxParameters.push_back(SurfaceParameter("s" + std::to_string(i), 0));
        for (int i = 4; i < 8; ++i)
            m_pxSource->m_vxParameters.push_back(SurfaceParameter("s" + std::to_string(i), 1));
        m_pxSource->m_vxParameters.push_back(SurfaceParameter("s8", 0));
        m_vxPagetables.push_back(Pagetable("probe", ProbePath(0),
                                           {Custom("s0", 4, 1, true, false), Custom("s1", 15, 1, false, true),
                                            Custom("s2", 6, 2, true, false), Custom("s3", 14, 2, false, true),
                                            Map("s8", 8)}));
        // No other control in this layout uses group 5. The parameter is here only to be chosen
        // and refused: it has a map, but its custom flag rules it out as a target.
        CHalvornParamMapValue xMinimum = Map("s7", 9);
        xMinimum.m_bIsCustomMin = true;
        xMinimum.m_iCustomGroup = 5;
        m_vxPagetables.push_back(
            Pagetable("probe1", ProbePath(1), {Map("s4", 2), Named("s5", 3, "Gain", "dB"), xMinimum}));
    }

    // Gives the chooser value that names a surface index. The half added in decoding absorbs float
    // rounding, so the truncated result is the index itself: Choose(8) is 0.00008, which decodes
    // to 8.5 and then to 8.
    static float Choose(int iIndex) { return static_cast<float>(iIndex) / 100000.0f; }

    // Each log is tied to one plug-in path, so m_xLog shows what module 0's probe received and
    // m_xOtherLog what module 1's probe received. ValuesOf(id) lists the values for one hosted
    // parameter in order of arrival, so comparing it with a vector also checks how many were sent.
    MultiProbeLog m_xLog{ProbePath(0)};
    MultiProbeLog m_xOtherLog{ProbePath(1)};
};

}  // namespace

// Follows one link from the choice to the hosted plug-in: control 0 takes over the name, unit,
// module and hosted target of parameter 5, while parameter 5 loses its target and is shown as
// driven.
TEST_F(MultiEngineLinking, ChosenParameterIsDrivenAndNamedSlave)
{
    CRigEngine& xEngine = Build();
    // The control gets its value before the link is made, so that the link has something to pass
    // on. Without this step, the 0.75 expected at hosted parameter 3 could not come from linking
    // alone.
    xEngine.SetParameterValue(0, 0, 0.75f);
    m_xOtherLog.Clear();

    // 0.00005 x 100000 + 0.5 = 5.5, truncated: parameter 5.
    xEngine.SetParameterValue(1, 0, 0.00005f);

    EXPECT_EQ(xEngine.GetDrivingParameter(5), 0);
    EXPECT_TRUE(xEngine.IsDrivenParameter(5));
    EXPECT_EQ(xEngine.GetHostParameterName(5, 64), "---- Slave ----");
    // "Gain" is the display name in the map of parameter 5. The control shows it because it now
    // stands in for that parameter.
    EXPECT_EQ(xEngine.GetHostParameterName(0, 64), "Gain");
    const std::vector<CHalvornHWParameter> vxLinked = xEngine.GetSurfaceParameters();
    EXPECT_EQ(vxLinked[0].GetDisplayUnit(), "dB");
    // GetIndex gives the module and GetTargetIndex the hosted parameter. Control 0 was at module
    // 0, hosted 4, and is now at module 1, hosted 3. Parameter 5 has -1, so it cannot send to the
    // same hosted parameter as its driver.
    EXPECT_EQ(vxLinked[0].GetIndex(), 1);
    EXPECT_EQ(vxLinked[0].GetTargetIndex(), 3);
    EXPECT_EQ(vxLinked[5].GetTargetIndex(), -1);
    // The control's value goes to the chosen parameter's hosted parameter at once.
    EXPECT_EQ(m_xOtherLog.ValuesOf(3), (std::vector<float>{0.75f}));
    EXPECT_FLOAT_EQ(xEngine.GetDrivingValue(5), 0.75f);

    // Moving the control now moves hosted parameter 3 of module 1.
    m_xLog.Clear();
    m_xOtherLog.Clear();
    xEngine.SetParameterValue(0, 0, 0.25f);
    EXPECT_EQ(m_xOtherLog.ValuesOf(3), (std::vector<float>{0.25f}));
    // While linked, the control no longer moves hosted parameter 4 of its own module; the value
    // goes to the chosen target instead of to both.
    EXPECT_TRUE(m_xLog.ValuesOf(4).empty());
}

// Every refused choice must do two things: undo the link that is there and make no new one. Each
// case therefore starts from a working link to parameter 5.
TEST_F(MultiEngineLinking, InvalidChoicesUnlinkAndLinkNothing)
{
    CRigEngine& xEngine = Build();
    struct Case {
        const char* pszWhat;
        float fChoice;
    };
    const float fNaN = std::numeric_limits<float>::quiet_NaN();
    // Decoded, 0.5 names index 50000, Choose(2) names parameter 2 of the control's own module, and
    // -0.3 gives a negative index. 3.0e9 times 100000 is 3e14, too large for a 32-bit integer, and
    // NaN has no integer value. C++ leaves converting such floats undefined, so these two have to
    // be refused before any cast.
    for (const Case& c :
         {Case{"outside the surface parameters", 0.5f}, Case{"a parameter of its own module", Choose(2)},
          Case{"a parameter without a map", Choose(6)}, Case{"a parameter with a custom flag", Choose(7)},
          Case{"a negative value", -0.3f}, Case{"a huge value", 3.0e9f}, Case{"not a number", fNaN}})
    {
        xEngine.SetParameterValue(1, 0, Choose(5));
        // Stops the test if the link was not made. Otherwise a refused choice would seem to unlink
        // something that had never been linked.
        ASSERT_EQ(xEngine.GetDrivingParameter(5), 0) << c.pszWhat;

        xEngine.SetParameterValue(1, 0, c.fChoice);

        // Looks at every surface index, not just 5, so that a bad value decoded to some other
        // parameter would show up as well.
        for (int t = 0; t < kSurfaceCount; ++t)
            EXPECT_EQ(xEngine.GetDrivingParameter(t), -1) << c.pszWhat << " " << t;
        const std::vector<CHalvornHWParameter> vx = xEngine.GetSurfaceParameters();
        EXPECT_EQ(vx[0].GetIndex(), 0) << c.pszWhat;
        // Unlinking restores both ends: the control returns to hosted 4 in module 0 and parameter
        // 5 gets hosted 3 back.
        EXPECT_EQ(vx[0].GetTargetIndex(), 4) << c.pszWhat;
        EXPECT_EQ(vx[5].GetTargetIndex(), 3) << c.pszWhat;
        // Both names come from the hosted plug-ins again.
        EXPECT_EQ(xEngine.GetHostParameterName(5, 64), "Param3") << c.pszWhat;
        EXPECT_EQ(xEngine.GetHostParameterName(0, 64), "Param4") << c.pszWhat;
    }
}

// When two choosers name the same parameter, the surface index of the present driver is compared
// with that of the new chooser. A driver below the chooser keeps the parameter.
TEST_F(MultiEngineLinking, AParameterDrivenByAnEarlierGroupStaysWithIt)
{
    CRigEngine& xEngine = Build();
    // Group 1's chooser (index 1) takes parameter 5; group 2's chooser (index 3) comes later and
    // finds it driven by control 0, below 3: nothing more happens.
    xEngine.SetParameterValue(1, 0, Choose(5));
    xEngine.SetParameterValue(3, 0, Choose(5));
    EXPECT_EQ(xEngine.GetDrivingParameter(5), 0);
    // The refused control 2 stays on its own hosted parameter 6, so it goes on working as an
    // ordinary control.
    EXPECT_EQ(xEngine.GetSurfaceParameters()[2].GetTargetIndex(), 6);

    // When group 1 lets go, group 2, whose chooser still names 5, takes it over.
    xEngine.SetParameterValue(1, 0, Choose(4));
    // Chooser 3 is not set again here. Changing chooser 1 from 5 to 4 is enough to have the other
    // chooser's stored value looked at again, which is how control 2 gets parameter 5.
    EXPECT_EQ(xEngine.GetDrivingParameter(4), 0);
    EXPECT_EQ(xEngine.GetDrivingParameter(5), 2);
}

// The reverse order of the test before. Together they show that group 1 ends up with the parameter
// whichever chooser is set first, so the result depends on the surface layout and not on the order
// of the host's calls.
TEST_F(MultiEngineLinking, AParameterDrivenByALaterGroupMoves)
{
    CRigEngine& xEngine = Build();
    // Group 2's chooser (index 3) takes it first; group 1's chooser (index 1) finds it driven by
    // control 2, not below 1: it moves to group 1.
    xEngine.SetParameterValue(3, 0, Choose(5));
    ASSERT_EQ(xEngine.GetDrivingParameter(5), 2);
    xEngine.SetParameterValue(1, 0, Choose(5));
    EXPECT_EQ(xEngine.GetDrivingParameter(5), 0);
    const std::vector<CHalvornHWParameter> vx = xEngine.GetSurfaceParameters();
    // Control 2, which lost the parameter, falls back to module 0 and its own hosted parameter 6.
    // It must not keep pointing at the target that control 0 now drives.
    EXPECT_EQ(vx[2].GetIndex(), 0);
    EXPECT_EQ(vx[2].GetTargetIndex(), 6);
}

// Releasing and relinking are the two halves around a module reload. Releasing drops the links
// into the module but leaves the chooser's value alone, and relinking makes them again from that
// value.
TEST_F(MultiEngineLinking, ReloadingAModuleReleasesItsLinks)
{
    CRigEngine& xEngine = Build();
    xEngine.SetParameterValue(1, 0, Choose(5));
    ASSERT_EQ(xEngine.GetDrivingParameter(5), 0);
    xEngine.ReleaseModuleLinks(1);
    EXPECT_EQ(xEngine.GetDrivingParameter(5), -1);
    // After the release, parameter 5 has its own hosted target again and does not depend on a
    // driver.
    EXPECT_EQ(xEngine.GetSurfaceParameters()[5].GetTargetIndex(), 3);
    // The chooser still names 5, so binding module 1 again links it again.
    xEngine.RelinkModuleControls(1);
    // No parameter is set between the release and this check, so the link can only have come from
    // the value the chooser still holds.
    EXPECT_EQ(xEngine.GetDrivingParameter(5), 0);
}

// A choice is looked at on two paths, when the chooser is set and when a module is bound again.
// The rule about the control's own module has to hold on both, so each is tried here.
TEST_F(MultiEngineLinking, AControlNeverTakesOverAParameterOfItsOwnModule)
{
    CRigEngine& xEngine = Build();
    xEngine.SetParameterValue(1, 0, Choose(8));
    EXPECT_EQ(xEngine.GetDrivingParameter(8), -1);
    // Binding module 0 again finds the chooser naming 8, a parameter of the control's own module.
    xEngine.RelinkModuleControls(0);
    EXPECT_EQ(xEngine.GetDrivingParameter(8), -1);
    // After both refusals the control still has hosted 4, the target from its own map.
    EXPECT_EQ(xEngine.GetSurfaceParameters()[0].GetTargetIndex(), 4);
}

// The module text is split at "###" and the pieces are trimmed. Counting pieces from 0, a control
// of group g takes piece g + 1 as its name. If that piece is missing or empty, the hosted
// parameter's name is used.
TEST_F(MultiEngineLinking, HostNameOfACustomValueControlComesFromItsModuleText)
{
    CRigEngine& xEngine = Build();
    struct Case {
        const char* pszText;
        int iGroup;   // control 0 is of group 1, control 2 of group 2
        int iControl;
        const char* pszName;
    };
    // "Row ### Gain ### Tone" has pieces 0 to 2: group 1 takes piece 2, "Tone", while group 2 asks
    // for piece 3 and falls back to "Param6". In " ### A ### " piece 2 exists but is empty, which
    // also leads to the fallback.
    for (const Case& c : {Case{"Row ### Gain ### Tone", 1, 0, "Tone"}, Case{"Row ### Gain ### Tone", 2, 2, "Param6"},
                          Case{"Row ### Gain", 1, 0, "Param4"}, Case{"Row", 1, 0, "Param4"},
                          Case{" ### A ### ", 1, 0, "Param4"}, Case{"", 1, 0, "Param4"}})
    {
        xEngine.SetModuleText(0, c.pszText);
        EXPECT_EQ(xEngine.GetHostParameterName(c.iControl, 64), c.pszName) << c.pszText << " group " << c.iGroup;
    }
    xEngine.SetModuleText(0, "x ### first");
    EXPECT_EQ(xEngine.GetHostParameterName(2, 64), "Param6") << "group 2 names the second piece";
    xEngine.SetModuleText(0, "x ### first ### second ### third");
    // Four pieces are the fewest that give group 2 a name: its piece 3 is "third".
    EXPECT_EQ(xEngine.GetHostParameterName(2, 64), "third");
    // Module texts of modules the engine does not have are not stored.
    xEngine.SetModuleText(-1, "x ### a ### b");
    xEngine.SetModuleText(2, "x ### a ### b");
    // Module 0 still has the text with four pieces, so group 1 reads "second". Had either call
    // with a bad index written to module 0, the name would now be "b".
    EXPECT_EQ(xEngine.GetHostParameterName(0, 64), "second");
}

// ---------------------------------------------------------------------------------------------

namespace {

// Unlike the linking fixture, this one sets up no layout. Each test fills in modules, surface
// parameters and pages and then calls Build(), so the engine starts from exactly what the test
// lists.
class MultiEngineParameters : public MultiEngineRig
{
protected:
    // Clearing happens before Build(), so values sent while the engine is being built are in the
    // log. Tests that want only later values clear it again.
    void SetUp() override { m_xLog.Clear(); }

    MultiProbeLog m_xLog{ProbePath(0)};
};

// Makes a map that names its target by text instead of by a hosted id. The 0 passed to Map is no
// destination: the source turns sName into the hosted parameters to set, and also supplies the
// texts and the parsed numbers.
CHalvornParamMapValue CustomByName(const std::string& sMapsTo, const std::string& sName, float fMin, float fMax,
                                   bool bSquared)
{
    CHalvornParamMapValue x = Map(sMapsTo, 0, fMin, fMax);
    x.m_bMultiControl = true;
    x.m_sMultiControlId = sName;
    x.m_bSquared = bSquared;
    return x;
}

}  // namespace

// Text entry runs the value mapping backwards: the parsed number is placed within the map's range,
// limited to 0..1, and for a squared map its square root is taken.
TEST_F(MultiEngineParameters, ParsedTextsComeBackNormalised)
{
    AddModules({"probe"});
    m_pxSource->m_vxParameters = {SurfaceParameter("s0", 0), SurfaceParameter("s1", 0)};
    m_vxPagetables.push_back(Pagetable("probe", ProbePath(0),
                                       {CustomByName("s0", "sq", 0.0f, 1.0f, true),
                                        CustomByName("s1", "wide", 0.0f, 2.0f, false)}));
    CRigEngine& xEngine = Build();
    struct Case {
        int iIndex;
        float fParsed;
        float fExpected;
    };
    const float fNaN = std::numeric_limits<float>::quiet_NaN();
    // For the squared map, 0.25 gives sqrt(0.25) = 0.5. For "wide", with range 0..2, 0.5 gives 0.5
    // / 2 = 0.25 and 3.0 gives 1.5, limited to 1. NaN must come back as 0, since it would pass
    // unnoticed through plain comparisons with the limits.
    for (const Case& c : {Case{0, 0.25f, 0.5f}, Case{0, 0.0f, 0.0f}, Case{0, 4.0f, 1.0f}, Case{0, -1.0f, 0.0f},
                          Case{1, 0.5f, 0.25f}, Case{1, 3.0f, 1.0f}, Case{1, fNaN, 0.0f}})
    {
        // The number is planted in the source the engine itself uses, reached through its mapping,
        // so the parsed value does not depend on the text given. The cast holds only because the
        // rig installs a CRigSource.
        CRigSource* pxSource = static_cast<CRigSource*>(xEngine.GetMapping()->GetMapSource());
        pxSource->m_fParsed = c.fParsed;
        // -7 lies outside 0..1, so a call that returns true without writing a result cannot match
        // an expected value.
        float fResult = -7.0f;
        EXPECT_TRUE(xEngine.ParseParameterText(c.iIndex, "text", fResult));
        EXPECT_FLOAT_EQ(fResult, c.fExpected) << c.iIndex << " " << c.fParsed;
    }
    // These texts carry the map's name, not a hosted id such as "Param0", which shows that the
    // source answers for controls mapped by name.
    EXPECT_EQ(xEngine.GetParameterLabel(0, 16), "label:sq");
    EXPECT_EQ(xEngine.GetParameterDisplay(0, 16), "display:sq");
    EXPECT_EQ(xEngine.GetParameterDisplayForValue(1, 16, 0.5f), "value:wide");
    EXPECT_EQ(xEngine.GetHostParameterName(1, 16), "name:wide");
}

// A negative value in a map means that it has none. It must be neither applied nor limited to 0
// and treated as a setting; the control simply keeps the value it had.
TEST_F(MultiEngineParameters, AMapWithoutAValueLeavesItsControlWhereItIs)
{
    AddModules({"probe"});
    m_pxSource->m_vxParameters = {SurfaceParameter("s0", 0), SurfaceParameter("s1", 0)};
    CHalvornParamMapValue xNoValue = Map("s0", 1);
    xNoValue.m_fValue = -1.0f;   // as a map file without a value gives it
    CHalvornParamMapValue xWithValue = Map("s1", 2);
    xWithValue.m_fValue = 0.75f;
    m_vxPagetables.push_back(Pagetable("probe", ProbePath(0), {xNoValue, xWithValue}));
    CRigEngine& xEngine = Build();

    EXPECT_FLOAT_EQ(xEngine.GetParameterValue(0), 0.0f);
    EXPECT_FLOAT_EQ(xEngine.GetParameterDefault(0), 0.0f);
    // The log is not cleared after Build(), so this is what building sent. The control without a
    // map value still sends its own 0.0 once, so the plug-in and the model agree from the start.
    EXPECT_EQ(m_xLog.ValuesOf(1), (std::vector<float>{0.0f}));
    EXPECT_FLOAT_EQ(xEngine.GetParameterValue(1), 0.75f);
    EXPECT_FLOAT_EQ(xEngine.GetParameterDefault(1), 0.75f);
}

// One name can stand for several hosted parameters. Each gets the control's value once, here
// unchanged because the range is 0..1 and the map is not squared.
TEST_F(MultiEngineParameters, CustomParametersSendWhatTheSourceResolves)
{
    AddModules({"probe"});
    m_pxSource->m_vxParameters = {SurfaceParameter("s0", 0)};
    m_pxSource->m_xCustomTargets["pair"] = {11, 5};
    m_vxPagetables.push_back(Pagetable("probe", ProbePath(0), {CustomByName("s0", "pair", 0.0f, 1.0f, false)}));
    CRigEngine& xEngine = Build();
    // Drops whatever Build() sent, so that the list below holds only the result of the one change.
    m_xLog.Clear();
    xEngine.SetParameterValue(0, 0, 0.625f);
    std::vector<std::pair<int32_t, float>> vxSent;
    for (const MultiProbeEvent& e : m_xLog.Events())
        vxSent.emplace_back(e.index, e.value);
    // Comparing the whole list checks the ids, values, number and order together. The source was
    // given 11 and 5, and the plug-in receives 5 first.
    EXPECT_EQ(vxSent, (std::vector<std::pair<int32_t, float>>{{5, 0.625f}, {11, 0.625f}}));
}

// The probe builds its texts from the hosted id. "Param9" for surface parameter 0 and "disp2" for
// surface parameter 1 therefore show that the engine followed the map and did not ask with the
// surface index.
TEST_F(MultiEngineParameters, HostedTextsAndLatency)
{
    AddModules({"probe", "probe1", ""});
    m_pxSource->m_vxParameters = {SurfaceParameter("s0", 0), SurfaceParameter("s1", 1)};
    m_vxPagetables.push_back(Pagetable("probe", ProbePath(0), {Map("s0", 9)}));
    m_vxPagetables.push_back(Pagetable("probe1", ProbePath(1), {Map("s1", 2)}));
    CRigEngine& xEngine = Build();

    EXPECT_EQ(xEngine.GetHostParameterName(0, 64), "Param9");
    EXPECT_EQ(xEngine.GetParameterLabel(0, 64), "unit9");
    EXPECT_EQ(xEngine.GetParameterDisplay(1, 64), "disp2");
    // 441 samples at 44100 Hz.
    EXPECT_FLOAT_EQ(xEngine.GetModuleLatencyMs(1), 10.0f);
    EXPECT_FLOAT_EQ(xEngine.GetModuleLatencyMs(0), 0.0f);
    EXPECT_EQ(xEngine.GetModuleParameterCount(1), 16);
    // Turning a slot into a module index must undo SlotOf, because hosted plug-ins are known by
    // slot and the engine's own calls take module indices.
    EXPECT_EQ(xEngine.FindModuleIndex(SlotOf(xEngine, 1)), 1);
}

// An announcement is only noted on the thread it comes from. The engine's latency changes, and the
// responder hears of it, when FollowModuleLatencyChanges is called, which returns whether there
// was anything to follow.
TEST_F(MultiEngineParameters, ALatencyAModuleAnnouncesIsFollowedByTheEngineAndItsResponder)
{
    AddModules({"probe", "probe1"});
    m_vxPagetables.push_back(Pagetable("probe", ProbePath(0), {}));
    m_vxPagetables.push_back(Pagetable("probe1", ProbePath(1), {}));
    CRigEngine& xEngine = Build();
    RecordingListener xResponder;
    xEngine.SetPluginResponder(&xResponder);
    // The other module may add latency of its own, so the test compares with this starting value
    // and not with a fixed total.
    const int iBefore = xEngine.GetLatency();
    EXPECT_FALSE(xEngine.FollowModuleLatencyChanges()) << "nothing was announced";

    // Module 0's plug-in changes its latency to 250 samples and announces it, as from its own
    // thread; the engine's main-thread timer follows.
    std::thread([&] { CHalvornPluginMux::GetProcessMux()->SetExtendedValue(SlotOf(xEngine, 0), 15, false, 0.25f); })
        .join();
    EXPECT_EQ(xEngine.GetLatency(), iBefore) << "nothing is recomputed on the plug-in's thread";
    EXPECT_TRUE(xEngine.FollowModuleLatencyChanges());
    EXPECT_EQ(xEngine.GetLatency(), iBefore + 250);
    EXPECT_EQ(xResponder.iLatencyChanges.load(), 1) << "the responder tells the host";
    // Following uses up the announcement: a second call finds nothing and does not tell the
    // responder again, so a timer may call it as often as it likes.
    EXPECT_FALSE(xEngine.FollowModuleLatencyChanges());
    EXPECT_EQ(xResponder.iLatencyChanges.load(), 1);
}

// Step data comes from the hosted parameter when a map binds one and from the model parameter
// otherwise.
TEST_F(MultiEngineParameters, StepsAndDisplayNumbersComeFromTheBoundHostedParameter)
{
    AddModules({"probe"});
    m_pxSource->m_vxParameters = {SurfaceParameter("s0", 0), SurfaceParameter("s1", 0), SurfaceParameter("s2", 0)};
    m_vxPagetables.push_back(Pagetable("probe", ProbePath(0), {Map("s0", 9), Map("s1", 4)}));
    CRigEngine& xEngine = Build();

    EXPECT_EQ(xEngine.GetHostParameterStepCount(0), 11);
    EXPECT_TRUE(xEngine.IsHostParameterStepped(0));
    EXPECT_EQ(xEngine.GetHostParameterStepCount(1), 6);
    // Hosted parameter 4 reports 6 steps and is still not stepped. Whether a parameter is stepped
    // is a separate answer and cannot be worked out from a small step count.
    EXPECT_FALSE(xEngine.IsHostParameterStepped(1));
    // With 11 steps the display runs from 0 to 10, so 0.5 is shown as 5. The next check goes the
    // other way and must return to the same value.
    EXPECT_FLOAT_EQ(xEngine.ValueToDisplayNumber(0, 0.5f), 5.0f);
    EXPECT_FLOAT_EQ(xEngine.DisplayNumberToValue(0, 5.0f), 0.5f);
    // Parameter 2 has no map: the model parameter answers (101 steps, continuous).
    EXPECT_EQ(xEngine.GetHostParameterStepCount(2), 101);
    EXPECT_FALSE(xEngine.IsHostParameterStepped(2));
    EXPECT_EQ(xEngine.GetHostParameterStepCount(-1), -1);
}

// Hosts and editors may ask with any index, so each query needs an answer that does no harm: no
// driver, no change to a value, no text, a gain of 1.
TEST_F(MultiEngineParameters, IndicesFromOutsideGetNeutralAnswers)
{
    AddModules({"probe", ""});
    m_pxSource->m_vxParameters = {SurfaceParameter("s0", 0)};
    m_vxPagetables.push_back(Pagetable("probe", ProbePath(0), {Map("s0", 1)}));
    CRigEngine& xEngine = Build();

    // Index 1 is the first after the single surface parameter. The values of 2^30 are there
    // because an offset computed from them in 32 bits would overflow and could look like a valid
    // one.
    for (int i : {-1, 1, kSurfaceCount, 1 << 30, -(1 << 30)})
    {
        EXPECT_FALSE(xEngine.IsParameterHiddenFromHost(i)) << i;
        EXPECT_EQ(xEngine.GetDrivingParameter(i), -1) << i;
        EXPECT_FALSE(xEngine.IsDrivenParameter(i)) << i;
        EXPECT_EQ(xEngine.GetDrivingValue(i), 0.0f) << i;
        EXPECT_FALSE(xEngine.IsCustomParameterControl(i)) << i;
        EXPECT_TRUE(xEngine.HasParameterTarget(i)) << i;
        // Both conversions hand the value back unchanged for an index without a range, so a caller
        // does not lose the value it passed in.
        EXPECT_EQ(xEngine.ToParameterRange(i, 0.3f), 0.3f) << i;
        EXPECT_EQ(xEngine.FromParameterRange(i, 0.3f), 0.3f) << i;
        // Rows that name no answer for a bad index: not mapped, no quantisation, controllable.
        EXPECT_EQ(xEngine.GetParameterState(i), 0) << i;
        EXPECT_EQ(xEngine.GetParameterQuantisation(i), -1) << i;
        EXPECT_TRUE(xEngine.IsParameterControllable(i)) << i;
        EXPECT_FALSE(xEngine.IsParameterPlainToggle(i)) << i;
    }
    // Module 1 is empty; the others do not exist.
    for (int m : {-1, 1, 2, 1 << 30})
    {
        EXPECT_EQ(xEngine.GetModuleMeterValue(m, 0, false), 0.0f) << m;
        // Counts answer -1, not 0, so a caller can tell an empty or missing module from a plug-in
        // that has no parameters or channels.
        EXPECT_EQ(xEngine.GetModuleParameterCount(m), -1) << m;
        EXPECT_EQ(xEngine.GetModuleVisibleParameterCount(m), -1) << m;
        EXPECT_EQ(xEngine.GetModuleInputCount(m), -1) << m;
        EXPECT_EQ(xEngine.GetModuleOutputCount(m), -1) << m;
        EXPECT_EQ(xEngine.GetModuleLatencyMs(m), 0.0f) << m;
        EXPECT_EQ(xEngine.GetModuleMakeupGain(m), 1.0f) << m;
        EXPECT_FALSE(xEngine.GetModuleEstimatesDisplayCurves(m)) << m;
        EXPECT_TRUE(xEngine.GetModuleInfoString(m).empty()) << m;
        EXPECT_TRUE(xEngine.GetModuleChunk(m).empty()) << m;
        EXPECT_TRUE(xEngine.GetModuleStringList(m).empty()) << m;
        EXPECT_FALSE(xEngine.ModuleHasChunks(m)) << m;
        // These two calls return nothing to check. The test needs them to come back normally and
        // to leave the neighbouring module as it was, which the parameter count of module 0 below
        // confirms.
        xEngine.SetModuleChunk(m, {1, 2, 3});
        xEngine.NotifyModuleEditor(m);
    }
    EXPECT_EQ(xEngine.FindModuleIndex(9999), -1);
    EXPECT_EQ(xEngine.GetModuleParameterCount(0), 16);
}

// The solo count is shared by all engines of the process. Each engine adds at most one to it, and
// an engine is muted when the count is above zero but its own solo is off.
TEST_F(MultiEngineParameters, SoloOfOneInstanceMutesTheOthers)
{
    CHalvornHWParameter xSolo = SurfaceParameter("s0", -1, 3, 0);
    m_pxSource->m_vxParameters = {xSolo};
    CRigEngine& xFirst = Build();
    m_pxSource->m_vxParameters = {xSolo};
    CRigEngine& xSecond = Build();
    ASSERT_EQ(xFirst.GetSoloControlIndex(), 0);
    // The count is static and other engines may already be part of it, so the checks below use
    // differences from this value.
    const int iCountBefore = CHalvornEngineMulti::GetSoloCount();
    float afIn[2][16] = {};
    float afOut[2][16] = {};
    float* ppfIn[2] = {afIn[0], afIn[1]};
    float* ppfOut[2] = {afOut[0], afOut[1]};
    // Runs one block of 16 silent samples on two channels. Each engine gets a block before its
    // kSoloMute is read, so that it can react to a solo changed in another engine, which does not
    // call it directly.
    auto block = [&](CHalvornEngine& xEngine) { xEngine.Process(ppfIn, ppfOut, 16, nullptr, 0, 0, nullptr, nullptr); };

    xFirst.SetParameterValue(0, 0, 1.0f);
    // Repeating the same value must not count again. Otherwise a single switch-off would leave the
    // count above zero and the other engines muted.
    xFirst.SetParameterValue(0, 0, 1.0f);
    EXPECT_EQ(CHalvornEngineMulti::GetSoloCount(), iCountBefore + 1) << "the same instance counts once";
    block(xFirst);
    block(xSecond);
    EXPECT_EQ(xFirst.GetParameterValue(kSoloMute), 0.0f);
    EXPECT_EQ(xSecond.GetParameterValue(kSoloMute), 1.0f);

    xFirst.SetParameterValue(0, 0, 0.0f);
    EXPECT_EQ(CHalvornEngineMulti::GetSoloCount(), iCountBefore);
    block(xFirst);
    block(xSecond);
    EXPECT_EQ(xFirst.GetParameterValue(kSoloMute), 0.0f);
    EXPECT_EQ(xSecond.GetParameterValue(kSoloMute), 0.0f);

    // A soloed instance that goes away gives its count back.
    xSecond.SetParameterValue(0, 0, 1.0f);
    EXPECT_EQ(CHalvornEngineMulti::GetSoloCount(), iCountBefore + 1);
    // Removing the entry destroys the second engine, so xSecond must not be used from here on.
    // Without giving its count back, the engines that remain would stay muted with no solo left to
    // switch off.
    m_vpxEngines.pop_back();
    EXPECT_EQ(CHalvornEngineMulti::GetSoloCount(), iCountBefore);
    // The oversampling switch follows module oversampling.
    block(xFirst);
    EXPECT_EQ(xFirst.GetParameterValue(kOversampling), 1.0f);
}

// While the flag is held, a change goes into the model at once and its delivery to the plug-in
// waits. Letting the flag go delivers the waiting changes in the order they were made.
TEST_F(MultiEngineParameters, ChangesWhileTheBusyFlagIsHeldReachThePlugInInOrderWhenItGoes)
{
    AddModules({"probe"});
    m_pxSource->m_vxParameters = {SurfaceParameter("s0", 0), SurfaceParameter("s1", 0)};
    m_vxPagetables.push_back(Pagetable("probe", ProbePath(0), {Map("s0", 1), Map("s1", 2)}));
    CRigEngine& xEngine = Build();
    xEngine.SetParameterValue(0, 0, 0.2f);
    m_xLog.Clear();

    // Another thread (a module load) holds the busy flag meanwhile.
    std::promise<void> xHeld;
    std::promise<void> xLetGo;
    std::thread xLoad([&] {
        xEngine.HoldBusy();
        xHeld.set_value();
        xLetGo.get_future().wait();
        xEngine.LetBusyGo();
    });
    xHeld.get_future().wait();
    // These calls must return while the flag is held. If they waited for it, the test would hang,
    // because the other thread is told to let go only further down.
    xEngine.SetParameterValue(0, 0, 0.7f);
    xEngine.SetParameterValue(1, 0, 0.4f);
    xEngine.SetParameterValue(0, 0, 0.9f);
    EXPECT_FLOAT_EQ(xEngine.GetParameterValue(0), 0.9f) << "the model takes every value at once";
    EXPECT_FLOAT_EQ(xEngine.GetParameterValue(1), 0.4f);
    EXPECT_TRUE(m_xLog.Events().empty()) << "nothing reaches the plug-in while the bindings may change";
    xLetGo.set_value();
    xLoad.join();
    // Both values of parameter 0 arrive: waiting changes are not merged into the last one. No
    // further change is made before this check, so the release itself must have delivered them.
    EXPECT_EQ(m_xLog.ValuesOf(1), (std::vector<float>{0.7f, 0.9f}));
    EXPECT_EQ(m_xLog.ValuesOf(2), (std::vector<float>{0.4f}));

    // A change after them goes straight through, after them.
    xEngine.SetParameterValue(0, 0, 0.3f);
    EXPECT_EQ(m_xLog.ValuesOf(1), (std::vector<float>{0.7f, 0.9f, 0.3f}));
}

// Tests the way back from plug-in to host. A report names a slot and a hosted parameter; the
// engine finds the surface parameter mapped to it, converts the value to 0..1 and tells the
// listener.
TEST_F(MultiEngineParameters, ReportsFromHostedPluginsReachTheListenerOrTheQueue)
{
    AddModules({"probe"});
    m_pxSource->m_vxParameters = {SurfaceParameter("s0", 0), SurfaceParameter("s1", 0), SurfaceParameter("s2", 0)};
    CHalvornParamMapValue xSquared = Map("s1", 5);
    xSquared.m_bSquared = true;
    // Hosted parameter 4 is mapped twice, by s0 and by s2, with different ranges. The cases expect
    // a single report for index 0, so the first match is used and the second gets none.
    m_vxPagetables.push_back(Pagetable("probe", ProbePath(0), {Map("s0", 4, 0.0f, 2.0f), xSquared, Map("s2", 4)}));
    CRigEngine& xEngine = Build();
    RecordingListener xListener;
    const int iSlot = SlotOf(xEngine, 0);
    // A load naming the key the module holds changes nothing but stores the listener.
    ASSERT_EQ(xEngine.LoadModule("probe", "<standard>", 0, false, &xListener, false), 0);

    struct Case {
        int iTarget;
        float fHosted;
        int iIndex;     // -1: nothing reported
        float fValue;
    };
    // For range 0..2, 1.0 gives 0.5, while 3.0 and -1.0 are limited to 1 and 0. The squared map
    // gives sqrt(0.25) = 0.5. Hosted 7 has no map and -1 is no parameter, so neither is reported.
    for (const Case& c : {Case{4, 1.0f, 0, 0.5f}, Case{4, 3.0f, 0, 1.0f}, Case{4, -1.0f, 0, 0.0f},
                          Case{5, 0.25f, 1, 0.5f}, Case{7, 0.5f, -1, 0.0f}, Case{-1, 0.5f, -1, 0.0f}})
    {
        xListener.vxChanged.clear();
        xEngine.ForwardModuleParameterChange(iSlot, c.iTarget, c.fHosted);
        if (c.iIndex < 0)
        {
            EXPECT_TRUE(xListener.Changes().empty()) << c.iTarget;
            continue;
        }
        ASSERT_EQ(xListener.Changes().size(), 1u) << c.iTarget << " " << c.fHosted;
        EXPECT_EQ(xListener.Changes()[0].iIndex, c.iIndex);
        EXPECT_FLOAT_EQ(xListener.Changes()[0].fValue, c.fValue) << c.iTarget << " " << c.fHosted;
    }
    // Another slot, and feedback switched off, report nothing.
    xListener.vxChanged.clear();
    xEngine.ForwardModuleParameterChange(iSlot + 1, 4, 1.0f);
    xEngine.EnableModuleParameterMapping(false);
    xEngine.ForwardModuleParameterChange(iSlot, 4, 1.0f);
    xEngine.EnableModuleParameterMapping(true);
    EXPECT_TRUE(xListener.Changes().empty());

    // While reconfiguring, changes wait in the queue; a full queue drops the rest.
    xEngine.SetReconfiguring(true);
    // Ten more changes than the queue has slots. The surplus must be dropped without blocking the
    // sender or writing past the end.
    for (int i = 0; i < CHalvornEngineMulti::kQueueSlots + 10; ++i)
        xEngine.ForwardModuleParameterChange(iSlot, 4, 1.0f);
    xEngine.SetReconfiguring(false);
    // Ending the reconfiguration delivers nothing by itself; the waiting changes reach a listener
    // only through Drain.
    EXPECT_TRUE(xListener.Changes().empty());
    xEngine.Drain(&xListener);
    EXPECT_EQ(xListener.Changes().size(), static_cast<size_t>(CHalvornEngineMulti::kQueueSlots));
}

// A module's plug-in is bypassed if the engine is bypassed or if the module's own control is off.
// Each step changes one of the two and checks the value sent to the plug-in, 1 for bypassed and 0
// for running.
TEST_F(MultiEngineParameters, BypassSwitchesEveryModuleAndKeepsSwitchedOffModulesOff)
{
    AddModules({"probe", "probe1"});
    m_pxSource->m_vxParameters = {SurfaceParameter("on", 1, 1)};
    m_vxPagetables.push_back(Pagetable("probe", ProbePath(0), {}));
    m_vxPagetables.push_back(Pagetable("probe1", ProbePath(1), {Map("on", 0)}));
    // A second page for the same plug-in, told apart by its map name. It lets the test bind module
    // 1 again later without putting another plug-in in it.
    m_vxPagetables.push_back(Pagetable("probe1", ProbePath(1), {Map("on", 0)}));
    m_vxPagetables.back().m_sMapName = "Other";
    CRigEngine& xEngine = Build();
    MultiProbeLog xOther(ProbePath(1));
    xEngine.SetParameterValue(0, 0, 0.0f);   // module 1 switched off by its own control
    m_xLog.Clear();
    xOther.Clear();

    xEngine.SetBypass(true);
    EXPECT_EQ(m_xLog.Bypasses(), (std::vector<float>{1.0f}));
    EXPECT_EQ(xOther.Bypasses(), (std::vector<float>{1.0f}));
    // Switching module 1 on while the engine is bypassed keeps its plug-in bypassed.
    xOther.Clear();
    // The control is now on, but the engine's bypass still counts, so the plug-in gets 1 and not
    // 0.
    xEngine.SetParameterValue(0, 0, 1.0f);
    EXPECT_EQ(xOther.Bypasses(), (std::vector<float>{1.0f}));
    // So does binding its page again.
    xOther.Clear();
    EXPECT_EQ(xEngine.LoadModule("probe1", "Other", 1, false, nullptr, false), 1);
    EXPECT_EQ(xOther.Bypasses(), (std::vector<float>{1.0f}));
    // Switches the module off again before the engine's bypass ends. Module 0 then returns to 0,
    // while module 1 has to stay at 1.
    xEngine.SetParameterValue(0, 0, 0.0f);
    m_xLog.Clear();
    xOther.Clear();
    xEngine.SetBypass(false);
    EXPECT_EQ(m_xLog.Bypasses(), (std::vector<float>{0.0f}));
    EXPECT_EQ(xOther.Bypasses(), (std::vector<float>{1.0f})) << "its own control still has it off";
    EXPECT_FALSE(xEngine.IsReconfiguring());
}

// The list contains the pages whose map type matches, in page order, each with its display name,
// its key and its map name. "comp" lies between the two matches and must be skipped, and an
// unknown type gives an empty list.
TEST_F(MultiEngineParameters, SubpluginListsFollowTheMapType)
{
    CHalvornPluginPagetable xEq = Pagetable("eq", ProbePath(0), {});
    xEq.m_iMapType = 5;
    CHalvornPluginPagetable xComp = Pagetable("comp", ProbePath(0), {});
    xComp.m_iMapType = 6;
    CHalvornPluginPagetable xEq2 = Pagetable("eq2", ProbePath(1), {});
    xEq2.m_iMapType = 5;
    xEq2.m_sMapName = "Alt";
    m_vxPagetables = {xEq, xComp, xEq2};
    CRigEngine& xEngine = Build();
    EXPECT_EQ(xEngine.GetSubpluginsOfType(5),
              (std::vector<HalvornSubpluginEntry>{{"Display eq", "eq", "Default"}, {"Display eq2", "eq2", "Alt"}}));
    EXPECT_TRUE(xEngine.GetSubpluginsOfType(9).empty());
}

TEST_F(MultiEngineParameters, EveryModuleAndFurtherModuleKindsSendTheirRangedValue)
{
    // Module 0 and module 1 hold probes, module 2 is empty. "all" (kind 4) sends to its target in
    // every module with a plug-in; "some" (kind 5) to its target in its own module and in the
    // further modules it lists (1, the empty 2 and the missing 7).
    AddModules({"probe", "probe1", ""});
    CHalvornHWParameter xAll = SurfaceParameter("all", 0, 4);
    CHalvornHWParameter xSome = SurfaceParameter("some", 0, 5);
    // Module 2 is empty and module 7 does not exist. Both have to be skipped without stopping the
    // sending to the valid entries.
    xSome.m_viAlsoModules = {1, 2, 7};
    CHalvornHWParameter xPlain = SurfaceParameter("plain", 1);
    m_pxSource->m_vxParameters = {xAll, xSome, xPlain};
    m_vxPagetables.push_back(Pagetable("probe", ProbePath(0), {Map("all", 6, 0.0f, 0.5f), Map("some", 8, 0.25f, 0.75f)}));
    m_vxPagetables.push_back(Pagetable("probe1", ProbePath(1), {Map("plain", 3)}));
    CRigEngine& xEngine = Build();
    MultiProbeLog xOtherLog{ProbePath(1)};

    struct Case {
        int iIndex;
        float fValue;
        int32_t iTarget;
        float fSent;
    };
    // The value is scaled once, by the control's own map, and the same result goes to each module.
    // For range 0..0.5, 0.25 gives 0.125; for range 0.25..0.75 it gives 0.25 + 0.25 x 0.5 = 0.375.
    for (const Case& c : {Case{0, 0.25f, 6, 0.125f}, Case{0, 1.0f, 6, 0.5f}, Case{1, 0.25f, 8, 0.375f}, Case{1, 1.0f, 8, 0.75f}})
    {
        m_xLog.Clear();
        xOtherLog.Clear();
        xEngine.SetParameterValue(c.iIndex, 0, c.fValue);
        EXPECT_EQ(m_xLog.ValuesOf(c.iTarget), (std::vector<float>{c.fSent})) << c.iIndex << " " << c.fValue;
        EXPECT_EQ(xOtherLog.ValuesOf(c.iTarget), (std::vector<float>{c.fSent})) << c.iIndex << " " << c.fValue;
        // Exactly one event for each plug-in: no module is served twice, and no other hosted
        // parameter is touched.
        EXPECT_EQ(m_xLog.Events().size(), 1u) << c.iIndex;
        EXPECT_EQ(xOtherLog.Events().size(), 1u) << c.iIndex;
    }
}

// A minimum or maximum control changes the range of the custom-value control in its group. The
// member keeps its position from 0 to 1, but that position now means another hosted value, so it
// is sent again.
TEST_F(MultiEngineParameters, CustomMinimumAndMaximumSetTheRangeOfTheirGroupMember)
{
    // Module 0: "cv" custom-value control of group 3 (hosted 4), "cmin" and "cmax" its group's
    // minimum and maximum controls (hosted 20, 21), "other" a custom-value control of group 4.
    AddModules({"probe"});
    m_pxSource->m_vxParameters = {SurfaceParameter("cv", 0), SurfaceParameter("cmin", 0), SurfaceParameter("cmax", 0),
                                  SurfaceParameter("other", 0)};
    // The flag is passed as a pointer to member, so one helper can make all three kinds of group
    // map and sets just the one flag it is given.
    auto groupMap = [](const char* pszName, int32_t iId, int32_t iGroup, bool CHalvornParamMapValue::*pbFlag) {
        CHalvornParamMapValue x = Map(pszName, iId);
        x.*pbFlag = true;
        x.m_iCustomGroup = iGroup;
        return x;
    };
    m_vxPagetables.push_back(Pagetable("probe", ProbePath(0),
                                       {groupMap("cv", 4, 3, &CHalvornParamMapValue::m_bIsCustomValue),
                                        groupMap("cmin", 20, 3, &CHalvornParamMapValue::m_bIsCustomMin),
                                        groupMap("cmax", 21, 3, &CHalvornParamMapValue::m_bIsCustomMax),
                                        groupMap("other", 5, 4, &CHalvornParamMapValue::m_bIsCustomValue)}));
    CRigEngine& xEngine = Build();
    // Half way is a useful position because a change to either end of the range moves the value
    // that is sent.
    xEngine.SetParameterValue(0, 0, 0.5f);

    struct Case {
        int iIndex;
        float fValue;
        float fMin, fMax;
        float fResent;   // the member's value in its new range, sent to hosted 4
    };
    // The cases build on each other. A minimum of 0.2 gives 0.2 + 0.5 x 0.8 = 0.6. The maximum of
    // 0.6 then works with that minimum still in force: 0.2 + 0.5 x 0.4 = 0.4. Swapping the rows
    // would change the expected numbers.
    for (const Case& c : {Case{1, 0.2f, 0.2f, 1.0f, 0.6f}, Case{2, 0.6f, 0.2f, 0.6f, 0.4f}})
    {
        m_xLog.Clear();
        xEngine.SetParameterValue(c.iIndex, 0, c.fValue);
        const std::vector<CHalvornHWParameter> vx = xEngine.GetSurfaceParameters();
        EXPECT_FLOAT_EQ(vx[0].m_xMapValue.m_fMin, c.fMin) << c.iIndex;
        EXPECT_FLOAT_EQ(vx[0].m_xMapValue.m_fMax, c.fMax) << c.iIndex;
        const std::vector<float> vfResent = m_xLog.ValuesOf(4);
        ASSERT_EQ(vfResent.size(), 1u) << c.iIndex;
        EXPECT_FLOAT_EQ(vfResent[0], c.fResent) << c.iIndex;
        // Another group's member keeps its range and is not sent.
        EXPECT_FLOAT_EQ(vx[3].m_xMapValue.m_fMin, 0.0f) << c.iIndex;
        EXPECT_FLOAT_EQ(vx[3].m_xMapValue.m_fMax, 1.0f) << c.iIndex;
        EXPECT_TRUE(m_xLog.ValuesOf(5).empty()) << c.iIndex;
    }
}

namespace {

// A follower mapping with the curve (0, 0.2) .. (1, 0.8).
Halvorn::MacroFollowerMapping MacroFollower(int32_t iModule, int32_t iParameter, int32_t iMode, bool bUnlinked = false)
{
    Halvorn::MacroFollowerMapping x;
    x.iModuleId = iModule;
    x.iFollowerParameter = iParameter;
    x.iMappingMode = iMode;
    x.bUnlinked = bUnlinked;
    // In continuous mode these points give 0.2 + 0.6 x the control's value, so 0.75 becomes 0.65.
    // Neither end of the curve is 0 or 1, which makes a value taken from it easy to tell from the
    // raw control value.
    x.vxPoints = {{0.0f, 0.2f}, {1.0f, 0.8f}};
    return x;
}

}  // namespace

TEST_F(MultiEngineParameters, AMacroControlDrivesTheLinkedFollowersOfItsMacro)
{
    // Host parameter 0 is the macro control of macro 0; module 0 holds the probe.
    m_bMacros = true;
    AddModules({"probe"});
    m_pxSource->m_vxParameters = {SurfaceParameter("macro", -1, 0, 8), SurfaceParameter("s1", 0)};
    m_vxPagetables.push_back(Pagetable("probe", ProbePath(0), {Map("s1", 1)}));
    CRigEngine& xEngine = Build();

    Halvorn::Macro xMacro;
    xMacro.iId = 0;
    // One follower for each outcome: 7 follows the curve, 9 is unlinked, 11 takes the value of one
    // of the points, 12 in mode 3 gets the control's value as it is, 13 lies in a module that does
    // not exist and 14 has an unknown mode.
    xMacro.vxMappings = {MacroFollower(0, 7, Halvorn::MODE_CONTINOUS), MacroFollower(0, 9, Halvorn::MODE_CONTINOUS, true),
                         MacroFollower(0, 11, Halvorn::MODE_DISCRETE), MacroFollower(0, 12, 3),
                         MacroFollower(5, 13, Halvorn::MODE_CONTINOUS), MacroFollower(0, 14, Halvorn::MODE_UNKNOWN)};
    xEngine.SetMacro(xMacro);

    struct Case {
        float fValue;
        float fAt7, fAt11, fAt12;
    };
    // Each row has to move all three active followers, because a follower already at its value is
    // not set and the size checks would fail. Follower 11 goes from 0.2 to 0.8 and back: at 0.5 it
    // still has the lower point's value, at 0.75 the upper one's.
    for (const Case& c : {Case{0.5f, 0.5f, 0.2f, 0.5f}, Case{0.75f, 0.65f, 0.8f, 0.75f}, Case{0.0f, 0.2f, 0.2f, 0.0f}})
    {
        m_xLog.Clear();
        xEngine.SetParameterValue(0, 0, c.fValue);
        EXPECT_FLOAT_EQ(xEngine.GetParameterValue(0), c.fValue);
        const std::vector<float> vfAt7 = m_xLog.ValuesOf(7), vfAt11 = m_xLog.ValuesOf(11), vfAt12 = m_xLog.ValuesOf(12);
        ASSERT_EQ(vfAt7.size(), 1u) << c.fValue;
        EXPECT_FLOAT_EQ(vfAt7[0], c.fAt7) << c.fValue;
        ASSERT_EQ(vfAt11.size(), 1u) << c.fValue;
        EXPECT_FLOAT_EQ(vfAt11[0], c.fAt11) << c.fValue;
        ASSERT_EQ(vfAt12.size(), 1u) << c.fValue;
        EXPECT_FLOAT_EQ(vfAt12[0], c.fAt12) << c.fValue;
        // Unlinked, inert and out-of-range followers get nothing.
        EXPECT_TRUE(m_xLog.ValuesOf(9).empty()) << c.fValue;
        EXPECT_TRUE(m_xLog.ValuesOf(13).empty()) << c.fValue;
        EXPECT_TRUE(m_xLog.ValuesOf(14).empty()) << c.fValue;
    }
}

// A follower that already stands within 1e-4 of the value the macro gives it is not set again,
// whether it is a module's parameter or one of the engine's own host parameters.
TEST_F(MultiEngineParameters, AMacroLeavesAFollowerThatAlreadyStandsAtItsValue)
{
    m_bMacros = true;
    AddModules({"probe"});
    m_pxSource->m_vxParameters = {SurfaceParameter("macro", -1, 0, 8), SurfaceParameter("s1", 0)};
    m_vxPagetables.push_back(Pagetable("probe", ProbePath(0), {Map("s1", 1)}));
    CRigEngine& xEngine = Build();

    Halvorn::Macro xMacro;
    xMacro.iId = 0;
    // Both followers use the same curve but take different routes: the first is set directly in
    // module 0, the second through host parameter 1, whose map leads to hosted parameter 1. The
    // rule has to hold on both.
    xMacro.vxMappings = {MacroFollower(0, 7, Halvorn::MODE_CONTINOUS), MacroFollower(-1, 1, Halvorn::MODE_CONTINOUS)};
    xEngine.SetMacro(xMacro);

    struct Case {
        float fMacro;
        size_t uSetsAt7;   // the module's parameter 7, 0.2 + 0.6 x macro
        size_t uSetsAt1;   // the module's parameter 1, through the engine's host parameter 1 (the same curve)
    };
    // The rows share one engine, so each starts where the one before ended. At 0.50001 the curve
    // gives 0.500006, only 0.000006 from the 0.5 already there, so nothing is sent; at 0.6 it
    // gives 0.56 and both move.
    const Case acCases[] = {
        {0.5f, 1, 1},       // both move from 0
        {0.5f, 0, 0},       // the same value again
        {0.50001f, 0, 0},   // less than 1e-4 away
        {0.6f, 1, 1},
    };
    for (const Case& c : acCases)
    {
        m_xLog.Clear();
        xEngine.SetParameterValue(0, 0, c.fMacro);
        EXPECT_EQ(m_xLog.ValuesOf(7).size(), c.uSetsAt7) << c.fMacro;
        EXPECT_EQ(m_xLog.ValuesOf(1).size(), c.uSetsAt1) << c.fMacro;
    }
    // Host parameter 1 ends on the value of the last row, 0.2 + 0.6 x 0.6.
    EXPECT_FLOAT_EQ(xEngine.GetParameterValue(1), 0.56f);
}

// Module -1 is the engine itself: such a follower is one of the engine's own host parameters,
// which takes the value and passes it on as if the host had set it. A macro control never
// follows a macro, and an index outside the host parameters is nothing.
TEST_F(MultiEngineParameters, AMacroFollowerOfModuleMinusOneIsAHostParameterOfTheEngine)
{
    m_bMacros = true;
    AddModules({"probe"});
    // Host parameters 0 and 2 are macro controls, 1 and 3 plain ones. The macro ids used below, 0
    // and 2, are the host indices of their controls.
    m_pxSource->m_vxParameters = {SurfaceParameter("macro", -1, 0, 8), SurfaceParameter("s1", 0),
                                  SurfaceParameter("other macro", -1, 0, 8), SurfaceParameter("s3", 0)};
    m_vxPagetables.push_back(Pagetable("probe", ProbePath(0), {Map("s1", 1), Map("s3", 3)}));
    CRigEngine& xEngine = Build();

    Halvorn::Macro xMacro;
    xMacro.iId = 0;
    // Only the first mapping may act. The second names another macro control, the third the
    // driving control itself, which would otherwise set itself again from within its own change,
    // and the last an index with no host parameter.
    xMacro.vxMappings = {MacroFollower(-1, 1, Halvorn::MODE_CONTINOUS), MacroFollower(-1, 2, Halvorn::MODE_CONTINOUS),
                         MacroFollower(-1, 0, 3), MacroFollower(-1, 99, Halvorn::MODE_CONTINOUS)};
    xEngine.SetMacro(xMacro);
    Halvorn::Macro xOther;
    xOther.iId = 2;
    // This macro is here to reveal a chain. If control 2 followed macro 0 to 0.5, it would drive
    // host parameter 3 to 0.2 + 0.6 x 0.5 = 0.5, and hosted parameter 3 would show a value in the
    // log.
    xOther.vxMappings = {MacroFollower(-1, 3, Halvorn::MODE_CONTINOUS)};
    xEngine.SetMacro(xOther);

    m_xLog.Clear();
    xEngine.SetParameterValue(0, 0, 0.5f);
    // The curve gives 0.2 + 0.6 x 0.5 = 0.5. The engine's own parameter takes this value first, so
    // the host sees it move as well as the plug-in.
    EXPECT_FLOAT_EQ(xEngine.GetParameterValue(1), 0.5f);
    const std::vector<float> vfAt1 = m_xLog.ValuesOf(1);
    ASSERT_EQ(vfAt1.size(), 1u) << "the engine's parameter passes the value on to its module";
    EXPECT_FLOAT_EQ(vfAt1[0], 0.5f);
    EXPECT_FLOAT_EQ(xEngine.GetParameterValue(2), 0.0f) << "a macro control does not follow a macro";
    EXPECT_TRUE(m_xLog.ValuesOf(3).empty()) << "nor does the macro it would have driven";
    EXPECT_FLOAT_EQ(xEngine.GetParameterValue(0), 0.5f);
}
