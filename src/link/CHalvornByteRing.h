// A byte ring for one connection's send or receive buffer: single producer, single consumer,
// one slot always free (a ring of capacity C holds at most C - 1 bytes). Writes are all or
// nothing. A producer that finds too little room asks the ring to grow; the consumer doubles the
// storage at its next read, never beyond the ring's maximum capacity, so a peer that keeps sending
// can never make it grow without bound. Growth replaces the storage, so the two sides must be
// kept apart while it happens (the network layer does both under its registry lock).
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "runtime/CHalvornRingBufferIndex.h"

class CHalvornByteRing {
public:
    CHalvornByteRing(int32_t iCapacity, int32_t iMaximumCapacity);

    // Appends all iLength bytes, or nothing when they do not all fit (or iLength is not positive).
    bool Write(const void* pData, int32_t iLength);
    // Copies iCount bytes from the front to pDestination, removing them when bConsume is set.
    // A pending grow request is honoured first. When fewer than iCount bytes are held, nothing is
    // copied and the result is false.
    bool Read(void* pDestination, int32_t iCount, bool bConsume);
    // Removes up to iCount bytes from the front; returns the count removed.
    int32_t Discard(int32_t iCount);
    // Copies min(iMaximum, held) bytes out, removing them when bConsume is set; returns the count.
    int32_t ReadUpTo(void* pDestination, int32_t iMaximum, bool bConsume);

    int32_t GetReadAvailable() const { return m_xIndex.GetReadAvailable(); }
    int32_t GetWriteAvailable() const { return m_xIndex.GetWriteAvailable(); }
    int32_t GetCapacity() const { return m_xIndex.GetCapacity(); }
    int32_t GetMaximumCapacity() const { return m_iMaximumCapacity; }

    // Producer side: ask for more room. Ignored once the ring has reached its maximum capacity.
    void RequestGrowth();
    bool IsGrowthRequested() const { return m_bGrowRequested.load(); }
    // Consumer side: doubles the storage when growth was requested (the contents read the same
    // afterwards). Returns whether it grew.
    bool HonourGrowthRequest();

private:
    CHalvornRingBufferIndex m_xIndex;
    std::atomic<bool> m_bGrowRequested{false};
    std::vector<uint8_t> m_vStorage;
    int32_t m_iMaximumCapacity;
};
