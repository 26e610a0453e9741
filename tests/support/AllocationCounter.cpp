/*
 * Replaces the global operator new and delete for the whole executable and counts the calls while
 * armed. Every form ends in CountedAllocate or CountedFree, which ask Counting whether the calling
 * thread is covered before touching the shared atomic counters. Memory comes from malloc and goes
 * back through free whether armed or not, so a block may be allocated before arming and freed
 * during it.
 */
#include "AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

namespace {

std::atomic<bool> g_armed {false};
std::atomic<long> g_allocations {0};
std::atomic<long> g_frees {0};
std::atomic<long> g_failAt {-1};
std::atomic<bool> g_oneThread {false};
std::atomic<std::thread::id> g_countedThread {};

bool Counting()
{
    return g_armed.load(std::memory_order_relaxed) &&
           (!g_oneThread.load(std::memory_order_relaxed) || g_countedThread.load() == std::this_thread::get_id());
}

void* CountedAllocate(std::size_t size)
{
    if (Counting()) {
        // fetch_add returns the count before this call, so the first armed allocation is number 0.
        // A planned failure is counted too.
        const long k = g_allocations.fetch_add(1, std::memory_order_relaxed);
        if (k == g_failAt.load(std::memory_order_relaxed))
            throw std::bad_alloc();
    }
    // malloc(0) may return null, which would look like running out of memory, so one byte is
    // requested instead.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

// Not inlined, so the compiler cannot pair an allocation with its free and drop both.
__attribute__((noinline)) void CountedFree(void* p) noexcept
{
    if (p && Counting())
        g_frees.fetch_add(1, std::memory_order_relaxed);
    std::free(p);
}

}  // namespace

namespace halvorn::test::allocations {

// Keeps the counts and any planned failure, unlike ArmThisThreadOnly, whose Reset clears a FailAt
// made before it.
void Arm()
{
    g_oneThread.store(false);
    g_armed.store(true);
}
void Disarm()
{
    g_armed.store(false);
    g_oneThread.store(false);
}
void ArmThisThreadOnly()
{
    Reset();
    g_countedThread.store(std::this_thread::get_id());
    g_oneThread.store(true);
    g_armed.store(true);
}
void Reset()
{
    g_allocations.store(0);
    g_frees.store(0);
    g_failAt.store(-1);
}
long Count() { return g_allocations.load(); }
long Frees() { return g_frees.load(); }
void FailAt(long k) { g_failAt.store(k); }

}  // namespace halvorn::test::allocations

void* operator new(std::size_t size) { return CountedAllocate(size); }
void* operator new[](std::size_t size) { return CountedAllocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    // A planned failure reaches nothrow callers as a null pointer.
    try {
        return CountedAllocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { CountedFree(p); }
void operator delete[](void* p) noexcept { CountedFree(p); }
void operator delete(void* p, std::size_t) noexcept { CountedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { CountedFree(p); }
