// The message hub of one plug-in instance. Consumers are filter functions that see every message
// dispatched on the hub; producers are objects the hub owns and tells when they are dropped
// (HubMux::HubLink is the one kind). Every model is a hub (CHalvornCustomNotifyHub below).
//
// Threads. The first pump makes its caller the hub's owner for the hub's life. A message posted
// on the owner is dispatched at once, before PostMessage returns; a message posted anywhere else
// is moved into the hub's 1024-slot lock-free queue and the hub is woken, and the owner drains
// the queue later with PumpMessages. The main thread is a role on Linux (the executor thread, or
// whichever host thread holds the main lock), so a hub first pumped in that role is owned by the
// role, not by one thread identity: every main-thread caller then dispatches and drains, and
// queued messages cannot be stranded on a thread the host stops using. A message that finds the
// queue full is refused: the hub counts it and logs the first such loss.
//
// Locks. A recursive mutex guards the consumers and is held for each whole dispatch, so a filter
// may post, subscribe or detach on its own thread while other threads wait. A plain mutex guards
// the producers. A producer is told of its attach and of its detach outside that mutex (it has
// left the table by then), so a producer may take locks that are held around AddProducer, as
// HubMux holds its registry mutex while it links a hub, without a reverse lock order.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "runtime/CHalvornHubQueue.h"
#include "runtime/CHalvornMainThread.h"

namespace Halvorn {
namespace Hub {
// The next value of the process-wide hub counter (0 for the first hub of the process).
int32_t TakeNextHubSerial();
}  // namespace Hub
}  // namespace Halvorn

template <class TOwner, class TMessage>
class CHalvornHubBase {
public:
    // A consumer: sees the message being dispatched (it still belongs to the dispatcher) and the
    // hub's owner. Its result does not stop the other consumers.
    using Filter = std::function<bool(TMessage*, TOwner*)>;

    // The handle a subscriber keeps for its consumer or producer entry. Destroying it detaches.
    // Its state is atomic, so the hub's destruction and the subscriber's Detach can race.
    class Subscription {
    public:
        enum State : int32_t { kDetached = 0, kProducer = 1, kConsumer = 2 };

        ~Subscription() { Detach(); }
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;

        // Removes the consumer, or drops the producer (its OnDetach first), and marks the handle
        // detached. Detaching a detached handle, or one whose hub is gone, does nothing. Returns
        // the state after the call (0).
        int32_t Detach();

        bool IsAttached() const { return m_iState.load() != kDetached; }
        int32_t GetState() const { return m_iState.load(); }
        int32_t GetId() const { return m_iId; }
        CHalvornHubBase* GetHub() const { return m_pHub; }

    private:
        friend class CHalvornHubBase;
        Subscription(int32_t iId, CHalvornHubBase* pHub, int32_t iState) : m_iId(iId), m_pHub(pHub), m_iState(iState) {}

        int32_t m_iId;              // the entry's key in the hub's table; -1 once detached
        CHalvornHubBase* m_pHub;    // null once detached
        std::atomic<int32_t> m_iState;
    };

    // An object the hub owns from AddProducer until it is detached or the hub is destroyed.
    class Producer {
    public:
        virtual ~Producer() = default;
        // Called once when the producer is added, before the hub takes it; the result is not used.
        virtual bool OnAttach(CHalvornHubBase* pHub, Producer* pProducer) = 0;
        // Called just before the hub drops the producer.
        virtual void OnDetach() = 0;

        CHalvornHubBase* GetHub() const { return m_pHub; }

    private:
        friend class CHalvornHubBase;
        CHalvornHubBase* m_pHub = nullptr;
    };

    // The capacity argument is accepted for its callers; the queue always has 1024 slots.
    CHalvornHubBase(TOwner* pOwner, int32_t /*iCapacity*/)
        : m_pOwner(pOwner), m_iHubSerial(Halvorn::Hub::TakeNextHubSerial()) {}

    // Detaches every handle, drops the producers (each told first), then the queued messages
    // are destroyed undelivered.
    virtual ~CHalvornHubBase() {
        {
            std::lock_guard<std::recursive_mutex> xLock(m_mtxConsumers);
            for (auto& xEntry : m_xConsumers)
                xEntry.second.pHandle->m_iState.exchange(Subscription::kDetached);
            m_xConsumers.clear();
        }
        std::vector<std::unique_ptr<Producer>> vDropped;
        {
            std::lock_guard<std::mutex> xLock(m_mtxProducers);
            for (auto& xEntry : m_xProducers) {
                // The handle may belong to the producer, so it is marked before the producer goes.
                xEntry.second.pHandle->m_iState.exchange(Subscription::kDetached);
                vDropped.push_back(std::move(xEntry.second.pProducer));
            }
            m_xProducers.clear();
        }
        for (std::unique_ptr<Producer>& pProducer : vDropped) {
            pProducer->OnDetach();
            pProducer.reset();
        }
    }
    CHalvornHubBase(const CHalvornHubBase&) = delete;
    CHalvornHubBase& operator=(const CHalvornHubBase&) = delete;

    // Drains the queue on the owner thread (the first call claims the owner); does nothing on any
    // other thread or from inside a dispatch. Messages posted while it runs are drained too.
    virtual void PumpMessages() { Drain(); }

    // Called after a message was queued: pumps on the owner thread; elsewhere calls the off-owner
    // wake routine, when the hub has one (see CHalvornCustomNotifyHub).
    virtual void Wake() { WakeOwner(); }

    // PumpMessages as a main-thread job callback (value unused, data = the hub).
    static void PumpMessagesJob(int32_t /*iValue*/, void* pHub) {
        if (pHub != nullptr)
            static_cast<CHalvornHubBase*>(pHub)->PumpMessages();
    }

    // Delivers one message. Without bDeliver it is only queued (false when the queue is full).
    // With bDeliver, on the owner thread every consumer sees it before this returns and the
    // caller keeps it; on any other thread it is moved into the queue and the hub woken (false,
    // and the message left with the caller, when the queue is full).
    bool PostMessage(TMessage* pMessage, bool bDeliver) {
        if (pMessage == nullptr)
            return false;
        if (!bDeliver)
            return Enqueue(pMessage);
        if (IsOwnerThread()) {
            DispatchNow(pMessage);
            return true;
        }
        if (!Enqueue(pMessage))
            return false;
        // Not through the virtual Wake: a post from another thread (a HubMux broadcast) may meet
        // the owner while its derived parts are being destroyed.
        WakeOwner();
        return true;
    }

    // How many messages found the queue full and were refused, over the hub's life.
    uint64_t GetDroppedMessageCount() const { return m_uDroppedMessages.load(std::memory_order_relaxed); }

    // Runs every consumer's filter on the message, in subscription order. A consumer detached
    // during the dispatch is not called afterwards; one subscribed during it starts with the
    // next message. A post from inside a filter on the owner thread is dispatched nested.
    void DispatchNow(TMessage* pMessage) {
        std::lock_guard<std::recursive_mutex> xLock(m_mtxConsumers);
        typename CHalvornHubQueue<TMessage>::DispatchScope xScope(m_xQueue);
        const int32_t iEnd = m_iNextConsumerId;
        auto it = m_xConsumers.begin();
        while (it != m_xConsumers.end() && it->first < iEnd) {
            const int32_t iId = it->first;
            // Held for the call, so a filter that detaches itself is not destroyed while it runs.
            const std::shared_ptr<const Filter> pFilter = it->second.pFilter;
            (*pFilter)(pMessage, m_pOwner);
            it = m_xConsumers.upper_bound(iId);
        }
    }

    // Registers a consumer and returns its handle; null (and nothing registered) for an empty
    // filter.
    std::unique_ptr<Subscription> Subscribe(Filter fnFilter) {
        if (!fnFilter)
            return nullptr;
        auto pFilter = std::make_shared<const Filter>(std::move(fnFilter));
        std::lock_guard<std::recursive_mutex> xLock(m_mtxConsumers);
        const int32_t iId = m_iNextConsumerId++;
        std::unique_ptr<Subscription> pHandle(new Subscription(iId, this, Subscription::kConsumer));
        m_xConsumers.emplace(iId, ConsumerEntry{std::move(pFilter), pHandle.get()});
        return pHandle;
    }

    // Hands a producer to the hub (its OnAttach first) and returns its handle; null for none.
    std::unique_ptr<Subscription> AddProducer(std::unique_ptr<Producer> pProducer) {
        if (!pProducer)
            return nullptr;
        pProducer->m_pHub = this;
        pProducer->OnAttach(this, pProducer.get());
        std::lock_guard<std::mutex> xLock(m_mtxProducers);
        const int32_t iId = m_iNextProducerId++;
        std::unique_ptr<Subscription> pHandle(new Subscription(iId, this, Subscription::kProducer));
        m_xProducers.emplace(iId, ProducerEntry{std::move(pProducer), pHandle.get()});
        return pHandle;
    }

    TOwner* GetOwner() const { return m_pOwner; }
    int32_t GetHubSerial() const { return m_iHubSerial; }
    bool HasOwner() const { return m_iOwnerKind.load() != kNoOwner; }
    // Whether the caller may dispatch: the owner thread, or any main-thread caller when the hub
    // is owned by the main-thread role. False while no owner is recorded.
    bool IsOwnerThread() const {
        switch (m_iOwnerKind.load()) {
        case kOwnerMainThread:
            return Halvorn::OS::CHalvornMainThread::IsMainThread();
        case kOwnerThread:
            return m_idOwner.load() == std::this_thread::get_id();
        default:
            return false;
        }
    }
    int32_t GetDispatchDepth() const { return m_xQueue.GetDispatchDepth(); }
    size_t GetConsumerCount() const {
        std::lock_guard<std::recursive_mutex> xLock(m_mtxConsumers);
        return m_xConsumers.size();
    }
    size_t GetProducerCount() const {
        std::lock_guard<std::mutex> xLock(m_mtxProducers);
        return m_xProducers.size();
    }

protected:
    // What a wake-up off the owner thread does; none in the plain hub.
    using OffOwnerWake = void (*)(CHalvornHubBase* pHub);
    void SetOffOwnerWake(OffOwnerWake pfnWake) { m_pfnOffOwnerWake.store(pfnWake); }

private:
    enum OwnerKind : int32_t { kNoOwner = 0, kOwnerThread = 1, kOwnerMainThread = 2 };

    struct ConsumerEntry {
        std::shared_ptr<const Filter> pFilter;
        Subscription* pHandle;
    };
    struct ProducerEntry {
        std::unique_ptr<Producer> pProducer;
        Subscription* pHandle;
    };

    // Queues the message; a full queue refuses it, which is counted and, the first time on this
    // hub, written to the log (owned messages are posted only off the audio thread).
    bool Enqueue(TMessage* pMessage) {
        if (m_xQueue.TryPush(*pMessage))
            return true;
        m_uDroppedMessages.fetch_add(1, std::memory_order_relaxed);
        if (!m_bDropLogged.exchange(true))
            std::fprintf(stderr, "Halvorn: the message queue of hub %d is full; messages are being dropped\n",
                         static_cast<int>(m_iHubSerial));
        return false;
    }

    void Drain() {
        ClaimOwner();
        if (!IsOwnerThread() || m_xQueue.GetDispatchDepth() > 0)
            return;
        TMessage xMessage{};
        while (m_xQueue.TryPop(xMessage)) {
            DispatchNow(&xMessage);
            xMessage = TMessage{};  // a dispatched message is destroyed at once
        }
    }

    void WakeOwner() {
        if (IsOwnerThread()) {
            Drain();
            return;
        }
        if (OffOwnerWake pfnWake = m_pfnOffOwnerWake.load())
            pfnWake(this);
    }

    void ClaimOwner() {
        if (m_iOwnerKind.load() != kNoOwner)
            return;
        std::thread::id idNone;
        if (m_idOwner.compare_exchange_strong(idNone, std::this_thread::get_id()))
            m_iOwnerKind.store(Halvorn::OS::CHalvornMainThread::IsMainThread() ? kOwnerMainThread : kOwnerThread);
    }

    // Fields in their documented order; destruction runs backwards: the mutexes, then the queue
    // with any messages still in it, then the (already emptied) tables.
    TOwner* m_pOwner;
    std::map<int32_t, ConsumerEntry> m_xConsumers;
    int32_t m_iNextConsumerId = 0;
    int32_t m_iHubSerial;
    std::map<int32_t, ProducerEntry> m_xProducers;
    int32_t m_iNextProducerId = 0;
    CHalvornHubQueue<TMessage> m_xQueue;  // the 1024-slot ring and the dispatch depth
    std::atomic<std::thread::id> m_idOwner{};
    std::atomic<int32_t> m_iOwnerKind{kNoOwner};
    std::atomic<uint64_t> m_uDroppedMessages{0};
    std::atomic<bool> m_bDropLogged{false};
    std::atomic<OffOwnerWake> m_pfnOffOwnerWake{nullptr};
    mutable std::mutex m_mtxProducers;
    mutable std::recursive_mutex m_mtxConsumers;
};

template <class TOwner, class TMessage>
int32_t CHalvornHubBase<TOwner, TMessage>::Subscription::Detach() {
    const int32_t iState = m_iState.load();
    if (iState == kDetached || m_iId < 0 || m_pHub == nullptr)
        return iState;
    CHalvornHubBase* pHub = m_pHub;
    if (iState == kConsumer) {
        {
            std::lock_guard<std::recursive_mutex> xLock(pHub->m_mtxConsumers);
            if (m_iState.load() == kConsumer)  // not already cleared by the hub's destruction
                pHub->m_xConsumers.erase(m_iId);
            m_iId = -1;
            m_pHub = nullptr;
            m_iState.exchange(kDetached);
        }
        return m_iState.exchange(kDetached);
    }
    if (iState == kProducer) {
        std::unique_ptr<Producer> pDropped;
        {
            std::lock_guard<std::mutex> xLock(pHub->m_mtxProducers);
            if (m_iState.load() == kProducer) {
                auto it = pHub->m_xProducers.find(m_iId);
                if (it != pHub->m_xProducers.end()) {
                    pDropped = std::move(it->second.pProducer);
                    pHub->m_xProducers.erase(it);
                }
            }
            m_iId = -1;
            m_pHub = nullptr;
            m_iState.exchange(kDetached);
        }
        const int32_t iResult = m_iState.exchange(kDetached);
        // The producer may own this very handle: nothing of the handle is touched after this.
        if (pDropped) {
            pDropped->OnDetach();
            pDropped.reset();
        }
        return iResult;
    }
    return iState;
}

// The hub that a model carries: on a thread other than the owner (also while no owner is
// recorded) its wake-up calls the owner's wake routine instead of doing nothing.
template <class TOwner, class TMessage>
class CHalvornCustomNotifyHub : public CHalvornHubBase<TOwner, TMessage> {
public:
    using WakeRoutine = void (*)(CHalvornCustomNotifyHub* pHub, TOwner* pOwner);

    CHalvornCustomNotifyHub(TOwner* pOwner, int32_t iCapacity) : CHalvornHubBase<TOwner, TMessage>(pOwner, iCapacity) {
        this->SetOffOwnerWake(&CHalvornCustomNotifyHub::CallWakeRoutine);
    }

    void SetWakeRoutine(WakeRoutine pfnWake) { m_pfnWake.store(pfnWake); }
    WakeRoutine GetWakeRoutine() const { return m_pfnWake.load(); }

private:
    static void CallWakeRoutine(CHalvornHubBase<TOwner, TMessage>* pHub) {
        auto* pSelf = static_cast<CHalvornCustomNotifyHub*>(pHub);
        if (WakeRoutine pfnWake = pSelf->m_pfnWake.load())
            pfnWake(pSelf, pSelf->GetOwner());
    }

    std::atomic<WakeRoutine> m_pfnWake{nullptr};
};
