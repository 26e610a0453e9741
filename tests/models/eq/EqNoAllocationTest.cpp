// The equaliser's audio path allocates nothing: after warm-up, control runs and blocks through
// the model (with parameter changes, bypass and idling) make no heap allocation.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "AllocationCounter.h"
#include "CHalvornRigBayNative.h"

namespace allocations = halvorn::test::allocations;


TEST(EqAudioPath, ProcessingAllocatesNothing)
{
    // The counter sees allocations.
    allocations::Reset();
    allocations::Arm();
    ::operator delete(::operator new(16));   // a direct call, which no compiler elides
    allocations::Disarm();
    ASSERT_EQ(allocations::Count(), 1);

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

        allocations::Reset();
        allocations::Arm();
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
        allocations::Disarm();
        EXPECT_EQ(allocations::Count(), 0) << rate;
    }
}
