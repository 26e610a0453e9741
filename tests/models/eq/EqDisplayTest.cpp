// The equaliser's display model: the complex arithmetic it evaluates sections with, the fixed
// chain, the whole curves for reference settings, and bad display requests (counts beyond the
// display arrays, knob values out of range or not a number).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "CHalvornRigBayNative.h"
#include "EqDisplayResponse.h"
#include "EqLayout.h"
#include "HalvornComplex.h"

using namespace HalvornEq;

namespace
{

double Db(float m) { return 20.0 * std::log10(static_cast<double>(m)); }

std::vector<float> Values(const float (&knobs)[10], float highTypeHidden = 0.0f)
{
    std::vector<float> v(kParameterDefaults, kParameterDefaults + kNumParameters);
    for (int i = 0; i < 10; ++i)
        v[i] = knobs[i];
    v[22] = highTypeHidden;
    return v;
}

}  // namespace

TEST(EqComplex, PowerAndDivision)
{
    const struct
    {
        CHalvornComplexValue z;
        float p, re, im;
    } powers[] = {
        {{-2.0f, 0.0f, 7.0f}, 2.0f, 4.0f, 0.0f},   // angle pi, doubled
        {{0.0f, 3.0f, 7.0f}, 1.0f, 0.0f, 3.0f},    // angle pi/2
        {{0.0f, -3.0f, 7.0f}, 1.0f, 0.0f, -3.0f},
        {{0.0f, 0.0f, 7.0f}, 0.0f, 1.0f, 0.0f},    // 0^0 is 1
        {{1.0f, 1.0f, 7.0f}, 3.0f, -2.0f, 2.0f},
        {{-1.0f, 1.0f, 7.0f}, 2.0f, 0.0f, -2.0f},  // angle 3 pi/4 + ... in the left half-plane
    };
    for (const auto& c : powers)
    {
        const CHalvornComplexValue r = ComplexPow(c.z, c.p);
        EXPECT_NEAR(r.fRe, c.re, 2e-6f * (1.0f + std::fabs(c.re)));
        EXPECT_NEAR(r.fIm, c.im, 2e-6f * (1.0f + std::fabs(c.im)));
        EXPECT_EQ(r.fTag, 7.0f);
    }
    const CHalvornComplexValue a = {1.0f, 2.0f, 5.0f};
    CHalvornComplexValue q = ComplexDivide(a, {3.0f, 4.0f, 9.0f});
    EXPECT_NEAR(q.fRe, 0.44f, 1e-6f);
    EXPECT_NEAR(q.fIm, 0.08f, 1e-6f);
    EXPECT_EQ(q.fTag, 5.0f);
    q = ComplexDivide(a, {4.0f, 3.0f, 9.0f});
    EXPECT_NEAR(q.fRe, 0.4f, 1e-6f);
    EXPECT_NEAR(q.fIm, 0.2f, 1e-6f);
    // A huge divisor does not overflow in between.
    q = ComplexDivide({1e30f, 1e30f, 0.0f}, {1e30f, 1e30f, 0.0f});
    EXPECT_NEAR(q.fRe, 1.0f, 1e-6f);
    EXPECT_NEAR(q.fIm, 0.0f, 1e-6f);
}

// A flat display record (every weight 0 but one flat path) leaves the fixed chain: input shelf,
// coupling and the three output sections.
TEST(EqDisplay, FixedChainAndSectionValues)
{
    EqDisplayRecord r = {};
    // Low cut branch flat: numerator = denominator polynomial (w^3 + 0 ...), gain 1.
    r.afLowCut[0] = 1.0f;
    r.fLowCutWeight = 1.0f;
    for (float* sec : {r.afLowMidBell, r.afHighMidBell, r.afHighCut})
        sec[0] = 1.0f;
    r.fHighCutWeight = 1.0f;
    const struct
    {
        float x;
        double db, tol;
    } points[] = {{0.001f, 0.03, 0.05}, {0.01f, 0.03, 0.05}, {0.1f, 0.57, 0.05}, {0.2f, -0.71, 0.05},
                  {0.25f, -3.55, 0.05}, {0.4f, -27.8, 0.1}};
    for (const auto& p : points)
    {
        float m = -1.0f;
        EvaluateDisplayResponse(&m, &p.x, 1, r);
        EXPECT_NEAR(Db(m), p.db, p.tol) << p.x;
    }
    // At DC every power of w is 0: the display is close to 0 (the coupling section blocks DC).
    const float x0 = 0.0f;
    float m0 = -1.0f;
    EvaluateDisplayResponse(&m0, &x0, 1, r);
    EXPECT_GE(m0, 0.0f);
    EXPECT_LT(m0, 1e-4f);
    // One section on its own: the value at x = 0 is b[nb-1] / -a[na-2], x carried in the tag.
    const float b[2] = {0.5f, 0.25f}, a[1] = {-0.5f};
    const ResponsePoint v = EvaluateFilterResponse(b, 2, a, 2, 0.0f);
    EXPECT_FLOAT_EQ(v.fRe, 0.5f);
    EXPECT_FLOAT_EQ(v.fIm, 0.0f);
    EXPECT_EQ(EvaluateFilterResponse(b, 2, a, 2, 0.125f).fTag, 0.125f);
}

// Whole curves for reference settings (x = f / 192000).
TEST(EqDisplay, ReferenceCurves)
{
    const struct
    {
        const char* name;
        float knobs[10];
        struct
        {
            double f, db;
        } points[5];
        double tol;
    } cases[] = {
        {"bells at 0 dB",
         {0.5f, 4 / 6.0f, 0.5f, 4 / 7.0f, 0.5f, 4 / 7.0f, 0.5f, 0.5f, 4 / 7.0f, 0.5f},
         {{20, 0.33}, {1000, 0.02}, {10000, 0.24}, {20000, 0.57}, {20000, 0.57}},
         0.3},
        {"cuts at 150 Hz and 10 kHz",
         {1.0f, 4 / 6.0f, 0.5f, 4 / 7.0f, 0.5f, 4 / 7.0f, 0.5f, 1.0f, 4 / 7.0f, 0.5f},
         {{20, -22.4}, {150, -6.3}, {1000, -0.4}, {10000, -3.3}, {20000, -7.4}},
         1.0},
        {"shelves +15 dB at 150 Hz and 20 kHz",
         {0.0f, 4 / 6.0f, 1.0f, 4 / 7.0f, 0.5f, 4 / 7.0f, 0.5f, 0.0f, 1.0f, 1.0f},
         {{20, 13.8}, {1000, 1.7}, {20000, 12.3}, {20000, 12.3}, {20000, 12.3}},
         1.0},
    };
    for (const auto& c : cases)
    {
        const std::vector<float> v = Values(c.knobs);
        float x[5], m[5];
        for (int i = 0; i < 5; ++i)
            x[i] = static_cast<float>(c.points[i].f / 192000.0);
        ComputeResponseCurve(m, x, 5, v.data(), 1);
        for (int i = 0; i < 5; ++i)
            EXPECT_NEAR(Db(m[i]), c.points[i].db, c.tol) << c.name << " at " << c.points[i].f << " Hz";
    }
    // With "High Type" at Cut the high shelf or bell has no weight, whatever "_High Type" says;
    // the design reads no hidden parameter but "_High Type".
    const float cut[10] = {1.0f, 4 / 6.0f, 0.5f, 4 / 7.0f, 0.5f, 4 / 7.0f, 0.5f, 1.0f, 4 / 7.0f, 1.0f};
    std::vector<float> v0 = Values(cut, 0.0f), v1 = Values(cut, 1.0f);
    for (int i : {10, 11, 12, 13, 20, 23, 24, 25, 26})
        v1[i] = 0.77f;
    EqDisplayRecord r0, r1;
    DesignDisplaySections(v0.data(), r0);
    DesignDisplaySections(v1.data(), r1);
    EXPECT_EQ(r0.fHighShelfBellWeight, 0.0f);
    EXPECT_EQ(r1.fHighShelfBellWeight, 0.0f);
    EXPECT_EQ(r0.fHighCutWeight, 1.0f);
    EXPECT_EQ(r0.fLowCutWeight, 1.0f);
    EXPECT_EQ(r0.fLowShelfWeight, 0.0f);
    EXPECT_EQ(r0.fLowBellWeight, 0.0f);
}

// Bad requests through the rig bay: counts beyond the display arrays are served in pieces,
// knob values out of range are limited and values that are not a number draw as the top of the
// range; every drawn value is finite and not negative.
TEST(EqDisplay, BadRequestsAreBounded)
{
    CHalvornRigBayNative bay(96000, 0);
    std::vector<float> points(kDisplayMaxPoints + 500), curve(kDisplayMaxPoints + 501, -1.0f);
    for (size_t i = 0; i < points.size(); ++i)
        points[i] = 0.5f * static_cast<float>(i) / static_cast<float>(points.size());
    ASSERT_TRUE(bay.CalculateDisplayCurve(curve.data(), points.data(), static_cast<int>(points.size()), 0, nullptr));
    for (size_t i = 0; i < points.size(); ++i)
        ASSERT_TRUE(curve[i] >= 0.0f && std::isfinite(curve[i])) << i;
    EXPECT_EQ(curve[points.size()], -1.0f);

    const float x[3] = {50.0f / 192000, 1000.0f / 192000, 12000.0f / 192000};
    const struct
    {
        const char* name;
        float bad[10];
        float good[10];
    } cases[] = {
        {"above the range", {9.0f, 5.0f, 1e30f, 2.0f, 3.0f, INFINITY, 1.5f, 7.0f, 1.01f, 4.0f},
         {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"below the range", {-9.0f, -5.0f, -1e30f, -2.0f, -3.0f, -INFINITY, -1.5f, -7.0f, -0.01f, -4.0f},
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"not a number", {NAN, NAN, NAN, NAN, NAN, NAN, NAN, NAN, NAN, NAN}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
    };
    for (const auto& c : cases)
    {
        float mb[3] = {-1, -1, -1}, mg[3] = {-2, -2, -2};
        ASSERT_TRUE(bay.CalculateDisplayCurve(mb, x, 3, 0, c.bad));
        ASSERT_TRUE(bay.CalculateDisplayCurve(mg, x, 3, 0, c.good));
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_TRUE(mb[i] >= 0.0f && std::isfinite(mb[i])) << c.name;
            EXPECT_EQ(mb[i], mg[i]) << c.name << " point " << i;
        }
    }
}
