// A bounded lock-free queue of small indices, safe for any number of producers and consumers.
// Probes move frame and setting-slot indices between the audio thread and the reader through
// it. Every cell is one atomic word holding a turn counter and the value: a producer may fill
// the cell when its turn is even for the current lap, a consumer may empty it when the turn is
// odd. Filling or emptying a cell is one compare-and-swap of that word, which hands the value
// over and moves the turn on together, so no thread ever holds a cell between two steps: a
// thread paused anywhere in a push or a pop leaves every cell usable by the others. The two
// positions only say where to look; whoever finds a position behind the cells moves it on.
// Push and pop never wait: a push answers false only when the queue already holds as many
// values as it has cells, a pop only when it holds none. The capacity is a power of two.
#pragma once

#include <atomic>
#include <cassert>
#include <cstdint>
#include <memory>

class ProbeIndexQueue
{
public:
    // The largest value a cell holds.
    static constexpr int32_t kMaxValue = 0xFFFF;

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
        m_pxCells.reset(new std::atomic<uint64_t>[uCapacity]);
        for (uint64_t i = 0; i < uCapacity; ++i)
            m_pxCells[i].store(0, std::memory_order_relaxed);
    }

    // False when the queue is full, or for a value outside 0 to kMaxValue.
    bool TryPush(int32_t iValue)
    {
        if (iValue < 0 || iValue > kMaxValue)
            return false;
        for (;;)
        {
            uint64_t uPos = m_uEnqueuePos.load();
            std::atomic<uint64_t>& xCell = m_pxCells[uPos & m_uMask];
            const uint64_t uLap = uPos >> m_uLapShift;
            uint64_t uWord = xCell.load();
            const uint64_t uTurn = uWord >> kTurnShift;
            if (uTurn == 2 * uLap)
            {
                // Free for this lap: filling it is the push.
                if (xCell.compare_exchange_strong(uWord, Word(2 * uLap + 1, iValue)))
                {
                    m_uEnqueuePos.compare_exchange_strong(uPos, uPos + 1);
                    return true;
                }
            }
            else if (uTurn == 2 * uLap + 1)
                m_uEnqueuePos.compare_exchange_strong(uPos, uPos + 1);   // filled; the position lags
            else if (uTurn < 2 * uLap)
                return false;   // still holds the value of the lap before: full
            // Otherwise the position was stale: look again.
        }
    }

    // Hands on an index the caller holds, to a queue with a cell for every index that can be in
    // it at once (the probes' queues have a cell for each of their indices, and an index is in
    // one queue at a time): such a push always lands.
    void Hand(int32_t iValue)
    {
        const bool bLanded = TryPush(iValue);
        assert(bLanded);
        (void)bLanded;
    }

    bool TryPop(int32_t& iValue)
    {
        for (;;)
        {
            uint64_t uPos = m_uDequeuePos.load();
            std::atomic<uint64_t>& xCell = m_pxCells[uPos & m_uMask];
            const uint64_t uLap = uPos >> m_uLapShift;
            uint64_t uWord = xCell.load();
            const uint64_t uTurn = uWord >> kTurnShift;
            if (uTurn == 2 * uLap + 1)
            {
                // Filled for this lap: emptying it is the pop.
                if (xCell.compare_exchange_strong(uWord, Word(2 * uLap + 2, 0)))
                {
                    iValue = static_cast<int32_t>(uWord & kValueMask);
                    if (m_pfnClaimHook)
                        m_pfnClaimHook(m_pClaimHookContext);
                    m_uDequeuePos.compare_exchange_strong(uPos, uPos + 1);
                    return true;
                }
            }
            else if (uTurn == 2 * uLap + 2)
                m_uDequeuePos.compare_exchange_strong(uPos, uPos + 1);   // emptied; the position lags
            else if (uTurn < 2 * uLap + 1)
                return false;   // not filled for this lap yet: empty
            // Otherwise the position was stale: look again.
        }
    }

    // Tests: called by every pop right after it has taken its value, before it moves the read
    // position on. Set only while no other thread uses the queue.
    void SetClaimHookForTests(void (*pfnHook)(void*), void* pContext)
    {
        m_pfnClaimHook = pfnHook;
        m_pClaimHookContext = pContext;
    }

private:
    static constexpr int kTurnShift = 16;
    static constexpr uint64_t kValueMask = 0xFFFF;
    static uint64_t Word(uint64_t uTurn, int32_t iValue)
    {
        return (uTurn << kTurnShift) | (static_cast<uint64_t>(iValue) & kValueMask);
    }

    std::atomic<uint64_t> m_uDequeuePos{0};
    std::atomic<uint64_t> m_uEnqueuePos{0};
    std::unique_ptr<std::atomic<uint64_t>[]> m_pxCells;
    uint64_t m_uMask = 0;
    uint64_t m_uLapShift = 0;
    void (*m_pfnClaimHook)(void*) = nullptr;
    void* m_pClaimHookContext = nullptr;
};
