// The hand-over rule for pointers a host gives the effect and the audio thread later reads (the
// events and sync pointers, the auxiliary tables): the audio thread takes each such pointer once,
// at the start of a block, and uses that copy until the block ends; a control-side call that
// replaces or withdraws a pointer publishes the new value and then returns only when no block that
// may have taken the old value is still running. So once the host's call has returned, the old
// pointer is never read again, and the host may free it.
//
// The gate counts blocks: the count is odd while a block runs. The blocks of one instance do not
// overlap (a VST 2 host processes an instance on one thread at a time). The audio thread's side takes no
// lock, allocates nothing and never waits. The control side waits (yielding) only while a block
// that started before its publication is still running, never for later blocks. A call made from
// inside a block on the audio thread itself does not wait (it would wait for itself); the block
// in progress keeps the value it took.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

class CHalvornBlockGate
{
public:
    // Audio thread, at the start and the end of each block. Loads of published pointers made
    // between the two see every publication that Publish-then-WaitForRunningBlock ordered before.
    void EnterBlock()
    {
        m_uBlocks.fetch_add(1, std::memory_order_seq_cst);
        t_pInside = this;
    }
    void LeaveBlock()
    {
        t_pInside = nullptr;
        m_uBlocks.fetch_add(1, std::memory_order_seq_cst);
    }

    // Control side, after the new pointer has been stored (sequentially consistent store): waits
    // until the block running at this moment, if any, has ended.
    void WaitForRunningBlock() const
    {
        if (t_pInside == this)
            return;
        const uint64_t seen = m_uBlocks.load(std::memory_order_seq_cst);
        if ((seen & 1) == 0)
            return;
        while (m_uBlocks.load(std::memory_order_seq_cst) == seen)
            std::this_thread::yield();
    }

    // Number of blocks begun; for tests.
    uint64_t GetBlocksBegun() const { return (m_uBlocks.load() + 1) / 2; }

private:
    std::atomic<uint64_t> m_uBlocks {0};
    static inline thread_local const CHalvornBlockGate* t_pInside = nullptr;
};

// A pointer handed over under a block gate: the control side stores it with Replace (which
// returns once the previous value can no longer be in use), the audio thread reads it with Take
// inside a block.
template <class T>
class CHalvornHandedPointer
{
public:
    // Control side. Returns the previous value.
    T* Replace(T* pointer, const CHalvornBlockGate& gate)
    {
        T* previous = m_pValue.exchange(pointer, std::memory_order_seq_cst);
        if (previous != pointer)
            gate.WaitForRunningBlock();
        return previous;
    }
    // Audio thread, once per block after EnterBlock; also the control side's view.
    T* Take() const { return m_pValue.load(std::memory_order_seq_cst); }
    // Audio thread: clears the value only when it is still the one taken at the block's start,
    // so a value published meanwhile is not lost.
    void ClearIf(T* taken) { m_pValue.compare_exchange_strong(taken, nullptr, std::memory_order_seq_cst); }
    // The audio thread's own store (the host's processEvents, which runs on that thread).
    void StoreFromAudio(T* pointer) { m_pValue.store(pointer, std::memory_order_seq_cst); }

private:
    std::atomic<T*> m_pValue {nullptr};
};
