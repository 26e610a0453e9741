// A bounded lock-free queue of small change records for many producers and many consumers (the
// multi-module engine's pending changes from hosted plug-ins and its host changes held back while
// a module is reconfigured). Slot p % kSlots serves position p; its lap is p / kSlots. A slot is
// free for lap L when its sequence is 2L and full when it is 2L + 1. A producer claims the write
// position with a compare-and-swap on a free slot, writes the record, points the slot's payload at
// it and marks the slot full; a consumer claims the read position on a full slot, copies the record
// out, clears the payload and frees the slot for the next lap. Neither side waits or allocates: a
// consumer that finds the next slot claimed but not yet full stops there, and whoever publishes
// that record is the one to hand it (and what queued up behind it) on.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

template <typename T, size_t kSlots>
class HalvornChangeQueue
{
    static_assert(kSlots > 0 && (kSlots & (kSlots - 1)) == 0, "the slot count is a power of two");

    struct Slot
    {
        T xRecord{};
        std::atomic<T*> pxPayload{nullptr};
        std::atomic<uint64_t> uSequence{0};
    };

public:
    HalvornChangeQueue() : m_pxSlots(std::make_unique<Slot[]>(kSlots)) {}

    // A write position claimed and not yet published: the slot the record goes to and its lap.
    class Claim
    {
        friend class HalvornChangeQueue;
        Slot* m_pxSlot = nullptr;
        uint64_t m_uLap = 0;
    };

    // False when the queue is full: the record is dropped.
    bool Push(const T& xRecord)
    {
        Claim xClaim;
        if (!ClaimWrite(xClaim))
            return false;
        Publish(xClaim, xRecord);
        return true;
    }

    // The two halves of Push: claims the next write position (false when the queue is full), and
    // fills and marks the claimed slot full. Until it is published, consumers stop at that slot.
    bool ClaimWrite(Claim& rxClaim)
    {
        uint64_t uPosition = m_uWrite.load(std::memory_order_relaxed);
        for (;;)
        {
            Slot& xSlot = m_pxSlots[static_cast<size_t>(uPosition & (kSlots - 1))];
            const uint64_t uLap = uPosition / kSlots;
            const uint64_t uSequence = xSlot.uSequence.load(std::memory_order_acquire);
            if (uSequence == 2 * uLap)
            {
                if (m_uWrite.compare_exchange_weak(uPosition, uPosition + 1, std::memory_order_relaxed))
                {
                    rxClaim.m_pxSlot = &xSlot;
                    rxClaim.m_uLap = uLap;
                    return true;
                }
                continue;   // uPosition now holds the current write position
            }
            if (uSequence < 2 * uLap)
                return false;   // the slot still holds a record of the previous lap: full
            uPosition = m_uWrite.load(std::memory_order_relaxed);   // another producer moved on
        }
    }

    void Publish(const Claim& xClaim, const T& xRecord)
    {
        Slot& xSlot = *xClaim.m_pxSlot;
        xSlot.xRecord = xRecord;
        xSlot.pxPayload.store(&xSlot.xRecord, std::memory_order_relaxed);
        xSlot.uSequence.store(2 * xClaim.m_uLap + 1, std::memory_order_release);
    }

    // Whether the next record a consumer would take is in the queue (its slot is full). False
    // when the queue is empty or its next slot is claimed but not yet published.
    bool IsNextFull() const
    {
        uint64_t uPosition = m_uRead.load(std::memory_order_relaxed);
        for (;;)
        {
            const Slot& xSlot = m_pxSlots[static_cast<size_t>(uPosition & (kSlots - 1))];
            const uint64_t uLap = uPosition / kSlots;
            const uint64_t uSequence = xSlot.uSequence.load(std::memory_order_acquire);
            if (uSequence == 2 * uLap + 1)
                return true;
            if (uSequence < 2 * uLap + 1)
                return false;
            const uint64_t uNow = m_uRead.load(std::memory_order_relaxed);   // taken meanwhile
            if (uNow == uPosition)
                return false;
            uPosition = uNow;
        }
    }

    // False when the queue is empty.
    bool Take(T& xRecord)
    {
        uint64_t uPosition = m_uRead.load(std::memory_order_relaxed);
        for (;;)
        {
            Slot& xSlot = m_pxSlots[static_cast<size_t>(uPosition & (kSlots - 1))];
            const uint64_t uLap = uPosition / kSlots;
            const uint64_t uSequence = xSlot.uSequence.load(std::memory_order_acquire);
            if (uSequence == 2 * uLap + 1)
            {
                if (m_uRead.compare_exchange_weak(uPosition, uPosition + 1, std::memory_order_relaxed))
                {
                    const T* pxPayload = xSlot.pxPayload.load(std::memory_order_relaxed);
                    xRecord = pxPayload ? *pxPayload : xSlot.xRecord;
                    xSlot.pxPayload.store(nullptr, std::memory_order_relaxed);
                    xSlot.uSequence.store(2 * uLap + 2, std::memory_order_release);
                    return true;
                }
                continue;
            }
            if (uSequence < 2 * uLap + 1)
                return false;   // not yet filled: the queue is empty from here
            uPosition = m_uRead.load(std::memory_order_relaxed);
        }
    }

    void ClearPayloads()
    {
        for (size_t i = 0; i < kSlots; ++i)
            m_pxSlots[i].pxPayload.store(nullptr);
    }

private:
    std::atomic<uint64_t> m_uRead{0};
    std::atomic<uint64_t> m_uWrite{0};
    std::unique_ptr<Slot[]> m_pxSlots;
};
