// The equaliser's audio path allocates nothing: after warm-up, control runs and blocks through
// the model (with parameter changes, bypass and idling) make no heap allocation.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "CHalvornRigBayNative.h"

// The replaced operators below pair malloc with free, which GCC cannot see through.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace
{
std::atomic<bool> g_bCounting{false};
std::atomic<int> g_iAllocations{0};
}  // namespace

void* operator new(std::size_t n)
{
    if (g_bCounting.load(std::memory_order_relaxed))
        g_iAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

TEST(EqAudioPath, ProcessingAllocatesNothing)
{
    // The counter sees allocations.
    g_iAllocations = 0;
    g_bCounting = true;
    ::operator delete(::operator new(16));   // a direct call, which no compiler elides
    g_bCounting = false;
    ASSERT_EQ(g_iAllocations.load(), 1);

    for (int64_t rate : {44100, 48000, 88200, 96000, 176400, 192000})
    {
        CHalvornRigBayNative bay(rate, 0);
        CHalvornAmp* m = bay.GetModel();
        ASSERT_NE(m, nullptr);
        m->SetHostChannels(2, 2);
        std::vector<float> l(512), r(512), ol(512), orr(512);
        std::mt19937 rng(9);
        for (int i = 0; i < 512; ++i)
            l[i] = r[i] = static_cast<float>(rng() % 1000) / 4000.0f - 0.125f;
        float* in[2] = {l.data(), r.data()};
        float* out[2] = {ol.data(), orr.data()};
        m->ProcessFloat(in, out, 512, nullptr, 0, 0, nullptr, nullptr);   // warm-up

        g_iAllocations = 0;
        g_bCounting = true;
        for (int b = 0; b < 400; ++b)
        {
            if (b % 20 == 0)
                m->GetParameterRecord(b % 10)->Store(static_cast<float>(b % 31) / 30.0f);
            if (b == 100 || b == 150)
                m->GetParameterRecord(25)->Store(b == 100 ? 1.0f : 0.0f);
            if (b > 250)
                std::fill(l.begin(), l.end(), 0.0f), std::fill(r.begin(), r.end(), 0.0f);
            m->ProcessFloat(in, out, 512, nullptr, 0, 0, nullptr, nullptr);
        }
        g_bCounting = false;
        EXPECT_EQ(g_iAllocations.load(), 0) << rate;
    }
}
