// The output stage's control stage: drive curve, drive-on switch, gains, path levels, character
// filters, slew limiting, snap runs, change flag and the enable value.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "OutputStageDsp.h"
#include "OutputStageTables.h"

using namespace halvorn::output;

namespace {

const Rate kAllRates[] = {Rate::k44, Rate::k48, Rate::k88, Rate::k96, Rate::k176, Rate::k192};

// Harness that owns one rate's tables and calls the control routine with no audio behind it. The
// control state lives in tables.v[3] and the results in tables.v[4], so successive Run calls on
// one object continue the same slew and change history.
class Control
{
public:
    explicit Control(Rate r) : rate(r), tables(r) {}

    // Returns the enable value. Tables 2 to 5 are handed over by pointer, so a run updates the
    // state and the block in place and the tests read them back afterwards.
    float Run(bool snap = false, bool smoothing = true)
    {
        ControlCall c;
        c.pfValues = values;
        c.pfTable = tables.v[2].data();
        c.pfState = tables.v[3].data();
        c.pfBlock = tables.v[4].data();
        c.pfActivity = tables.v[5].data();
        c.bSnap = snap;
        c.bSmoothing = smoothing;
        c.fSlew = ConstantsFor(rate).slew;
        return RunOutputControl(c);
    }
    float Block(int slot) const { return tables.v[4][slot]; }
    std::vector<float> BlockCopy() const { return tables.v[4]; }
    float& Activity() { return tables.v[5][0]; }

    Rate rate;
    OutputStageTables tables;
    // Record order: Drive off, Character at its centre, and the enable value at 1.
    float values[prm::kCount] = {0.0f, 0.5f, 0.0f, 0.0f, 0.0f, 1.0f};
};

}   // namespace

TEST(OutputControl, DriveOnSwitchAndFrozenSlots)
{
    struct Case
    {
        float drive;
        float on;
    };
    // The switch is Drive times 50, limited to 1: 0.005 gives 0.25, 0.01 gives 0.5, 0.02 reaches
    // 1, and Drive 1 stays at 1.
    const Case cases[] = {{0.0f, 0.0f}, {0.005f, 0.25f}, {0.01f, 0.5f}, {0.02f, 1.0f}, {1.0f, 1.0f}};
    for (const Case& c : cases)
    {
        Control k(Rate::k44);
        const std::vector<float> before = k.BlockCopy();
        k.values[prm::kDrive] = c.drive;
        // The tables start with the Character 0 values, so 0.9 guarantees that a block which is
        // not frozen shows a different character gain.
        k.values[prm::kCharacter] = 0.9f;
        k.Run(true);
        EXPECT_EQ(k.Block(cb::kDriveOn), c.on) << c.drive;
        const std::vector<float> after = k.BlockCopy();
        // Below 0.5 the run leaves slots 4 to 18 as they were, bit for bit, even on a snap run. At
        // exactly 0.5 (Drive 0.01) they are written.
        if (c.on < 0.5f)
            EXPECT_EQ(0, std::memcmp(&before[4], &after[4], sizeof(float) * 15)) << c.drive;
        else
            EXPECT_NE(before[cb::kCharGain], after[cb::kCharGain]) << c.drive;
    }
}

TEST(OutputControl, SettledDriveGainsAndLevels)
{
    for (Rate r : kAllRates)
    {
        SCOPED_TRACE(RateHz(r));
        // 0.07943282 is -22 dB. At 44.1 and 48 kHz the down-sampling filter carries that trim, so
        // the levels stay at 1 there; the other rates apply it here.
        const float scale = IsOversampled(r) ? 1.0f : 0.07943282f;
        Control k(r);
        k.values[prm::kDrive] = 1.0f;
        k.Run(true);
        EXPECT_NEAR(k.Block(cb::kDriveIn), 1.5135612f, 2e-6f);   // 10^0.18, +3.6 dB
        EXPECT_NEAR(k.Block(cb::kDriveIn) * k.Block(cb::kDriveOut), 1.0f, 1e-6f);
        EXPECT_FLOAT_EQ(k.Block(cb::kDriveLevel), scale);
        EXPECT_NEAR(k.Block(cb::kCleanLevel), 0.0f, 1e-7f);
        k.values[prm::kDrive] = 0.5f;
        k.Run(true);
        // The drive table spans 60 dB from -30 dB, so position 0.34 gives 60 * 0.34 - 30 = -9.6
        // dB, or 0.3311.
        EXPECT_NEAR(k.Block(cb::kDriveIn), 0.33113112f, 1e-6f);  // position 0.34
    }
}

TEST(OutputControl, CharacterCentreIsFlatAndEndsTiltTheGain)
{
    for (Rate r : kAllRates)
    {
        SCOPED_TRACE(RateHz(r));
        Control k(r);
        k.values[prm::kDrive] = 0.5f;
        k.values[prm::kCharacter] = 0.5f;
        k.Run(true);
        const float* t = k.tables.v[2].data();
        for (int c = 0; c < 5; ++c)
            EXPECT_EQ(k.Block(cb::kEmphasis + c), k.Block(cb::kDeemphasis + c));
        // A first coefficient of 1 with the last two the negatives of the middle two makes the
        // feedback cancel the feed-forward part, so the centre passes the signal unchanged.
        EXPECT_EQ(k.Block(cb::kEmphasis), 1.0f);
        EXPECT_EQ(k.Block(cb::kEmphasis + 1), t[ctl::kEmphasisA + 4]);
        EXPECT_EQ(k.Block(cb::kEmphasis + 3), -k.Block(cb::kEmphasis + 1));
        EXPECT_EQ(k.Block(cb::kEmphasis + 4), -k.Block(cb::kEmphasis + 2));
        EXPECT_EQ(k.Block(cb::kCharGain), 1.0f);

        k.values[prm::kCharacter] = 0.0f;
        k.Run(true);
        // The character gain runs from +6 dB at Character 0 (1.995) through 1 at the centre to -6
        // dB at Character 1 (0.501).
        EXPECT_FLOAT_EQ(k.Block(cb::kCharGain), 1.9952623f);
        EXPECT_EQ(k.Block(cb::kEmphasis), t[ctl::kEmphasisA]);
        k.values[prm::kCharacter] = 1.0f;
        k.Run(true);
        EXPECT_NEAR(k.Block(cb::kCharGain), 0.50118721f, 1e-6f);
        // The knob map ends just below 1: practically row 2, never past it.
        EXPECT_NEAR(k.Block(cb::kEmphasis), t[ctl::kEmphasisA + 6], 1e-4f);
        EXPECT_NEAR(k.Block(cb::kDeemphasis + 3), t[ctl::kDeemphasisB + 4], 1e-4f);
    }
}

TEST(OutputControl, SlewReachesFullDriveIn100ms)
{
    // 96 kHz: 0.053333335 per run, position 0.56 after 11 runs (5632 samples).
    Control k(Rate::k96);
    // Settles the state at Drive 0 first, so the slew below starts from position 0.
    k.Run(true);
    k.values[prm::kDrive] = 1.0f;
    float previous = k.Block(cb::kDriveIn);
    int runs = 0;
    // Ends only when the position equals the target bit for bit, so the last, shorter step has to
    // land on 0.56 and not pass it. A run covers 512 / 96000 s = 5.33 ms, which is 0.0533 of a 100
    // ms full travel; 0.56 / 0.0533 = 10.5, hence 11 runs. The limit of 100 keeps a slew that
    // misses the target from looping forever.
    while (std::fabs(k.tables.v[3][cst::kDriveIn] - 0.56f) > 0 && runs < 100)
    {
        k.Run();
        ++runs;
        EXPECT_GE(k.Block(cb::kDriveIn), previous);
        previous = k.Block(cb::kDriveIn);
    }
    EXPECT_EQ(runs, 11);
    EXPECT_NEAR(k.Block(cb::kDriveIn), 1.5135612f, 2e-6f);

    // Smoothing off: one run reaches every target.
    Control j(Rate::k96);
    j.Run(true);
    j.values[prm::kDrive] = 1.0f;
    j.Run(false, false);
    EXPECT_EQ(j.tables.v[3][cst::kDriveIn], 0.56f);
}

TEST(OutputControl, ChangeFlagAndEnable)
{
    Control k(Rate::k48);
    // The activity table starts at 1, which would hide the change flag in the returned enable
    // value.
    k.Activity() = 0.0f;
    EXPECT_EQ(k.Run(true), 0.0f);              // a snap run counts no change
    EXPECT_EQ(k.Block(cb::kChange), 0.0f);

    struct Step
    {
        int index;
        float value;
        float change;
    };
    // The steps build on each other, since values persist in k. The drive position must finish its
    // slew before the hidden-parameter steps, because those demand an unmoved block. The last step
    // is a different float from 0.3f, but too small a move to count as a change.
    const Step steps[] = {
        {prm::kDrive, 0.3f, 1.0f},  {prm::kDrive, 0.3f, 0.0f},         {prm::kCharacter, 0.2f, 1.0f},
        {prm::kBypass, 1.0f, 1.0f}, {prm::kHiddenDrive, 0.7f, 0.0f},   {prm::kHiddenDriveOn, 1.0f, 0.0f},
        {prm::kDrive, 0.3f + 1e-7f, 0.0f},
    };
    for (const Step& s : steps)
    {
        const std::vector<float> before = k.BlockCopy();
        k.values[s.index] = s.value;
        const float enable = k.Run();
        EXPECT_EQ(k.Block(cb::kChange), s.change) << s.index;
        EXPECT_EQ(enable, s.change) << s.index;   // activity is 0 here
        if (s.index == prm::kHiddenDrive || s.index == prm::kHiddenDriveOn)
        {
            // Compares from slot 3 on. The slots before it include the change flag, which drops
            // from 1 to 0 between the bypass step and the first hidden one.
            EXPECT_EQ(0, std::memcmp(&before[3], &k.BlockCopy()[3], sizeof(float) * 16));
        }
    }
    k.Activity() = 0.75f;
    // With no parameter moved, the enable value is the activity itself.
    EXPECT_EQ(k.Run(), 0.75f);
    EXPECT_EQ(k.Block(cb::kBypass), 1.0f);
}

TEST(OutputControl, ValuesThatAreNotNumbersKeepTheLastValue)
{
    Control k(Rate::k44);
    k.values[prm::kDrive] = 0.6f;
    k.Run(true);
    const std::vector<float> settled = k.BlockCopy();
    const float bad[] = {NAN, INFINITY, -INFINITY};
    for (float v : bad)
    {
        for (int i : {prm::kDrive, prm::kCharacter, prm::kBypass})
        {
            float keep = k.values[i];
            k.values[i] = v;
            k.Run();
            // Slot 0 is skipped because it holds the snap flag as an integer, not a float.
            for (int s = 1; s < kControlBlockCount; ++s)
                EXPECT_TRUE(std::isfinite(k.Block(s))) << s;
            // The refused value is replaced by the last good one, so the run sees no difference to
            // report.
            EXPECT_EQ(k.Block(cb::kChange), 0.0f);
            k.values[i] = keep;
        }
    }
    // The settled block came from a snap run, which leaves the change flag at 0, so that slot can
    // be compared with the rest.
    EXPECT_EQ(0, std::memcmp(&settled[1], &k.BlockCopy()[1], sizeof(float) * 18));
    // Out-of-range finite values are clamped.
    k.values[prm::kDrive] = 7.0f;
    k.Run(true);
    EXPECT_EQ(k.Block(cb::kDriveOn), 1.0f);
    EXPECT_NEAR(k.Block(cb::kDriveIn), 1.5135612f, 2e-6f);
}
