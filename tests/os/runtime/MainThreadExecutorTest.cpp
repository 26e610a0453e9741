// The executor thread: started by the first user, joined after the last (no thread left
// behind), jobs from many threads run once each in their per-thread order, timers fire on it,
// and released services never run a callback after the release has returned.
#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "CHalvornOS.h"
#include "runtime/CHalvornMainThread.h"
#include "runtime/CHalvornOSMacAsyncService.h"

using namespace Halvorn::OS;

namespace {
// Linux lists each thread of the process as a numbered folder under /proc/self/task. Names
// starting with a dot are the "." and ".." entries and are skipped. The answer is 0 if the folder
// cannot be opened.
int CountThreads() {
    int n = 0;
    if (DIR* pDir = opendir("/proc/self/task")) {
        while (dirent* pEntry = readdir(pDir))
            if (pEntry->d_name[0] != '.')
                ++n;
        closedir(pDir);
    }
    return n;
}
// Polls once a millisecond and gives up after iMs of real time. The condition is tested before the
// deadline, so one that already holds succeeds without sleeping, and false means a timeout.
template <class Pred>
bool WaitFor(Pred fnDone, int iMs = 10000) {
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(iMs);
    while (!fnDone()) {
        if (std::chrono::steady_clock::now() > tEnd)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
}  // namespace

TEST(MainThreadExecutor, StartsWithTheFirstUserAndStopsWithTheLast) {
    CHalvornMainThread& xMain = CHalvornMainThread::Get();
    // In manual mode no thread would be started and the counts below would be wrong, so a
    // manual-mode test must have switched it back.
    ASSERT_FALSE(xMain.IsManualMode());
    std::thread([] {}).join();  // sanitizer runtimes start a helper thread with the first thread
    const int iThreadsBefore = CountThreads();
    // Several rounds show that the executor can start again after it has fully stopped.
    for (int iRound = 0; iRound < 3; ++iRound) {
        {
            CHalvornMainThreadUser xFirst;
            EXPECT_TRUE(xMain.IsThreadRunning());
            EXPECT_EQ(CountThreads(), iThreadsBefore + 1);
            {
                CHalvornMainThreadUser xSecond;
                EXPECT_EQ(CountThreads(), iThreadsBefore + 1);  // one executor for all users
            }
            EXPECT_TRUE(xMain.IsThreadRunning());
            std::atomic<bool> bRan{false};
            std::atomic<bool> bOnMain{false};
            // bRan is set last, so once the wait below has seen it, bOnMain already has its final
            // value.
            xMain.Post([&] {
                bOnMain = CHalvornMainThread::IsMainThread();
                bRan = true;
            });
            EXPECT_TRUE(WaitFor([&] { return bRan.load(); }));
            EXPECT_TRUE(bOnMain.load());
        }
        EXPECT_FALSE(xMain.IsThreadRunning());
        // The count is polled, because a thread that has been joined can stay listed under /proc
        // for a moment longer.
        EXPECT_TRUE(WaitFor([&] { return CountThreads() == iThreadsBefore; }));
    }
}

TEST(MainThreadExecutor, LastUserLeavingWhileHoldingTheMainLockDoesNotDeadlock) {
    // Allocated on the heap so that the last user can leave at a chosen point, while the lock
    // below is still held.
    auto* pUser = new CHalvornMainThreadUser;
    std::atomic<int> iRan{0};
    {
        CHalvornMainLock xMain;  // as the effect's dispatcher holds it during close
        // The executor thread cannot run this job while the test holds the main lock, so it is
        // still queued when the user leaves.
        CHalvornMainThread::Get().Post([&] { ++iRan; });
        delete pUser;  // joins the executor; the queued job then runs on this thread
    }
    // Checked without waiting: the job must have run, exactly once, by the time the delete
    // returned.
    EXPECT_EQ(iRan.load(), 1);
    EXPECT_FALSE(CHalvornMainThread::Get().IsThreadRunning());
}

TEST(MainThreadExecutor, JobsFromManyThreadsRunOnceEachInPostingOrder) {
    CHalvornMainThreadUser xUser;
    constexpr int kThreads = 8;
    constexpr int kPerThread = 2000;
    // Holds the last number seen from each posting thread. Starting at -1 lets a thread's first
    // job, number 0, pass the i - 1 test.
    std::vector<int> vLast(kThreads, -1);  // touched only by jobs, on the main thread
    std::atomic<int> iRan{0};
    std::atomic<int> iOutOfOrder{0};
    std::vector<std::thread> vPosters;
    for (int t = 0; t < kThreads; ++t)
        vPosters.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i)
                CHalvornMainThread::Get().Post([&, t, i] {
                    // If thread 3's job 7 arrives while vLast[3] is 5, job 6 was lost, repeated or
                    // overtaken, and the mismatch is counted.
                    if (vLast[t] != i - 1)
                        ++iOutOfOrder;
                    vLast[t] = i;
                    ++iRan;
                });
        });
    for (std::thread& x : vPosters)
        x.join();
    EXPECT_TRUE(WaitFor([&] { return iRan.load() == kThreads * kPerThread; }));
    EXPECT_EQ(iOutOfOrder.load(), 0);
}

TEST(MainThreadExecutor, JobsAndHostCallsNeverOverlap) {
    CHalvornMainThreadUser xUser;
    std::atomic<int> iInside{0};
    std::atomic<int> iOverlaps{0};
    std::atomic<int> iJobs{0};
    // Detects overlap: fetch_add answers the count before the call, so anything but 0 means
    // another thread is already inside. The yield keeps the section open longer to make an overlap
    // more likely to be seen.
    auto fnCritical = [&] {
        if (iInside.fetch_add(1) != 0)
            ++iOverlaps;
        std::this_thread::yield();
        iInside.fetch_sub(1);
    };
    // This thread takes the main lock 500 times while the loop below posts 500 jobs to the
    // executor, so the two sides compete for the same lock.
    std::thread xHost([&] {
        for (int i = 0; i < 500; ++i) {
            CHalvornMainLock xMain;  // a host main-thread call
            EXPECT_TRUE(CHalvornMainThread::IsMainThread());
            fnCritical();
        }
    });
    for (int i = 0; i < 500; ++i)
        CHalvornMainThread::Get().Post([&] {
            fnCritical();
            ++iJobs;
        });
    xHost.join();
    EXPECT_TRUE(WaitFor([&] { return iJobs.load() == 500; }));
    EXPECT_EQ(iOverlaps.load(), 0);
    // This thread only posted and never took the main lock, so it does not count as the main
    // thread.
    EXPECT_FALSE(CHalvornMainThread::IsMainThread());
}

TEST(MainThreadExecutor, TimerFiresOnTheExecutorAndNotAfterStop) {
    CHalvornMainThreadUser xUser;
    CHalvornOS xOS;
    struct Ctx {
        std::atomic<int> iCalls{0};
        std::atomic<bool> bAllOnMain{true};
    } xCtx;
    // The callback captures nothing and reaches its state through the pointer stored beside it. It
    // notes a wrong thread before counting the call, so a count that has been seen includes that
    // check.
    TimerCallback xCallback{[](void* p) {
                                auto* c = static_cast<Ctx*>(p);
                                if (!CHalvornMainThread::IsMainThread())
                                    c->bAllOnMain = false;
                                ++c->iCalls;
                            },
                            &xCtx};
    HalvornTimerHandle hTimer = xOS->StartTimer(5, &xCallback, true);
    // Five calls from a single start show that the timer repeats.
    EXPECT_TRUE(WaitFor([&] { return xCtx.iCalls.load() >= 5; }));
    xOS->StopTimer(hTimer, true);
    // Read only after StopTimer has returned; a callback still running or firing later would raise
    // the count during the sleep below.
    const int iAtStop = xCtx.iCalls.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(xCtx.iCalls.load(), iAtStop);
    EXPECT_TRUE(xCtx.bAllOnMain.load());
}

TEST(MainThreadExecutor, NoCallbackRunsAfterReleaseReturns) {
    CHalvornMainThreadUser xUser;
    // The fault looked for depends on timing, so the release is tried in twenty rounds.
    for (int iRound = 0; iRound < 20; ++iRound) {
        struct Ctx {
            std::atomic<bool> bReleased{false};
            std::atomic<int> iLate{0};
            std::atomic<int> iCalls{0};
        };
        auto* pCtx = new Ctx;  // freed after the executor has drained, see below
        IAsyncService* pService = CreateAsyncService();
        std::atomic<bool> bStop{false};
        std::thread xPoster([&] {
            // Posts without a pause, so that events are very likely still queued when the service
            // is released.
            while (!bStop.load())
                PostToMainThread(
                    pService,
                    [](int32_t, void* p) {
                        auto* c = static_cast<Ctx*>(p);
                        // bReleased is set only after the release has returned, so a callback that
                        // sees it true has run too late.
                        if (c->bReleased.load())
                            ++c->iLate;
                        ++c->iCalls;
                    },
                    0, pCtx);
        });
        // Waits until callbacks are really being delivered; without that the release could be
        // tested on an idle service.
        WaitFor([&] { return pCtx->iCalls.load() > 10; });
        bStop = true;
        xPoster.join();  // the owner stops its posting thread, then releases
        ReleaseAsyncService(pService);
        pCtx->bReleased = true;
        // Let the dropped events drain, then check none ran late.
        std::atomic<bool> bDrained{false};
        // Posted after the poster was joined, so it comes behind that thread's events. Once it has
        // run, no queued event can still use pCtx, and the delete below can follow.
        CHalvornMainThread::Get().Post([&] { bDrained = true; });
        EXPECT_TRUE(WaitFor([&] { return bDrained.load(); }));
        EXPECT_EQ(pCtx->iLate.load(), 0);
        delete pCtx;
    }
}

TEST(MainThreadExecutor, UsersComingAndGoingFromManyThreadsLeaveNoThreadBehind) {
    std::thread([] {}).join();
    const int iThreadsBefore = CountThreads();
    std::atomic<int> iPosted{0};
    std::atomic<int> iRan{0};
    std::vector<std::thread> vThreads;
    // Four threads open and close 50 users each, so the user count can fall to zero and rise again
    // many times while others are posting.
    for (int t = 0; t < 4; ++t)
        vThreads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                CHalvornMainThreadUser xUser;  // instances opened and closed in quick succession
                ++iPosted;
                // Captures only iRan, which outlives the posting threads; the job may run after
                // this iteration's own variables are gone.
                CHalvornMainThread::Get().Post([&] { ++iRan; });
            }
        });
    for (std::thread& x : vThreads)
        x.join();
    // The last user to leave runs whatever was still queued, so every job has run by now.
    EXPECT_EQ(iRan.load(), iPosted.load());
    EXPECT_EQ(CHalvornMainThread::Get().GetUserCount(), 0);
    EXPECT_FALSE(CHalvornMainThread::Get().IsThreadRunning());
    EXPECT_TRUE(WaitFor([&] { return CountThreads() == iThreadsBefore; }));
}
