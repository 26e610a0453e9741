// The hub's pump: owner claim, refusal off the owner thread and inside a dispatch, draining of
// messages posted during the pump; and the many-producer post path under load.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "runtime/CHalvornHubQueue.h"

namespace {
using Queue = CHalvornHubQueue<int>;
}

TEST(HubQueue, FirstPumpClaimsTheOwnerAndOtherThreadsDrainNothing) {
    auto pQueue = std::make_unique<Queue>();
    EXPECT_FALSE(pQueue->HasOwner());
    int a = 1;
    pQueue->TryPush(a);
    std::vector<int> vSeen;
    EXPECT_EQ(pQueue->Pump([&](int& x) { vSeen.push_back(x); }), 1u);  // claims the owner
    EXPECT_TRUE(pQueue->IsOwnerThread());
    int b = 2;
    pQueue->TryPush(b);
    // Starts at a value the pump cannot give here, so the 0 checked later must have come from the
    // call.
    size_t nOther = 99;
    std::thread([&] {
        EXPECT_FALSE(pQueue->IsOwnerThread());
        // Stores the negated value, so a message wrongly drained on this thread would show up as
        // -2 in vSeen.
        nOther = pQueue->Pump([&](int& x) { vSeen.push_back(-x); });
        EXPECT_FALSE(pQueue->WakeOnOwnerThread([] { FAIL() << "woken off the owner thread"; }));
    }).join();
    EXPECT_EQ(nOther, 0u);
    // The callable runs before the call returns, so message 2 is already in vSeen at the next
    // check.
    EXPECT_TRUE(pQueue->WakeOnOwnerThread([&] { pQueue->Pump([&](int& x) { vSeen.push_back(x); }); }));
    EXPECT_EQ(vSeen, (std::vector<int>{1, 2}));
}

TEST(HubQueue, PumpInsideADispatchDrainsNothingAndPostsDuringThePumpAreDrained) {
    auto pQueue = std::make_unique<Queue>();
    // Pumping the empty queue makes this thread the owner before any message is posted.
    pQueue->Pump([](int&) {});
    std::vector<int> vSeen;
    for (int i : {1, 2}) {
        int x = i;
        pQueue->TryPush(x);
    }
    // A std::function and not auto, because the lambda has to name itself to try the nested pump.
    std::function<void(int&)> fnDispatch = [&](int& x) {
        Queue::DispatchScope xScope(*pQueue);  // as DispatchNow raises the depth
        vSeen.push_back(x);
        if (x == 1) {
            int y = 3;
            pQueue->TryPush(y);
            EXPECT_EQ(pQueue->Pump(fnDispatch), 0u);  // re-entered from a consumer
        }
    };
    // Message 1 posts 3 behind 2, and the nested pump takes nothing, so this outer pump drains 1,
    // 2 and 3 and counts all three.
    EXPECT_EQ(pQueue->Pump(fnDispatch), 3u);
    EXPECT_EQ(vSeen, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(pQueue->GetDispatchDepth(), 0);
}

TEST(HubQueue, PostsFromManyThreadsReachTheOwnerOnceEach) {
    auto pQueue = std::make_unique<Queue>();
    pQueue->Pump([](int&) {});
    constexpr int kThreads = 6;
    constexpr int kEach = 5000;
    std::atomic<int> iDropped{0};
    std::atomic<bool> bDone{false};
    std::vector<std::thread> vPosters;
    for (int t = 0; t < kThreads; ++t)
        vPosters.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                // Gives each message its own number, which is also its index in vCount: thread 2
                // with i = 7 posts 10007, and the highest is 29999.
                int x = t * kEach + i;
                if (!pQueue->TryPush(x))
                    ++iDropped;  // a full queue drops the message, as the hub does
            }
        });
    std::vector<int> vCount(kThreads * kEach, 0);
    // Joining on a separate thread leaves this one, the owner, free to drain while the posters are
    // still filling the queue.
    std::thread xJoiner([&] {
        for (std::thread& x : vPosters)
            x.join();
        bDone = true;
    });
    int iReceived = 0;
    for (;;) {
        // Read before the pump on purpose. If it was already true, all posts had finished and this
        // pump takes what is left; read after the pump, messages posted in between could be
        // missed.
        const bool bWasDone = bDone.load();
        iReceived += static_cast<int>(pQueue->Pump([&](int& x) { ++vCount[x]; }));
        if (bWasDone)
            break;
        std::this_thread::yield();
    }
    xJoiner.join();
    // Each message is either received or counted as dropped, so the two must add up to 30000.
    EXPECT_EQ(iReceived + iDropped.load(), kThreads * kEach);
    for (int c : vCount)
        ASSERT_LE(c, 1);
}
