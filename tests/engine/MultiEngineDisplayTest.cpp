// The multi-module engine's display curves: the surface's request for a module that hosts a
// plug-in is answered with that plug-in's display data, asked through the multiplexer; any other
// module, and every curve index, is the product model's.
#include <gtest/gtest.h>

#include "CHalvornPlugin.h"
#include "MultiEngineTestRig.h"
#include "MultiEngineTestSupport.h"

using namespace multitest;

namespace {

class MultiEngineDisplay : public MultiEngineRig
{
protected:
    // Outlives the engines (cleared in TearDown), so a measuring job never reports to a dead owner.
    RecordingListener m_xOwner;

    // Module 1 hosts the probe plug-in on a page table that measures its curve and sends it later.
    CRigEngine& BuildWithAMeasuredModule()
    {
        AddModules({"", "probe"});
        m_pxSource->m_vxParameters.push_back(SurfaceParameter("s0", 1));
        CHalvornPluginPagetable xTable = Pagetable("probe", ProbePath(0), {Map("s0", 0)});
        xTable.m_bEstimateDisplayCurves = true;
        xTable.m_iMapType = 5;
        m_vxPagetables.push_back(xTable);
        CRigEngine& xEngine = Build();
        xEngine.SetPluginResponder(&m_xOwner);
        return xEngine;
    }
};

}  // namespace

TEST_F(MultiEngineDisplay, AModuleCurveIsAskedOfItsHostedPlugin)
{
    CRigEngine& xEngine = BuildWithAMeasuredModule();
    ASSERT_GE(SlotOf(xEngine, 1), 0);

    const std::vector<float> vfPositions(16, 0.25f);
    std::vector<float> vfCurve(16, -7.0f);
    bool bLater = false;
    EXPECT_FALSE(xEngine.CalculateModuleDisplayCurve(vfCurve.data(), vfPositions.data(), 16, 1, nullptr, &bLater));
    EXPECT_TRUE(bLater) << "the hosted plug-in measures the curve and sends it as a message";
    EXPECT_EQ(vfCurve[0], -7.0f);

    // An empty module and an index outside the modules get the product model's answer, which
    // never comes later.
    for (int iIndex : {0, 5, -1})
    {
        bLater = true;
        xEngine.CalculateModuleDisplayCurve(vfCurve.data(), vfPositions.data(), 16, iIndex, nullptr, &bLater);
        EXPECT_FALSE(bLater) << iIndex;
    }
}

// The probes' and the host's curve index names a curve of the product model, also where a module
// of that number hosts a plug-in: the plug-in is not asked, nothing is measured or sent.
TEST_F(MultiEngineDisplay, ACurveIndexIsTheProductModelsEvenWhereAModuleOfThatNumberHostsAPlugin)
{
    CRigEngine& xEngine = BuildWithAMeasuredModule();
    ASSERT_GE(SlotOf(xEngine, 1), 0);

    const std::vector<float> vfPositions(16, 0.25f);
    std::vector<float> vfCurve(16, -7.0f);
    bool bLater = true;
    xEngine.CalculateDisplayCurve(vfCurve.data(), vfPositions.data(), 16, 1, nullptr, &bLater);
    EXPECT_FALSE(bLater) << "the product model answers at once";
    const bool bMeasuring = CHalvornPluginMux::GetProcessMux()->Forward<bool>(
        SlotOf(xEngine, 1), false, [](CHalvornPlugin& xPlugin) { return xPlugin.HasDisplayCurve(); });
    EXPECT_FALSE(bMeasuring) << "the hosted plug-in was asked for a curve";
}
