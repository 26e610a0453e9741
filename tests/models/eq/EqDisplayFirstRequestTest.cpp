// The equaliser's display design on the first request of a process: its table is ready before
// any request, so the first curve allocates nothing and can never wait for another thread's.
// This program holds nothing else, so the request below is the first of its process.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "AllocationCounter.h"
#include "EqDisplayResponse.h"

namespace allocations = halvorn::test::allocations;

TEST(EqDisplayFirstRequest, FirstCurveOfTheProcessAllocatesNothing)
{
    float points[64];
    for (int i = 0; i < 64; ++i)
        points[i] = 20.0f * static_cast<float>(i + 1) * 300.0f / 64.0f;
    float values[1000] = {};
    for (int i = 0; i < 10; ++i)
        values[i] = 0.3f + 0.05f * static_cast<float>(i);
    float curve[64];
    {
        allocations::Scope scope;
        HalvornEq::ComputeResponseCurve(curve, points, 64, values, 1);
        EXPECT_EQ(allocations::Count(), 0);
    }
    // The table was there: the curve is drawn, not left flat or empty.
    bool varies = false;
    for (int i = 1; i < 64; ++i)
        varies = varies || curve[i] != curve[0];
    EXPECT_TRUE(varies);

    // Two threads asking at once get the curve a single request gets.
    float again[2][64];
    std::thread other([&] { HalvornEq::ComputeResponseCurve(again[1], points, 64, values, 1); });
    HalvornEq::ComputeResponseCurve(again[0], points, 64, values, 1);
    other.join();
    EXPECT_EQ(std::memcmp(again[0], curve, sizeof(curve)), 0);
    EXPECT_EQ(std::memcmp(again[1], curve, sizeof(curve)), 0);
}
