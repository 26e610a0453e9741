// The cross-thread side of a hub: its 1024-slot queue, its owner thread and its dispatch depth,
// with the message pump that drains the queue on the owner thread. The hub (CHalvornHubBase)
// embeds one and calls Pump from its PumpMessages with its DispatchNow as the dispatcher, and
// WakeOnOwnerThread from its Wake.
//  - The first pump, from whatever thread, makes that thread the owner for the hub's life.
//  - A pump on any other thread, or from inside a dispatch (depth above 0), drains nothing;
//    the messages stay queued for the next pump.
//  - Messages posted while a pump runs are drained by the same pump.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <utility>

#include "CHalvornLockFreeRing.h"

template <class TMessage>
class CHalvornHubQueue {
public:
    // Raises the dispatch depth for as long as consumers run (DispatchNow holds one).
    class DispatchScope {
    public:
        explicit DispatchScope(CHalvornHubQueue& xQueue) : m_xQueue(xQueue) { m_xQueue.m_iDispatchDepth.fetch_add(1); }
        ~DispatchScope() { m_xQueue.m_iDispatchDepth.fetch_sub(1); }
        DispatchScope(const DispatchScope&) = delete;
        DispatchScope& operator=(const DispatchScope&) = delete;

    private:
        CHalvornHubQueue& m_xQueue;
    };

    // Queues a message from any thread; false (message left with the caller) when full.
    bool TryPush(TMessage& xMessage) { return m_xRing.TryPush(xMessage); }
    bool TryPop(TMessage& xMessage) { return m_xRing.TryPop(xMessage); }

    bool HasOwner() const { return m_idOwner.load() != std::thread::id(); }
    bool IsOwnerThread() const { return m_idOwner.load() == std::this_thread::get_id(); }
    int32_t GetDispatchDepth() const { return m_iDispatchDepth.load(); }

    // The pump: claims the owner when there is none, then (on the owner thread, outside any
    // dispatch) pops every queued message and hands it to fnDispatch(TMessage&).
    // Returns the number of messages dispatched.
    template <class FnDispatch>
    size_t Pump(FnDispatch&& fnDispatch) {
        std::thread::id idNone;
        m_idOwner.compare_exchange_strong(idNone, std::this_thread::get_id());
        if (!IsOwnerThread() || m_iDispatchDepth.load() > 0)
            return 0;
        size_t nDispatched = 0;
        TMessage xMessage{};
        while (m_xRing.TryPop(xMessage)) {
            fnDispatch(xMessage);
            ++nDispatched;
        }
        return nDispatched;
    }

    // The base hub's wake-up: pump when called on the owner thread, else nothing. The model's
    // hub calls its notify callback instead when this returns false.
    template <class FnPump>
    bool WakeOnOwnerThread(FnPump&& fnPump) {
        if (!IsOwnerThread())
            return false;
        fnPump();
        return true;
    }

private:
    CHalvornLockFreeRing<TMessage> m_xRing;
    std::atomic<std::thread::id> m_idOwner{};
    std::atomic<int32_t> m_iDispatchDepth{0};
};
