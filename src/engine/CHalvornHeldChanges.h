// The multi-module engine's held host changes: parameter changes the host made while the modules'
// bindings were being rewritten (the busy flag was held), kept in order until the plug-ins can
// take them.
//
// A setter puts its change in the lock-free queue first and counts it in after, then applies what
// it can itself; the count tells later setters that changes wait (so they hold theirs back behind
// them rather than overtake them). A change is counted out only once it has been applied, so a
// setter's next change is held back until its earlier ones have reached the plug-ins. One thread
// at a time applies. A thread that finds another at it leaves its change to that one, which looks
// again once it has let the role go. Whoever applies stops when nothing can be taken: a change
// whose setter has not put it in the queue yet is applied by that setter, so no thread ever waits
// for another.
#pragma once

#include <atomic>
#include <cstdint>

#include "HalvornChangeQueue.h"

class CHalvornHeldChanges
{
public:
    static constexpr size_t kSlots = 2048;

    struct Change
    {
        int32_t iIndex = 0;
        int32_t iFlags = 0;
        float fValue = 0.0f;
    };

    // Any thread: holds the change back, in the queue and then counted in. When the queue is full
    // the change is not kept: an overflow mark, counted in once, stands for every such change until
    // it is made good (the model has their values).
    void Hold(const Change& xChange);
    // Whether changes are counted in that have not been applied yet.
    bool AnyHeld() const { return m_iCount.load(std::memory_order_seq_cst) != 0; }

    // Applies the held changes while fnMayGo() allows: fnPass() runs only on the thread that holds
    // the role; it takes the changes in order (Take), applies each and counts it out (CountOut),
    // and then makes an overflow good (TakeOverflow) and counts that out.
    template <typename MayGo, typename Pass>
    void Apply(MayGo&& fnMayGo, Pass&& fnPass)
    {
        // Looks again after letting the role go, as a setter that held a change back meanwhile
        // found it taken and left its change to this thread. Only a change in the queue counts:
        // one whose setter is still putting it there is applied by that setter.
        while (fnMayGo() && IsChangeReady())
        {
            if (m_uApplying.exchange(1, std::memory_order_seq_cst) != 0)
                return;
            fnPass();
            m_uApplying.store(0, std::memory_order_seq_cst);
        }
    }

    // Within a pass: the next held change (false when none is in the queue), the overflow mark
    // (true once per mark: the caller sends every control the model's value), and the counting
    // out of either once it has been applied.
    bool Take(Change& rxChange) { return m_xQueue.Take(rxChange); }
    void CountOut() { m_iCount.fetch_sub(1, std::memory_order_seq_cst); }
    bool TakeOverflow();

    // For tests: a setter half way through holding a change back the other way round, counted in
    // but not yet in the queue; PushCounted then puts the change there.
    void CountInUnpushed() { m_iCount.fetch_add(1, std::memory_order_seq_cst); }
    void PushCounted(const Change& xChange);

private:
    // A change is counted in and the next one is in the queue (or an overflow waits). The count is
    // read first: once it shows a change, the queue shows it too.
    bool IsChangeReady() const
    {
        return AnyHeld() && (m_xQueue.IsNextFull() || m_bOverflow.load(std::memory_order_seq_cst));
    }
    void MarkOverflow(bool bCounted);

    HalvornChangeQueue<Change, kSlots> m_xQueue;
    std::atomic<int32_t> m_iCount{0};
    std::atomic<bool> m_bOverflow{false};
    std::atomic<uint8_t> m_uApplying{0};
};
