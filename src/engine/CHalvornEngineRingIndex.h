// Index of a single-producer, single-consumer ring of fixed capacity (the storage belongs to the
// owner). One slot always stays free, so at most capacity - 1 entries are held. Used by the
// circuit model's event ring and the engine's parameter ring; same operations as the OS layer's
// ring index, so the two can be exchanged.
#pragma once

#include <atomic>
#include <cstdint>

class CHalvornEngineRingIndex
{
public:
    explicit CHalvornEngineRingIndex(int iCapacity) : m_iCapacity(iCapacity > 0 ? iCapacity : 1)
    {
        m_iRead.exchange(0);
        m_iWrite.exchange(0);
    }

    int GetCapacity() const { return m_iCapacity; }

    int GetReadAvailable() const
    {
        int n = m_iWrite.load(std::memory_order_acquire) - m_iRead.load(std::memory_order_acquire);
        if (n < 0)
            n += m_iCapacity;
        return n;
    }

    int GetWriteAvailable() const { return m_iCapacity - 1 - GetReadAvailable(); }

    // Two storage regions in reading order for up to n readable entries; returns size 1.
    int GetReadRegions(int n, int& iStart1, int& iSize1, int& iStart2, int& iSize2) const
    {
        const int iRead = m_iRead.load(std::memory_order_acquire);
        int k = GetReadAvailable();
        if (n < k)
            k = n;
        iStart1 = iSize1 = iStart2 = iSize2 = 0;
        if (k <= 0)
            return 0;
        iStart1 = iRead;
        iSize1 = k < (m_iCapacity - iRead) ? k : (m_iCapacity - iRead);
        iSize2 = k - iSize1;
        return iSize1;
    }

    void AdvanceReadIndex(int n)
    {
        int i = m_iRead.load(std::memory_order_relaxed) + n;
        if (i >= m_iCapacity)
            i -= m_iCapacity;
        m_iRead.exchange(i, std::memory_order_acq_rel);
    }

    void GetWriteRegions(int n, int& iStart1, int& iSize1, int& iStart2, int& iSize2) const
    {
        const int iWrite = m_iWrite.load(std::memory_order_acquire);
        int k = GetWriteAvailable();
        if (n < k)
            k = n;
        iStart1 = iSize1 = iStart2 = iSize2 = 0;
        if (k <= 0)
            return;
        iStart1 = iWrite;
        iSize1 = k < (m_iCapacity - iWrite) ? k : (m_iCapacity - iWrite);
        iSize2 = k - iSize1;
    }

    void AdvanceWriteIndex(int n)
    {
        if (n <= 0)
            return;
        int i = m_iWrite.load(std::memory_order_relaxed) + n;
        if (i >= m_iCapacity)
            i -= m_iCapacity;
        m_iWrite.exchange(i, std::memory_order_acq_rel);
    }

private:
    int m_iCapacity;
    std::atomic<int> m_iRead{0};
    std::atomic<int> m_iWrite{0};
};
