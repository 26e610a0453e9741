// The cross-thread side of a hub: its 1024-slot lock-free queue and its dispatch depth. The hub
// (CHalvornHubBase) embeds one; it keeps its owner itself and drains the queue with its own pump
// (PumpMessages), which drains nothing off the owner thread or inside a dispatch (depth above 0).
#pragma once

#include <atomic>
#include <cstdint>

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

    int32_t GetDispatchDepth() const { return m_iDispatchDepth.load(); }

private:
    CHalvornLockFreeRing<TMessage> m_xRing;
    std::atomic<int32_t> m_iDispatchDepth{0};
};
