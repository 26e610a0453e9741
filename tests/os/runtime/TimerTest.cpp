// Run-loop style timers on the manual main thread: first firing on the next pass, then every
// interval against the test's clock; stopping, one-shot timers and empty records.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "CHalvornOS.h"
#include "ManualMainThread.h"

using namespace Halvorn::OS;

namespace {
struct Counter {
    int iCalls = 0;
    std::vector<int64_t> vTimes;
    // Null means the callback never stops its timer; otherwise it does so on call number
    // iStopAfter.
    HalvornTimerHandle hStopSelf = nullptr;
    int iStopAfter = 0;
};
void Count(void* pContext) {
    auto* p = static_cast<Counter*>(pContext);
    ++p->iCalls;
    p->vTimes.push_back(CHalvornMainThread::Get().NowMilliseconds());
    EXPECT_TRUE(CHalvornMainThread::IsMainThread());
    if (p->hStopSelf != nullptr && p->iCalls == p->iStopAfter) {
        // A fresh CHalvornOS can stop a timer started through another one, so the callback needs
        // only the handle.
        CHalvornOS xOS;
        xOS->StopTimer(p->hStopSelf, true);
    }
}
}  // namespace

using Timers = ManualMainThread;

TEST_F(Timers, FiresOnTheNextPassThenEveryInterval) {
    CHalvornOS xOS;
    Counter xCounter;
    TimerCallback xCallback{&Count, &xCounter};
    HalvornTimerHandle hTimer = xOS->StartTimer(100, &xCallback, true);
    ASSERT_NE(hTimer, nullptr);
    EXPECT_EQ(xCounter.iCalls, 0);  // not inside StartTimer
    Main().Pump();
    EXPECT_EQ(xCounter.iCalls, 1);
    Main().AdvanceAndPump(99);
    EXPECT_EQ(xCounter.iCalls, 1);
    Main().AdvanceAndPump(1);
    EXPECT_EQ(xCounter.iCalls, 2);
    // One call covers many intervals: the clock goes from 100 to 1000 and the timer fires at 200,
    // 300 and so on, nine more times, 11 in all.
    Main().AdvanceAndPump(900);
    EXPECT_EQ(xCounter.iCalls, 11);
    EXPECT_EQ(xCounter.vTimes.back(), 1000);
    xOS->StopTimer(hTimer, true);
    Main().AdvanceAndPump(1000);
    EXPECT_EQ(xCounter.iCalls, 11);
    EXPECT_EQ(Main().GetTimerCount(), 0u);
}

TEST_F(Timers, IntervalTableOverOneSecond) {
    struct Case {
        int32_t iInterval;
        int iFiringsInOneSecond;  // including the first, immediate one
    };
    // A positive interval gives 1000 / interval, rounded down, plus the first firing: 33 gives 30
    // + 1. Zero and negative intervals fire once and do not repeat.
    for (const Case& c : {Case{33, 31}, Case{100, 11}, Case{250, 5}, Case{1000, 2}, Case{0, 1}, Case{-5, 1}}) {
        CHalvornOS xOS;
        // Every row starts at time 0 again, so no row depends on the time the previous one used
        // up.
        Main().SetManualTime(0);
        Counter xCounter;
        TimerCallback xCallback{&Count, &xCounter};
        HalvornTimerHandle hTimer = xOS->StartTimer(c.iInterval, &xCallback, false);
        Main().AdvanceAndPump(1000);
        EXPECT_EQ(xCounter.iCalls, c.iFiringsInOneSecond) << c.iInterval;
        // The timer points at this row's xCounter, so it must stop before the row ends and the
        // counter is gone.
        xOS->StopTimer(hTimer, false);
    }
}

TEST_F(Timers, LateLoopSkipsMissedFirings) {
    CHalvornOS xOS;
    Counter xCounter;
    TimerCallback xCallback{&Count, &xCounter};
    HalvornTimerHandle hTimer = xOS->StartTimer(100, &xCallback, true);
    Main().Pump();
    // SetManualTime jumps without running anything, so the ten firings due from 100 to 1000 are
    // all late at once and the next pass makes a single call for them.
    Main().SetManualTime(1050);  // the loop was busy for a second
    Main().Pump();
    EXPECT_EQ(xCounter.iCalls, 2);
    Main().AdvanceAndPump(49);
    EXPECT_EQ(xCounter.iCalls, 2);
    Main().AdvanceAndPump(1);  // next firing on the original grid, at 1100
    EXPECT_EQ(xCounter.iCalls, 3);
    xOS->StopTimer(hTimer, true);
}

TEST_F(Timers, EmptyRecordIsNeverCalledButTheTimerKeepsRunning) {
    CHalvornOS xOS;
    // A null function in the record is allowed: the firing is counted but skipped.
    TimerCallback xEmpty{nullptr, nullptr};
    HalvornTimerHandle hTimer = xOS->StartTimer(10, &xEmpty, true);
    EXPECT_EQ(Main().AdvanceAndPump(100), 11u);  // eleven firings, none calls anything
    xOS->StopTimer(hTimer, true);
    // Stopping a null handle does nothing.
    xOS->StopTimer(nullptr, true);
}

TEST_F(Timers, CallbackMayStopItsOwnTimerAndStoppingTwiceIsHarmless) {
    CHalvornOS xOS;
    Counter xCounter;
    TimerCallback xCallback{&Count, &xCounter};
    // The handle can be stored after the start because StartTimer does not call the callback
    // itself; the first firing waits for a pass.
    xCounter.hStopSelf = xOS->StartTimer(10, &xCallback, true);
    xCounter.iStopAfter = 3;
    // Firings at 0, 10 and 20 make three; the stop inside the third must hold for the rest of the
    // same pass.
    Main().AdvanceAndPump(1000);
    EXPECT_EQ(xCounter.iCalls, 3);
    xOS->StopTimer(xCounter.hStopSelf, true);  // already stopped
    EXPECT_EQ(Main().GetTimerCount(), 0u);
}

TEST_F(Timers, TimersAndJobsShareTheMainThreadInOrder) {
    CHalvornOS xOS;
    std::vector<int> vOrder;
    Counter xCounter;
    TimerCallback xCallback{&Count, &xCounter};
    Main().Post([&] { vOrder.push_back(1); });
    // The inner job is posted while the queue is being worked off, and it still runs within the
    // same Pump, after the jobs before it.
    Main().Post([&] { vOrder.push_back(2); Main().Post([&] { vOrder.push_back(3); }); });
    HalvornTimerHandle hTimer = xOS->StartTimer(50, &xCallback, true);
    Main().Pump();
    EXPECT_EQ(vOrder, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(xCounter.iCalls, 1);
    xOS->StopTimer(hTimer, true);
}

TEST_F(Timers, InjectedClockDrivesTheTimers) {
    int64_t iClock = 5000;
    // The clock reads iClock by reference, so changing the variable moves the time without running
    // a pass.
    Main().SetClock([&] { return iClock; });
    CHalvornOS xOS;
    EXPECT_EQ(xOS->GetTimeMilliseconds(), 5000);
    Counter xCounter;
    TimerCallback xCallback{&Count, &xCounter};
    HalvornTimerHandle hTimer = xOS->StartTimer(200, &xCallback, true);
    Main().Pump();
    // Passes the firings due at 5200 and 5400 in one step; they merge into one call, which sees
    // 5400.
    iClock += 400;
    Main().Pump();
    EXPECT_EQ(xCounter.iCalls, 2);
    EXPECT_EQ(xCounter.vTimes, (std::vector<int64_t>{5000, 5400}));
    xOS->StopTimer(hTimer, true);
    // The clock function refers to the local iClock, so it must be removed before this test
    // returns.
    Main().SetClock({});
}
