// The multi-module engine's parameter paths across threads: a hosted plug-in reporting changes
// from a thread of its own while the main thread rebinds its module and switches the bypass, the
// host's automation thread setting parameters while the main thread loads, and two threads
// setting parameters at once, a macro control set while its macro is rewritten. Run under
// ThreadSanitizer too.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
    ASSERT_EQ(xEngine.LoadModule("probe1", "<standard>", 1, false, &xListener, false), 0);
    // The reports come from the module that is being rebound meanwhile.
    const int iSlot = SlotOf(xEngine, 1);
    constexpr int kReports = 2000;   // fewer than the queue holds: none may be dropped

    std::atomic<bool> bStarted{false};
    std::thread xPlugin([&] {
        bStarted.store(true);
        for (int i = 0; i < kReports; ++i)
            xEngine.ForwardModuleParameterChange(iSlot, 2, static_cast<float>(i % 3) / 2.0f);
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
        if (xChange.iIndex == 1)
        {
            ++iDelivered;
            EXPECT_TRUE(xChange.fValue == 0.0f || xChange.fValue == 0.5f || xChange.fValue == 1.0f);
        }
    EXPECT_EQ(iDelivered, kReports);
}

// A report that meets a rebinding waits for it, and whatever ends the rebinding hands it on: a
// layer switch, and loads that name no module or no listener, as much as a full module load.
TEST_F(MultiEngineThreads, AReportHeldBackByARebindingReachesTheListenerWhenTheRebindingEnds)
{
    struct Case
    {
        const char* pszName;
        std::function<void(CRigEngine&)> fnRebind;
    };
    const Case axCases[] = {
        {"a layer switch", [](CRigEngine& e) { e.SetModuleLayer(1, "Other"); }},
        {"a load into a module that does not exist", [](CRigEngine& e) { e.LoadModule("probe1", "Other", 7, false, nullptr, false); }},
        {"a load that names no listener", [](CRigEngine& e) { e.LoadModule("probe", "Other", 0, false, nullptr, false); }},
    };
    CRigEngine& xEngine = Build();
    RecordingListener xListener;
    ASSERT_EQ(xEngine.LoadModule("probe1", "<standard>", 1, false, &xListener, false), 0);
    const int iSlot = SlotOf(xEngine, 1);
    for (const Case& c : axCases)
    {
        SCOPED_TRACE(c.pszName);
        xListener.vxChanged.clear();
        // One thread holds the engine mutex, a second rebinds (it takes the busy flag, then waits
        // for the mutex), a third reports a change of module 1's hosted parameter 2 (control 1).
        std::promise<void> xLocked;
        std::promise<void> xRelease;
        std::thread xHolder([&] {
            std::lock_guard<std::recursive_mutex> xLock(xEngine.EngineMutex());
            xLocked.set_value();
            xRelease.get_future().wait();
        });
        xLocked.get_future().wait();
        std::thread xRebinder([&] { c.fnRebind(xEngine); });
        while (!xEngine.IsBusy())
            std::this_thread::yield();
        std::thread xPlugin([&] { xEngine.ForwardModuleParameterChange(iSlot, 2, 0.5f); });
        xPlugin.join();
        EXPECT_TRUE(xListener.Changes().empty()) << "held back while the bindings may change";

        xRelease.set_value();
        xHolder.join();
        xRebinder.join();
        const std::vector<RecordingListener::Report> vxChanges = xListener.Changes();
        EXPECT_EQ(vxChanges.size(), 1u);
        if (vxChanges.empty())
            continue;
        EXPECT_EQ(vxChanges[0].iIndex, 1);
        EXPECT_FLOAT_EQ(vxChanges[0].fValue, 0.5f);
    }
}

// A report that comes after the rebinding has let the busy flag go, but before the reports held
// back meanwhile are handed on, does not overtake them: the listener ends at the plug-in's latest
// value, not at an older one handed on after it.
TEST_F(MultiEngineThreads, AReportAfterARebindingEndsArrivesAfterTheReportsHeldBackDuringIt)
{
    CRigEngine& xEngine = Build();
    RecordingListener xListener;
    ASSERT_EQ(xEngine.LoadModule("probe1", "<standard>", 1, false, &xListener, false), 0);
    const int iSlot = SlotOf(xEngine, 1);
    xListener.vxChanged.clear();
    // The rebinding (this thread) holds the busy flag while the plug-in reports 0.25, then lets
    // it go; the plug-in reports 0.75 before the rebinding hands on what it held back.
    xEngine.HoldBusy();
    std::thread([&] { xEngine.ForwardModuleParameterChange(iSlot, 2, 0.25f); }).join();
    xEngine.LetBusyGo();
    std::thread([&] { xEngine.ForwardModuleParameterChange(iSlot, 2, 0.75f); }).join();
    xEngine.Drain(&xListener);
    const std::vector<RecordingListener::Report> vxChanges = xListener.Changes();
    ASSERT_EQ(vxChanges.size(), 2u);
    EXPECT_EQ(vxChanges[0].iIndex, 1);
    EXPECT_FLOAT_EQ(vxChanges[0].fValue, 0.25f);
    EXPECT_EQ(vxChanges[1].iIndex, 1);
    EXPECT_FLOAT_EQ(vxChanges[1].fValue, 0.75f) << "an older report was handed on after a newer one";
}

// A hand-on that takes a report whose reporter has not counted it in yet (it is between putting
// it in the queue and counting it) finishes without waiting for that reporter, which may be a
// thread that does not run again until this one stops (an audio thread spinning would keep it
// off its core); the reporter hands on whatever is left once it has counted in.
TEST_F(MultiEngineThreads, AHandOnThatTakesAReportNotYetCountedInDoesNotWaitForItsReporter)
{
    CRigEngine& xEngine = Build();
    RecordingListener xListener;
    ASSERT_TRUE(xEngine.QueuePendingChange(1, 0.25f));
    xEngine.PushUncounted(1, 0.5f);
    std::future<void> xDrain = std::async(std::launch::async, [&] { xEngine.Drain(&xListener); });
    const bool bReturned = xDrain.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
    // The reporter counts in and hands on what is left.
    xEngine.CountInPushed();
    xEngine.Drain(&xListener);
    xDrain.wait();
    EXPECT_TRUE(bReturned) << "the hand-on waited for the reporter of a report it had taken";
    const std::vector<RecordingListener::Report> vxChanges = xListener.Changes();
    ASSERT_EQ(vxChanges.size(), 2u);
    EXPECT_EQ(vxChanges[0].iIndex, 1);
    EXPECT_FLOAT_EQ(vxChanges[0].fValue, 0.25f);
    EXPECT_EQ(vxChanges[1].iIndex, 1);
    EXPECT_FLOAT_EQ(vxChanges[1].fValue, 0.5f);
    // Nothing is left, and a later report is handed on as before.
    ASSERT_TRUE(xEngine.QueuePendingChange(1, 0.75f));
    xEngine.Drain(&xListener);
    EXPECT_EQ(xListener.Changes().size(), 3u);
}

// A hand-on that meets a report still being written (its reporter has claimed the queue's next
// position and is not running) with a later report counted in behind it stops there and returns:
// whoever hands on may be that later reporter on a hosted plug-in's real-time thread, with the
// writer preempted on the same core. Once the writer has written and counted in its report, it
// hands on both, in the order they were queued.
TEST_F(MultiEngineThreads, AHandOnStopsAtAReportStillBeingWrittenAndItsWriterHandsOnWhatStandsBehind)
{
    struct Case
    {
        const char* pszName;
        // Queues the later report(s) and returns the values queued, in order.
        std::function<std::vector<float>(CRigEngine&, int)> fnQueueBehind;
        // The hand-on that must not wait (run on a thread of its own).
        std::function<void(CRigEngine&, RecordingListener&, int)> fnHandOn;
    };
    const Case axCases[] = {
        {"a drain on another thread",
         [](CRigEngine& e, int) {
             EXPECT_TRUE(e.QueuePendingChange(1, 0.5f));
             return std::vector<float>{0.5f};
         },
         [](CRigEngine& e, RecordingListener& l, int) { e.Drain(&l); }},
        {"the next report of a hosted plug-in, which queues behind the waiting ones and hands on",
         [](CRigEngine& e, int iSlot) {
             // Queued while a rebinding held the busy flag (the rebinding's own hand-on once it has
             // let the flag go is the first row).
             e.HoldBusy();
             std::thread([&] { e.ForwardModuleParameterChange(iSlot, 2, 0.5f); }).join();
             e.LetBusyGo();
             return std::vector<float>{0.5f, 0.75f};
         },
         [](CRigEngine& e, RecordingListener&, int iSlot) { e.ForwardModuleParameterChange(iSlot, 2, 0.75f); }},
    };
    CRigEngine& xEngine = Build();
    RecordingListener xListener;
    ASSERT_EQ(xEngine.LoadModule("probe1", "<standard>", 1, false, &xListener, false), 0);
    const int iSlot = SlotOf(xEngine, 1);
    for (const Case& c : axCases)
    {
        SCOPED_TRACE(c.pszName);
        xListener.vxChanged.clear();
        CRigEngine::ReportClaim xClaim;
        ASSERT_TRUE(xEngine.ClaimReportPosition(xClaim));
        std::vector<float> vfExpected = c.fnQueueBehind(xEngine, iSlot);
        std::future<void> xHandOn =
            std::async(std::launch::async, [&] { c.fnHandOn(xEngine, xListener, iSlot); });
        const bool bReturned = xHandOn.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
        EXPECT_TRUE(bReturned) << "the hand-on waited for the writer of the report ahead";
        if (bReturned)
        {
            EXPECT_TRUE(xListener.Changes().empty()) << "a report overtook the one ahead of it";
        }
        // The writer writes its report, counts it in and hands on.
        xEngine.PublishClaimedReport(xClaim, 1, 0.25f);
        xEngine.Drain(&xListener);
        xHandOn.wait();
        vfExpected.insert(vfExpected.begin(), 0.25f);
        std::vector<float> vfSeen;
        for (const auto& xChange : xListener.Changes())
        {
            EXPECT_EQ(xChange.iIndex, 1);
            vfSeen.push_back(xChange.fValue);
        }
        EXPECT_EQ(vfSeen, vfExpected);
        // Nothing is left waiting: the plug-in's next report is handed on at once.
        xEngine.ForwardModuleParameterChange(iSlot, 2, 1.0f);
        EXPECT_EQ(xListener.Changes().size(), vfExpected.size() + 1);
    }
}

// A host change counted in as held back whose setter has not put it in the queue yet (an
// automation thread preempted there) leaves every later setter free to return once it has applied
// its own change: the later setter may be the host's audio thread on the same core, or the main
// thread ending a load with the engine mutex held. When the first setter goes on, it applies its
// change itself; both reach the plug-in in the order they were queued.
TEST_F(MultiEngineThreads, ASetterDoesNotWaitForAHeldChangeNotYetInTheQueue)
{
    struct Case
    {
        const char* pszName;
        // Starts the call that must not wait, after whatever stands before it; gives its future.
        std::function<std::future<void>(CRigEngine&)> fnStart;
    };
    const Case axCases[] = {
        {"a later setter",
         [](CRigEngine& e) { return std::async(std::launch::async, [&e] { e.SetParameterValue(1, 0, 0.5f); }); }},
        {"the end of a rebinding that held a later change back",
         [](CRigEngine& e) {
             // The rebinding's thread holds the busy flag while this thread sets the parameter
             // (held back), then lets the flag go: letting it go applies the held changes.
             auto pxHeld = std::make_shared<std::promise<void>>();
             auto pxGo = std::make_shared<std::promise<void>>();
             std::future<void> xHeld = pxHeld->get_future();
             std::future<void> xRebinding = std::async(std::launch::async, [&e, pxHeld, pxGo] {
                 e.HoldBusy();
                 pxHeld->set_value();
                 pxGo->get_future().wait();
                 e.LetBusyGo();
             });
             xHeld.wait();
             e.SetParameterValue(1, 0, 0.5f);
             pxGo->set_value();
             return xRebinding;
         }},
    };
    CRigEngine& xEngine = Build();
    const MultiProbeLog xLog(ProbePath(1));
    for (const Case& c : axCases)
    {
        SCOPED_TRACE(c.pszName);
        xLog.Clear();
        xEngine.CountInHeldUnpushed();
        std::future<void> xCall = c.fnStart(xEngine);
        const bool bReturned = xCall.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
        EXPECT_TRUE(bReturned) << "a setter waited for another setter";
        // The first setter puts its change in the queue and applies it.
        xEngine.PushCountedHeld(1, 0.25f);
        xCall.wait();
        EXPECT_EQ(xLog.ValuesOf(2), (std::vector<float>{0.5f, 0.25f}));
        // Nothing is left held back: the next change goes straight through.
        xEngine.SetParameterValue(1, 0, 0.75f);
        EXPECT_EQ(xLog.ValuesOf(2), (std::vector<float>{0.5f, 0.25f, 0.75f}));
    }
}

TEST_F(MultiEngineThreads, AutomationWhileTheMainThreadLoadsReachesThePlugInInOrder)
{
    CRigEngine& xEngine = Build();
    RecordingListener xListener;
    const MultiProbeLog xLog(ProbePath(0));
    xLog.Clear();
    // Paced like automation, and fewer than the held-back queue takes, so that every change made
    // during a load is kept one by one (more would reach the plug-in as the latest value).
    constexpr int kSets = 2000;
    const auto ValueOf = [](int i) { return static_cast<float>(i % 1000) / 1000.0f; };
    std::atomic<int> iSets{0};
    std::thread xAutomation([&] {
        for (int i = 0; i < kSets; ++i)
        {
            xEngine.SetParameterValue(0, 0, ValueOf(i));
            iSets.store(i + 1);
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    });
    // Module 1 is emptied, reloaded and rebound while module 0's control is automated: every change
    // reaches module 0's plug-in (s0 drives hosted parameter 4 over 0..2), in the order it was made.
    for (int i = 0; i < 40 || iSets.load() < kSets; ++i)
    {
        if (i % 2 == 0)
            EXPECT_EQ(xEngine.LoadModule("", "", 1, false, &xListener, false), 3);
        else
            EXPECT_EQ(xEngine.LoadModule("probe1", Layer(i / 2), 1, i % 4 == 1, &xListener, false), 1);
    }
    xAutomation.join();

    std::vector<float> vfExpected;
    for (int i = 0; i < kSets; ++i)
        vfExpected.push_back(std::min(1.0f, 2.0f * ValueOf(i)));   // the plug-in takes 0..1
    const std::vector<float> vfSeen = xLog.ValuesOf(4);
    EXPECT_EQ(vfSeen.size(), vfExpected.size());
    EXPECT_TRUE(vfSeen == vfExpected);
    EXPECT_NEAR(xEngine.GetParameterValue(0), ValueOf(kSets - 1), 0.006f);
    EXPECT_EQ(xEngine.GetParameterState(0), 1);
}

TEST_F(MultiEngineThreads, ConcurrentSettersLoseNoChange)
{
    CRigEngine& xEngine = Build();
    const MultiProbeLog xFirst(ProbePath(0));
    const MultiProbeLog xSecond(ProbePath(1));
    xFirst.Clear();
    xSecond.Clear();
    constexpr int kSets = 20000;
    std::atomic<bool> bStarted{false};
    // One thread automates parameter 0 while this one sets parameter 1: neither set excludes the
    // other, and every value reaches its plug-in in order.
    std::thread xAutomation([&] {
        bStarted.store(true);
        for (int i = 0; i < kSets; ++i)
            xEngine.SetParameterValue(0, 0, static_cast<float>(i % 1000) / 1000.0f);
    });
    while (!bStarted.load())
        std::this_thread::yield();
    for (int i = 0; i < kSets; ++i)
        xEngine.SetParameterValue(1, 0, static_cast<float>(i) / kSets);
    xAutomation.join();

    std::vector<float> vfFirst;
    std::vector<float> vfSecond;
    for (int i = 0; i < kSets; ++i)
    {
        vfFirst.push_back(std::min(1.0f, 2.0f * (static_cast<float>(i % 1000) / 1000.0f)));
        vfSecond.push_back(static_cast<float>(i) / kSets);
    }
    const std::vector<float> vfFirstSeen = xFirst.ValuesOf(4);
    const std::vector<float> vfSecondSeen = xSecond.ValuesOf(2);
    EXPECT_EQ(vfFirstSeen.size(), vfFirst.size());
    EXPECT_EQ(vfSecondSeen.size(), vfSecond.size());
    EXPECT_TRUE(vfFirstSeen == vfFirst);

    EXPECT_TRUE(vfSecondSeen == vfSecond);
    EXPECT_NEAR(xEngine.GetParameterValue(1), static_cast<float>(kSets - 1) / kSets, 0.006f);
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

namespace {

// Macro iId driving hosted parameters viFollowers of module 0 over the curve (0, 0.2) .. (1, 0.8).
Halvorn::Macro FollowingMacro(int32_t iId, const std::vector<int32_t>& viFollowers)
{
    Halvorn::Macro xMacro;
    xMacro.iId = iId;
    for (int32_t iFollower : viFollowers)
    {
        Halvorn::MacroFollowerMapping x;
        x.iModuleId = 0;
        x.iFollowerParameter = iFollower;
        x.iMappingMode = Halvorn::MODE_CONTINOUS;
        x.vxPoints = {{0.0f, 0.2f}, {1.0f, 0.8f}};
        xMacro.vxMappings.push_back(x);
    }
    return xMacro;
}

}  // namespace

// A macro control set by the host while the control side removes its macro: the setter drives the
// followers of the table it found, which stays whole until it is done. The setter is held while it
// sends the first follower's value, the removal goes through meanwhile (its refresh then waits for
// the setter), and the setter goes on with the second follower.
TEST_F(MultiEngineThreads, AMacroControlSetWhileItsMacroIsRemovedDrivesTheFollowersItFound)
{
    m_bMacros = true;
    m_pxSource->m_vxParameters.push_back(SurfaceParameter("s2", -1, 0, 8));   // host parameter 2: macro 2
    CRigEngine& xEngine = Build();
    const MultiProbeLog xLog(ProbePath(0));
    xEngine.SetMacro(FollowingMacro(2, {7, 8}));
    xLog.Clear();

    xLog.PauseAt(7);
    std::thread xAutomation([&] { xEngine.SetParameterValue(2, 0, 0.5f); });
    const bool bPaused = xLog.WaitPaused();
    std::thread xControl([&] { xEngine.RemoveMacro(2); });
    // The table is rewritten once the refresh holds the busy flag (it waits for the setter).
    while (bPaused && !xEngine.IsBusy())
        std::this_thread::yield();
    xLog.Resume();
    xAutomation.join();
    xControl.join();
    ASSERT_TRUE(bPaused) << "the setter never sent the first follower's value";
    EXPECT_EQ(xLog.ValuesOf(7), std::vector<float>{0.5f});
    EXPECT_EQ(xLog.ValuesOf(8), std::vector<float>{0.5f}) << "the setter lost the table it was reading";

    // Later sets read the table as it is now: no macro 2, then macro 2 with another follower.
    xLog.Clear();
    xEngine.SetParameterValue(2, 0, 0.25f);
    EXPECT_TRUE(xLog.Events().empty());
    xEngine.SetMacro(FollowingMacro(2, {9}));
    xEngine.SetParameterValue(2, 0, 0.75f);
    EXPECT_TRUE(xLog.ValuesOf(7).empty());
    const std::vector<float> vfAt9 = xLog.ValuesOf(9);
    ASSERT_EQ(vfAt9.size(), 1u);
    EXPECT_FLOAT_EQ(vfAt9[0], 0.65f);
}

// The host automates a macro control while the control side sets and removes that macro over and
// over: every follower value sent is one the macro's curve gives, and (under ThreadSanitizer)
// nothing the setter reads is written under it.
TEST_F(MultiEngineThreads, AMacroControlAutomatedWhileItsMacroIsSetAndRemovedSendsOnlyCurveValues)
{
    m_bMacros = true;
    m_pxSource->m_vxParameters.push_back(SurfaceParameter("s2", -1, 0, 8));
    CRigEngine& xEngine = Build();
    const MultiProbeLog xLog(ProbePath(0));
    xLog.Clear();
    // Paced like automation, so that the changes held back while a refresh holds the busy flag
    // are handed on between the refreshes; the macro is set and removed until it is done.
    constexpr int kSets = 2000;
    std::atomic<int> iSets{0};
    std::thread xAutomation([&] {
        for (int i = 0; i < kSets; ++i)
        {
            xEngine.SetParameterValue(2, 0, i % 2 ? 0.8f : 0.2f);
            iSets.store(i + 1);
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    });
    while (iSets.load() == 0)
        std::this_thread::yield();
    while (iSets.load() < kSets)
    {
        xEngine.SetMacro(FollowingMacro(2, {7, 8}));
        xEngine.RemoveMacro(2);
    }
    xAutomation.join();
    for (int32_t iFollower : {7, 8})
        for (float v : xLog.ValuesOf(iFollower))
            EXPECT_TRUE(std::fabs(v - 0.32f) < 1e-5f || std::fabs(v - 0.68f) < 1e-5f) << iFollower << ": " << v;
}

// The host's parameter order is rebuilt (as a sample-rate switch or a module load does) while a
// hosted plug-in's report looks its control up on another thread: the lookup finds the old order
// or the new one, never one being filled, so a control that stays shown is always found where it is.
TEST_F(MultiEngineThreads, ALookupWhileTheParameterOrderIsRebuiltFindsAControlThatStaysShown)
{
    for (int i = 2; i < kSurfaceCount; ++i)
        m_pxSource->m_vxParameters.push_back(SurfaceParameter("s" + std::to_string(i), -1, 0, 0));
    CRigEngine& xEngine = Build();
    const int iCount = xEngine.GetVisibleParameterCount();
    ASSERT_EQ(iCount, kSurfaceCount);
    std::vector<int> viShownAt;
    for (int j = 0; j < kSurfaceCount; ++j)
        viShownAt.push_back(xEngine.FindVisibleParameter(j));
    std::atomic<bool> bDone{false};
    std::atomic<int> iLookups{0};
    std::atomic<int> iMissed{0};
    std::thread xReporter([&] {
        while (!bDone.load())
        {
            for (int j = 0; j < kSurfaceCount; ++j)
                if (xEngine.FindVisibleParameter(j) != viShownAt[static_cast<size_t>(j)] ||
                    xEngine.GetVisibleParameter(viShownAt[static_cast<size_t>(j)]) != j)
                    iMissed.fetch_add(1);
            if (xEngine.GetVisibleParameterCount() != iCount)
                iMissed.fetch_add(1);
            iLookups.fetch_add(1);
        }
    });
    while (iLookups.load() == 0)
        std::this_thread::yield();
    // Rebuilt until the reporter has looked up often meanwhile (it may be kept off a busy machine's
    // processors for a while), for two seconds at most.
    const int iFirst = iLookups.load();
    const auto xEnd = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (int i = 0; (i < 2000 || iLookups.load() - iFirst < 20000) && std::chrono::steady_clock::now() < xEnd; ++i)
        xEngine.RebuildVisibleParameters();
    bDone.store(true);
    xReporter.join();
    EXPECT_EQ(iMissed.load(), 0) << "lookups that met a half-built order, of " << iLookups.load() << " rounds";
}
