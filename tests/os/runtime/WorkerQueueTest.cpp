// The background worker: replaceable jobs per owner, cancelling, ordering, destruction, and
// the wake-ups between the worker and its cancellers under load.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "HalvornSharedGlobals.h"
#include "runtime/CHalvornWorkerQueue.h"

namespace {
// A gate the test opens to let a blocking job finish.
struct Gate {
    std::mutex mtx;
    std::condition_variable cv;
    bool bOpen = false;
    bool bEntered = false;
    void Enter() {
        std::unique_lock<std::mutex> xLock(mtx);
        bEntered = true;
        cv.notify_all();
        cv.wait(xLock, [&] { return bOpen; });
    }
    void WaitEntered() {
        std::unique_lock<std::mutex> xLock(mtx);
        cv.wait(xLock, [&] { return bEntered; });
    }
    void Open() {
        std::lock_guard<std::mutex> xLock(mtx);
        bOpen = true;
        cv.notify_all();
    }
};
struct Log {
    std::mutex mtx;
    std::vector<int> v;
    void Add(int i) {
        std::lock_guard<std::mutex> xLock(mtx);
        v.push_back(i);
    }
    std::vector<int> Get() {
        std::lock_guard<std::mutex> xLock(mtx);
        return v;
    }
};
const int kOwnerA = 0, kOwnerB = 0;
const void* const A = &kOwnerA;
const void* const B = &kOwnerB;
}  // namespace

TEST(WorkerQueue, ReplaceablePostsKeepOnlyTheNewestPerOwner) {
    Log xLog;
    Gate xGate;
    {
        CHalvornWorkerQueue xQueue;
        xQueue.PostJob([&] { xGate.Enter(); }, nullptr, false);
        xGate.WaitEntered();  // the thread is busy from here on
        xQueue.PostJob([&] { xLog.Add(1); }, A, true);
        xQueue.PostJob([&] { xLog.Add(10); }, B, true);
        xQueue.PostJob([&] { xLog.Add(2); }, A, true);
        xQueue.PostJob([&] { xLog.Add(20); }, A, false);  // not replaceable: survives
        xQueue.PostJob([&] { xLog.Add(3); }, A, true);
        EXPECT_EQ(xQueue.GetPendingCount(), 3u);
        xQueue.CancelOwner(A);  // drops the replaceable 3, keeps 20
        EXPECT_EQ(xQueue.GetPendingCount(), 2u);
        xGate.Open();
    }  // destruction runs what was queued before it
    EXPECT_EQ(xLog.Get(), (std::vector<int>{10, 20}));
}

TEST(WorkerQueue, CancelWaitsForTheOwnersRunningJobOnly) {
    CHalvornWorkerQueue xQueue;
    Gate xGate;
    std::atomic<bool> bJobEnded{false};
    xQueue.Post(
        [&] {
            xGate.Enter();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            bJobEnded = true;
        },
        A, true);
    xGate.WaitEntered();
    xQueue.CancelOwner(B);  // another owner: returns at once
    EXPECT_FALSE(bJobEnded.load());
    std::thread xOpener([&] { xGate.Open(); });
    xQueue.CancelOwner(A);
    EXPECT_TRUE(bJobEnded.load());
    xOpener.join();
}

TEST(WorkerQueue, JobMayCancelItsOwnOwnerWithoutWaitingForItself) {
    std::atomic<bool> bDone{false};
    {
        CHalvornWorkerQueue xQueue;
        xQueue.Post(
            [&] {
                xQueue.CancelOwner(A);
                bDone = true;
            },
            A, true);
    }
    EXPECT_TRUE(bDone.load());
}

TEST(WorkerQueue, DestructionRunsEarlierJobsInOrderAndDropsLaterOnes) {
    Log xLog;
    {
        CHalvornWorkerQueue xQueue;
        for (int i = 0; i < 50; ++i)
            xQueue.PostJob([&, i] { xLog.Add(i); }, nullptr, false);
    }
    std::vector<int> vExpected;
    for (int i = 0; i < 50; ++i)
        vExpected.push_back(i);
    EXPECT_EQ(xLog.Get(), vExpected);
    // Tasks posted after the stop marker are destroyed without running.
    auto pOwned = std::make_shared<int>(0);
    {
        CHalvornWorkerQueue xQueue;
        Gate xGate;
        xQueue.PostJob([&] { xGate.Enter(); }, nullptr, false);
        xGate.WaitEntered();
        xQueue.Post(CHalvornWorkerQueue::Task(CHalvornWorkerQueue::StopMarker{}), nullptr, false);
        xQueue.PostJob([&, pOwned] { xLog.Add(999); }, nullptr, false);
        xGate.Open();
    }
    EXPECT_EQ(xLog.Get().back(), 49);
    EXPECT_EQ(pOwned.use_count(), 1);
}

TEST(WorkerQueue, CancellersAndPostersUnderLoadNeverLoseAWakeUp) {
    // Several owners post replaceable jobs and cancel concurrently. With one shared condition
    // and notify-one, a job's end could wake the worker instead of a waiting canceller (or a post
    // a canceller instead of the worker) and hang; and once an owner's last CancelOwner has
    // returned, none of its jobs may run any more.
    CHalvornWorkerQueue xQueue;
    constexpr int kOwners = 4;
    int aOwners[kOwners] = {};
    std::atomic<bool> aCancelled[kOwners] = {};
    std::atomic<int> iLate{0};
    std::vector<std::thread> vThreads;
    for (int o = 0; o < kOwners; ++o)
        vThreads.emplace_back([&, o] {
            for (int i = 0; i < 300; ++i) {
                xQueue.PostJob(
                    [&, o] {
                        if (aCancelled[o].load())
                            ++iLate;
                        std::this_thread::sleep_for(std::chrono::microseconds(20));
                    },
                    &aOwners[o], true);
                if (i % 3 == 0)
                    xQueue.CancelOwner(&aOwners[o]);
            }
            xQueue.CancelOwner(&aOwners[o]);
            aCancelled[o] = true;
        });
    for (std::thread& x : vThreads)
        x.join();
    std::atomic<bool> bLast{false};
    xQueue.PostJob([&] { bLast = true; }, nullptr, false);
    for (int i = 0; i < 10000 && !bLast.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(bLast.load());
    EXPECT_EQ(iLate.load(), 0);
}

TEST(WorkerQueue, TwoCancellersOfOneOwnerBothReturnAndTheWorkerStillWakes) {
    // The end of the running job must wake every canceller waiting for it, and a later post
    // must wake the worker rather than a canceller.
    CHalvornWorkerQueue xQueue;
    Gate xGate;
    xQueue.PostJob([&] { xGate.Enter(); }, A, true);
    xGate.WaitEntered();
    std::atomic<int> iReturned{0};
    std::thread c1([&] { xQueue.CancelOwner(A); ++iReturned; });
    std::thread c2([&] { xQueue.CancelOwner(A); ++iReturned; });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // let both start waiting
    EXPECT_EQ(iReturned.load(), 0);
    xGate.Open();
    for (int i = 0; i < 5000 && iReturned.load() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(iReturned.load(), 2);
    std::atomic<bool> bRan{false};
    xQueue.PostJob([&] { bRan = true; }, B, false);
    for (int i = 0; i < 5000 && !bRan.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(bRan.load());
    if (iReturned.load() < 2)
        xQueue.PostJob([] {}, nullptr, false);  // unblock a stuck canceller so the test can end
    c1.join();
    c2.join();
}

TEST(WorkerQueue, ProcessInstanceIsCreatedOnceEvenFromTwoThreads) {
    CHalvornWorkerQueue* p1 = nullptr;
    CHalvornWorkerQueue* p2 = nullptr;
    std::thread t1([&] { p1 = &Halvorn::OS::GetWorkerQueue(); });
    std::thread t2([&] { p2 = &Halvorn::OS::GetWorkerQueue(); });
    t1.join();
    t2.join();
    EXPECT_EQ(p1, p2);
    EXPECT_EQ(p1, g_pWorkerQueue.get());
    std::atomic<bool> bRan{false};
    p1->PostJob([&] { bRan = true; }, nullptr, false);
    for (int i = 0; i < 5000 && !bRan.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(bRan.load());
}
