// The output stage's embedded tables: sizes, the control table's curves and rows, the initial
// state, the resampling filters' response figures and the two shaper curves' stated properties.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "OutputStageDrive.h"
#include "OutputStageTableData.h"
#include "OutputStageTables.h"

using namespace halvorn::output;

namespace {

const Rate kAllRates[] = {Rate::k44, Rate::k48, Rate::k88, Rate::k96, Rate::k176, Rate::k192};

// Inflates table t (counted from 0) of one rate anew on every call, so a test may hold several
// tables without sharing storage.
std::vector<float> Table(Rate r, int t)
{
    std::vector<float> v;
    std::string error;
    EXPECT_TRUE(InflateOutputTable(r, t, v, error)) << error;
    return v;
}

// Curve value at input s, read as the audio stage reads it (linear interpolation on the grid).
float CurveAt(const std::vector<float>& coef, int first, double s)
{
    // The grid has 5000 points per unit of s. Rounding down with floor and not by a cast matters
    // for negative inputs: s = -0.00015 gives t = -0.75, index -1 and fraction 0.25.
    const double t = s * 5000.0;
    const int i = static_cast<int>(std::floor(t));
    const double f = t - i;
    // Points at the curve's centre, so negative indices reach the half below zero.
    const float* c = coef.data() + first + kCurveCentre;
    return static_cast<float>(c[i] + (c[i + 1] - c[i]) * f);
}

}   // namespace

TEST(OutputTables, EveryTableInflatesToItsStatedSize)
{
    // Only tables 1, 2 and 8 depend on oversampling. The resampling filters add 10 state values
    // and 100 filter states. The coefficient table holds copies of both plus two filters of five
    // sections with five coefficients each: 10 + 100 + 50 = 160, the difference between 20225 and
    // 20065.
    const int low[kTableCount] = {20225, 56, 2162, 13, 19, 1, 1, 110};
    const int high[kTableCount] = {20065, 46, 2162, 13, 19, 1, 1, 10};
    for (Rate r : kAllRates)
        for (int t = 0; t < kTableCount; ++t)
            EXPECT_EQ(static_cast<int>(Table(r, t).size()), IsOversampled(r) ? low[t] : high[t])
                << "rate " << RateHz(r) << " table " << t + 1;
}

TEST(OutputTables, DamagedStreamsAreRefused)
{
    std::vector<float> good(19, 1.5f);
    uLongf zlen = compressBound(sizeof(float) * 19);
    std::vector<unsigned char> z(zlen);
    ASSERT_EQ(compress2(z.data(), &zlen, reinterpret_cast<const Bytef*>(good.data()), sizeof(float) * 19, 9), Z_OK);
    // compressBound gave only an upper limit; the stream is cut to its real length so that the
    // size passed on below is exact.
    z.resize(zlen);

    struct Case
    {
        const char* what;
        std::vector<unsigned char> data;
        int elements;
    };
    std::vector<unsigned char> flipped = z;
    // Damage in the middle of the stream either breaks the decoding or is caught by zlib's closing
    // checksum.
    flipped[flipped.size() / 2] ^= 0x5a;
    std::vector<unsigned char> badHeader = z;
    // A zlib stream must name its compression method in the first byte, and 0 is not a valid one.
    badHeader[0] = 0x00;
    const Case cases[] = {
        {"empty", {}, 19},
        {"truncated", std::vector<unsigned char>(z.begin(), z.begin() + static_cast<long>(z.size()) / 2), 19},
        {"flipped byte", flipped, 19},
        {"bad header", badHeader, 19},
        {"longer than stated", z, 18},
        {"shorter than stated", z, 20},
        {"no elements", z, 0},
    };
    for (const Case& c : cases)
    {
        // Filled beforehand, so the check for an empty vector proves that a refusal clears old
        // contents and does not merely leave the output alone.
        std::vector<float> out(3, 7.0f);
        std::string error;
        EXPECT_FALSE(InflateFloats(c.data.empty() ? nullptr : c.data.data(), c.data.size(), c.elements, out, error))
            << c.what;
        EXPECT_TRUE(out.empty()) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
    std::vector<float> out;
    std::string error;
    // The undamaged stream must pass, which shows that the refusals above come from the damage and
    // not from the way the stream was made.
    ASSERT_TRUE(InflateFloats(z.data(), z.size(), 19, out, error));
    EXPECT_EQ(out, good);
}

// A damaged stream among a rate's embedded tables stops the building of the stage's tables with
// an error naming the table and the fault (the model's rig bay then leaves the model out).
TEST(OutputTables, DamagedEmbeddedTableStopsTheStageTables)
{
    // Each case damages one entry of a local table list. The damage function also gets a writable
    // copy of the stream, since the embedded bytes are shared by the other tests and must stay as
    // they are.
    struct Case
    {
        const char* what;
        int table;   // 0-based
        void (*damage)(CompressedTable&, std::vector<unsigned char>& copy);
        const char* error;
    };
    const Case cases[] = {
        {"truncated", 0, [](CompressedTable& t, std::vector<unsigned char>&) { t.uSize /= 2; },
         "output stage table 1: embedded table"},
        {"flipped byte", 2,
         [](CompressedTable& t, std::vector<unsigned char>& copy) {
             // Flips bits in the copy and then points the entry at it; the copy has to outlive the
             // building of the tables.
             copy[copy.size() / 2] ^= 0x5a;
             t.pData = copy.data();
         },
         "output stage table 3: embedded table"},
        {"one element too many", 4, [](CompressedTable& t, std::vector<unsigned char>&) { t.iElements += 1; },
         "output stage table 5: embedded table has the wrong size"},
        {"missing", 7, [](CompressedTable& t, std::vector<unsigned char>&) { t.pData = nullptr; },
         "output stage table 8: embedded table missing"},
    };
    for (Rate r : {Rate::k44, Rate::k176})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(::testing::Message() << RateHz(r) << " " << c.what);
            // Copies the descriptors only; the entries still point at the embedded streams until a
            // case redirects one.
            CompressedTable list[kTableCount];
            std::memcpy(list, kOutputStageTables[static_cast<int>(r)], sizeof list);
            CompressedTable& t = list[c.table];
            // Taken before the damage is done, because the "missing" case sets the pointer to
            // null.
            std::vector<unsigned char> copy(t.pData, t.pData + t.uSize);
            c.damage(t, copy);
            try
            {
                OutputStageTables tables(r, list);
                ADD_FAILURE() << "built";
            }
            catch (const std::runtime_error& e)
            {
                // rfind with position 0 is a test for a prefix: the message must begin with the
                // expected text, and whatever detail follows is left open. Messages count tables
                // from 1, so table 0 is reported as "table 1".
                EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << e.what();
            }
        }
    // The same constructor with an untouched list must succeed.
    const OutputStageTables intact(Rate::k96, kOutputStageTables[static_cast<int>(Rate::k96)]);
    EXPECT_EQ(intact.v[0].size(), static_cast<size_t>(TableElements(Rate::k96, 0)));
}

TEST(OutputTables, ControlTableFollowsItsRules)
{
    for (Rate r : kAllRates)
    {
        SCOPED_TRACE(RateHz(r));
        const std::vector<float> t = Table(r, 2);
        // The knob maps are straight lines over 23 steps that stop at 0.999999. Staying under 1
        // keeps a full knob inside the last step of the tables it indexes, and the repeated last
        // entry gives an interpolated read at 23 a neighbour.
        for (int base : {ctl::kKnobCurve1, ctl::kKnobCurve2})
        {
            for (int k = 0; k <= 22; ++k)
                EXPECT_FLOAT_EQ(t[base + k], k / 23.0f);
            EXPECT_EQ(t[base + 23], 0.999999f);
            EXPECT_EQ(t[base + 24], 0.999999f);
            EXPECT_LT(t[base + 23], 1.0f);
        }
        // +6 dB, 0 dB and -6 dB for Character 0, 0.5 and 1, with the last value repeated.
        EXPECT_FLOAT_EQ(t[ctl::kCharGain], 1.9952623f);
        EXPECT_EQ(t[ctl::kCharGain + 1], 1.0f);
        EXPECT_FLOAT_EQ(t[ctl::kCharGain + 2], 0.50118721f);
        EXPECT_EQ(t[ctl::kCharGain + 3], t[ctl::kCharGain + 2]);
        // 1001 gains from -30 to +30 dB, so one entry is 0.06 dB. Position 0.56 is entry 560: 560
        // * 0.06 - 30 = +3.6 dB.
        EXPECT_FLOAT_EQ(t[ctl::kDriveIn], 0.031622777f);
        EXPECT_FLOAT_EQ(t[ctl::kDriveIn + 500], 1.0f);
        EXPECT_FLOAT_EQ(t[ctl::kDriveIn + 1000], 31.622776f);
        EXPECT_EQ(t[ctl::kDriveIn + 1001], t[ctl::kDriveIn + 1000]);
        // The output gain undoes the input gain at each position; steps of 37 check 28 entries
        // from 0 to 999.
        for (int k = 0; k <= 1000; k += 37)
            EXPECT_NEAR(t[ctl::kDriveIn + k] * t[ctl::kDriveOut + k], 1.0f, 1e-6f);
        const float scale = IsOversampled(r) ? 1.0f : 0.07943282f;
        // The driven signal stays out through entry 1 and then fades in, reaching its full level
        // at entry 12 of 24.
        const float level[] = {0, 0, 0.0821256f, 0.178744f};
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(t[ctl::kDriveLevel + k], scale * level[k], 1e-7f);
        EXPECT_NEAR(t[ctl::kDriveLevel + 11], scale * 0.9516908f, 1e-7f);
        for (int k = 12; k <= 24; ++k)
            EXPECT_FLOAT_EQ(t[ctl::kDriveLevel + k], scale);
        // The two levels are a linear cross-fade: what the driven path gains the clean path loses,
        // so their sum stays at the scale.
        for (int k = 0; k <= 24; ++k)
            EXPECT_NEAR(t[ctl::kDriveLevel + k] + t[ctl::kCleanLevel + k], scale, 1e-7f);
        // Piecewise linear drive curve, value + slope * (x - break). From x = 0.25 it climbs 0.68
        // * 0.25 = 0.17 to 0.34, and from 0.5 it climbs 0.44 * 0.25 = 0.11 to 0.45. At x = 0.9 it
        // gives 0.45 + 0.44 * 0.15 = 0.516. Breaks of 1e20 lie beyond any knob value, so the
        // unused segments are never entered.
        const float ys[8] = {0, 0.17f, 0.34f, 0.45f, 0.56f, 0.56f, 0.56f, 0.56f};
        const float xs[8] = {0, 0.25f, 0.5f, 0.75f, 1, 1e20f, 1e20f, 1e20f};
        const float ms[8] = {0.68f, 0.68f, 0.44f, 0.44f, 0, 0, 0, 0};
        for (int i = 0; i < 8; ++i)
        {
            EXPECT_EQ(t[ctl::kCurveValues + i], ys[i]);
            EXPECT_EQ(t[ctl::kCurveBreaks + i], xs[i]);
            EXPECT_EQ(t[ctl::kCurveSlopes + i], ms[i]);
        }
        // Character rows: the middle point is the same flat filter in both, and in every row the
        // fifth coefficient is the negative of the third.
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(t[ctl::kEmphasisA + 3 + c], t[ctl::kDeemphasisA + 3 + c]);
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ(t[ctl::kEmphasisB + 2 + c], t[ctl::kDeemphasisB + 2 + c]);
        EXPECT_EQ(t[ctl::kEmphasisA + 3], 1.0f);
        EXPECT_EQ(t[ctl::kEmphasisB + 2], -t[ctl::kEmphasisA + 4]);
        EXPECT_EQ(t[ctl::kEmphasisB + 3], -t[ctl::kEmphasisA + 5]);
        // Each character row is split in two: the A table holds coefficients one to three (stride
        // 3) and the B table four and five (stride 2). Entry 2p + 1 of B is therefore the fifth
        // coefficient of row p, and entry 3p + 2 of A the third.
        for (int p = 0; p < 3; ++p)
        {
            EXPECT_EQ(t[ctl::kEmphasisB + 2 * p + 1], -t[ctl::kEmphasisA + 3 * p + 2]);
            EXPECT_EQ(t[ctl::kDeemphasisB + 2 * p + 1], -t[ctl::kDeemphasisA + 3 * p + 2]);
        }
    }
}

TEST(OutputTables, EmphasisRowsPerRateSet)
{
    // First coefficient of the Character-0 and Character-1 emphasis rows, per rate.
    struct Case
    {
        Rate r;
        float e0at0, e0at1, d0at0;
    };
    // 44.1 kHz shares its rows with 88.2 kHz, and 48 kHz with 96 kHz, because the lower rates run
    // the circuit at twice their rate. The two highest rates have rows of their own.
    const Case cases[] = {
        {Rate::k44, 0.35243145f, 2.837431f, 1.4159582f},  {Rate::k48, 0.36684865f, 2.72592f, 1.3957208f},
        {Rate::k88, 0.35243145f, 2.837431f, 1.4159582f},  {Rate::k96, 0.36684865f, 2.72592f, 1.3957208f},
        {Rate::k176, 0.48517877f, 2.061096f, 1.2634132f}, {Rate::k192, 0.50320774f, 1.9872508f, 1.2473539f},
    };
    for (const Case& c : cases)
    {
        const std::vector<float> t = Table(c.r, 2);
        EXPECT_EQ(t[ctl::kEmphasisA], c.e0at0) << RateHz(c.r);
        EXPECT_EQ(t[ctl::kEmphasisA + 6], c.e0at1) << RateHz(c.r);
        EXPECT_EQ(t[ctl::kDeemphasisA], c.d0at0) << RateHz(c.r);
    }
}

TEST(OutputTables, InitialStateMatchesDriveAndCharacterZero)
{
    for (Rate r : kAllRates)
    {
        SCOPED_TRACE(RateHz(r));
        const std::vector<float> t = Table(r, 2);
        const std::vector<float> cstate = Table(r, 3);
        // The first six are the parameter defaults in record order; the remaining control state
        // starts at 0.
        const float defaults[13] = {0, 0.5f, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
        for (int i = 0; i < 13; ++i)
            EXPECT_EQ(cstate[i], defaults[i]);
        const std::vector<float> blk = Table(r, 4);
        // The first slot of the block is an integer flag stored among floats, so its bytes are
        // copied out and not read as a float.
        int32_t snap;
        std::memcpy(&snap, &blk[0], 4);
        EXPECT_EQ(snap, 0);
        EXPECT_EQ(blk[cb::kBypass], 0.0f);
        EXPECT_EQ(blk[cb::kChange], 1.0f);
        EXPECT_EQ(blk[cb::kDriveOn], 0.0f);
        // The block starts with the Character 0 rows although the stored Character is 0.5. While
        // Drive is below its switch a control run leaves these slots alone, so the starting rows
        // stay in place until the drive comes on.
        for (int c = 0; c < 3; ++c)
        {
            EXPECT_EQ(blk[cb::kEmphasis + c], t[ctl::kEmphasisA + c]);
            EXPECT_EQ(blk[cb::kDeemphasis + c], t[ctl::kDeemphasisA + c]);
        }
        EXPECT_FLOAT_EQ(blk[cb::kCharGain], 1.9952623f);
        EXPECT_FLOAT_EQ(blk[cb::kDriveIn], 0.031622775f);
        EXPECT_FLOAT_EQ(blk[cb::kDriveOut], 31.622776f);
        EXPECT_EQ(blk[cb::kDriveLevel], 0.0f);
        // With Drive at 0 the whole signal takes the clean path, at the rate's full level.
        EXPECT_EQ(blk[cb::kCleanLevel], IsOversampled(r) ? 1.0f : 0.07943282f);
        EXPECT_EQ(Table(r, 5), std::vector<float>{1.0f});
        EXPECT_EQ(Table(r, 6), std::vector<float>{0.0f});
        const std::vector<float> st = Table(r, 1);
        // Filter states 0, except the DC blockers': a x' for the shaper's output x' at the initial
        // smoother values, that is the form y = a x + q with q = 0.
        const std::vector<float> fs = Table(r, 7);
        const std::vector<float> coef0 = Table(r, 0);
        const CoefLayout& C0 = CoefFor(r);
        const FilterLayout& F = FilterFor(r);
        const StateLayout& S0 = StateFor(r);
        const float* curveA = coef0.data() + C0.curveA + kCurveCentre;
        const float* curveB = coef0.data() + C0.curveB + kCurveCentre;
        // The shaper does not give 0 at rest, because its curves carry a small offset. The result
        // is about 0.006 * -1.008 + 0.023184 = 0.017136.
        const float xInit = ShaperOutput(curveA, curveB, st[S0.shaper0], st[S0.shaper0 + 1]);
        EXPECT_NEAR(xInit, 0.006 * -1.008 + 0.023184, 1e-6);
        for (int i = 0; i < static_cast<int>(fs.size()); ++i)
        {
            // The two DC blocker states, one after the other from F.dc, are the only ones that do
            // not start at 0. At 44.1 kHz they hold about 0.99975 * 0.017136 = 0.01713.
            const float want = (i == F.dc || i == F.dc + 1) ? coef0[C0.dc] * xInit : 0.0f;
            EXPECT_EQ(fs[i], want) << i;
            // The coefficient table repeats the filter states as well, and the copy must agree
            // element for element.
            EXPECT_EQ(coef0[C0.filterCopy + i], want) << i;
        }

        const StateLayout& S = StateFor(r);
        EXPECT_EQ(st[S.bypassRamp], 0.0f);
        EXPECT_EQ(st[S.hold], 0.0f);
        // The audio state starts with the same coefficients and gains as the block, so the
        // smoothers have no distance to cover on the first samples.
        for (int c = 0; c < 5; ++c)
        {
            EXPECT_EQ(st[S.emphasis + c], blk[cb::kEmphasis + c]);
            EXPECT_EQ(st[S.deemphasis + c], blk[cb::kDeemphasis + c]);
        }
        EXPECT_EQ(st[S.charGain], blk[cb::kCharGain]);
        EXPECT_EQ(st[S.driveIn], blk[cb::kDriveIn]);
        EXPECT_EQ(st[S.driveIn + 1], blk[cb::kDriveIn]);
        EXPECT_EQ(st[S.driveOut + 1], blk[cb::kDriveOut]);
        EXPECT_EQ(st[S.cleanLevel], blk[cb::kCleanLevel]);
        EXPECT_EQ(st[S.driveLevel], 0.0f);
        // The coefficient table carries a copy of the initial state.
        const std::vector<float> coef = Table(r, 0);
        const CoefLayout& C = CoefFor(r);
        for (size_t i = 0; i < st.size(); ++i)
            EXPECT_EQ(coef[C.stateCopy + i], st[i]);
    }
}

// Checks the stored coefficients twice: exactly against listed values, and against the formulas
// they follow, so that a wrong listed value would show up too.
TEST(OutputTables, SmootherAndDcBlockerCoefficients)
{
    struct Case
    {
        Rate r;
        float kB, a, c;
    };
    const Case cases[] = {
        {Rate::k44, 0.95816410f, 0.99975073f, -0.00049854123f}, {Rate::k48, 0.96149600f, 0.99977100f, -0.00045804400f},
        {Rate::k88, 0.9581641f, 0.99975073f, -0.00049854122f},  {Rate::k96, 0.961496f, 0.999771f, -0.000458044f},
        {Rate::k176, 0.97885615f, 0.99987537f, -0.00024930167f}, {Rate::k192, 0.9805572f, 0.9998855f, -0.00022904822f},
    };
    for (const Case& k : cases)
    {
        const std::vector<float> coef = Table(k.r, 0);
        const CoefLayout& C = CoefFor(k.r);
        EXPECT_EQ(coef[C.kA], 0.0f);
        EXPECT_EQ(coef[C.kB], k.kB);
        EXPECT_EQ(coef[C.dc], k.a);
        EXPECT_LT(std::fabs(coef[C.dc + 1]), 1e-15f);
        EXPECT_EQ(coef[C.dc + 2], k.c);
        // A 7 Hz high-pass at the circuit rate: pole p = 1 + c, a = (1 + p) / 2.
        const double fc = RateHz(k.r) * (IsOversampled(k.r) ? 2.0 : 1.0);
        EXPECT_NEAR(1.0 + coef[C.dc + 2], std::exp(-2 * M_PI * 7 / fc), 2e-7);
        // The smoother is a one-pole low-pass at 600 Hz: exp(-2 pi * 600 / 88200) = 0.95816.
        EXPECT_NEAR(coef[C.kB], std::exp(-2 * M_PI * 600 / fc), 1e-5);
    }
}

namespace {

// |H| in dB of five sections at frequency f (Hz) and circuit rate fc.
double SectionsDb(const float* s, double f, double fc)
{
    // The unit-circle point for frequency f; dividing by z stands for a delay of one sample.
    const std::complex<double> z = std::polar(1.0, 2 * M_PI * f / fc);
    std::complex<double> h = 1.0;
    for (int k = 0; k < 5; ++k)
    {
        // Section layout: two feedback coefficients, then three feed-forward ones. The feedback is
        // added in the recursion, which is why it appears with minus signs in the denominator.
        const double f1 = s[5 * k], f2 = s[5 * k + 1], b0 = s[5 * k + 2], b1 = s[5 * k + 3], b2 = s[5 * k + 4];
        h *= (b0 + b1 / z + b2 / (z * z)) / (1.0 - f1 / z - f2 / (z * z));
    }
    // If f falls exactly on a zero of the filter the result is minus infinity, which still
    // satisfies an upper limit such as -80 dB.
    return 20 * std::log10(std::abs(h));
}

}   // namespace

TEST(OutputTables, ResamplingFiltersMeetTheirResponseFigures)
{
    struct Case
    {
        Rate r;
        double rippleTo;
        double f1, db1;    // a point on the band edge
        double f2, db2;
        double stopFrom;   // at least 80 dB down from here
    };
    const Case cases[] = {
        {Rate::k44, 19500, 20000, -0.3, 22050, -41.3, 23300},
        {Rate::k48, 21500, 22050, -2.1, 24000, -41.3, 25300},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(RateHz(c.r));
        const std::vector<float> coef = Table(c.r, 0);
        const float* up = coef.data() + kCoefLow.upSections;
        const float* down = coef.data() + kCoefLow.downSections;
        // The filters work at the doubled rate, so their range reaches up to the host's sample
        // rate itself.
        const double fc = 2.0 * RateHz(c.r);
        // 0.998932 is -0.009 dB, inside the ripple band of 0.011 dB tested below.
        EXPECT_NEAR(std::pow(10, SectionsDb(up, 0, fc) / 20), 0.998932, 2e-6);
        // The down filter is the up filter with the -22 dB trim built in: 0.998932 * 0.07943282 =
        // 0.079348. This is why the control levels at these rates carry no trim.
        EXPECT_NEAR(std::pow(10, SectionsDb(down, 0, fc) / 20), 0.079348, 2e-6);
        for (double f = 0; f <= c.rippleTo; f += 50)
        {
            const double db = SectionsDb(up, f, fc);
            EXPECT_LE(db, 0.011) << f;
            EXPECT_GE(db, -0.011) << f;
            // The difference between the filters must be the trim at each tested frequency, so
            // both share one response shape.
            EXPECT_NEAR(SectionsDb(down, f, fc) - db, -22.0, 0.001) << f;
        }
        EXPECT_NEAR(SectionsDb(up, c.f1, fc), c.db1, 0.05);
        EXPECT_NEAR(SectionsDb(up, c.f2, fc), c.db2, 0.05);
        for (double f = c.stopFrom; f <= fc / 2; f += 25)
            EXPECT_LE(SectionsDb(up, f, fc), -80.0) << f;
    }
    // The 44.1 kHz filter's -6.3 dB point.
    const std::vector<float> coef = Table(Rate::k44, 0);
    // Reads the first five sections from the very start of the table, at the doubled rate of 88200
    // Hz.
    EXPECT_NEAR(SectionsDb(coef.data(), 20500, 88200), -6.3, 0.05);
}

TEST(OutputTables, ShaperCurvesAreTheSameAtEveryRate)
{
    const std::vector<float> ref = Table(Rate::k44, 0);
    for (Rate r : kAllRates)
    {
        const std::vector<float> coef = Table(r, 0);
        const CoefLayout& C = CoefFor(r);
        // Each rate's layout places the curves at its own offset, while the reference uses the
        // oversampled layout that belongs to 44.1 kHz. The comparison is by bytes, so even a
        // difference in rounding would fail.
        EXPECT_EQ(0, std::memcmp(&coef[C.curveA], &ref[kCoefLow.curveA], sizeof(float) * kCurvePoints));
        EXPECT_EQ(0, std::memcmp(&coef[C.curveB], &ref[kCoefLow.curveB], sizeof(float) * kCurvePoints));
    }
}

// Gives each test the two shaper curves of the 44.1 kHz table. The pointers a and b look into
// coef, so coef must not be resized or reassigned after SetUp. They are indexed from the first
// grid point, with input 0 at kCurveCentre.
class ShaperCurves : public ::testing::Test
{
protected:
    void SetUp() override
    {
        coef = Table(Rate::k44, 0);
        a = coef.data() + kCoefLow.curveA;
        b = coef.data() + kCoefLow.curveB;
    }
    // Input value of grid point k; the inverse is k = s * 5000 + kCurveCentre.
    static double S(int k) { return (k - kCurveCentre) / 5000.0; }
    // Reads between grid points by interpolation, unlike the tests that use a[k] + b[k] directly.
    float Sum(double s) const { return CurveAt(coef, kCoefLow.curveA, s) + CurveAt(coef, kCoefLow.curveB, s); }
    std::vector<float> coef;
    const float* a = nullptr;
    const float* b = nullptr;
};

TEST_F(ShaperCurves, SumIsTheStaticClippingCurve)
{
    for (int k = 0; k < kCurvePoints; ++k)
    {
        const double s = S(k);
        const float sum = a[k] + b[k];
        // The 1e-9 here and below keeps a rounding error in s from moving a grid point at the
        // limit to the other side of the test.
        if (std::fabs(s) <= 1.0 / 3.0 + 1e-9)
        {
            EXPECT_NEAR(sum, 15 * s + 0.006, 1e-6) << s;   // linear for |15 s| up to 5
        }
        if (std::fabs(s) >= 0.46 - 1e-9)
        {
            // An exact comparison: the two stored floats must add up to 6 with no remainder,
            // although curve A alone goes past 6.
            EXPECT_EQ(sum, s > 0 ? 6.0f : -6.0f) << s;     // exactly at the ceiling
        }
        EXPECT_LE(std::fabs(sum), 6.0f) << s;
        if (k > 0)
        {
            // Curve A ripples by itself; curve B has to cancel that ripple for the sum to stay
            // monotonic.
            EXPECT_GE(sum, a[k - 1] + b[k - 1]) << s;     // never falls
        }
    }
    // About linear to |s| = 0.348 (output about 5.2).
    EXPECT_NEAR(Sum(0.348), 15 * 0.348 + 0.006, 2e-3);
    EXPECT_NEAR(Sum(-0.348), -15 * 0.348 + 0.006, 2e-3);
}

TEST_F(ShaperCurves, KneePassesThroughTheGivenPoints)
{
    struct Point
    {
        double s;
        double sum;
    };
    // Knee points in input units and in units of u = 15 s.
    const Point points[] = {
        {0.36, 5.39866},     {0.40, 5.84642},    {0.44, 5.99337},   {-0.36, -5.38737}, {-0.40, -5.84042},
        {5.5 / 15, 5.49032}, {6.5 / 15, 5.98557}, {0.3, 4.506},     {-0.3, -4.494},    {0.2, 3.006},
        {-0.2, -2.994},      {0.1, 1.506},       {-0.1, -1.494},    {0.05, 0.756},     {-0.05, -0.744},
        {0.0, 0.006},
    };
    for (const Point& p : points)
        EXPECT_NEAR(Sum(p.s), p.sum, 2e-5) << p.s;
}

TEST_F(ShaperCurves, CurveATellingPointsAndSlopes)
{
    struct Point
    {
        double s;
        double a;
        double b;
    };
    // In each row a and b add up to the static curve: at -0.7, -6.02096 + 0.02096 = -6, and at 0,
    // 0.009439 - 0.003439 = 0.006.
    const Point points[] = {
        {-1, -5.93065, -0.06935},  {-0.9, -6.01912, 0.01912},  {-0.8, -5.89553, -0.10447}, {-0.7, -6.02096, 0.02096},
        {-0.6, -6.17231, 0.17231}, {-0.5, -6.04778, 0.04778},  {-0.4, -5.48804, -0.35238}, {-0.3, -4.49412, 0.00012},
        {-0.2, -3.16441, 0.17041}, {-0.1, -1.62528, 0.13128},  {-0.05, -0.81358, 0.06958}, {0, 0.009439, -0.003439},
        {0.05, 0.83227, -0.07627}, {0.1, 1.643417, -0.13742},  {0.2, 3.18038, -0.17438},   {0.3, 4.50662, -0.00062},
        {0.4, 5.496158, 0.35027},  {0.5, 6.05134, -0.05134},   {0.6, 6.17226, -0.17226},   {0.7, 6.0194, -0.0194},
        {0.8, 5.89503, 0.10497},   {0.9, 6.02032, -0.02032},   {1, 5.928747, 0.07125},
    };
    for (const Point& p : points)
    {
        // Rounds to the nearest point, because a product such as 0.7 * 5000 may come out just
        // below the whole number and a cast would then pick the point before it.
        const int k = static_cast<int>(std::lround(p.s * 5000)) + kCurveCentre;
        EXPECT_NEAR(a[k], p.a, 6e-6) << p.s;
        EXPECT_NEAR(b[k], p.b, 1e-5) << p.s;
    }
    // The last point is repeated, so an interpolation between the final two entries stays flat.
    EXPECT_EQ(a[kCurvePoints - 1], a[kCurvePoints - 2]);
    EXPECT_EQ(b[kCurvePoints - 1], b[kCurvePoints - 2]);
    const int c = kCurveCentre;
    // Central difference at the centre: the two points are 2 / 5000 apart, hence the factor 2500.
    // The slopes 16.496 and -1.496 add up to 15, the slope of the sum's linear part.
    EXPECT_NEAR((a[c + 1] - a[c - 1]) * 2500.0, 16.496, 2e-3);
    EXPECT_NEAR((b[c + 1] - b[c - 1]) * 2500.0, -1.496, 2e-3);
    float maxB = 0;
    for (int k = 0; k < kCurvePoints; ++k)
        maxB = std::max(maxB, std::fabs(b[k]));
    // The two bounds together pin the peak of curve B between 0.352 and 0.353; the listed points
    // near |s| = 0.4 are close to it.
    EXPECT_LE(maxB, 0.353f);
    EXPECT_GT(maxB, 0.352f);
}

TEST_F(ShaperCurves, CurveARipplesWithTheGivenExtremesOnly)
{
    struct Extreme
    {
        double s;
        double value;
    };
    // Every local extreme of curve A outside the centre, in order.
    const Extreme want[] = {{-0.9502, -6.08515}, {-0.8032, -5.89537}, {-0.5824, -6.17724},
                            {0.5814, 6.17771},   {0.8026, 5.89493},   {0.9496, 6.08558}};
    std::vector<Extreme> got;
    // Stops before the repeated last pair, whose equal values would make the end of the falling
    // curve count as a minimum.
    for (int k = 1; k < kCurvePoints - 2; ++k)
    {
        // Strict on the left and not on the right, so a top made of two equal neighbouring points
        // is counted once, at its first point.
        const bool max = a[k] > a[k - 1] && a[k] >= a[k + 1];
        const bool min = a[k] < a[k - 1] && a[k] <= a[k + 1];
        if (max || min)
            got.push_back({S(k), a[k]});
    }
    ASSERT_EQ(got.size(), 6u);
    for (size_t i = 0; i < 6; ++i)
    {
        // The positions must match to the grid point, since neighbouring points are 0.0002 apart.
        EXPECT_NEAR(got[i].s, want[i].s, 1e-9);
        EXPECT_NEAR(got[i].value, want[i].value, 6e-6);
    }
    // 2907 / 5000 = 0.5814, the first positive maximum in the list.
    EXPECT_NEAR(a[kCurveCentre + 2907], 6.17771, 6e-6);
}
