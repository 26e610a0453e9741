// The compressor's model classes and product hooks: per-rate constants, parameter records, value
// texts, default program, the embedded tables (sizes, given values, damaged streams).
#include <cstring>
#include <string>

#include "CompressorDsp.h"
#include "CompressorTables.h"
#include "CompressorTestSupport.h"

using namespace comptest;

TEST(CompressorModel, PerRateConstants)
{
    struct Row
    {
        int64_t rate;
        int latency, interval;
        const char* name;
    };
    // The control interval doubles with the rate, so its duration stays near 5.8 ms in the 44.1
    // kHz family (256 / 44100 = 1024 / 176400) and 5.3 ms in the 48 kHz family. The two lowest
    // rates are the ones with latency.
    const Row rows[6] = {{44100, 4, 256, "BrackwenCompressorn44a"},   {48000, 4, 256, "BrackwenCompressorn48a"},
                         {88200, 0, 512, "BrackwenCompressorn88a"},   {96000, 0, 512, "BrackwenCompressorn96a"},
                         {176400, 0, 1024, "BrackwenCompressorn176a"}, {192000, 0, 1024, "BrackwenCompressorn192a"}};
    for (const Row& row : rows)
    {
        Rig rig(row.rate);
        // Stops the test here on a null model, since the cast and the reads below would
        // dereference it.
        ASSERT_NE(rig.model, nullptr) << row.rate;
        auto* m = static_cast<CCompressorModel*>(rig.model);
        EXPECT_EQ(m->GetLatency(), row.latency) << row.rate;
        EXPECT_EQ(m->GetMaxBlockSize(), row.interval) << row.rate;
        EXPECT_EQ(m->GetNumInputs(), 2);
        EXPECT_EQ(m->GetNumOutputs(), 2);
        EXPECT_EQ(m->m_llSampleRate, row.rate);
        EXPECT_STREQ(m->GetModelName(), row.name);
        EXPECT_TRUE(m->m_bSkipMeterCopy);
        // Five of the eight parameters are visible; the last three, whose names start with an
        // underscore, are internal.
        EXPECT_EQ(rig.bay->GetVisibleParameterCount(), 5);
        EXPECT_EQ(rig.bay->GetMeterCount(), 1);
        EXPECT_EQ(rig.bay->GetMeter(0)->m_sName, "GainReduction");
        // The same kind number, 3, appears in the meter parameter's record in the next test.
        EXPECT_EQ(rig.bay->GetMeter(0)->m_iKind, 3);
    }
    // An unsupported rate still yields a bay, but one without a model, so callers have to check
    // GetModel before use.
    EXPECT_EQ(MakeCompressorRigBay(22050, 0)->GetModel(), nullptr);
    EXPECT_EQ(GetNumVisibleParameters(), 5);
}

TEST(CompressorModel, ParameterRecords)
{
    Rig rig(44100);
    const char* names[8] = {"Ext/Int Sidechain", "Threshold", "Attack", "Comp. Mode", "Release",
                            "_meterGainReduction", "_bypass", "_enable"};
    const char* shorts[5] = {"Ext/Int", "Thres", "Attack", "CompMode", "Release"};
    const float defaults[8] = {1.0f, 0.5f, 0.1f, 0.0f, 0.1f, 1.0f, 0.0f, 1.0f};
    // Kind 1 goes with the parameters that have a few fixed steps, kind 0 with the two that have
    // 100, Threshold and the meter.
    const int kinds[8] = {1, 0, 1, 1, 1, 0, 1, 1};
    const int steps[8] = {2, 100, 11, 3, 21, 100, 2, 2};
    // The count is asserted first because the loop indexes arrays of eight entries.
    ASSERT_EQ(rig.model->GetNumParameters(), 8);
    for (int i = 0; i < 8; ++i)
    {
        CHalvornAmpParameter* p = rig.P(i);
        EXPECT_EQ(p->m_sName, names[i]);
        // There are short names for the visible parameters alone; without this condition the loop
        // would read past the end of shorts.
        if (i < 5)
        {
            EXPECT_EQ(p->m_sShortName, shorts[i]);
        }
        // The last character counts from '1', so index 0 has the id cC01 and index 7 has cC08.
        EXPECT_EQ(p->m_llId, HalvornFourCC('c', 'C', '0', static_cast<char>('1' + i)));
        EXPECT_EQ(p->m_fNormalised, defaults[i]) << i;
        EXPECT_EQ(p->m_iKind, kinds[i]);
        EXPECT_EQ(p->m_iSteps, steps[i]);
        EXPECT_TRUE(p->m_bAutomatable);
        // Index 5 is the gain reduction meter; the others carry -1 for no meter.
        EXPECT_EQ(p->m_iMeterKind, i == 5 ? 3 : -1);
    }
}

TEST(CompressorModel, ValueTexts)
{
    Rig rig(48000);
    struct Case
    {
        int index;
        float value;
        const char* text;
    };
    // Threshold text has two slopes: from 0.01 to 0.5 it falls from +40 to 0 dB, so 0.255 reads
    // +20.0, and from 0.5 to 1 it falls to -24 dB, so 0.75 reads -12.0. Attack and Release show
    // step numbers from 1: 0.5 x 10 + 1 = 6 and 0.5 x 20 + 1 = 11. Comp. Mode splits its range
    // into thirds, so 0.3 and 0.34 lie on different sides of a border.
    const Case cases[] = {{0, 0.49f, "Internal"}, {0, 0.5f, "External"}, {1, 0.0f, "OFF"},    {1, 0.005f, "OFF"},
                          {1, 0.01f, "+40.0"},    {1, 0.255f, "+20.0"},  {1, 0.5f, "+0.0"},   {1, 0.75f, "-12.0"},
                          {1, 1.0f, "-24.0"},     {2, 0.0f, "1"},        {2, 0.5f, "6"},      {2, 1.0f, "11"},
                          {4, 0.5f, "11"},        {4, 1.0f, "21"},       {3, 0.3f, "Comp 1"}, {3, 0.34f, "Comp 2"},
                          {3, 0.7f, "Limit"}};
    for (const Case& c : cases)
        EXPECT_EQ(rig.bay->GetParameterDisplayForValue(c.index, 64, c.value), c.text) << c.index << " " << c.value;
    // Threshold has a unit; Attack shows bare step numbers and so has an empty label.
    EXPECT_EQ(rig.bay->GetParameterLabel(1, 64), "dB");
    EXPECT_EQ(rig.bay->GetParameterLabel(2, 64), "");
    SetParameterValueNames(nullptr);   // nothing happens
}

TEST(CompressorTables, EveryTableInflatesToItsSize)
{
    // Walks through each rate and table number, so a stream paired with the wrong size is found
    // wherever it sits.
    for (int r = 0; r < kRateCount; ++r)
        for (int t = 0; t < kTableCount; ++t)
            EXPECT_EQ(static_cast<int>(LoadTable(static_cast<Rate>(r), t).size()), TableElements(static_cast<Rate>(r), t));
    // Shared control tables and control blocks of the rate families.
    EXPECT_EQ(LoadTable(Rate::k44, 2), LoadTable(Rate::k88, 2));
    // Tables 2 and 4 are the control table and control block. Rates of one family can share them,
    // while the inequalities below show that the 44.1 and 48 kHz families differ.
    EXPECT_EQ(LoadTable(Rate::k48, 2), LoadTable(Rate::k96, 2));
    EXPECT_EQ(LoadTable(Rate::k44, 4), LoadTable(Rate::k88, 4));
    EXPECT_NE(LoadTable(Rate::k44, 2), LoadTable(Rate::k48, 2));
    EXPECT_NE(LoadTable(Rate::k176, 2), LoadTable(Rate::k192, 2));
}

TEST(CompressorTables, DamagedStreamsAreRefused)
{
    const EmbeddedTable& good = kEmbeddedTables[0][0];
    // Damage is done on a copy, as the embedded stream is constant and is needed intact for the
    // other cases.
    std::vector<unsigned char> flipped(good.pData, good.pData + good.uSize);
    // XOR with a nonzero value is certain to change the byte. The middle of the stream lies past
    // the zlib header, so the error has to be caught during decoding or by the checksum.
    flipped[flipped.size() / 2] ^= 0x5a;
    const unsigned char garbage[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    struct Case
    {
        const unsigned char* data;
        size_t size;
        int elements;
    };
    // The expected size is tried one element too small and one too large, so a check in a single
    // direction would not pass.
    const Case cases[] = {
        {nullptr, 0, 10664},                        // no data
        {good.pData, 0, 10664},                     // empty stream
        {good.pData, good.uSize / 2, 10664},        // truncated
        {good.pData, good.uSize, 10663},            // inflates to more than expected
        {good.pData, good.uSize, 10665},            // inflates to less than expected
        {garbage, sizeof garbage, 10664},           // not zlib
        {flipped.data(), flipped.size(), 10664},    // corrupted deflate data
        {good.pData, good.uSize, 0},                // nothing expected
    };
    // Refusal is by exception, so a caller does not receive a partly filled table.
    for (const Case& c : cases)
        EXPECT_THROW(InflateTable(c.data, c.size, c.elements, "test table"), std::runtime_error);
    // The intact stream with the right size must succeed, which shows that the refusals above come
    // from the damage and not from the call itself.
    EXPECT_EQ(InflateTable(good.pData, good.uSize, 10664, "test table").size(), 10664u);
}

namespace {
// The tables are float arrays with some integers stored as raw bits. Copying the bytes recovers
// them, whereas a numeric conversion would not: integer 1 read as a float is about 1.4e-45, which
// converts to 0. The index must be in range, as it is not checked.
int32_t IntAt(const std::vector<float>& v, int i)
{
    int32_t x;
    std::memcpy(&x, &v[static_cast<size_t>(i)], 4);
    return x;
}
}   // namespace

TEST(CompressorTables, GivenValuesAreUsedAsGiven)
{
    for (Rate e : {Rate::k44, Rate::k48, Rate::k88, Rate::k96, Rate::k176, Rate::k192})
    {
        const std::vector<float> T = LoadTable(e, 0);
        // The coefficient offsets describe the oversampled layout. In tables for the other rates
        // these entries sit kHighShift places earlier, so the shift has to be subtracted from each
        // such offset.
        const int sh = IsOversampled(e) ? 0 : kHighShift;
        EXPECT_EQ(IntAt(T, coef::kRowStride - sh), 1);
        for (int k = 0; k <= 22; ++k)
            EXPECT_EQ(T[static_cast<size_t>(coef::kLevelKnob - sh + k)], static_cast<float>(k) / 23.0f);
        // The last knob point is held just under 1 and does not follow the k / 23 pattern, hence
        // the separate check.
        EXPECT_EQ(T[static_cast<size_t>(coef::kLevelKnob - sh + 23)], 0.99999899f);
        EXPECT_EQ(T[static_cast<size_t>(coef::kLevelAxis - sh + 2 * 30 + 1)], 1.0f);
        EXPECT_FLOAT_EQ(T[static_cast<size_t>(coef::kGainZero - sh)], 2.15f);
        // Sample points of the gain curve: control value -> gain.
        const double gain[][2] = {{0.1, 0.948}, {0.2, 0.595}, {0.5, 0.263}, {0.8, 0.105}, {1.0, -0.00032},
                                  {-0.01, 2.43}, {-0.047, 4.57}, {-0.08, 0.0136}, {-0.3, 0.0085}, {-0.8, 0.00106}};
        // The curve has 5000 points per unit of control value, with negative values before the
        // zero point: 0.1 is 500 places after it and -0.047 is 235 before. Rounding matters
        // because a product such as 0.047 x 5000 may land just below the integer and truncation
        // would pick the neighbour.
        for (const auto& g : gain)
            EXPECT_NEAR(T[static_cast<size_t>(coef::kGainZero - sh + static_cast<int>(std::lround(g[0] * 5000)))], g[1],
                        1e-4 + 1e-4 * std::fabs(g[1]));
        const std::vector<float> S = LoadTable(e, 1);
        EXPECT_FLOAT_EQ(S.back(), 1.13335f);
        const std::vector<float> CS = LoadTable(e, 3);
        // The first eight state slots start at the parameter defaults and the other 37 at zero, so
        // these values must agree with the parameter records.
        const float defaults[8] = {1.0f, 0.5f, 0.1f, 0.0f, 0.1f, 1.0f, 0.0f, 1.0f};
        for (int i = 0; i < 45; ++i)
            EXPECT_EQ(CS[static_cast<size_t>(i)], i < 8 ? defaults[i] : 0.0f);
        // Slot 0 is the gain fed back for the meter and slot 1 the audio activity, so a new model
        // starts out active.
        EXPECT_EQ(LoadTable(e, 5), (std::vector<float>{0.0f, 1.0f}));
        const std::vector<float> C = LoadTable(e, 2);
        // 15.848932 is a gain of 24 dB, which agrees with the -24.0 shown for Threshold at its
        // end.
        EXPECT_EQ(C[ctab::kThresholdGain + 10], 15.848932f);
        // 12.589254 is 22 dB, the end value of the external key gain once the side-chain switch
        // has slewed fully.
        EXPECT_EQ(C[ctab::kExtKeyGain + 20], 12.589254f);
        EXPECT_EQ(C[ctab::kGainGrid + 0], 1.13335f);
        EXPECT_EQ(C[ctab::kGainGrid + 2 + 3 * 1 + 9 * 1], 1.01175f);   // r=1, a=1, m=2
        // A mode spans 11 attack steps x 21 release steps = 231 blocks, so this is the distance
        // between modes in the grid.
        EXPECT_EQ(IntAt(C, ctab::kGridStrides + 2), 231);
        EXPECT_EQ(IntAt(C, ctab::kGainStrides + 2), 9);
        // Every grid block: first group = second, w2 = 1, w3 within the stated share of w1,
        // w4 and w5 shared by the three modes.
        for (int b = 0; b < ctab::kGridBlocks; ++b)
        {
            const float* blk = &C[static_cast<size_t>(ctab::kGrid + b * ctab::kBlock)];
            for (int m = 0; m < 6; ++m)
                ASSERT_EQ(blk[m], blk[6 + m]);
            // Weights come in 31 groups of six. They are read from offset 6 because the group
            // before it duplicates the first one, as just checked.
            for (int j = 0; j < 31; ++j)
            {
                const float* w = blk + 6 + 6 * j;
                ASSERT_EQ(w[2], 1.0f);
                // The two bounds form a narrow band around half of w[1]; they can both hold only
                // if w[1] is not negative.
                ASSERT_GE(w[3], 0.5000003f * w[1]);
                ASSERT_LE(w[3], 0.50036f * w[1]);
                ASSERT_LT(w[0], 1.0f);
                // The remainder finds the block with the same attack and release in the first
                // mode: block 500 is compared with block 500 - 2 x 231 = 38.
                ASSERT_EQ(w[4], C[static_cast<size_t>(ctab::kGrid + (b % 231) * ctab::kBlock + 6 + 6 * j + 4)]);
            }
        }
    }
    // Filters of the 48 kHz table at their places.
    const std::vector<float> T48 = LoadTable(Rate::k48, 0);
    // The 48 kHz table uses the offsets as they stand, while the 192 kHz table below needs the
    // shift.
    EXPECT_EQ(T48[coef::kUpSampler + 22], 761.93286f);
    EXPECT_EQ(T48[coef::kKeyHighPass + 2], -0.00014983781f);
    EXPECT_EQ(T48[coef::kOutputFilter], 1.1232339f);
    EXPECT_EQ(T48[coef::kDownSampler + 22], 1.6065222f);
    const std::vector<float> T192 = LoadTable(Rate::k192, 0);
    EXPECT_EQ(T192[coef::kOutputFilter - kHighShift + 4], -0.00036695666f);
}

TEST(CompressorTables, RectifierCurvesFollowTheirSamplePoints)
{
    const std::vector<float> T = LoadTable(Rate::k44, 0);
    // Reads a curve the way the audio stage does, at a key level that is a curve point.
    auto read = [&](int base, double y) {
        // e is chosen so that |y| x 2^e lies from 1 up to 2, and f is the part above 1. There are
        // four points per octave: 0.5 gives e = 1, f = 0 and position 101; 0.75 gives e = 1, f =
        // 0.5 and position 99. Negative keys mirror this, -0.75 landing on 91. The level must not
        // be zero, as its logarithm is infinite.
        const int e = static_cast<int>(std::ceil(-std::log2(std::fabs(y))));
        const double f = std::fabs(y) * std::pow(2.0, e) - 1.0;
        const double P = y >= 0 ? 97 + 4 * e - 4 * f : 93 - 4 * e + 4 * f;
        const int i = static_cast<int>(std::floor(P));
        // Linear interpolation between neighbouring points. For 0.35 the position is 103.4, so the
        // result lies 40 % of the way from point 103 to point 104.
        return T[static_cast<size_t>(base + i)] + (T[static_cast<size_t>(base + i + 1)] - T[static_cast<size_t>(base + i)]) * (P - i);
    };
    struct Case
    {
        double y, limit, compress;
    };
    const Case cases[] = {{0.5, 17.158, 13.795},  {-0.5, 12.888, 11.348}, {0.25, 0.829, 6.980}, {-0.25, 0.0435, 4.035},
                          {0.75, 16.342, 15.344}, {-0.75, 16.187, 12.985}, {0.1, 0.00069, 1.476}, {0.2, 0.0986, 5.134},
                          {0.35, 9.834, 10.441},  {-0.35, 1.987, 6.695}};
    // On the curve's own points (levels 2^-e (1 + k/4)) the sample values hold to 3 %. Between
    // points the table reads along a chord of the steep knees, so there the two points around
    // the level bracket the sample value.
    auto check = [&](int base, double y, double given) {
        const int e = static_cast<int>(std::ceil(-std::log2(std::fabs(y))));
        const double f = std::fabs(y) * std::pow(2.0, e) - 1.0;
        const double P = y >= 0 ? 97 + 4 * e - 4 * f : 93 - 4 * e + 4 * f;
        // The position comes from logarithms and powers, so a whole number is recognised with a
        // small tolerance.
        if (std::fabs(P - std::round(P)) < 1e-9)
        {
            // The absolute part of the tolerance keeps the check meaningful for tiny samples: 3 %
            // of 0.0435 would be about 0.0013.
            EXPECT_NEAR(read(base, y), given, 0.03 * std::fabs(given) + 0.002) << y;
            return;
        }
        const int i = static_cast<int>(std::floor(P));
        const double a = T[static_cast<size_t>(base + i)], b = T[static_cast<size_t>(base + i + 1)];
        // Minimum and maximum are used because the curve can rise or fall with the index; for
        // positive keys a higher index means a lower level.
        EXPECT_GE(given, std::min(a, b) - 0.002) << y;
        EXPECT_LE(given, std::max(a, b) + 0.002) << y;
    };
    for (const Case& c : cases)
    {
        // Both curves share one index layout, so the same key levels serve for limit and compress.
        check(coef::kLimitCurve, c.y, c.limit);
        check(coef::kCompressCurve, c.y, c.compress);
    }
}
