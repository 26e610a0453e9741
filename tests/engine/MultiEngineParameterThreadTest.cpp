// The multi-module engine's parameter paths across threads: a hosted plug-in reporting changes
// from a thread of its own while the main thread loads modules and switches the bypass, and the
// host's automation thread setting parameters while the main thread loads. Run under
// ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "MultiEngineTestRig.h"

using namespace multitest;

namespace {

class MultiEngineThreads : public MultiEngineRig
{
protected:
    void SetUp() override
    {
        AddModules({"probe", "probe1"});
        m_pxSource->m_vxParameters = {SurfaceParameter("s0", 0), SurfaceParameter("s1", 1)};
        const std::vector<CHalvornParamMapValue> vxFirst = {Map("s0", 4, 0.0f, 2.0f)};
        const std::vector<CHalvornParamMapValue> vxSecond = {Map("s1", 2)};
        for (const char* pszLayer : {"Default", "Other"})
        {
            m_vxPagetables.push_back(Pagetable("probe", ProbePath(0), vxFirst));
            m_vxPagetables.back().m_sMapName = pszLayer;
            m_vxPagetables.push_back(Pagetable("probe1", ProbePath(1), vxSecond));
            m_vxPagetables.back().m_sMapName = pszLayer;
        }
    }

    static const char* Layer(int i) { return i % 2 ? "Other" : "<standard>"; }
};

}  // namespace

TEST_F(MultiEngineThreads, ReportsWhileModulesReloadAndTheBypassSwitchesAllArrive)
{
    CRigEngine& xEngine = Build();
    RecordingListener xListener;
    ASSERT_EQ(xEngine.LoadModule("probe", "<standard>", 0, false, &xListener, false), 0);
    const int iSlot = SlotOf(xEngine, 0);
    constexpr int kReports = 2000;   // fewer than the queue holds: none may be dropped

    std::atomic<bool> bStarted{false};
    std::thread xPlugin([&] {
        bStarted.store(true);
        for (int i = 0; i < kReports; ++i)
            xEngine.ForwardModuleParameterChange(iSlot, 4, static_cast<float>(i % 3));
    });
    while (!bStarted.load())
        std::this_thread::yield();
    for (int i = 0; i < 40; ++i)
    {
        EXPECT_EQ(xEngine.LoadModule("probe1", Layer(i + 1), 1, false, &xListener, false), 1);
        xEngine.SetBypass(i % 2 == 0);
    }
    xPlugin.join();
    // A report that saw the flag just before the last reconfiguration ended waits for the next.
    xEngine.SetBypass(false);

    int iDelivered = 0;
    for (const auto& xChange : xListener.Changes())
        if (xChange.iIndex == 0)
        {
            ++iDelivered;
            EXPECT_TRUE(xChange.fValue == 0.0f || xChange.fValue == 0.5f || xChange.fValue == 1.0f);
        }
    EXPECT_EQ(iDelivered, kReports);
}

TEST_F(MultiEngineThreads, AutomationWhileTheMainThreadLoadsIsAppliedOrDroppedWhole)
{
    CRigEngine& xEngine = Build();
    RecordingListener xListener;
    std::atomic<bool> bStop{false};
    std::atomic<int> iSets{0};
    std::thread xAutomation([&] {
        for (int i = 0; !bStop.load(); ++i)
        {
            xEngine.SetParameterValue(0, 0, static_cast<float>(i % 100) / 100.0f);
            xEngine.SetParameterValue(1, 0, static_cast<float>(i % 7) / 7.0f);
            iSets.fetch_add(1);
        }
    });
    while (iSets.load() == 0)
        std::this_thread::yield();
    for (int i = 0; i < 40; ++i)
    {
        // Both the module the automation drives and another one are rebound meanwhile.
        EXPECT_EQ(xEngine.LoadModule("probe", Layer(i + 1), 0, i % 2 == 0, &xListener, false), 1);
        EXPECT_EQ(xEngine.LoadModule("probe1", Layer(i + 1), 1, false, &xListener, false), 1);
    }
    bStop.store(true);
    xAutomation.join();

    xEngine.SetParameterValue(0, 0, 0.3f);
    EXPECT_FLOAT_EQ(xEngine.GetParameterValue(0), 0.3f);
    EXPECT_EQ(xEngine.GetParameterState(0), 1);
}

TEST_F(MultiEngineThreads, BypassAndAModuleSwitchFromTwoThreadsEndAsTheirLastWordsSay)
{
    m_pxSource->m_vxParameters.push_back(SurfaceParameter("on", 1, 1));   // module 1's on switch
    for (CHalvornPluginPagetable& xTable : m_vxPagetables)
        if (xTable.m_sPluginId == "probe1")
            xTable.m_vxParameters.push_back(Map("on", 0));
    CRigEngine& xEngine = Build();
    const MultiProbeLog xLog(ProbePath(1));
    for (const bool bLastSwitchOn : {true, false})
    {
        std::thread xAutomation([&] {
            for (int i = 0; i < 500; ++i)
                xEngine.SetParameterValue(2, 0, i % 2 ? 1.0f : 0.0f);
            xEngine.SetParameterValue(2, 0, bLastSwitchOn ? 1.0f : 0.0f);
        });
        for (int i = 0; i < 500; ++i)
            xEngine.SetBypass(i % 2 == 0);
        xEngine.SetBypass(false);
        xAutomation.join();
        // Whichever thread switched last, the plug-in ends as the engine bypass (off) and the
        // module's own switch say.
        const std::vector<float> vfBypasses = xLog.Bypasses();
        ASSERT_FALSE(vfBypasses.empty());
        EXPECT_EQ(vfBypasses.back(), bLastSwitchOn ? 0.0f : 1.0f);
    }
}
