// A bounded lock-free queue of small indices, safe for any number of producers and consumers.
// Probes move frame and setting-slot indices between the audio thread and the reader through
// it. Every cell carries a turn counter: a producer may fill the cell when its turn is even
// for the current lap, a consumer may empty it when the turn is odd. Push and pop never wait:
// they answer false when the queue is full or empty. The capacity is a power of two.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

class ProbeIndexQueue
{
public:
    // Room for at least iMinimum indices.
    explicit ProbeIndexQueue(int iMinimum)
    {
        uint64_t uCapacity = 1;
        m_uLapShift = 0;
        while (uCapacity < static_cast<uint64_t>(iMinimum < 1 ? 1 : iMinimum))
        {
            uCapacity <<= 1;
            ++m_uLapShift;
        }
        m_uMask = uCapacity - 1;
        m_pxCells.reset(new Cell[uCapacity]);
    }

    bool TryPush(int32_t iValue)
    {
        uint64_t uPos = m_uEnqueuePos.load(std::memory_order_relaxed);
        for (;;)
        {
            Cell& xCell = m_pxCells[uPos & m_uMask];
            const uint64_t uLap = uPos >> m_uLapShift;
            if (xCell.uTurn.load(std::memory_order_acquire) == 2 * uLap)
            {
                if (m_uEnqueuePos.compare_exchange_weak(uPos, uPos + 1, std::memory_order_relaxed))
                {
                    xCell.iValue = iValue;
                    xCell.uTurn.store(2 * uLap + 1, std::memory_order_release);
                    return true;
                }
            }
            else
            {
                const uint64_t uNow = m_uEnqueuePos.load(std::memory_order_relaxed);
                if (uNow == uPos)
                    return false;
                uPos = uNow;
            }
        }
    }

    bool TryPop(int32_t& iValue)
    {
        uint64_t uPos = m_uDequeuePos.load(std::memory_order_relaxed);
        for (;;)
        {
            Cell& xCell = m_pxCells[uPos & m_uMask];
            const uint64_t uLap = uPos >> m_uLapShift;
            if (xCell.uTurn.load(std::memory_order_acquire) == 2 * uLap + 1)
            {
                if (m_uDequeuePos.compare_exchange_weak(uPos, uPos + 1, std::memory_order_relaxed))
                {
                    iValue = xCell.iValue;
                    xCell.uTurn.store(2 * uLap + 2, std::memory_order_release);
                    return true;
                }
            }
            else
            {
                const uint64_t uNow = m_uDequeuePos.load(std::memory_order_relaxed);
                if (uNow == uPos)
                    return false;
                uPos = uNow;
            }
        }
    }

private:
    struct Cell
    {
        std::atomic<uint64_t> uTurn{0};
        int32_t iValue = 0;
    };
    std::atomic<uint64_t> m_uDequeuePos{0};
    std::atomic<uint64_t> m_uEnqueuePos{0};
    std::unique_ptr<Cell[]> m_pxCells;
    uint64_t m_uMask = 0;
    uint64_t m_uLapShift = 0;
};
