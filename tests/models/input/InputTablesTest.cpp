// The input stage's generated tables against the filter design: sizes per rate, the telling grid
// cells, corners and DC gains recovered from the grid, maps, knob curves, decimator taps and the
// initial state; and the table loader's refusal of damaged data.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <vector>

#include "InputEmbeddedTables.h"
#include "InputGrid.h"
#include "InputRates.h"
#include "InputTables.h"
#include "InputWords.h"

using namespace halvorn::input;

namespace {

// Unpacks the embedded tables and compares their words with figures from the filter design.
// Inflate takes a rate index and a table index, which TableFor finds from a buffer number;
// GridCell then picks one cell's coefficients out of buffer 7, and CornerFromPole turns a pole
// into Hz. Rate indices run 44.1, 48, 88.2, 96, 176.4, 192 kHz, so rate % 2 gives the family and
// rate / 2 the size class. The last test hands the loader damaged or wrongly sized data and
// expects a refusal with an empty result.
std::vector<uint32_t> Inflate(int rate, int table)
{
    std::vector<uint32_t> words;
    EXPECT_TRUE(InflateInputTable(kInputEmbeddedTables[rate][table], words));
    return words;
}

// Turns a buffer number into its position in a rate's list of tables: 7 gives 1, 12 gives 5. Pass
// only listed numbers, as the -1 for others is no valid index. The size test confirms that the
// embedded tables keep this order.
int TableFor(int buffer)
{
    static const int kBuffers[7] = {4, 7, 8, 9, 10, 12, 13};
    for (int t = 0; t < 7; ++t)
        if (kBuffers[t] == buffer)
            return t;
    return -1;
}

// One grid cell's coefficients: k[0..2] numerator, k[3..4] denominator. With w = z - 1 the
// denominator is w^2 - k3 w - k4, so its roots are the poles minus 1, and at DC, where w = 0, the
// gain is k2 / -k4.
struct Cell {
    double k[5];
};

// Reads Low Cut position i and High Cut position j, both 0 to 10. The 121 cells store their
// numerators first, 3 words each (363 words), then their denominators, 2 words each. Cell (0, 10)
// is c = 110: words 330 to 332 and 583 to 584.
Cell GridCell(const std::vector<uint32_t>& t, int i, int j)
{
    const int c = i + 11 * j;
    return Cell{{LoadF(t.data(), 3 * c), LoadF(t.data(), 3 * c + 1), LoadF(t.data(), 3 * c + 2),
                 LoadF(t.data(), 363 + 2 * c), LoadF(t.data(), 363 + 2 * c + 1)}};
}

// Inverts pole = (1 - t) / (1 + t) with t = pi * f / rate, the bilinear transform without
// prewarping. A pole of 0.85 at 192 kHz gives 192000 * 0.15 / (pi * 1.85), about 4955 Hz. A pole
// of 1 gives 0 Hz; the pole must stay above -1.
double CornerFromPole(double pole, double rate)
{
    return rate * (1.0 - pole) / (M_PI * (1.0 + pole));
}

}  // namespace

TEST(InputTables, EveryRateInflatesToTheStatedSizes)
{
    struct Row {
        int buffer;
        size_t words[3];  // 44.1/48, 88.2/96, 176.4/192
    };
    const Row rows[] = {{4, {300, 162, 14}}, {7, {705, 705, 705}}, {8, {14, 14, 14}}, {9, {8, 8, 8}},
                        {10, {1, 1, 1}},     {12, {64, 32, 1}},    {13, {4, 4, 4}}};
    for (int rate = 0; rate < kInputRateCount; ++rate) {
        for (const Row& row : rows) {
            SCOPED_TRACE(testing::Message() << "rate " << kInputRates[rate].sampleRate << " buffer " << row.buffer);
            const InputEmbeddedTable& t = kInputEmbeddedTables[rate][TableFor(row.buffer)];
            EXPECT_EQ(t.buffer, row.buffer);
            // Integer division pairs the rates: indices 0 and 1 use column 0, 2 and 3 column 1, 4
            // and 5 column 2. This checks the size stated in the record, the next check the data
            // itself.
            EXPECT_EQ(t.words, row.words[rate / 2]);
            EXPECT_EQ(Inflate(rate, TableFor(row.buffer)).size(), row.words[rate / 2]);
        }
    }
}

TEST(InputTables, ControlTablesAreSharedWithinAFamilyAndDifferBetweenFamilies)
{
    const int t = TableFor(7);
    // Even indices are 44.1, 88.2 and 176.4 kHz, odd ones 48, 96 and 192 kHz. A family shares one
    // grid because its coefficients are designed for the family's top rate, not for the host rate.
    EXPECT_EQ(Inflate(0, t), Inflate(2, t));
    EXPECT_EQ(Inflate(0, t), Inflate(4, t));
    EXPECT_EQ(Inflate(1, t), Inflate(3, t));
    EXPECT_EQ(Inflate(1, t), Inflate(5, t));
    EXPECT_NE(Inflate(0, t), Inflate(1, t));
    // The display curve's fixed copy is the 192 kHz family's table.
    const std::vector<uint32_t> display(kInputDisplayControlTables, kInputDisplayControlTables + 705);
    EXPECT_EQ(display, Inflate(1, t));
}

TEST(InputTables, TellingCellsMatchTheDesign)
{
    struct Row {
        int rate;
        int i, j;
        double k[5];
    };
    const double g176 = 0.996329725, g192 = 0.996294022;
    // Cell (0, 0) ties in with the corner and gain lists of the next test: at 176.4 kHz its pole
    // is -0.207343 + 2 - 0.85 = 0.942657, a corner of 1657.4 Hz, and 0.00852149 / 0.00860147 is
    // the gain 0.990702. In cell (0, 10) the numerator is g times the denominator, leaving a flat
    // gain g.
    const Row rows[] = {
        {0, 0, 0, {0.0285477, 0.0610921, 0.00852149, -0.207343, -0.00860147}},
        {1, 0, 0, {0.0262895, 0.0562595, 0.00784741, -0.202807, -0.00792105}},
        {0, 0, 10, {g176, 0.3 * g176, 0.0225 * g176, -0.3, -0.0225}},
        {1, 0, 10, {g192, 0.3 * g192, 0.0225 * g192, -0.3, -0.0225}},
    };
    // The tolerance is relative, as the coefficients differ in size by a factor of over 100; the
    // small absolute part allows for rounding.
    for (const Row& row : rows) {
        const Cell c = GridCell(Inflate(row.rate, TableFor(7)), row.i, row.j);
        for (int k = 0; k < 5; ++k)
            EXPECT_NEAR(c.k[k], row.k[k], 1e-5 * std::fabs(row.k[k]) + 1e-9)
                << "rate " << row.rate << " cell " << row.i << "," << row.j << " k" << k;
    }
}

TEST(InputTables, GridCellsCarryTheStatedCornersAndGains)
{
    // Entry 0 only fills the place of Low Cut's Out position, and the loop below starts at 1. High
    // Cut is out at position 10 instead, so its lists stop at 9.
    const double lowCut[11] = {0, 39.646, 56.928, 67.278, 82.229, 100.918, 148.013, 185.016, 270.755, 326.499, 569.280};
    const double highCut[10] = {1657.43, 2426.13, 4527.24, 7544.22, 9052.71,
                                11315.45, 13578.18, 16558.37, 24245.37, 34813.09};
    const double gain[10] = {0.990702, 0.991037, 0.991372, 0.991526, 0.991565,
                             0.991604, 0.991629, 0.991652, 0.991686, 0.991708};
    for (int family = 0; family < 2; ++family) {
        // Corners must be worked out at the rate the grid was designed for, whichever host rate
        // the table was unpacked from.
        const double F = family == 0 ? 176400.0 : 192000.0;
        const std::vector<uint32_t> t = Inflate(family, TableFor(7));
        for (int i = 1; i <= 10; ++i) {
            // Low Cut alone (High Cut out): k3 = pL + 0.85 - 2, k2 = 0 (zero at DC).
            const Cell c = GridCell(t, i, 10);
            // A knob that is out contributes a pole at 0.85, cancelled by a zero. Taking that 0.85
            // out of k3 leaves the pole of the knob that is in.
            EXPECT_NEAR(CornerFromPole(c.k[3] + 2.0 - 0.85, F), lowCut[i], 1e-3 * lowCut[i]) << "low cut " << i;
            EXPECT_EQ(c.k[2], 0.0);
        }
        for (int j = 0; j < 10; ++j) {
            // High Cut alone (Low Cut out): pole from k3, DC gain k2 / -k4.
            const Cell c = GridCell(t, 0, j);
            EXPECT_NEAR(CornerFromPole(c.k[3] + 2.0 - 0.85, F), highCut[j], 1e-3 * highCut[j]) << "high cut " << j;
            EXPECT_NEAR(c.k[2] / -c.k[4], gain[j], 2e-5) << "high cut gain " << j;
        }
        // Every cell is the product of its Low Cut and High Cut: its denominator's roots are the
        // two poles of the Out cells of the other knob.
        for (int i = 0; i <= 10; ++i) {
            for (int j = 0; j <= 10; ++j) {
                const Cell c = GridCell(t, i, j);
                const double pL = GridCell(t, i, 10).k[3] + 2.0 - 0.85;
                const double pH = GridCell(t, 0, j).k[3] + 2.0 - 0.85;
                // The two poles come from the cells where the other knob is out. For cell (0, 10)
                // both are 0.85, giving 0.85 + 0.85 - 2 = -0.3 and -(0.15 * 0.15) = -0.0225.
                EXPECT_NEAR(c.k[3], pL + pH - 2.0, 1e-5) << i << "," << j;
                EXPECT_NEAR(c.k[4], -(1.0 - pL) * (1.0 - pH), 1e-5 * std::fabs(c.k[4]) + 1e-9) << i << "," << j;
            }
        }
    }
}

TEST(InputTables, MapsStridesAndKnobCurvesAreTheIdentityWithTheirEnds)
{
    for (int family = 0; family < 2; ++family) {
        const std::vector<uint32_t> t = Inflate(family, TableFor(7));
        // Each map has 25 words. Entries 0 to 22 are b / 23; entry 23 stops just short of 1 and
        // entry 24 repeats it, so the pair starting at 23 is flat and still inside the table.
        for (int map : {kLowCutMap, kHighCutMap}) {
            for (int b = 0; b <= 22; ++b)
                EXPECT_FLOAT_EQ(LoadF(t.data(), map + b), b / 23.0f);
            EXPECT_FLOAT_EQ(LoadF(t.data(), map + 23), 0.999999f);
            EXPECT_FLOAT_EQ(LoadF(t.data(), map + 24), 0.999999f);
        }
        // These strides must match GridCell's index i + 11 * j: one Low Cut step moves 1 cell, one
        // High Cut step 11.
        EXPECT_EQ(LoadI(t.data(), kLowCutStride), 1);
        EXPECT_EQ(LoadI(t.data(), kHighCutStride), 11);
        for (int curve : {kLowCutKnobCurve, kHighCutKnobCurve}) {
            // Twelve pairs, both halves holding a / 10; the extra pair at a = 11 repeats 1.0.
            for (int a = 0; a <= 11; ++a) {
                const float expected = a <= 10 ? a / 10.0f : 1.0f;
                EXPECT_FLOAT_EQ(LoadF(t.data(), curve + 2 * a), expected);
                EXPECT_FLOAT_EQ(LoadF(t.data(), curve + 2 * a + 1), expected);
            }
        }
    }
}

TEST(InputTables, DecimatorTapsAreTheHalfBandDesign)
{
    // The even taps 0 to 14. Mirrored onto 16 to 30 and joined by the centre tap of 0.5, they give
    // 0.5 + 2 * 0.249614 = 0.99923, the sum checked below.
    const float side[8] = {-0.00187761511f, 0.00492337253f, -0.00998784322f, 0.017985072f,
                           -0.0306443088f,  0.0523052625f,  -0.0989637747f,  0.315873742f};
    for (int rate = 0; rate < 4; ++rate) {
        const std::vector<uint32_t> taps = Inflate(rate, TableFor(12));
        // 32 words per halving stage: two stages at 44.1 and 48 kHz, one at 88.2 and 96 kHz.
        ASSERT_EQ(taps.size(), rate < 2 ? 64u : 32u);
        for (size_t stage = 0; stage < taps.size() / 32; ++stage) {
            const uint32_t* h = taps.data() + 32 * stage;
            double sum = 0.0;
            for (int j = 0; j < 32; ++j)
                sum += LoadF(h, j);
            EXPECT_NEAR(sum, 0.99923, 1e-5);
            EXPECT_EQ(LoadF(h, 15), 0.5f);
            // The filter has 31 taps, so the last word is zero padding.
            EXPECT_EQ(LoadF(h, 31), 0.0f);
            for (int j = 0; j < 8; ++j) {
                EXPECT_EQ(LoadF(h, 2 * j), side[j]);
                EXPECT_EQ(LoadF(h, 30 - 2 * j), side[j]);
            }
            // In a half-band filter the odd taps other than the centre are zero. Together with the
            // checks above this covers all 32 words of a stage.
            for (int j = 1; j < 31; j += 2) {
                if (j != 15) {
                    EXPECT_EQ(LoadF(h, j), 0.0f);
                }
            }
        }
    }
    // The top rates have no halving stage and carry a single zero word in place of taps.
    for (int rate : {4, 5})
        EXPECT_EQ(Inflate(rate, TableFor(12)), std::vector<uint32_t>{0u});
}

TEST(InputTables, InitialStateHoldsCellZeroZeroAndTheStatedStartValues)
{
    for (int rate = 0; rate < kInputRateCount; ++rate) {
        SCOPED_TRACE(kInputRates[rate].sampleRate);
        const std::vector<uint32_t> grid = Inflate(rate, TableFor(7));
        const Cell c00 = GridCell(grid, 0, 0);
        const std::vector<uint32_t> audio = Inflate(rate, TableFor(4));
        // Word at which the coefficients start in buffer 4, which depends on the size class. At
        // the top rates they fill words 4 to 13, up to the end of the 14-word table.
        const int coef = rate < 2 ? 30 : rate < 4 ? 22 : 4;
        for (size_t w = 0; w < audio.size(); ++w) {
            const int off = static_cast<int>(w) - coef;
            // Ten words hold the five coefficients twice in a row: at rate 0, word 37 has off = 7
            // and must be k[2]. GridCell widened the values from float, so casting back is exact.
            // The remaining words are compared as raw bits, so even a negative zero would fail.
            if (off >= 0 && off < 10)
                EXPECT_EQ(LoadF(audio.data(), static_cast<int>(w)), static_cast<float>(c00.k[off % 5])) << w;
            else
                EXPECT_EQ(audio[w], 0u) << w;
        }
        const std::vector<uint32_t> state = Inflate(rate, TableFor(8));
        for (int w = 0; w < 14; ++w)
            EXPECT_EQ(LoadF(state.data(), w), (w == 1 || w == 3) ? 1.0f : 0.0f) << w;
        const std::vector<uint32_t> outs = Inflate(rate, TableFor(9));
        // The first of the eight words is read as an integer and the rest as floats; words 3 to 7
        // repeat the coefficients of cell (0, 0).
        EXPECT_EQ(LoadI(outs.data(), 0), 0);
        EXPECT_EQ(LoadF(outs.data(), 1), 0.0f);
        EXPECT_EQ(LoadF(outs.data(), 2), 1.0f);
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ(LoadF(outs.data(), 3 + k), static_cast<float>(c00.k[k]));
        EXPECT_EQ(LoadF(Inflate(rate, TableFor(10)).data(), 0), 1.0f);
        EXPECT_EQ(Inflate(rate, TableFor(13)), std::vector<uint32_t>(4, 0u));
    }
}

TEST(InputTables, DamagedDataIsRefused)
{
    const InputEmbeddedTable& good = kInputEmbeddedTables[0][TableFor(7)];
    std::vector<unsigned char> bytes(good.data, good.data + good.size);
    std::vector<unsigned char> flipped = bytes;
    flipped[bytes.size() / 2] ^= 0x5a;
    std::vector<unsigned char> trailing = bytes;
    trailing.push_back(0);
    const unsigned char garbage[] = {1, 2, 3, 4, 5, 6, 7, 8};
    // A valid stream of the wrong length.
    std::vector<unsigned char> shortStream(compressBound(16));
    // compress2 takes the buffer's capacity in shortSize and returns the stream's real length
    // there, so the case below uses shortSize and not the vector's size.
    uLongf shortSize = shortStream.size();
    const unsigned char sixteen[16] = {};
    ASSERT_EQ(compress2(shortStream.data(), &shortSize, sixteen, 16, 9), Z_OK);

    struct Case {
        const char* what;
        const unsigned char* data;
        size_t size;
        size_t words;
    };
    // The missing last byte belongs to the zlib stream's closing checksum, so the fault lies after
    // the data. Trailing bytes follow a complete stream, so the loader must also check that its
    // input was used up. 704 and 706 miss the true length by one word on either side.
    const Case cases[] = {
        {"no data", nullptr, 0, 705},
        {"empty", bytes.data(), 0, 705},
        {"truncated", bytes.data(), bytes.size() / 2, 705},
        {"last byte missing", bytes.data(), bytes.size() - 1, 705},
        {"corrupted", flipped.data(), flipped.size(), 705},
        {"trailing bytes", trailing.data(), trailing.size(), 705},
        {"not zlib", garbage, sizeof garbage, 705},
        {"inflates longer than expected", bytes.data(), bytes.size(), 704},
        {"inflates shorter than expected", bytes.data(), bytes.size(), 706},
        {"stream of 4 words where 705 are expected", shortStream.data(), shortSize, 705},
        {"zero words expected", bytes.data(), bytes.size(), 0},
    };
    for (const Case& c : cases) {
        // Starting with three words shows that a refusal clears the caller's vector instead of
        // leaving old contents.
        std::vector<uint32_t> out{1, 2, 3};
        EXPECT_FALSE(InflateInputTable(c.data, c.size, c.words, out)) << c.what;
        EXPECT_TRUE(out.empty()) << c.what;
    }
    std::vector<uint32_t> out;
    // The unchanged bytes with the right count must still load, which ties the refusals above to
    // what each case altered.
    EXPECT_TRUE(InflateInputTable(bytes.data(), bytes.size(), 705, out));
    EXPECT_EQ(out.size(), 705u);
}
