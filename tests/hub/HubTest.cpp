// The hub on its own: immediate dispatch on the owner thread, queueing and waking from other
// threads, the pump's refusals, nesting, detaching during a dispatch, the full queue, and what
// the hub's destruction leaves behind.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CHalvornHubBase.h"
#include "Halvorn.Interface.Hub.pb.h"
#include "HubMessage.h"

namespace {

// Checks when a hub dispatches a message at once, when it queues it, and who gets woken. Posts
// carry numbered envelopes, Recorder consumers append what they see to the owner's vSeen, and the
// tests compare that list with the expected order. The fixture's hub has a wake routine that
// reports to a shared WakeLog through a global pointer, while the tests outside the fixture use
// the plain hub. No thread owns a hub until its first pump, so tests that need immediate dispatch
// must pump first. vSeen has no lock and relies on consumers running only on the owner thread.
struct Owner {
    std::vector<std::string> vSeen;  // "<consumer>:<message id>", in dispatch order
};

using Hub = CHalvornHubBase<Owner, HubMessage>;
using NotifyHub = CHalvornCustomNotifyHub<Owner, HubMessage>;
using Handle = std::unique_ptr<Hub::Subscription>;

HubMessage Envelope(uint32_t uId) {
    auto pEnvelope = std::make_unique<Halvorn::Interface::Hub::Message>();
    pEnvelope->set_message_id(uId);
    return HubMessage{std::unique_ptr<google::protobuf::Message>(std::move(pEnvelope))};
}

// Yields 0 when the message no longer holds an envelope, for example after it has moved into the
// queue. An id of 0 therefore does not prove by itself that the envelope is intact.
uint32_t IdOf(HubMessage* pMessage) {
    const auto* pEnvelope = dynamic_cast<const Halvorn::Interface::Hub::Message*>(GetOwnedMessage(pMessage));
    return pEnvelope != nullptr ? pEnvelope->message_id() : 0u;
}

// A consumer that records "<name>:<id>" in the owner and answers bResult.
Hub::Filter Recorder(const std::string& sName, bool bResult = false) {
    // The name is captured by value, because the consumer lives on in the hub after the argument
    // is gone.
    return [sName, bResult](HubMessage* pMessage, Owner* pOwner) {
        pOwner->vSeen.push_back(sName + ":" + std::to_string(IdOf(pMessage)));
        return bResult;
    };
}

// Counts the wake routine's calls and remembers what it was handed.
struct WakeLog {
    std::atomic<int> iCalls{0};
    std::atomic<NotifyHub*> pHub{nullptr};
    std::atomic<Owner*> pOwner{nullptr};
    std::atomic<std::thread::id> idThread{};
};
// LogWake is handed only the hub and its owner, so it finds the current fixture's log through this
// pointer. It is set from SetUp to TearDown and null otherwise.
WakeLog* g_pWakeLog = nullptr;
// Runs on whichever thread posted, hence the atomic fields. The count is raised last, so a reader
// that sees the new count also sees the hub, owner and thread stored for that call.
void LogWake(NotifyHub* pHub, Owner* pOwner) {
    g_pWakeLog->pHub = pHub;
    g_pWakeLog->pOwner = pOwner;
    g_pWakeLog->idThread = std::this_thread::get_id();
    ++g_pWakeLog->iCalls;
}

class HubFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before the routine is installed, since LogWake dereferences the pointer without a
        // check.
        g_pWakeLog = &xWake;
        pHub = std::make_unique<NotifyHub>(&xOwner, 512);
        pHub->SetWakeRoutine(&LogWake);
    }
    void TearDown() override {
        // The hub goes first, so its wake routine cannot be called once the log pointer is null.
        pHub.reset();
        g_pWakeLog = nullptr;
    }
    // Pumping is how a thread becomes the owner. The tests call this before they post anything, so
    // the pump itself dispatches nothing.
    void ClaimOwnerHere() { pHub->PumpMessages(); }

    // The owner and the log are declared before the hub because members are destroyed in reverse
    // order, and the hub holds a pointer to the owner.
    Owner xOwner;
    WakeLog xWake;
    std::unique_ptr<NotifyHub> pHub;
};

}  // namespace

TEST_F(HubFixture, PostOnTheOwnerThreadReachesEveryConsumerInOrderBeforeItReturns) {
    ClaimOwnerHere();
    std::vector<Handle> vHandles;
    vHandles.push_back(pHub->Subscribe(Recorder("a", true)));  // a consumer that claims the message
    vHandles.push_back(pHub->Subscribe(Recorder("b")));
    vHandles.push_back(pHub->Subscribe(Recorder("c")));
    HubMessage xMessage = Envelope(7);
    // The true that the first consumer returns does not end the dispatch; b and c still receive
    // message 7.
    EXPECT_TRUE(pHub->PostMessage(&xMessage, true));
    EXPECT_EQ(xOwner.vSeen, (std::vector<std::string>{"a:7", "b:7", "c:7"}));
    EXPECT_EQ(IdOf(&xMessage), 7u) << "a message dispatched at once stays with the poster";
    EXPECT_EQ(xWake.iCalls, 0);
    EXPECT_EQ(pHub->GetDispatchDepth(), 0);
}

TEST_F(HubFixture, BeforeTheFirstPumpEveryPostIsQueuedAndTheOwnerWokenThroughTheWakeRoutine) {
    Handle pHandle = pHub->Subscribe(Recorder("a"));
    HubMessage xMessage = Envelope(1);
    // Delivery is requested on the thread that will later own the hub, but without an owner even
    // this thread counts as foreign, so the message is queued.
    EXPECT_TRUE(pHub->PostMessage(&xMessage, true));
    EXPECT_TRUE(xOwner.vSeen.empty());
    EXPECT_EQ(GetOwnedMessage(&xMessage), nullptr) << "a queued message moves into the hub";
    EXPECT_EQ(xWake.iCalls, 1);
    EXPECT_EQ(xWake.pHub.load(), pHub.get());
    EXPECT_EQ(xWake.pOwner.load(), &xOwner);
    EXPECT_FALSE(pHub->HasOwner());

    pHub->PumpMessages();  // claims this thread and drains
    // The second pump finds the queue empty. If the first one left the message behind, a:1 would
    // appear twice.
    pHub->PumpMessages();
    EXPECT_EQ(xOwner.vSeen, (std::vector<std::string>{"a:1"})) << "dispatched exactly once";
    EXPECT_TRUE(pHub->IsOwnerThread());
}

TEST_F(HubFixture, PostWithoutDeliveryOnlyQueuesEvenOnTheOwnerThread) {
    ClaimOwnerHere();
    Handle pHandle = pHub->Subscribe(Recorder("a"));
    HubMessage xMessage = Envelope(3);
    // Passing false suppresses both the immediate dispatch and the wake-up, so the message waits
    // until somebody pumps.
    EXPECT_TRUE(pHub->PostMessage(&xMessage, false));
    EXPECT_TRUE(xOwner.vSeen.empty());
    EXPECT_EQ(xWake.iCalls, 0);
    pHub->PumpMessages();
    EXPECT_EQ(xOwner.vSeen, (std::vector<std::string>{"a:3"}));
}

TEST_F(HubFixture, PostFromAnotherThreadIsQueuedAndWakesOnThePostingThread) {
    ClaimOwnerHere();
    Handle pHandle = pHub->Subscribe(Recorder("a"));
    // Plain variables are enough here, because the join orders the thread's writes before the
    // checks.
    std::thread::id idPoster;
    bool bPosted = false;
    std::thread([&] {
        idPoster = std::this_thread::get_id();
        HubMessage xMessage = Envelope(5);
        bPosted = pHub->PostMessage(&xMessage, true);
    }).join();
    EXPECT_TRUE(bPosted);
    EXPECT_EQ(xWake.iCalls, 1);
    EXPECT_EQ(xWake.idThread.load(), idPoster);
    EXPECT_TRUE(xOwner.vSeen.empty()) << "filters run only on the owner thread";
    pHub->PumpMessages();
    EXPECT_EQ(xOwner.vSeen, (std::vector<std::string>{"a:5"}));
}

TEST_F(HubFixture, PumpOnAThreadOtherThanTheOwnerDrainsNothing) {
    ClaimOwnerHere();
    Handle pHandle = pHub->Subscribe(Recorder("a"));
    HubMessage xMessage = Envelope(9);
    ASSERT_TRUE(pHub->PostMessage(&xMessage, false));
    std::thread([&] {
        EXPECT_FALSE(pHub->IsOwnerThread());
        pHub->PumpMessages();
        pHub->Wake();  // the plain wake-up off the owner thread: nothing
    }).join();
    EXPECT_TRUE(xOwner.vSeen.empty());
    pHub->Wake();  // on the owner thread the wake-up pumps
    EXPECT_EQ(xOwner.vSeen, (std::vector<std::string>{"a:9"}));
}

TEST_F(HubFixture, AFilterThatPostsDispatchesNestedAndAPumpInsideAFilterDrainsNothing) {
    ClaimOwnerHere();
    // Queued ahead of the outer post so that the pump inside the filter has something it could
    // wrongly drain.
    HubMessage xQueued = Envelope(30);
    ASSERT_TRUE(pHub->PostMessage(&xQueued, false));
    Handle pFirst = pHub->Subscribe([&](HubMessage* pMessage, Owner* pOwner) {
        const uint32_t uId = IdOf(pMessage);
        pOwner->vSeen.push_back("a:" + std::to_string(uId));
        if (uId == 10) {
            EXPECT_EQ(pHub->GetDispatchDepth(), 1);
            pHub->PumpMessages();  // re-entered from a consumer: message 30 stays queued
            HubMessage xInner = Envelope(20);
            // The inner post is dispatched completely before it returns: message 20 reaches a and
            // b while b has not yet seen message 10. That gives a:10, a:20, b:20, b:10.
            pHub->PostMessage(&xInner, true);
        }
        return false;
    });
    Handle pSecond = pHub->Subscribe(Recorder("b"));
    HubMessage xOuter = Envelope(10);
    pHub->PostMessage(&xOuter, true);
    EXPECT_EQ(xOwner.vSeen, (std::vector<std::string>{"a:10", "a:20", "b:20", "b:10"}));
    xOwner.vSeen.clear();
    pHub->PumpMessages();
    EXPECT_EQ(xOwner.vSeen, (std::vector<std::string>{"a:30", "b:30"}));
}

TEST_F(HubFixture, DetachingAndSubscribingDuringADispatch) {
    ClaimOwnerHere();
    // Declared ahead of the filters, which capture them by reference and use them before or after
    // they are assigned.
    Handle pSelf, pLater, pLast, pAdded;
    pSelf = pHub->Subscribe([&](HubMessage* pMessage, Owner* pOwner) {
        pOwner->vSeen.push_back("self:" + std::to_string(IdOf(pMessage)));
        // The handle is destroyed while its own filter is still running, so the filter touches
        // none of its captures after this line.
        pSelf.reset();  // detaches itself while it runs
        return false;
    });
    Handle pKiller = pHub->Subscribe([&](HubMessage* pMessage, Owner* pOwner) {
        pOwner->vSeen.push_back("killer:" + std::to_string(IdOf(pMessage)));
        // Detach leaves the handle object in place, so this branch runs again for the second
        // message and expects 0 from the repeated call too.
        if (pLater) {
            EXPECT_EQ(pLater->Detach(), 0);  // a consumer not reached yet
        }
        // Without this check every message would add another consumer.
        if (!pAdded)
            pAdded = pHub->Subscribe(Recorder("added"));
        return false;
    });
    pLater = pHub->Subscribe(Recorder("later"));
    pLast = pHub->Subscribe(Recorder("last"));

    HubMessage xFirst = Envelope(1);
    pHub->PostMessage(&xFirst, true);
    EXPECT_EQ(xOwner.vSeen, (std::vector<std::string>{"self:1", "killer:1", "last:1"}))
        << "a detached consumer is skipped; one subscribed during the dispatch waits for the next message";
    // Detaching ends the subscription but not the handle, which can still be asked and then
    // reports id -1 and no hub.
    EXPECT_FALSE(pLater->IsAttached());
    EXPECT_EQ(pLater->GetId(), -1);
    EXPECT_EQ(pLater->GetHub(), nullptr);

    xOwner.vSeen.clear();
    HubMessage xSecond = Envelope(2);
    pHub->PostMessage(&xSecond, true);
    EXPECT_EQ(xOwner.vSeen, (std::vector<std::string>{"killer:2", "last:2", "added:2"}));
    // The three left are killer, last and added; self and later have detached.
    EXPECT_EQ(pHub->GetConsumerCount(), 3u);
}

TEST_F(HubFixture, AFullQueueRefusesTheNextMessageUntilOneIsTaken) {
    Handle pHandle = pHub->Subscribe(Recorder("a"));
    // The queue holds 1024 messages. Ids 0 to 1023 fill it, so the next post is the first to be
    // refused.
    for (uint32_t i = 0; i < 1024; ++i) {
        HubMessage xMessage = Envelope(i);
        ASSERT_TRUE(pHub->PostMessage(&xMessage, false)) << i;
    }
    HubMessage xRefused = Envelope(5000);
    EXPECT_FALSE(pHub->PostMessage(&xRefused, false));
    EXPECT_EQ(IdOf(&xRefused), 5000u) << "a refused message stays with the caller";
    // The same refusal from another thread, this time with delivery requested, which would wake
    // the owner if the message had been queued.
    std::thread([&] {
        HubMessage xAlsoRefused = Envelope(5001);
        EXPECT_FALSE(pHub->PostMessage(&xAlsoRefused, true));
    }).join();
    EXPECT_EQ(xWake.iCalls, 0) << "nothing is woken for a message that was not queued";
    // One pump claims the thread and empties the whole queue in posting order, which makes room
    // for message 6000.
    pHub->PumpMessages();
    ASSERT_EQ(xOwner.vSeen.size(), 1024u);
    EXPECT_EQ(xOwner.vSeen.front(), "a:0");
    EXPECT_EQ(xOwner.vSeen.back(), "a:1023");
    HubMessage xAccepted = Envelope(6000);
    EXPECT_TRUE(pHub->PostMessage(&xAccepted, false));
}

TEST_F(HubFixture, AnEmptyFilterIsRefused) {
    // No handle comes back, so a caller that may pass an empty filter has to check for null.
    EXPECT_EQ(pHub->Subscribe(Hub::Filter()), nullptr);
    EXPECT_EQ(pHub->GetConsumerCount(), 0u);
}

namespace {
// A producer that checks that the hub tells it once, before deleting it.
struct TestProducer : Hub::Producer {
    explicit TestProducer(std::vector<std::string>* pLog) : m_pLog(pLog) {}
    // Only exactly one OnDetach counts as correct; none or two are both logged as deleted without
    // detach.
    ~TestProducer() override { m_pLog->push_back(m_iDetaches == 1 ? "deleted after detach" : "deleted without detach"); }
    bool OnAttach(Hub* pHub, Hub::Producer* pSelf) override {
        // GetHub must already return the hub when OnAttach runs, and the second argument must be
        // the producer itself.
        m_pLog->push_back(pHub == GetHub() && pSelf == this ? "attached" : "attached wrongly");
        return true;
    }
    void OnDetach() override {
        ++m_iDetaches;
        m_pLog->push_back("detached");
    }
    // Not owned. The destructor still writes to it, so the log has to outlive the producer.
    std::vector<std::string>* m_pLog;
    int m_iDetaches = 0;
};
}  // namespace

TEST_F(HubFixture, DetachingAProducerTellsItOnceBeforeItIsDeleted) {
    std::vector<std::string> vLog;
    // The hub takes ownership of the producer, and the returned handle controls how long it stays
    // attached.
    Handle pHandle = pHub->AddProducer(std::make_unique<TestProducer>(&vLog));
    ASSERT_NE(pHandle, nullptr);
    EXPECT_EQ(pHandle->GetState(), Hub::Subscription::kProducer);
    EXPECT_EQ(pHub->GetProducerCount(), 1u);
    EXPECT_EQ(pHandle->Detach(), 0);
    // A repeated Detach also returns 0 and does not notify the producer again; otherwise the log
    // would hold a second "detached".
    EXPECT_EQ(pHandle->Detach(), 0);
    EXPECT_EQ(vLog, (std::vector<std::string>{"attached", "detached", "deleted after detach"}));
    EXPECT_EQ(pHub->GetProducerCount(), 0u);
}

TEST_F(HubFixture, DestroyingTheHubDetachesEveryHandleAndDropsQueuedMessages) {
    std::vector<std::string> vLog;
    Handle pConsumer = pHub->Subscribe(Recorder("a"));
    Handle pProducer = pHub->AddProducer(std::make_unique<TestProducer>(&vLog));
    for (uint32_t i = 0; i < 3; ++i) {
        HubMessage xMessage = Envelope(i);
        pHub->PostMessage(&xMessage, true);  // no owner yet: queued (the leak check sees them go)
    }
    // Both handles are still held here, so the hub has to detach them itself and leave them
    // usable.
    pHub.reset();
    EXPECT_TRUE(xOwner.vSeen.empty()) << "queued messages are destroyed undelivered";
    EXPECT_EQ(vLog, (std::vector<std::string>{"attached", "detached", "deleted after detach"}));
    for (Hub::Subscription* pHandle : {pConsumer.get(), pProducer.get()}) {
        EXPECT_EQ(pHandle->GetState(), Hub::Subscription::kDetached);
        EXPECT_EQ(pHandle->Detach(), 0) << "harmless once the hub is gone";
    }
}

TEST(Hub, SerialsComeFromOneProcessWideCounter) {
    Owner xOwner;
    Hub xFirst(&xOwner, 512);
    Hub xSecond(&xOwner, 1);
    // A difference of exactly one holds only while no other hub is created between the two. The
    // differing second constructor argument has no effect on the serial.
    EXPECT_EQ(xSecond.GetHubSerial(), xFirst.GetHubSerial() + 1);
}

TEST(HubThreads, ManyThreadsPostingReachTheOwnerExactlyOnceEach) {
    Owner xOwner;
    Hub xHub(&xOwner, 512);
    xHub.PumpMessages();  // this thread owns the hub
    constexpr int kThreads = 6;
    constexpr int kEach = 3000;
    // One slot per posted index, 6 * 3000 = 18000, starting at 0. Thread 5 writes the last one: 5
    // * 3000 + 2999 = 17999.
    std::vector<int> vCount(kThreads * kEach, 0);
    Handle pHandle = xHub.Subscribe([&](HubMessage* pMessage, Owner*) {
        // The message is a variant, and get_if yields null for any other kind, which is then
        // ignored.
        if (auto* pNotify = std::get_if<Halvorn::ModelHub::ParamNotify>(pMessage))
            ++vCount[size_t(pNotify->iIndex)];
        return false;
    });
    std::atomic<int> iRefused{0};
    std::atomic<int> iRunning{kThreads};
    std::vector<std::thread> vPosters;
    for (int t = 0; t < kThreads; ++t)
        vPosters.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                HubMessage xMessage{Halvorn::ModelHub::ParamNotify{t * kEach + i, 0.5f}};
                if (!xHub.PostMessage(&xMessage, true)) {
                    ++iRefused;  // a full queue drops the message, as the hub's callers accept
                    std::this_thread::yield();
                }
            }
            --iRunning;
        });
    // Pumping while the posters run keeps making room in the queue, which would otherwise stay
    // full and refuse the rest.
    while (iRunning.load() > 0)
        xHub.PumpMessages();
    for (std::thread& xPoster : vPosters)
        xPoster.join();
    // A poster can queue its last message after the loop's final pump and then lower iRunning.
    // This pump collects such messages; without it the sum below could fall short.
    xHub.PumpMessages();
    int iDelivered = 0;
    for (int n : vCount) {
        ASSERT_LE(n, 1);
        iDelivered += n;
    }
    EXPECT_EQ(iDelivered + iRefused.load(), kThreads * kEach);
    // The sum above would also hold if every post had been refused, so this requires that
    // something was delivered.
    EXPECT_GT(iDelivered, 0);
}

TEST(HubThreads, SubscribingAndDetachingFromOtherThreadsWhileTheOwnerDispatches) {
    Owner xOwner;
    Hub xHub(&xOwner, 512);
    xHub.PumpMessages();
    std::atomic<int> iCalls{0};
    std::atomic<bool> bStop{false};
    std::thread xChurn([&] {
        while (!bStop.load()) {
            // The handle lives for one turn of the loop, so consumers come and go while the owner
            // thread dispatches. How many calls they receive depends on timing, and so iCalls is
            // not checked.
            Handle pHandle = xHub.Subscribe([&](HubMessage*, Owner*) {
                ++iCalls;
                return false;
            });
            std::this_thread::yield();
        }  // each handle detaches as it goes
    });
    // This thread owns the hub, so each post is dispatched at once and the queue does not fill up
    // over the 20000 rounds.
    for (int i = 0; i < 20000; ++i) {
        HubMessage xMessage{Halvorn::ModelHub::ParamSet{i, 0.0f}};
        xHub.PostMessage(&xMessage, true);
    }
    bStop = true;
    xChurn.join();
    EXPECT_EQ(xHub.GetConsumerCount(), 0u);
}
