// The hub's pump (PumpMessages): owner claim, refusal off the owner thread and inside a dispatch,
// draining of messages queued during the pump; and the many-producer post path under load.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "CHalvornHubBase.h"
#include "Halvorn.Interface.Hub.pb.h"
#include "HubMessage.h"

namespace {

// Exercises a hub's queue with numbered envelopes that are posted without delivery, so a consumer
// sees them only once a pump drains them. QueueOn wraps a number in an envelope and posts it, and
// the consumer reads the number back with PumpNumberOf. The first thread to pump becomes the hub's
// owner, so a test has to pump on its own thread before it can count on draining there. Consumers
// write to plain locals without locks because they run only inside the owner's pump.
struct PumpOwner {};
using PumpHub = CHalvornHubBase<PumpOwner, HubMessage>;

HubMessage PumpNumbered(uint32_t uId) {
    auto pEnvelope = std::make_unique<Halvorn::Interface::Hub::Message>();
    pEnvelope->set_message_id(uId);
    return HubMessage{std::unique_ptr<google::protobuf::Message>(std::move(pEnvelope))};
}

// Returns 0 for a message without a readable envelope. The tests number their messages from 1, so
// 0 cannot be mistaken for one of them.
uint32_t PumpNumberOf(HubMessage* pMessage) {
    const auto* pEnvelope = dynamic_cast<const Halvorn::Interface::Hub::Message*>(GetOwnedMessage(pMessage));
    return pEnvelope != nullptr ? pEnvelope->message_id() : 0u;
}

// Queues message uId without dispatching it; false when the hub refused it.
bool QueueOn(PumpHub& xHub, uint32_t uId) {
    HubMessage xMessage = PumpNumbered(uId);
    return xHub.PostMessage(&xMessage, false);
}

}  // namespace

TEST(HubPump, FirstPumpClaimsTheOwnerAndOtherThreadsDrainNothing) {
    PumpOwner xOwner;
    auto pHub = std::make_unique<PumpHub>(&xOwner, 0);
    std::vector<int> vSeen;
    auto pHandle = pHub->Subscribe([&](HubMessage* pMessage, PumpOwner*) {
        // The sign records the thread: message 1 gives 1 on the owner thread and -1 elsewhere, so
        // comparing vSeen checks order and thread together.
        vSeen.push_back(static_cast<int>(PumpNumberOf(pMessage)) * (pHub->IsOwnerThread() ? 1 : -1));
        return false;
    });
    EXPECT_FALSE(pHub->HasOwner());
    ASSERT_TRUE(QueueOn(*pHub, 1));
    pHub->PumpMessages();  // claims the owner
    EXPECT_TRUE(pHub->IsOwnerThread());
    EXPECT_EQ(vSeen, (std::vector<int>{1}));
    ASSERT_TRUE(QueueOn(*pHub, 2));
    std::thread([&] {
        EXPECT_FALSE(pHub->IsOwnerThread());
        pHub->PumpMessages();
        pHub->Wake();
    }).join();
    EXPECT_EQ(vSeen, (std::vector<int>{1}));
    pHub->Wake();  // on the owner thread the wake-up pumps
    EXPECT_EQ(vSeen, (std::vector<int>{1, 2}));
}

TEST(HubPump, PumpInsideADispatchDrainsNothingAndPostsDuringThePumpAreDrained) {
    PumpOwner xOwner;
    auto pHub = std::make_unique<PumpHub>(&xOwner, 0);
    pHub->PumpMessages();
    std::vector<uint32_t> vSeen;
    auto pHandle = pHub->Subscribe([&](HubMessage* pMessage, PumpOwner*) {
        const uint32_t uId = PumpNumberOf(pMessage);
        vSeen.push_back(uId);
        if (uId == 1) {
            EXPECT_TRUE(QueueOn(*pHub, 3));
            // Message 2 and the new 3 are both waiting here. They are left to the outer pump,
            // which continues until the queue is empty and so also reaches 3.
            pHub->PumpMessages();  // re-entered from a consumer: drains nothing
            EXPECT_EQ(vSeen.size(), 1u);
        }
        return false;
    });
    ASSERT_TRUE(QueueOn(*pHub, 1));
    ASSERT_TRUE(QueueOn(*pHub, 2));
    pHub->PumpMessages();
    EXPECT_EQ(vSeen, (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(pHub->GetDispatchDepth(), 0);
}

TEST(HubPump, PostsFromManyThreadsReachTheOwnerOnceEach) {
    PumpOwner xOwner;
    auto pHub = std::make_unique<PumpHub>(&xOwner, 0);
    pHub->PumpMessages();
    constexpr int kThreads = 6;
    constexpr int kEach = 5000;
    // Numbers run from 1 to 6 * 5000 = 30000, which needs 30001 slots. Slot 0 would collect
    // messages whose envelope could not be read.
    std::vector<int> vCount(kThreads * kEach + 1, 0);
    int iReceived = 0;
    auto pHandle = pHub->Subscribe([&](HubMessage* pMessage, PumpOwner*) {
        ++vCount[PumpNumberOf(pMessage)];
        ++iReceived;
        return false;
    });
    std::atomic<int> iRefused{0};
    std::atomic<bool> bDone{false};
    std::vector<std::thread> vPosters;
    for (int t = 0; t < kThreads; ++t)
        vPosters.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                if (!QueueOn(*pHub, static_cast<uint32_t>(t * kEach + i + 1)))
                    ++iRefused;  // a full queue refuses the message
        });
    // The joins run on a separate thread because this one must keep pumping. bDone becomes true
    // only after the last poster has returned.
    std::thread xJoiner([&] {
        for (std::thread& x : vPosters)
            x.join();
        bDone = true;
    });
    for (;;) {
        // Read before the pump, so the pass that sees true still drains everything posted earlier.
        // Reading it afterwards could end the loop with messages still queued, and the sum below
        // would fall short.
        const bool bWasDone = bDone.load();
        pHub->PumpMessages();
        if (bWasDone)
            break;
        std::this_thread::yield();
    }
    xJoiner.join();
    EXPECT_EQ(iReceived + iRefused.load(), kThreads * kEach);
    EXPECT_EQ(vCount[0], 0);
    // A count of 0 is valid, since that message may have been refused; 2 would mean it was
    // dispatched twice.
    for (int c : vCount)
        ASSERT_LE(c, 1);
}
