// Heap use of the compressor: after a first block the audio path (control stage included)
// allocates nothing at any rate, through bypass moves, side chain on and off, silence and restart.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "CompressorModels.h"

namespace {
std::atomic<bool> g_armed{false};
std::atomic<long> g_allocations{0};
}   // namespace

void* operator new(std::size_t n)
{
    if (g_armed.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
namespace {
__attribute__((noinline)) void Release(void* p) noexcept { std::free(p); }
}   // namespace
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }

TEST(CompressorNoAllocation, ProcessingAllocatesNothing)
{
    using namespace halvorn::compressor;
    for (int64_t rate : {44100LL, 48000LL, 88200LL, 96000LL, 176400LL, 192000LL})
    {
        auto bay = MakeCompressorRigBay(rate, 0);
        ASSERT_TRUE(bay && bay->GetModel());
        CHalvornAmp* m = bay->GetModel();
        m->SetHostChannels(2, 2);
        std::vector<float> l(2048, 0.25f), r(2048, -0.25f), z(2048, 0.0f), sc(2048, 0.5f);
        float* in[2] = {l.data(), r.data()};
        float* zin[2] = {z.data(), z.data()};
        float* out[2] = {l.data(), r.data()};
        float* side[2] = {sc.data(), sc.data()};
        m->ProcessFloat(in, out, 2048, side, 2, 0, nullptr, nullptr);

        g_allocations = 0;
        g_armed = true;
        for (int k = 0; k < 120; ++k)
        {
            m->GetParameterRecord(prm::kThreshold)->Store((k % 5) * 0.25f);
            m->GetParameterRecord(prm::kMode)->Store((k % 3) * 0.5f);
            m->GetParameterRecord(prm::kExtInt)->Store(static_cast<float>(k % 2));
            if (k % 40 == 0)
                m->SetBypass(k % 80 == 0);
            const bool quiet = k > 60 && k < 100;
            m->ProcessFloat(quiet ? zin : in, out, 1 + (k * 37) % 2048, k % 3 ? side : nullptr, k % 3 ? 2 : 0, 0,
                            nullptr, nullptr);
        }
        g_armed = false;
        EXPECT_EQ(g_allocations.load(), 0) << rate;
    }
}
