// Heap use of the output stage: the audio path allocates nothing (every rate, drive on and off,
// bypass moves, silence and restart, after a first warm-up block), and a model whose construction
// runs out of memory at any point leaves a rig bay without a model instead of throwing.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "AllocationCounter.h"
#include "OutputRigBay.h"

namespace allocations = halvorn::test::allocations;


TEST(OutputNoAllocation, ProcessingAllocatesNothing)
{
    for (int64_t rate : {44100LL, 48000LL, 88200LL, 96000LL, 176400LL, 192000LL})
    {
        auto bay = halvorn::output::MakeOutputRigBay(rate, 0);
        ASSERT_TRUE(bay && bay->GetModel());
        CHalvornAmp* m = bay->GetModel();
        m->SetHostChannels(2, 2);
        std::vector<float> l(1024, 0.25f), r(1024, -0.25f), zl(1024, 0.0f), zr(1024, 0.0f);
        float* in[2] = {l.data(), r.data()};
        float* zin[2] = {zl.data(), zr.data()};
        float* out[2] = {l.data(), r.data()};   // in place
        m->ProcessFloat(in, out, 1024, nullptr, 0, 0, nullptr, nullptr);

        allocations::Reset();
        allocations::Arm();
        for (int k = 0; k < 200; ++k)
        {
            CHalvornAmpParameter* drive = m->GetParameterRecord(0);
            drive->Store((k % 3) * 0.45f);
            m->GetParameterRecord(1)->Store((k % 5) * 0.25f);
            if (k % 50 == 0)
                m->SetBypass(k % 100 == 0);
            float* src[2] = {k > 100 && k < 180 ? zin[0] : in[0], k > 100 && k < 180 ? zin[1] : in[1]};
            m->ProcessFloat(src, out, 1 + (k * 37) % 1024, nullptr, 0, 0, nullptr, nullptr);
        }
        allocations::Disarm();
        EXPECT_EQ(allocations::Count(), 0) << rate;
    }
}

TEST(OutputNoAllocation, RunningOutOfMemoryWhileBuildingAModelThrowsNothing)
{
    // Count the allocations of one construction, then fail each of them in turn.
    allocations::Reset();
    allocations::FailAt(-1);
    allocations::Arm();
    {
        halvorn::output::CHalvornRigBayNative bay(44100);
    }
    allocations::Disarm();
    const long total = allocations::Count();
    ASSERT_GT(total, 10);
    int withoutModel = 0;
    for (long k = 0; k < total; ++k)
    {
        allocations::Reset();
        allocations::FailAt(k);
        allocations::Arm();
        std::unique_ptr<CHalvornRigBay> bay;
        EXPECT_NO_THROW(bay = halvorn::output::MakeOutputRigBay(44100, 0)) << k;
        allocations::Disarm();
        allocations::FailAt(-1);
        if (!bay || !bay->GetModel())
            ++withoutModel;
        else
            EXPECT_EQ(bay->GetModel()->GetNumParameters(), 6);
    }
    EXPECT_GT(withoutModel, 0);
}
