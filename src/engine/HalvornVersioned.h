// A value shared between the thread that edits it and readers on any thread (the host's audio and
// automation threads, hosted plug-ins' threads), without locks on the reading side. Readers see an
// immutable version: an edit builds a new version (a changed copy of the live one, or a whole new
// one), publishes it with an atomic pointer swap and retires the version it replaced. Readers count
// themselves in around each read; the editor frees the retired versions whenever it finds no reader
// counted in, at that edit or a later one, and the last ones at destruction. A reader takes no lock,
// never waits and allocates nothing; edits allocate and are serialised by a mutex that readers never
// take.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

template <typename T>
class HalvornVersioned
{
public:
    HalvornVersioned() : m_pxLive(new T()) {}
    ~HalvornVersioned()
    {
        // No reader is left.
        for (T* p : m_vpxRetired)
            delete p;
        delete m_pxLive.load();
    }
    HalvornVersioned(const HalvornVersioned&) = delete;
    HalvornVersioned& operator=(const HalvornVersioned&) = delete;

    // Holds the live version for the reader's scope: it stays whole and unchanged until the scope
    // ends, whatever is published meanwhile.
    class Reader
    {
    public:
        explicit Reader(const HalvornVersioned& xShared) : m_rShared(xShared)
        {
            // Counted in before the pointer is read: an editor that finds no reader afterwards
            // has published before this read, so what it frees was never seen here.
            m_rShared.m_iReaders.fetch_add(1, std::memory_order_seq_cst);
            m_pxHeld = m_rShared.m_pxLive.load(std::memory_order_seq_cst);
        }
        ~Reader() { m_rShared.m_iReaders.fetch_sub(1, std::memory_order_seq_cst); }
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;
        const T& operator*() const { return *m_pxHeld; }
        const T* operator->() const { return m_pxHeld; }

    private:
        const HalvornVersioned& m_rShared;
        const T* m_pxHeld = nullptr;
    };

    // Publishes a copy of the live version changed by fnEdit (T&).
    template <typename F>
    void Edit(F&& fnEdit)
    {
        std::lock_guard<std::mutex> xLock(m_mtxEdit);
        // The live version is only replaced under this mutex: reading it here needs no count.
        auto pxNext = std::make_unique<T>(*m_pxLive.load(std::memory_order_seq_cst));
        fnEdit(*pxNext);
        PublishLocked(std::move(pxNext));
    }

    // Publishes a version built whole by the caller.
    void Publish(std::unique_ptr<T> pxNext)
    {
        std::lock_guard<std::mutex> xLock(m_mtxEdit);
        PublishLocked(std::move(pxNext));
    }

private:
    void PublishLocked(std::unique_ptr<T> pxNext)
    {
        m_vpxRetired.reserve(m_vpxRetired.size() + 1);   // the swap below is never undone
        m_vpxRetired.push_back(m_pxLive.exchange(pxNext.release(), std::memory_order_seq_cst));
        if (m_iReaders.load(std::memory_order_seq_cst) != 0)
            return;
        for (T* p : m_vpxRetired)
            delete p;
        m_vpxRetired.clear();
    }

    std::atomic<T*> m_pxLive;
    mutable std::atomic<int32_t> m_iReaders{0};
    std::mutex m_mtxEdit;
    std::vector<T*> m_vpxRetired;   // under m_mtxEdit
};
