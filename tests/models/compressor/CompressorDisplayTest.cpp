// The compressor's display curve: the stored transfer curves and the blend and lookup of a
// request, directly and through the rig bay.
#include <cstring>
#include <limits>
#include <xmmintrin.h>

#include "CompressorDsp.h"
#include "CompressorTestSupport.h"
#include "HalvornDenormals.h"

using namespace comptest;

namespace {

const float* Curve(int m, int h) { return kDisplayTable + (h + 21 * m) * 78; }

std::vector<float> Levels()
{
    std::vector<float> v;
    for (int j = 1; j <= 38; ++j)
        v.push_back(static_cast<float>((j - 38) * 72.0 / 37.0));
    return v;
}

std::vector<float> Response(float threshold, float mode, const std::vector<float>& levels)
{
    float values[8] = {1.0f, threshold, 0.1f, mode, 0.1f, 1.0f, 0.0f, 1.0f};
    std::vector<float> out(levels.size());
    ComputeResponseCurve(out.data(), levels.data(), static_cast<int>(levels.size()), values, 1);
    return out;
}

}   // namespace

TEST(CompressorDisplay, StoredCurvesHoldTheirProperties)
{
    const double zeroDb[3][5] = {{-0.14, -7.66, -19.89, -30.49, -41.58},
                                 {-0.14, -8.18, -20.36, -30.55, -41.58},
                                 {-0.14, -2.25, -18.10, -28.68, -39.80}};
    for (int m = 0; m < 3; ++m)
        for (int h = 0; h <= 20; ++h)
        {
            const float* c = Curve(m, h);
            EXPECT_EQ(c[0], c[1]);
            for (int j = 1; j < 78; ++j)
                ASSERT_GE(c[j], c[j - 1]) << m << " " << h << " " << j;
            for (int j = 38; j < 78; ++j)
                ASSERT_EQ(c[j], c[38]);
            for (int j = 0; j < 78; ++j)
            {
                ASSERT_GE(c[j], -82.47f);
                ASSERT_LE(c[j], -0.139f);
            }
            if (h % 5 == 0)
            {
                EXPECT_NEAR(c[38], zeroDb[m][h / 5], 0.01) << m << " " << h;
            }
            const bool unity = h <= 1 || (m == 2 && h <= 4);
            if (unity)
            {
                EXPECT_NEAR(c[1], -72.14055, 1e-3);
                EXPECT_NEAR(c[38], -0.140621, 1e-3);
            }
        }
    EXPECT_NEAR(Curve(0, 20)[1], -82.46, 0.01);
    EXPECT_NEAR(Curve(1, 20)[1], -72.90, 0.01);
    for (int h = 0; h <= 20; ++h)
        EXPECT_NEAR(Curve(2, h)[1], -72.145, 0.006);
    EXPECT_NEAR(Curve(0, 10)[20], -35.18, 1e-4);
    EXPECT_NEAR(Curve(2, 20)[14], -46.95, 1e-4);
}

TEST(CompressorDisplay, ExamplesOfTheResponse)
{
    const std::vector<float> levels = Levels();
    // Threshold 0: the input less 0.14 dB in every mode; inputs above 0 dB read the 0 dB output.
    for (float mode : {0.0f, 0.5f, 1.0f})
    {
        const std::vector<float> out = Response(0.0f, mode, {-72.0f, -36.0f, 0.0f, 12.0f, 72.0f, 500.0f, -500.0f});
        EXPECT_NEAR(out[0], -72.14, 0.01);
        EXPECT_NEAR(out[1], -36.14, 0.01);
        EXPECT_NEAR(out[2], -0.14, 0.01);
        EXPECT_EQ(out[3], out[2]);
        EXPECT_EQ(out[4], out[2]);
        EXPECT_EQ(out[5], out[2]);
        EXPECT_EQ(out[6], out[0]);
    }
    // Threshold 0.5 reads line 10 alone, 0.25 line 5 alone; Comp. Mode 0.5 reads mode line 1.
    std::vector<float> out = Response(0.5f, 0.0f, levels);
    for (int j = 1; j <= 38; ++j)
        EXPECT_NEAR(out[static_cast<size_t>(j - 1)], Curve(0, 10)[j], 1e-4) << j;
    out = Response(0.25f, 0.5f, levels);
    for (int j = 1; j <= 38; ++j)
        EXPECT_NEAR(out[static_cast<size_t>(j - 1)], Curve(1, 5)[j], 1e-4) << j;
    // Threshold 1 and Limit: lines 19/20 and mode lines 1/2 with tiny weights on the lower ones.
    out = Response(1.0f, 1.0f, levels);
    for (int j = 1; j <= 38; ++j)
        EXPECT_NEAR(out[static_cast<size_t>(j - 1)], Curve(2, 20)[j], 0.01) << j;
    // A NaN level reads the +72 dB end; values out of range read as their bounds.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    out = Response(0.5f, 0.0f, {nan});
    EXPECT_EQ(out[0], Curve(0, 10)[38]);
    EXPECT_EQ(Response(7.0f, 9.0f, {-10.0f})[0], Response(1.0f, 1.0f, {-10.0f})[0]);
    EXPECT_EQ(Response(nan, nan, {-10.0f})[0], Response(0.0f, 0.0f, {-10.0f})[0]);
}

TEST(CompressorDisplay, CountsAndArrays)
{
    float values[8] = {1.0f, 0.7f, 0.1f, 0.0f, 0.1f, 1.0f, 0.0f, 1.0f};
    float out[3] = {5.0f, 5.0f, 5.0f};
    const float in[3] = {-20.0f, -10.0f, 0.0f};
    ComputeResponseCurve(out, in, 0, values, 1);
    ComputeResponseCurve(out, in, -4, values, 1);
    EXPECT_EQ(out[0], 5.0f);
    ComputeResponseCurve(out, in, 1, values, 1);
    EXPECT_NE(out[0], 5.0f);
    EXPECT_EQ(out[1], 5.0f);
    // In place gives what separate arrays give.
    float same[3] = {-20.0f, -10.0f, 0.0f};
    ComputeResponseCurve(out, in, 3, values, 1);
    ComputeResponseCurve(same, same, 3, values, 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(same[i], out[i]);
}

TEST(CompressorDisplay, RigBayBoundsTheRequestedCount)
{
    Rig rig(44100);
    // More points than the routine's working storage: the first 2000 are answered, the rest of
    // the caller's array is left alone and nothing beyond the storage is touched.
    const int n = 5000;
    std::vector<float> levels(n, -10.0f), out(n, 123.0f);
    const float knobs[5] = {0.0f, 0.5f, 0.1f, 0.0f, 0.1f};
    EXPECT_TRUE(rig.bay->CalculateDisplayCurve(out.data(), levels.data(), n, 0, knobs));
    EXPECT_EQ(out[0], Response(0.5f, 0.0f, {-10.0f})[0]);
    EXPECT_EQ(out[1999], out[0]);
    EXPECT_EQ(out[2000], 123.0f);
    // A stepped knob is quantised: Comp. Mode 0.4 reads "Comp 2".
    const float knobs2[5] = {0.0f, 0.5f, 0.1f, 0.4f, 0.1f};
    float a = 0, b = 0;
    const float l = -5.0f;
    rig.bay->CalculateDisplayCurve(&a, &l, 1, 0, knobs2);
    const float knobs3[5] = {0.0f, 0.5f, 0.1f, 0.5f, 0.1f};
    rig.bay->CalculateDisplayCurve(&b, &l, 1, 0, knobs3);
    EXPECT_EQ(a, b);
}

// The display curve is computed with denormal numbers flushed, whatever mode the caller's thread
// runs in: a caller without flush-to-zero gets the curve that a caller with it gets, bit for bit.
TEST(CompressorDisplay, CurveIsTheSameWhateverTheCallersDenormalMode)
{
    Rig rig(44100);
    ASSERT_EQ(_mm_getcsr() & 0x8040u, 0u);
    std::vector<float> levels;
    for (float tiny : {1e-40f, 1e-39f, 3e-42f, 1e-45f})
        for (float sign : {1.0f, -1.0f})
            levels.push_back(sign * tiny);
    levels.push_back(0.0f);
    levels.push_back(-20.0f);
    const int n = static_cast<int>(levels.size());
    for (int m = 0; m <= 2; ++m)
        for (int h = 0; h <= 20; ++h)
        {
            const float knobs[5] = {0.0f, h / 20.0f, 0.1f, m / 2.0f, 0.1f};
            std::vector<float> plain(levels.size()), flushed(levels.size());
            ASSERT_TRUE(rig.bay->CalculateDisplayCurve(plain.data(), levels.data(), n, 0, knobs));
            EXPECT_EQ(_mm_getcsr() & 0x8040u, 0u);  // the caller's mode comes back
            {
                CHalvornDenormalGuard guard;
                ASSERT_TRUE(rig.bay->CalculateDisplayCurve(flushed.data(), levels.data(), n, 0, knobs));
            }
            for (int i = 0; i < n; ++i)
                EXPECT_EQ(std::memcmp(&plain[size_t(i)], &flushed[size_t(i)], sizeof(float)), 0)
                    << "mode " << m << " threshold " << h << " level " << levels[size_t(i)] << ": " << plain[size_t(i)]
                    << " against " << flushed[size_t(i)];
        }
}
