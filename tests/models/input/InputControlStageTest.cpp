// The control stage: reset runs, change detection, the knob slew, the grid lookup and the enable
// value it hands back.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "InputControlStage.h"
#include "InputGrid.h"
#include "InputRates.h"
#include "InputTables.h"
#include "InputWords.h"

using namespace halvorn::input;

namespace {

// Holds one rate's control tables and runs the stage directly on them, without a model. State,
// outputs and activity carry over from one Run to the next, so the order of calls matters, and a
// test starts with a reset run to reach a known position.
struct Control {
    explicit Control(int rate) : rate(kInputRates[rate])
    {
        // Here rate is the constructor's int parameter, which hides the reference member of the
        // same name. The checks are EXPECT because ASSERT returns from the function and cannot be
        // used in a constructor.
        EXPECT_TRUE(InflateInputTable(kInputEmbeddedTables[rate][1], tables));
        EXPECT_TRUE(InflateInputTable(kInputEmbeddedTables[rate][2], state));
        EXPECT_TRUE(InflateInputTable(kInputEmbeddedTables[rate][3], outputs));
        EXPECT_TRUE(InflateInputTable(kInputEmbeddedTables[rate][4], activity));
    }
    float Run(bool reset, float lowCut, float highCut, float bypass = 0.0f, bool smoothing = true)
    {
        // The fourth value goes both ways: it enters as 1 and the stage overwrites it with the
        // enable value that Run returns.
        float values[4] = {lowCut, highCut, bypass, 1.0f};
        InputControlStage(reset, 1, smoothing, values, ControlBuffers{tables.data(), state.data(), outputs.data(), activity.data()},
                          rate.slewStep);
        return values[3];
    }
    float K(int i) const { return LoadF(outputs.data(), kCoefficients + i); }
    float Change() const { return LoadF(outputs.data(), kChangeFlag); }
    // The grid cell (i, j) as the coefficients of the section.
    float Cell(int i, int j, int k) const
    {
        // Low Cut runs fastest in the 11 by 11 grid. The first 363 words hold three coefficients
        // for each of the 121 cells, and two more per cell follow. Cell (9, 10) is c = 119, so its
        // k = 4 is word 363 + 238 + 1 = 602.
        const int c = i + 11 * j;
        return k < 3 ? LoadF(tables.data(), 3 * c + k) : LoadF(tables.data(), 363 + 2 * c + (k - 3));
    }
    const InputRateInfo& rate;
    std::vector<uint32_t> tables, state, outputs, activity;
};

}  // namespace

TEST(InputControlStage, EachStepSitsOnItsGridCell)
{
    Control c(0);
    for (int lc = 0; lc <= 10; ++lc) {
        for (int hc = 0; hc <= 10; ++hc) {
            // A reset run puts both knobs on the target at once; a normal run would still be
            // slewing from the previous pair.
            c.Run(true, lc / 10.0f, hc / 10.0f);
            // Step 10 is cell 9 with weight 0.99999 on cell 10.
            for (int k = 0; k < 5; ++k) {
                // Below step 10 the weight is 1 and the neighbour's term vanishes, leaving the
                // cell itself. At step 10 the lower cell 9 contributes 0.00001.
                const double wl = lc == 10 ? 0.99999 : 1.0, wh = hc == 10 ? 0.99999 : 1.0;
                const int il = lc == 10 ? 9 : lc, ih = hc == 10 ? 9 : hc;
                const double expected = (1 - wl) * (1 - wh) * c.Cell(il, ih, k) + wl * (1 - wh) * c.Cell(lc, ih, k) +
                                        (1 - wl) * wh * c.Cell(il, hc, k) + wl * wh * c.Cell(lc, hc, k);
                EXPECT_NEAR(c.K(k), expected, 4e-6 * std::fabs(expected) + 1e-7) << lc << "," << hc << " k" << k;
            }
        }
    }
    c.Run(true, 1.0f, 1.0f);
    EXPECT_EQ(LoadI(c.state.data(), kLowCutCellNum), 9);
    // The High Cut cell is stored already multiplied by the row length: 9 * 11 = 99. Added to the
    // Low Cut cell 9 it gives 108, the lower corner of the interpolation.
    EXPECT_EQ(LoadI(c.state.data(), kHighCutCellNum), 99);
    EXPECT_NEAR(LoadF(c.state.data(), kLowCutFracNum), 0.99999f, 1e-6);
}

TEST(InputControlStage, AResetRunJumpsToTheTargetAndReportsNoChange)
{
    Control c(1);
    const float enable = c.Run(true, 0.5f, 0.3f, 1.0f);
    EXPECT_EQ(LoadI(c.outputs.data(), kResetFlag), 1);
    EXPECT_EQ(LoadF(c.outputs.data(), kBypassTarget), 1.0f);
    EXPECT_EQ(c.Change(), 0.0f);
    EXPECT_EQ(LoadF(c.state.data(), kSlewedLowCut), 0.5f);
    EXPECT_EQ(LoadF(c.state.data(), kSlewedHighCut), 0.3f);
    EXPECT_EQ(enable, 1.0f);  // the initial activity
}

TEST(InputControlStage, LowCutFromOutTo320HzArrivesOnTheEighteenthRun)
{
    Control c(0);
    c.Run(true, 0.0f, 1.0f);
    float previous = c.K(3);
    int runs = 0;
    for (;;) {
        ++runs;
        c.Run(false, 1.0f, 1.0f);
        // The exact comparison requires the slew to land on the target, not merely come close to
        // it.
        if (LoadF(c.state.data(), kSlewedLowCut) == 1.0f)
            break;
        // Without this bound a slew that stops short of 1 would loop forever.
        ASSERT_LT(runs, 30);
        EXPECT_NE(c.K(3), previous) << "the coefficients move while the knob slews";
        previous = c.K(3);
    }
    // At 44.1 kHz a control run covers 256 samples, so 18 runs are 4608 samples or about 104 ms.
    EXPECT_EQ(runs, 18);
}

TEST(InputControlStage, ChangeFlagAndEnableFollowTheRules)
{
    Control c(0);
    c.Run(true, 0.0f, 1.0f);
    // An activity of 0.25 differs from the 1 that a change forces, so the returned enable value
    // tells which rule applied.
    StoreF(c.activity.data(), 0, 0.25f);

    // A knob change sets the change flag; enable is then 1 whatever the activity.
    EXPECT_EQ(c.Run(false, 0.1f, 1.0f), 1.0f);
    EXPECT_EQ(c.Change(), 1.0f);
    // No further change: the flag drops and enable follows the activity.
    EXPECT_EQ(c.Run(false, 0.1f, 1.0f), 0.25f);
    EXPECT_EQ(c.Change(), 0.0f);
    // A bypass change is a change too.
    EXPECT_EQ(c.Run(false, 0.1f, 1.0f, 1.0f), 1.0f);
    // A change below 1.192e-7 is not reported, but the slew still follows it.
    c.Run(false, 0.1f, 1.0f, 1.0f);
    c.Run(false, 0.1f, 1.0f, 1.0f);
    // Floats near 0.1 lie about 7.5e-9 apart, so adding 1e-7 gives a distinct value that is still
    // under the reporting threshold.
    const float tiny = 0.1f + 1e-7f;
    EXPECT_EQ(c.Run(false, tiny, 1.0f, 1.0f), 0.25f);
    EXPECT_EQ(LoadF(c.state.data(), kSlewedLowCut), tiny);
    // A reset run with a new value reports no change.
    c.Run(true, 0.7f, 0.2f, 0.0f);
    EXPECT_EQ(c.Change(), 0.0f);
}

TEST(InputControlStage, SettledKnobsLeaveTheCoefficientsAlone)
{
    Control c(0);
    c.Run(true, 0.3f, 0.6f);
    for (int k = 0; k < 5; ++k)
        StoreF(c.outputs.data(), kCoefficients + k, 42.0f);  // a marker the stage must not overwrite
    c.Run(false, 0.3f, 0.6f);
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(c.K(k), 42.0f);
    EXPECT_EQ(c.Change(), 0.0f);
}

TEST(InputControlStage, SmoothingOffJumpsAtOnce)
{
    Control c(0);
    c.Run(true, 0.0f, 1.0f);
    // Both knobs cross their full range in a single run that is not a reset, so the jump comes
    // from the smoothing flag.
    c.Run(false, 1.0f, 0.0f, 0.0f, /*smoothing=*/false);
    EXPECT_EQ(LoadF(c.state.data(), kSlewedLowCut), 1.0f);
    EXPECT_EQ(LoadF(c.state.data(), kSlewedHighCut), 0.0f);
}

TEST(InputControlStage, NonFiniteOrOutOfRangeValuesNeverReachTheGrid)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float lowCut, highCut, bypass;
        float expectLow, expectHigh, expectBypass;
    };
    // Non-finite values keep the last value seen (0.4, 0.6, 0); finite ones are held to 0..1.
    const Case cases[] = {
        {nan, nan, nan, 0.4f, 0.6f, 0.0f},
        {inf, -inf, inf, 0.4f, 0.6f, 0.0f},
        {-5.0f, 7.0f, 3.0f, 0.0f, 1.0f, 1.0f},
        {1.0000001f, -0.0f, 0.0f, 1.0f, 0.0f, 0.0f},
    };
    for (const Case& k : cases) {
        // Each case gets fresh tables; its first run sets the last values seen, to which a
        // non-finite input falls back.
        Control c(0);
        c.Run(true, 0.4f, 0.6f);
        // A second reset run skips the slew, so the state shows the cleaned value directly.
        // Infinity counts as non-finite, not as a value above 1, and so keeps 0.4 instead of being
        // held to 1.
        c.Run(true, k.lowCut, k.highCut, k.bypass);
        EXPECT_EQ(LoadF(c.state.data(), kSlewedLowCut), k.expectLow);
        EXPECT_EQ(LoadF(c.state.data(), kSlewedHighCut), k.expectHigh);
        EXPECT_EQ(LoadF(c.outputs.data(), kBypassTarget), k.expectBypass);
        for (int i = 0; i < 5; ++i)
            EXPECT_TRUE(std::isfinite(c.K(i)));
    }
}

TEST(InputControlStage, KnobToGridStaysInsideTheTablesForAnyValue)
{
    Control c(0);
    const float values[] = {-1.0f, -0.0f, 0.0f, 0.05f, 0.1f, 0.99999994f, 1.0f, 1.5f,
                            std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};
    for (float v : values) {
        for (bool second : {false, true}) {
            // This call bypasses the stage's own cleaning, so KnobToGrid has to cope with NaN and
            // infinity by itself.
            const GridCoordinate g = KnobToGrid(c.tables.data(), kLowCutKnobCurve, kLowCutMap, second, v);
            EXPECT_GE(g.cell, 0);
            // The interpolation also reads cell + 1, so 9 is the highest cell that stays within
            // the 11 grid points. Knob value 1.0 is therefore cell 9 with a fraction just under 1.
            EXPECT_LE(g.cell, 9);
            EXPECT_GE(g.fraction, 0.0f);
            EXPECT_LT(g.fraction, 1.0f);
        }
    }
}
