// Bounded multi-producer, multi-consumer queue with a sequence word per slot. Every hub embeds
// one of 1024 slots (CHalvornLockFreeRing<HubMessage>) as its cross-thread message queue; the
// engine's patch-graph hand-over uses the same design with 32 slots (shift 5).
// Counter value c addresses slot c & (N - 1) in lap c >> shift. A slot's sequence word is 2t
// while it is free for lap t, 2t + 1 while it holds lap t's element, and 2t + 2 once taken.
// Push and pop neither lock, wait nor allocate: elements live inline in the slots and are moved.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

template <class TElement, unsigned kShift = 10>
class CHalvornLockFreeRing {
public:
    static constexpr uint64_t kSlotCount = uint64_t(1) << kShift;
    static constexpr uint64_t kMask = kSlotCount - 1;

    CHalvornLockFreeRing() = default;
    ~CHalvornLockFreeRing() {
        for (Slot& xSlot : m_aSlots)
            if (xSlot.m_pElement != nullptr)
                xSlot.m_pElement->~TElement();
    }
    CHalvornLockFreeRing(const CHalvornLockFreeRing&) = delete;
    CHalvornLockFreeRing& operator=(const CHalvornLockFreeRing&) = delete;

    // Moves xMessage in; false (and xMessage untouched) when all slots are taken.
    bool TryPush(TElement& xMessage) { return TryPushImpl(xMessage); }
    bool TryPush(TElement&& xMessage) { return TryPushImpl(xMessage); }

    // Moves the oldest element into xOut; false (and xOut untouched) when the ring is empty.
    bool TryPop(TElement& xOut) {
        uint64_t c = m_uPopCounter.load(std::memory_order_relaxed);
        for (;;) {
            Slot& xSlot = m_aSlots[c & kMask];
            const uint64_t t = c >> m_uShift;
            const uint64_t uSeq = xSlot.m_uSequence.load(std::memory_order_acquire);
            if (uSeq == 2 * t + 1) {
                if (m_uPopCounter.compare_exchange_weak(c, c + 1, std::memory_order_relaxed))
                    break;
                continue;  // c now holds the counter's current value
            }
            const uint64_t uNow = m_uPopCounter.load(std::memory_order_relaxed);
            if (uNow == c)
                return false;  // the slot has not been filled for this lap: empty
            c = uNow;
        }
        Slot& xSlot = m_aSlots[c & kMask];
        xOut = std::move(*xSlot.m_pElement);
        xSlot.m_pElement->~TElement();
        xSlot.m_pElement = nullptr;
        xSlot.m_uSequence.store(2 * (c >> m_uShift) + 2, std::memory_order_release);
        return true;
    }

private:
    struct Slot {
        alignas(TElement) unsigned char m_aStorage[sizeof(TElement)];
        TElement* m_pElement = nullptr;
        std::atomic<uint64_t> m_uSequence{0};
    };

    bool TryPushImpl(TElement& xMessage) {
        uint64_t c = m_uPushCounter.load(std::memory_order_relaxed);
        for (;;) {
            Slot& xSlot = m_aSlots[c & kMask];
            const uint64_t t = c >> m_uShift;
            const uint64_t uSeq = xSlot.m_uSequence.load(std::memory_order_acquire);
            if (uSeq == 2 * t) {
                if (m_uPushCounter.compare_exchange_weak(c, c + 1, std::memory_order_relaxed))
                    break;
                continue;
            }
            const uint64_t uNow = m_uPushCounter.load(std::memory_order_relaxed);
            if (uNow == c)
                return false;  // the slot still holds the previous lap's element: full
            c = uNow;
        }
        Slot& xSlot = m_aSlots[c & kMask];
        xSlot.m_pElement = ::new (static_cast<void*>(xSlot.m_aStorage)) TElement(std::move(xMessage));
        xSlot.m_uSequence.store(2 * (c >> m_uShift) + 1, std::memory_order_release);
        return true;
    }

    // Fields, in their documented order (counters on their own cache lines).
    alignas(64) std::atomic<uint64_t> m_uPopCounter{0};
    alignas(64) std::atomic<uint64_t> m_uPushCounter{0};
    alignas(64) Slot m_aSlots[kSlotCount];
    uint8_t m_uShift = kShift;
};
