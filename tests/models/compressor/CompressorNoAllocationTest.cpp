// Heap use of the compressor: after a first block the audio path (control stage included)
// allocates and frees nothing at any rate and on either copy of the audio routine, through
// bypass moves, side chain on and off, silence and restart.
#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "AllocationCounter.h"
#include "CompressorDsp.h"
#include "CompressorModels.h"

namespace allocations = halvorn::test::allocations;

TEST(CompressorNoAllocation, ProcessingAllocatesNothing)
{
    using namespace halvorn::compressor;
    {
        // The counter sees allocations.
        allocations::Scope counting;
        ::operator delete(::operator new(16));   // a direct call, which no compiler elides
        ASSERT_EQ(allocations::Count(), 1);
    }
    std::vector<int> paths = {0};
    if (CompressorAudioHasAvx2())
        paths.push_back(1);
    for (int path : paths)
        for (int64_t rate : {44100LL, 48000LL, 88200LL, 96000LL, 176400LL, 192000LL})
        {
            SetCompressorAudioPath(path);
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

            {
                allocations::Scope counting;
                for (int k = 0; k < 120; ++k)
                {
                    m->GetParameterRecord(prm::kThreshold)->Store((k % 5) * 0.25f);
                    m->GetParameterRecord(prm::kMode)->Store((k % 3) * 0.5f);
                    m->GetParameterRecord(prm::kExtInt)->Store(static_cast<float>(k % 2));
                    if (k % 40 == 0)
                        m->SetBypass(k % 80 == 0);
                    const bool quiet = k > 60 && k < 100;
                    m->ProcessFloat(quiet ? zin : in, out, 1 + (k * 37) % 2048, k % 3 ? side : nullptr,
                                    k % 3 ? 2 : 0, 0, nullptr, nullptr);
                }
                EXPECT_EQ(allocations::Count(), 0) << "rate " << rate << ", path " << path;
                EXPECT_EQ(allocations::Frees(), 0) << "rate " << rate << ", path " << path;
            }
        }
    SetCompressorAudioPath(-1);
}
