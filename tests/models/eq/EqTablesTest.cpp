// The generated tables: sizes, the values the design fixes, safe inflation of damaged streams,
// and the filter grids checked against the circuit's response figures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "EqTestSupport.h"

using namespace EqTest;
using namespace HalvornEq;

namespace
{

constexpr double kFs44 = 176400.0, kFs48 = 192000.0;

int32_t IntAt(const std::vector<float>& v, int i)
{
    int32_t x;
    std::memcpy(&x, &v[i], 4);
    return x;
}

class EqTablesByFamily : public ::testing::TestWithParam<bool>
{
protected:
    bool Is48() const { return GetParam(); }
    double Fs() const { return GetParam() ? kFs48 : kFs44; }
};

// A design point: the coefficient block for these knob settings.
struct Knobs
{
    std::vector<float> v = DefaultValues();
    Knobs& Set(int i, float x)
    {
        v[i] = x;
        return *this;
    }
};

float GainValue(int step) { return Step(step, 31); }

// Magnitude of the section in the coefficient block at slot s (order N) at f.
double SectionDb(const std::vector<float>& blk, int s, int N, double f, double fs)
{
    return Db(Response(&blk[s], &blk[s + N + 1], N, f, fs));
}

double PeakFrequency(const std::vector<float>& blk, int s, int N, double fs, double* pdPeakDb)
{
    double best = 0.0, bestF = 0.0;
    for (double f = 20.0; f < 30000.0; f *= 1.002)
    {
        const double d = SectionDb(blk, s, N, f, fs);
        if (std::fabs(d) > std::fabs(best))
        {
            best = d;
            bestF = f;
        }
    }
    *pdPeakDb = best;
    return bestF;
}

// Absolute -3 dB point of a high-pass (searching upward) or low-pass (searching downward).
double Corner(const std::vector<float>& blk, int s, bool bHighPass, double fs)
{
    if (bHighPass)
    {
        for (double f = 5.0; f < 20000.0; f *= 1.001)
            if (SectionDb(blk, s, 3, f, fs) > -3.0103)
                return f;
    }
    else
    {
        for (double f = 60000.0; f > 100.0; f /= 1.001)
            if (SectionDb(blk, s, 3, f, fs) > -3.0103)
                return f;
    }
    return 0.0;
}

}  // namespace

TEST(EqTables, EveryTableInflatesToItsListedSize)
{
    for (bool b48 : {false, true})
    {
        const EqTableBlob* blobs = b48 ? kEqTables48 : kEqTables44;
        for (int i = 0; i < kTableCount; ++i)
        {
            EXPECT_EQ(blobs[i].iBuffer, kTableBuffer[i]);
            std::vector<float> v(blobs[i].iCount);
            EXPECT_TRUE(InflateEqTable(blobs[i].pData, blobs[i].uSize, v.data(), blobs[i].iCount))
                << "buffer " << blobs[i].iBuffer;
            EXPECT_EQ(blobs[i].iCount, kTableSize44[i]);
        }
    }
}

TEST(EqTables, DamagedStreamsInflateToZerosAndFail)
{
    const EqTableBlob& b = kEqTables44[3];   // the control table
    std::vector<unsigned char> flipped(b.pData, b.pData + b.uSize);
    flipped[flipped.size() / 2] ^= 0x5A;
    std::vector<unsigned char> truncated(b.pData, b.pData + b.uSize / 2);
    const unsigned char garbage[] = {0x78, 0x9c, 0x01, 0x02, 0x03, 0x04};
    const EqTableBlob& small = kEqTables44[6];   // one float
    struct Case
    {
        const char* name;
        const unsigned char* data;
        size_t size;
        int count;
    } cases[] = {
        {"no data", nullptr, 0, b.iCount},
        {"empty", b.pData, 0, b.iCount},
        {"flipped byte", flipped.data(), flipped.size(), b.iCount},
        {"truncated", truncated.data(), truncated.size(), b.iCount},
        {"garbage", garbage, sizeof(garbage), b.iCount},
        {"inflates to more than the table", b.pData, b.uSize, b.iCount - 1},
        {"inflates to less than the table", small.pData, small.uSize, 4},
    };
    for (const Case& c : cases)
    {
        std::vector<float> v(c.count, 123.0f);
        EXPECT_FALSE(InflateEqTable(c.data, c.size, v.data(), c.count)) << c.name;
        for (float x : v)
            ASSERT_EQ(x, 0.0f) << c.name;
    }
}

TEST_P(EqTablesByFamily, FixedValuesAreThoseOfTheDesign)
{
    Tables x = LoadTables(Is48());
    const std::vector<float>& fixed = x.Buffer(3);
    // A few words of the split, post-upsampling and decimation sections.
    if (Is48())
    {
        EXPECT_EQ(fixed[0], 0.999019027f);
        EXPECT_EQ(fixed[6], 0.75359416f);
        EXPECT_EQ(fixed[21], -1.84846771f);
        EXPECT_EQ(fixed[31], -1.24922729f);
    }
    else
    {
        EXPECT_EQ(fixed[0], 0.998949707f);
        EXPECT_EQ(fixed[6], 0.753621161f);
        EXPECT_EQ(fixed[21], -2.10013151f);
        EXPECT_EQ(fixed[31], -1.42890716f);
    }
    // Every fixed section is stable (and the check itself tells stable from unstable).
    const float stable2[2] = {-2.5f, -1.5f};   // (w + 1)(w + 1.5): poles at z = 0 and z = -0.5
    const float unstable2[2] = {0.0f, 0.01f};  // w = +-0.1: a pole at z = 1.1
    const float outside[1] = {0.01f};          // z = 1.01
    const float inside[1] = {-0.01f};          // z = 0.99
    EXPECT_TRUE(Stable(stable2, 2));
    EXPECT_FALSE(Stable(unstable2, 2));
    EXPECT_FALSE(Stable(outside, 1));
    EXPECT_TRUE(Stable(inside, 1));
    const struct
    {
        int at, order;
    } fixedSections[] = {{0, 1}, {3, 1}, {6, 3}, {13, 4}, {22, 2}, {27, 2}};
    for (const auto& f : fixedSections)
        EXPECT_TRUE(Stable(&fixed[f.at + f.order + 1], f.order)) << f.at;
    // The split filters are complementary.
    EXPECT_FLOAT_EQ(fixed[0] + fixed[3], 1.0f);
    EXPECT_EQ(fixed[4], -fixed[5]);

    const std::vector<float>& sh = x.Buffer(12);
    const struct
    {
        int row, col;
        float value;
    } shaper[] = {{2, 16, -0.422479f},    {4, 32, 1.37833e-06f}, {7, 48, 0.0130938f},   {7, 33, 0.000778515f},
                  {8, 32, 0.00814264f / 128.0f}, {23, 0, -1.59694f / 4194304.0f}, {24, 40, 0.0f}};
    for (const auto& s : shaper)
        EXPECT_EQ(sh[s.row * kShaperColumns + s.col], s.value) << "row " << s.row << " col " << s.col;
    for (int stage = 0; stage < 2; ++stage)
    {
        const float* h = &sh[kShaperValues + stage * kHalfBandTaps];
        EXPECT_EQ(h[15], 0.5f);
        EXPECT_EQ(h[14], 0.315873742f);
        EXPECT_EQ(h[0], -0.00187761511f);
        EXPECT_EQ(h[31], 0.0f);
        double sum = 0;
        for (int i = 0; i < 32; ++i)
        {
            EXPECT_EQ(h[i], h[i < 31 ? 30 - i : 31]) << i;
            sum += h[i];
        }
        EXPECT_NEAR(sum, 0.99923, 1e-5);
    }

    for (int i = 0; i < kNumParameters; ++i)
        EXPECT_EQ(x.Buffer(8)[i], kParameterDefaults[i]);
    for (int i = kNumParameters; i < 109; ++i)
        EXPECT_EQ(x.Buffer(8)[i], 0.0f);
    EXPECT_EQ(x.Buffer(10)[0], 1.0f);
    for (float f : x.Buffer(13))
        EXPECT_EQ(f, 0.0f);
    // The initial coefficient block's flags: no reset pending, bypass target 0, a control change.
    EXPECT_EQ(IntAt(x.Buffer(9), kCoeffChanged), 0);
    EXPECT_EQ(x.Buffer(9)[kCoeffBypass], 0.0f);
    EXPECT_EQ(x.Buffer(9)[kCoeffParamChange], 1.0f);
    // The smoothed coefficients start at the initial coefficient block.
    for (int w = 3; w < kCoeffBlockSize; ++w)
        EXPECT_EQ(x.Buffer(4)[SmoothedWordFor(w)], x.Buffer(9)[w]) << w;
}

// Shaper row 1 (level 1) holds the stored row in every rate's tables, row 0 repeats it, and a
// sample at the top level reads it: normalised input 2/31 gives column 34.
TEST(EqTables, ShaperRowOneIsTheStoredRowAtEveryRate)
{
    const struct
    {
        int col;
        double value;
    } row1[] = {{0, -1.632433},   {1, -1.632433},     {2, -1.580266},  {16, -0.8477649}, {23, -0.4795626},
                {31, -0.0558478}, {32, -0.002830029}, {33, 0.05018368}, {34, 0.1032001},  {48, 0.846526},
                {61, 1.531736},   {62, 1.584231},     {63, 1.636319},   {64, 1.636319}};
    for (int factor : {4, 2, 1})
        for (bool b48 : {false, true})
        {
            Tables x = LoadTables(b48, factor);
            const std::vector<float>& sh = x.Buffer(12);
            for (const auto& c : row1)
            {
                EXPECT_NEAR(sh[kShaperColumns + c.col], c.value, 5e-7 * std::fabs(c.value))
                    << "factor " << factor << (b48 ? " 48k" : " 44k") << " column " << c.col;
                EXPECT_EQ(sh[c.col], sh[kShaperColumns + c.col]) << "row 0, column " << c.col;
            }
            // The level held at its top (the envelope far above 1 / 0.8835042, so the level stops
            // at 0.9999999 and row 1 weighs all but 2e-7) and the sample at 2/31 of it.
            float env = 4.0f;
            float sample = static_cast<float>(4.0 * 2.0 / 31.0 / 0.70710678118654757);
            EqShape(sh.data(), 1.0f, &sample, 1, env);
            EXPECT_NEAR(sample, 0.1032001, 1e-7) << "factor " << factor << (b48 ? " 48k" : " 44k");
        }
}

TEST_P(EqTablesByFamily, ControlTableSmallTablesFollowTheirRules)
{
    Tables x = LoadTables(Is48());
    const std::vector<float>& T = x.Buffer(7);
    // Strides.
    const struct
    {
        int at, s1, s2;
    } strides[] = {{2483, 8, 168}, {4985, 8, 168}, {7887, 9, 189}, {10681, 9, 189}, {16227, 18, 378}};
    for (const auto& s : strides)
    {
        EXPECT_EQ(IntAt(T, s.at), 1);
        EXPECT_EQ(IntAt(T, s.at + 1), s.s1);
        EXPECT_EQ(IntAt(T, s.at + 2), s.s2);
    }
    // Switch tables.
    const struct
    {
        int at;
        float v[4];
    } sw[] = {{2554, {1, 0, 0, 0}}, {5056, {0, 1, 0, 0}}, {5162, {0, 0, 1, 1}}, {10856, {0, 0, 1, 1}}, {16318, {1, 1, 0, 0}}};
    for (const auto& s : sw)
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(T[s.at + i], s.v[i]) << s.at;
    // Warp tables end at 0.999999.
    EXPECT_EQ(T[2408 + 23], 0.999999f);
    EXPECT_EQ(T[2408 + 24], 0.999999f);
    EXPECT_EQ(T[2408 + 11], static_cast<float>(11.0 / 23.0));

    // Lookups at the knob steps.
    for (int j = 0; j < 7; ++j)
        EXPECT_NEAR(EqControlLookup(T.data(), 2, Step(j, 7)), (1.0 + j) / 7.0, 2e-6) << j;
    for (int j = 0; j < 8; ++j)
        EXPECT_NEAR(EqControlLookup(T.data(), 6, Step(j, 8)), (1.0 + j) / 8.0, 2e-6) << j;
    const float lowCut[7] = {0.2f, 0.4f, 0.5f, 0.7f, 0.8f, 0.9f, 1.0f};
    for (int j = 0; j < 7; ++j)
        EXPECT_NEAR(EqControlLookup(T.data(), 3, Step(j, 7)), lowCut[j], 2e-6) << j;
    const float highCut[8] = {0.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5036f, 0.6929f, 0.8f};
    for (int j = 0; j < 8; ++j)
        EXPECT_NEAR(EqControlLookup(T.data(), 13, Step(j, 8)), highCut[j], 1e-4) << j;
    // Gain steps: fine position and range.
    const struct
    {
        int step;
        float fine, range;
    } gains[] = {{0, 0, 1}, {3, 0.15f, 1}, {4, 0.15f, 0.8f}, {5, 0, 0}, {15, 0.5f, 0}, {25, 1, 0}, {26, 0.85f, 0.8f}, {30, 1, 1}};
    for (const auto& g : gains)
    {
        EXPECT_NEAR(EqControlLookup(T.data(), 0, GainValue(g.step)), g.fine, 2e-6) << g.step;
        EXPECT_NEAR(EqControlLookup(T.data(), 1, GainValue(g.step)), g.range, 2e-6) << g.step;
    }
}

// Every grid point, every point between two neighbours and many points inside the grid cells
// are stable: an interpolated section can never run away.
TEST_P(EqTablesByFamily, EveryGridPointAndBlendIsStable)
{
    Tables x = LoadTables(Is48());
    const std::vector<float>& T = x.Buffer(7);
    const GridSectionLayout* grids[] = {&kSection1, &kSection3, &kSection7, &kSection8, &kSection11};
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u01(0.0f, 1.0f);
    for (const GridSectionLayout* g : grids)
    {
        const int N = g->iValuesB;
        const int points = g->iAxis0Points * kGainPoints * kGainPlanes;
        auto point = [&](int p) { return &T[g->iGridB + p * N]; };
        for (int p = 0; p < points; ++p)
            ASSERT_TRUE(Stable(point(p), N)) << "grid " << g->iGridB << " point " << p;
        // Random points inside random cells, interpolated as the control stage does.
        for (int trial = 0; trial < 3000; ++trial)
        {
            const int i = static_cast<int>(u01(rng) * (g->iAxis0Points - 1)) % (g->iAxis0Points - 1);
            const int j = static_cast<int>(u01(rng) * 20) % 20;
            const float fg = u01(rng), fh = u01(rng), fj = u01(rng);
            const int S1 = g->iAxis0Points, S2 = g->iAxis0Points * kGainPoints;
            const int base = i + S1 * j;
            const int corner[8] = {base, base + 1, base + S1, base + 1 + S1, base + S2, base + 1 + S2, base + S1 + S2,
                                   base + 1 + S1 + S2};
            const float w[8] = {(1 - fg) * (1 - fh) * (1 - fj), fg * (1 - fh) * (1 - fj), (1 - fg) * fh * (1 - fj),
                                fg * fh * (1 - fj),             (1 - fg) * (1 - fh) * fj, fg * (1 - fh) * fj,
                                (1 - fg) * fh * fj,             fg * fh * fj};
            float a[3] = {0, 0, 0};
            for (int m = 0; m < N; ++m)
                for (int k = 0; k < 8; ++k)
                    a[m] += point(corner[k])[m] * w[k];
            ASSERT_TRUE(Stable(a, N)) << "grid " << g->iGridB << " cell " << i << "," << j;
        }
    }
    const RowSectionLayout* rows[] = {&kSection5, &kSection9};
    for (const RowSectionLayout* r : rows)
        for (int k = 0; k < kRowCount; ++k)
            for (float t = 0.0f; t <= (k < kRowCount - 1 ? 1.0f : 0.0f); t += 0.125f)
            {
                float a[3];
                for (int m = 0; m < 3; ++m)
                {
                    const float lo = T[r->iRows3 + 3 * k + m];
                    const float hi = k < kRowCount - 1 ? T[r->iRows3 + 3 * (k + 1) + m] : lo;
                    a[m] = lo + (hi - lo) * t;
                }
                ASSERT_TRUE(Stable(a, 3)) << "rows " << r->iRows3 << " row " << k << " t " << t;
            }
}

// Display numbers of the 31 gain steps, and what the circuit gives at a band's centre: the
// coarse ends reach 14 dB, the two steps that blend the planes about 6.7 dB.
static const double kGainText[31] = {-15, -11, -9, -7.5, -6, -5, -4.5, -4, -3.5, -3, -2.5, -2, -1.5, -1, -0.5, 0,
                                     0.5, 1,   1.5, 2,    2.5, 3,  3.5,  4,  4.5,  5,  6,    7.5, 9,  11,   15};
static double ExpectedCentreDb(int step)
{
    if (step == 0)
        return -14.0;
    if (step == 30)
        return 14.0;
    if (step == 4)
        return -6.65;
    if (step == 26)
        return 6.74;
    return kGainText[step];
}

TEST_P(EqTablesByFamily, BellGainsAtTheirCentresMatchTheValueTexts)
{
    Tables x = LoadTables(Is48());
    struct Band
    {
        const char* name;
        int freqParam, gainParam, slot, steps;
        std::vector<double> centres;   // the circuit's centre of each frequency step
        std::vector<double> texts;     // the value texts
        float lowType, highType;
    };
    const Band bands[] = {
        {"low bell", 1, 2, 9, 7, {35, 50, 70, 91, 150, 200, 300}, {35, 50, 70, 91, 150, 200, 300}, 0.5f, 1.0f},
        {"low mid", 3, 4, 25, 8, {307, 414, 514, 787, 1208, 1859, 2822, 3610}, {300, 400, 500, 800, 1200, 1800, 2800, 3600}, 1.0f, 1.0f},
        {"high mid", 5, 6, 32, 8, {787, 1208, 1859, 2822, 3610, 4140, 6250, 7850}, {800, 1200, 1800, 2800, 3600, 4200, 6500, 8100}, 1.0f, 1.0f},
        {"high bell", 8, 9, 47, 8, {3580, 4140, 6250, 7850, 9490, 11300, 15100, 18200}, {3600, 4200, 6500, 8100, 10000, 12000, 16000, 20000}, 1.0f, 0.5f},
    };
    for (const Band& b : bands)
        for (int fstep = 0; fstep < b.steps; ++fstep)
        {
            for (int g = 0; g < 31; ++g)
            {
                Knobs k;
                k.Set(0, b.lowType).Set(7, b.highType).Set(b.freqParam, Step(fstep, b.steps)).Set(b.gainParam, GainValue(g));
                const std::vector<float> blk = DesignBlock(x, k.v, Is48());
                const std::complex<double> h = Response(&blk[b.slot], &blk[b.slot + 4], 3, b.centres[fstep], Fs());
                EXPECT_NEAR(Db(h), ExpectedCentreDb(g), 0.5) << b.name << " freq step " << fstep << " gain step " << g;
                EXPECT_LT(h.real(), 0.0) << b.name << ": the bells invert";
            }
            // The peak of a full boost lies at the value text's frequency (within 10 %).
            Knobs k;
            k.Set(0, b.lowType).Set(7, b.highType).Set(b.freqParam, Step(fstep, b.steps)).Set(b.gainParam, 1.0f);
            const std::vector<float> blk = DesignBlock(x, k.v, Is48());
            double peak;
            const double f = PeakFrequency(blk, b.slot, 3, Fs(), &peak);
            EXPECT_NEAR(f / b.texts[fstep], 1.0, 0.10) << b.name << " freq step " << fstep;
            EXPECT_NEAR(peak, 14.0, 0.5) << b.name << " freq step " << fstep;
        }
}

TEST_P(EqTablesByFamily, EveryShelfAndBellIsFlatAtZeroDb)
{
    Tables x = LoadTables(Is48());
    for (float type : {0.0f, 0.5f})
        for (int fstep = 0; fstep < 8; ++fstep)
        {
            Knobs k;
            k.Set(0, type).Set(7, type).Set(1, Step(fstep % 7, 7)).Set(3, Step(fstep, 8)).Set(5, Step(fstep, 8)).Set(8, Step(fstep, 8));
            const std::vector<float> blk = DesignBlock(x, k.v, Is48());
            const struct
            {
                int slot, order;
            } secs[] = {{3, 2}, {9, 3}, {25, 3}, {32, 3}, {47, 3}};
            for (const auto& s : secs)
                for (double f = 20.0; f <= 20000.0; f *= 1.25)
                    ASSERT_NEAR(SectionDb(blk, s.slot, s.order, f, Fs()), 0.0, 0.01) << "slot " << s.slot << " at " << f;
        }
}

// The two complete reference points of the display design (192 kHz), and the gain steps that
// blend the two planes.
TEST(EqTables, ReferencePointsOfTheDesign)
{
    Tables x = LoadTables(true);
    // Defaults: both types at Cut, low cut at the 150 Hz step.
    const std::vector<float> def = DesignBlock(x, DefaultValues(), true);
    EXPECT_EQ(def[8], 0.0f);
    EXPECT_EQ(def[16], 0.0f);
    EXPECT_EQ(def[24], 1.0f);
    EXPECT_EQ(def[46], 1.0f);
    EXPECT_EQ(def[54], 0.0f);
    const float refCutB[4] = {0.99190f, 1.98380f, -1.0e-11f, -6.9e-15f};
    const float refCutA[3] = {-2.00794f, -0.0176672f, -2.846e-7f};
    for (double f = 20.0; f <= 20000.0; f *= 1.1)
        EXPECT_NEAR(SectionDb(def, 17, 3, f, kFs48), Db(Response(refCutB, refCutA, 3, f, kFs48)), 0.5) << f;

    // Low-mid at 1.2 kHz, +15 dB.
    Knobs k;
    k.Set(3, Step(4, 8)).Set(4, 1.0f);
    const std::vector<float> bell = DesignBlock(x, k.v, true);
    const float refBellB[4] = {-1.6042477f, -1.9587607f, -0.24572915f, -0.0026581364f};
    const float refBellA[3] = {-1.7597154f, -0.052214339f, -0.0026830016f};
    double peak;
    const double fPeak = PeakFrequency(bell, 25, 3, kFs48, &peak);
    EXPECT_NEAR(peak, 14.0, 0.3);
    EXPECT_NEAR(fPeak, 1210.0, 121.0);
    for (double f = 20.0; f <= 20000.0; f *= 1.1)
        EXPECT_NEAR(SectionDb(bell, 25, 3, f, kFs48), Db(Response(refBellB, refBellA, 3, f, kFs48)), 1.0) << f;

    // -6 and +6 dB blend 0.2 of the fine 3.5 dB point with 0.8 of the coarse 7.5 dB point.
    for (const auto& c : {std::pair<int, double>{4, -6.65}, {26, 6.74}})
    {
        Knobs m;
        m.Set(3, Step(4, 8)).Set(4, GainValue(c.first));
        const std::vector<float> blk = DesignBlock(x, m.v, true);
        EXPECT_NEAR(SectionDb(blk, 25, 3, 1208.0, kFs48), c.second, 0.3) << c.first;
    }
}

TEST_P(EqTablesByFamily, CutCornersMatchTheFigures)
{
    Tables x = LoadTables(Is48());
    const double lowCorners[7] = {57, 82, 100, 180, 254, 297, 445};
    for (int j = 0; j < 7; ++j)
    {
        Knobs k;
        k.Set(1, Step(j, 7));
        const std::vector<float> blk = DesignBlock(x, k.v, Is48());
        EXPECT_NEAR(Corner(blk, 17, true, Fs()) / lowCorners[j], 1.0, 0.10) << "low cut step " << j;
        // About 6 dB per octave below the corner.
        const double slope = SectionDb(blk, 17, 3, lowCorners[j] / 8, Fs()) - SectionDb(blk, 17, 3, lowCorners[j] / 16, Fs());
        EXPECT_NEAR(slope, 6.0, 0.5) << "low cut step " << j;
    }
    // Steps 5 and 6 fall between rows; their corners lie between the rows' corners.
    const double highCorners[8][2] = {{2200, 2200}, {2800, 2800}, {4700, 4700}, {7600, 7600}, {9100, 9100},
                                      {11300, 13400}, {13400, 16200}, {23100, 23100}};
    for (int j = 0; j < 8; ++j)
    {
        Knobs k;
        k.Set(8, Step(j, 8));
        const std::vector<float> blk = DesignBlock(x, k.v, Is48());
        const double c = Corner(blk, 39, false, Fs());
        EXPECT_GT(c, highCorners[j][0] * 0.9) << "high cut step " << j;
        EXPECT_LT(c, highCorners[j][1] * 1.1) << "high cut step " << j;
    }
}

TEST_P(EqTablesByFamily, ShelvesReachTheirPlateaus)
{
    Tables x = LoadTables(Is48());
    for (int g : {0, 30})
    {
        const double sign = g == 0 ? -1.0 : 1.0;
        for (int j = 0; j < 7; ++j)
        {
            Knobs k;
            k.Set(0, 0.0f).Set(1, Step(j, 7)).Set(2, GainValue(g));
            const std::vector<float> blk = DesignBlock(x, k.v, Is48());
            const double lowF[7] = {35, 50, 70, 91, 150, 200, 300};
            EXPECT_NEAR(SectionDb(blk, 3, 2, 5.0, Fs()), 14.0 * sign, 0.5) << "low shelf step " << j;
            // Half-gain point at about twice the knob's frequency.
            EXPECT_NEAR(SectionDb(blk, 3, 2, 2.0 * lowF[j], Fs()), 7.0 * sign, 1.0) << "low shelf step " << j;
            EXPECT_NEAR(SectionDb(blk, 3, 2, 20000.0, Fs()), 0.0, 0.1);
        }
        for (int j = 0; j < 8; ++j)
        {
            Knobs k;
            k.Set(7, 0.0f).Set(8, Step(j, 8)).Set(9, GainValue(g));
            const std::vector<float> blk = DesignBlock(x, k.v, Is48());
            const double highF[8] = {3600, 4200, 6500, 8100, 10000, 12000, 16000, 20000};
            EXPECT_NEAR(SectionDb(blk, 47, 3, 0.45 * highF[j], Fs()), 7.0 * sign, 1.0) << "high shelf step " << j;
            EXPECT_NEAR(SectionDb(blk, 47, 3, 30.0, Fs()), 0.0, 0.1);
            if (j < 4)
            {
                EXPECT_NEAR(SectionDb(blk, 47, 3, 20000.0, Fs()), 14.0 * sign, 1.0) << "high shelf step " << j;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Families, EqTablesByFamily, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Family48k" : "Family44k"; });

// The 88.2 / 176.4 kHz models carry the 44.1 kHz family's control table, control state, initial
// coefficient block, activity and filter state, the 96 / 192 kHz models the 48 kHz family's: the
// same streams, so the same bytes. Their own tables: the split filters made for their rate with
// the family's circuit-rate sections after them, the block state moved to their layout with the
// family's start values, and the shaper rows with one half-band stage's taps or none.
TEST(EqTables, HigherRatesShareTheirFamilysControlTables)
{
    struct Case
    {
        const EqTableBlob* blobs;
        bool b48;
        int factor;
        double rate;
    } cases[] = {{kEqTables88, false, 2, 88200}, {kEqTables96, true, 2, 96000},
                 {kEqTables176, false, 1, 176400}, {kEqTables192, true, 1, 192000}};
    for (const Case& c : cases)
    {
        const EqTableBlob* family = c.b48 ? kEqTables48 : kEqTables44;
        const EqStageLayout& lay = EqTest::Layout(c.factor);
        EqTest::Tables own = EqTest::LoadTables(c.b48, c.factor);
        EqTest::Tables fam = EqTest::LoadTables(c.b48, 4);
        for (int i = 0; i < kTableCount; ++i)
        {
            EXPECT_EQ(c.blobs[i].iBuffer, kTableBuffer[i]);
            EXPECT_EQ(c.blobs[i].iCount, lay.piTableSizes[i]);
            std::vector<float> v(c.blobs[i].iCount);
            EXPECT_TRUE(InflateEqTable(c.blobs[i].pData, c.blobs[i].uSize, v.data(), c.blobs[i].iCount));
        }
        for (int buffer : {5, 7, 8, 9, 10, 13})
        {
            const int i = static_cast<int>(std::find(kTableBuffer, kTableBuffer + kTableCount, buffer) - kTableBuffer);
            ASSERT_EQ(c.blobs[i].uSize, family[i].uSize) << c.rate << " buffer " << buffer;
            EXPECT_EQ(std::memcmp(c.blobs[i].pData, family[i].pData, c.blobs[i].uSize), 0) << c.rate << " buffer " << buffer;
        }
        // Fixed coefficients: the split pair at the model's rate is complementary (outputs sum to
        // the input) with its pole at 12 Hz; everything from the post-raise section on is the
        // family's.
        const float* F = own.Buffer(3).data();
        const double pole = 1.0 + F[2];
        EXPECT_NEAR(pole, std::exp(-2.0 * 3.14159265358979 * 12.0 / c.rate), 2e-7) << c.rate;
        EXPECT_NEAR(F[0] + F[3], 1.0, 1e-6);
        EXPECT_EQ(F[2], F[5]);
        for (int k = 6; k < 32; ++k)
            EXPECT_EQ(F[k], fam.Buffer(3)[k]) << c.rate << " element " << k;
        // Block state: the smoothed coefficients start at the family's values, all else at 0.
        const std::vector<float>& S = own.Buffer(4);
        std::vector<bool> smoothed(S.size(), false);
        for (int w = 3; w < kCoeffBlockSize; ++w)
        {
            EXPECT_EQ(S[SmoothedWordFor(w, lay)], fam.Buffer(4)[SmoothedWordFor(w)]) << c.rate << " word " << w;
            smoothed[SmoothedWordFor(w, lay)] = true;
        }
        for (size_t k = 0; k < S.size(); ++k)
        {
            if (!smoothed[k])
            {
                EXPECT_EQ(S[k], 0.0f) << c.rate << " element " << k;
            }
        }
        // Shaper rows and the first half-band stage's taps.
        const std::vector<float>& T = own.Buffer(12);
        for (size_t k = 0; k < T.size(); ++k)
            ASSERT_EQ(T[k], fam.Buffer(12)[k]) << c.rate << " element " << k;
    }
}
