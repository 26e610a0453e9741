// Index arithmetic of a single-producer, single-consumer ring whose storage belongs to its user
// (the engine, the circuit models, the preset database worker, the network connections, the
// FFT). One slot always stays free, so read index == write index means empty. Only the producer
// stores the write index and only the consumer the read index; every store is a sequentially
// consistent exchange, which orders the element copies before the index that publishes them.
// No lock, no wait, no allocation: usable on the audio thread.
#pragma once

#include <atomic>
#include <cstdint>

class CHalvornRingBufferIndex {
public:
    explicit CHalvornRingBufferIndex(int32_t iCapacity = 0) : m_iCapacity(iCapacity) {
        m_iReadIndex.exchange(0);
        m_iWriteIndex.exchange(0);
    }
    ~CHalvornRingBufferIndex() = default;

    // Empties the ring; the capacity stays.
    void Reset() {
        m_iReadIndex.exchange(0);
        m_iWriteIndex.exchange(0);
    }
    // Sets a new capacity and empties the ring (for users that size their storage later). Only
    // while neither side is using the ring.
    void SetCapacity(int32_t iCapacity) {
        m_iCapacity = iCapacity;
        Reset();
    }
    int32_t GetCapacity() const { return m_iCapacity; }

    int32_t GetReadAvailable() const {
        int32_t iUsed = m_iWriteIndex.load() - m_iReadIndex.load();
        if (iUsed < 0)
            iUsed += m_iCapacity;
        return iUsed;
    }
    int32_t GetWriteAvailable() const {
        const int32_t iFree = m_iCapacity - 1 - GetReadAvailable();
        return iFree < 0 ? 0 : iFree;
    }

    // Up to iCount free slots as two regions: from the write index towards the end of the
    // storage, then from slot 0. All four are 0 when nothing is free. Returns iSize1.
    int32_t GetWriteRegions(int32_t iCount, int32_t* pStart1, int32_t* pSize1, int32_t* pStart2, int32_t* pSize2) const {
        return Regions(iCount, GetWriteAvailable(), m_iWriteIndex.load(), pStart1, pSize1, pStart2, pSize2);
    }
    // Up to iCount used slots as two regions, in reading order. Returns iSize1.
    int32_t GetReadRegions(int32_t iCount, int32_t* pStart1, int32_t* pSize1, int32_t* pStart2, int32_t* pSize2) const {
        return Regions(iCount, GetReadAvailable(), m_iReadIndex.load(), pStart1, pSize1, pStart2, pSize2);
    }

    void AdvanceWriteIndex(int32_t iCount) {
        if (iCount <= 0)
            return;
        m_iWriteIndex.exchange(Advanced(m_iWriteIndex.load(), iCount));
    }
    void AdvanceReadIndex(int32_t iCount) {
        if (iCount <= 0)
            return;
        m_iReadIndex.exchange(Advanced(m_iReadIndex.load(), iCount));
    }

    // Fields, in their documented order. The network layer adjusts capacity and read index
    // directly when it grows a buffer it owns on both sides.
    int32_t m_iCapacity;
    std::atomic<int32_t> m_iReadIndex{0};
    std::atomic<int32_t> m_iWriteIndex{0};

private:
    int32_t Advanced(int32_t iIndex, int32_t iCount) const {
        int32_t iNext = iIndex + iCount;
        if (iNext >= m_iCapacity)
            iNext -= m_iCapacity;
        return iNext;
    }
    int32_t Regions(int32_t iCount, int32_t iAvailable, int32_t iIndex, int32_t* pStart1, int32_t* pSize1,
                    int32_t* pStart2, int32_t* pSize2) const {
        const int32_t n = iCount < iAvailable ? iCount : iAvailable;
        if (n <= 0) {
            *pStart1 = *pSize1 = *pStart2 = *pSize2 = 0;
            return 0;
        }
        const int32_t iToEnd = m_iCapacity - iIndex;
        *pStart1 = iIndex;
        *pSize1 = n < iToEnd ? n : iToEnd;
        *pStart2 = 0;
        *pSize2 = n - *pSize1;
        return *pSize1;
    }
};
