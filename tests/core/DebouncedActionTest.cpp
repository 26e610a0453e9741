// The debounced action on the manual main-thread clock: it runs once per burst, 500 to 750 ms
// after the last trigger, never while suppressed, and never after it is gone.
#include <gtest/gtest.h>

#include <thread>

#include "CHalvornDebouncedAction.h"
#include "runtime/CHalvornMainThread.h"

using Halvorn::OS::CHalvornMainThread;

namespace {

// Drives the debounced action on a hand-moved clock, so timing is exact and no test sleeps. Each
// test starts at 1000 ms, triggers an action, then moves time with AdvanceAndPump, and the
// callback records its run in a local that the test checks.
class DebouncedActionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Main().SetManualMode(true));
        Main().SetManualTime(1000);
    }
    void TearDown() override
    {
        Main().Pump();
        Main().SetManualMode(false);
    }
    static CHalvornMainThread& Main() { return CHalvornMainThread::Get(); }
    int64_t Now() const { return Main().NowMilliseconds(); }
};

}  // namespace

TEST_F(DebouncedActionTest, RunsOnceBetweenOneAndOneAndAHalfIntervalsAfterTheLastTrigger)
{
    std::vector<int64_t> runs;
    CHalvornDebouncedAction action(500, [&] { runs.push_back(Now()); });
    for (int i = 0; i < 20; ++i) {  // a trigger every 100 ms for two seconds
        action.Trigger();
        Main().AdvanceAndPump(100);
    }
    EXPECT_TRUE(runs.empty());
    // The last trigger came before the loop's final 100 ms step: with the clock now at 3000 it was
    // at 2900, so the run must fall after 3400 and by 3650.
    const int64_t last = Now() - 100;
    Main().AdvanceAndPump(1000);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_GT(runs[0] - last, 500);
    EXPECT_LE(runs[0] - last, 750);
    EXPECT_FALSE(action.IsPending());
}

TEST_F(DebouncedActionTest, SuppressedActionStaysPendingUntilReleased)
{
    int runs = 0;
    CHalvornDebouncedAction action(500, [&] { ++runs; });
    action.SetSuppressed(true);
    action.Trigger();
    Main().AdvanceAndPump(2000);
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(action.IsPending());
    action.SetSuppressed(false);
    // Less than the 500 ms interval is enough here, because the wait already elapsed during
    // suppression and release does not restart it.
    Main().AdvanceAndPump(250);
    EXPECT_EQ(runs, 1);
}

TEST_F(DebouncedActionTest, TriggerFromAnotherThreadRunsOnTheMainThread)
{
    // A default id matches no running thread, so the check also fails if the action never runs.
    std::thread::id ranOn;
    CHalvornDebouncedAction action(500, [&] { ranOn = std::this_thread::get_id(); });
    std::thread([&] { action.Trigger(); }).join();
    Main().AdvanceAndPump(1000);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST_F(DebouncedActionTest, NothingRunsAfterDestruction)
{
    int runs = 0;
    {
        CHalvornDebouncedAction action(500, [&] { ++runs; });
        action.Trigger();
    }
    Main().AdvanceAndPump(2000);
    EXPECT_EQ(runs, 0);
    // Destruction must also take the timer off the main thread, not just silence the callback.
    EXPECT_EQ(Main().GetTimerCount(), 0u);
}
