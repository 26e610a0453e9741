// The main-thread async service over the executor in manual mode: inline runs on the main
// thread, queued runs from other threads, and what a release does to queued and later events.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ManualMainThread.h"
#include "runtime/CHalvornOSMacAsyncService.h"

using namespace Halvorn::OS;

namespace {
// The two vectors run in parallel: entry i of vOnMain tells whether call i of vCalls ran on the
// main thread. Neither is locked, which works because callbacks run only inline or in Pump, on the
// test's own thread.
struct Record {
    std::vector<std::pair<int32_t, void*>> vCalls;
    std::vector<bool> vOnMain;
};
// Stores pData twice over, as the record to write to and as a value in the call, so a test can
// check that the pointer came through unchanged.
void Remember(int32_t iValue, void* pData) {
    auto* pRecord = static_cast<Record*>(pData);
    pRecord->vCalls.emplace_back(iValue, pData);
    pRecord->vOnMain.push_back(CHalvornMainThread::IsMainThread());
}
// Joins before it returns, so the post is complete by then and successive calls queue their events
// in a fixed order. The new thread does not hold the main lock, so the event is queued and not run
// inline.
void PostFromAnotherThread(IAsyncService* pService, Record* pRecord, int32_t iValue) {
    std::thread([=] { PostToMainThread(pService, &Remember, iValue, pRecord); }).join();
}
}  // namespace

using AsyncService = ManualMainThread;

TEST_F(AsyncService, PostOnTheMainThreadRunsBeforeItReturns) {
    // Live services are counted for the whole process, so the tests compare with a starting value
    // and not with zero.
    const int32_t iLiveBefore = CHalvornOSMacAsyncService::GetLiveServiceCount();
    IAsyncService* pService = CreateAsyncService();
    Record xRecord;
    {
        // Holding the lock makes this thread count as the main thread. The size check inside the
        // scope, with no Pump before it, proves that the callback ran during the post.
        CHalvornMainLock xMain;
        PostToMainThread(pService, &Remember, 42, &xRecord);
        ASSERT_EQ(xRecord.vCalls.size(), 1u);
    }
    EXPECT_EQ(xRecord.vCalls[0], std::make_pair(int32_t(42), static_cast<void*>(&xRecord)));
    EXPECT_TRUE(xRecord.vOnMain[0]);
    ReleaseAsyncService(pService);  // nothing pending: freed at once
    EXPECT_EQ(CHalvornOSMacAsyncService::GetLiveServiceCount(), iLiveBefore);
}

TEST_F(AsyncService, PostFromAnotherThreadRunsLaterOnTheMainThreadInOrder) {
    IAsyncService* pService = CreateAsyncService();
    Record xRecord;
    for (int32_t i = 1; i <= 3; ++i)
        PostFromAnotherThread(pService, &xRecord, i);
    // The posting threads have finished, but in manual mode nothing runs until the test pumps.
    EXPECT_TRUE(xRecord.vCalls.empty());
    EXPECT_EQ(static_cast<CHalvornOSMacAsyncService*>(pService)->GetPendingCount(), 3);
    // Pump answers how many jobs it ran, here one for each queued event.
    EXPECT_EQ(Main().Pump(), 3u);
    ASSERT_EQ(xRecord.vCalls.size(), 3u);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(xRecord.vCalls[i].first, i + 1);
        EXPECT_TRUE(xRecord.vOnMain[i]);
    }
    EXPECT_EQ(static_cast<CHalvornOSMacAsyncService*>(pService)->GetPendingCount(), 0);
    ReleaseAsyncService(pService);
}

TEST_F(AsyncService, ReleaseDropsQueuedEventsAndTheLastOneFreesTheService) {
    const int32_t iLiveBefore = CHalvornOSMacAsyncService::GetLiveServiceCount();
    IAsyncService* pService = CreateAsyncService();
    Record xRecord;
    for (int32_t i = 1; i <= 3; ++i)
        PostFromAnotherThread(pService, &xRecord, i);
    {
        // The release is made as the main thread, while the three events are still waiting in the
        // executor.
        CHalvornMainLock xMain;
        ReleaseAsyncService(pService);
    }
    EXPECT_EQ(CHalvornOSMacAsyncService::GetLiveServiceCount(), iLiveBefore + 1);  // three still queued
    // A post after the release (while the service still lives) is dropped.
    PostFromAnotherThread(pService, &xRecord, 99);
    // The answer is 3 and not 4: the three dropped events still pass through the executor without
    // calling back, while the late post of 99 never became a job. The last of the three frees the
    // service.
    EXPECT_EQ(Main().Pump(), 3u);
    EXPECT_TRUE(xRecord.vCalls.empty());
    EXPECT_EQ(CHalvornOSMacAsyncService::GetLiveServiceCount(), iLiveBefore);
}

TEST_F(AsyncService, NullServiceIsIgnoredAndHandleReleasesOnDestruction) {
    Record xRecord;
    ReleaseAsyncService(nullptr);
    // A post to a null service must leave no job behind, which the following Pump shows by
    // answering 0.
    PostToMainThread(nullptr, &Remember, 1, &xRecord);
    EXPECT_EQ(Main().Pump(), 0u);
    EXPECT_TRUE(xRecord.vCalls.empty());

    const int32_t iLiveBefore = CHalvornOSMacAsyncService::GetLiveServiceCount();
    {
        // The handle releases the service at the end of this scope with event 5 still queued, so
        // the service stays alive until the Pump below drops that event.
        AsyncServiceHandle xHandle(CreateAsyncService());
        PostFromAnotherThread(xHandle.Get(), &xRecord, 5);
    }
    EXPECT_EQ(CHalvornOSMacAsyncService::GetLiveServiceCount(), iLiveBefore + 1);
    Main().Pump();
    EXPECT_TRUE(xRecord.vCalls.empty());
    EXPECT_EQ(CHalvornOSMacAsyncService::GetLiveServiceCount(), iLiveBefore);
}

namespace {
// Shared by the callbacks below through pData; vOrder is the trace the tests compare. The struct
// does not release pService, so either the test or a callback has to, exactly once.
struct Nested {
    IAsyncService* pService;
    std::vector<int32_t> vOrder;
};
void Inner(int32_t iValue, void* pData) { static_cast<Nested*>(pData)->vOrder.push_back(iValue); }
// Called with 10, it records 10, then Inner records 11 during the post, then 12 is recorded. Had
// the nested post been queued, the order would be 10, 12, 11.
void Outer(int32_t iValue, void* pData) {
    auto* p = static_cast<Nested*>(pData);
    p->vOrder.push_back(iValue);
    PostToMainThread(p->pService, &Inner, iValue + 1, p);  // on the main thread: runs inline
    p->vOrder.push_back(iValue + 2);
}
// The -1 is written after the release, which shows that the callback carries on normally once the
// service has been released under it.
void ReleaseInside(int32_t, void* pData) {
    auto* p = static_cast<Nested*>(pData);
    ReleaseAsyncService(p->pService);
    p->vOrder.push_back(-1);
}
}  // namespace

TEST_F(AsyncService, CallbackThatPostsRunsTheSecondEventInline) {
    Nested xNested{CreateAsyncService(), {}};
    std::thread([&] { PostToMainThread(xNested.pService, &Outer, 10, &xNested); }).join();
    Main().Pump();
    EXPECT_EQ(xNested.vOrder, (std::vector<int32_t>{10, 11, 12}));
    ReleaseAsyncService(xNested.pService);
}

TEST_F(AsyncService, ReleaseFromInsideACallbackDropsTheRestAndFreesSafely) {
    const int32_t iLiveBefore = CHalvornOSMacAsyncService::GetLiveServiceCount();
    Nested xNested{CreateAsyncService(), {}};
    // Both posts come from one thread, so ReleaseInside is ahead of Inner in the queue, and the
    // join makes sure both are queued before the pump.
    std::thread([&] {
        PostToMainThread(xNested.pService, &ReleaseInside, 0, &xNested);
        PostToMainThread(xNested.pService, &Inner, 7, &xNested);
    }).join();
    Main().Pump();
    // Inner's 7 is absent: its event was already queued when the callback ahead of it released the
    // service, and so it was dropped.
    EXPECT_EQ(xNested.vOrder, (std::vector<int32_t>{-1}));
    EXPECT_EQ(CHalvornOSMacAsyncService::GetLiveServiceCount(), iLiveBefore);
}
