// The compressor's control stage on the model's own tables: slewing of the side-chain switch,
// threshold gains, grid corners, change flag and the meter and activity outputs.
#include <array>
#include <cmath>
#include <cstring>
#include <iomanip>

#include "CompressorDsp.h"
#include "CompressorTables.h"
#include "CompressorTestSupport.h"

using namespace comptest;

namespace {

struct Control
{
    std::array<std::vector<float>, kTableCount> t;
    float values[8] = {1.0f, 0.5f, 0.1f, 0.0f, 0.1f, 1.0f, 0.0f, 1.0f};
    Rate rate;

    explicit Control(Rate e) : rate(e)
    {
        for (int i = 0; i < kTableCount; ++i)
            t[static_cast<size_t>(i)] = LoadTable(e, i);
    }
    float* Block() { return t[4].data(); }
    void Run(bool snap = false, int sideChains = 2, bool smoothing = true)
    {
        ControlCall c;
        c.pfValues = values;
        c.pfTable = t[2].data();
        c.pfState = t[3].data();
        c.pfBlock = t[4].data();
        c.pfFeedback = t[5].data();
        c.iSideChainCount = sideChains;
        c.bSnap = snap;
        c.bSmoothing = smoothing;
        c.fSlew = ConstantsFor(rate).fSlew;
        RunCompressorControl(c);
    }
};

}   // namespace

TEST(CompressorControl, SideChainSwitchSlewsOverAboutOneHundredMilliseconds)
{
    for (Rate e : {Rate::k44, Rate::k48})
    {
        Control c(e);
        c.values[prm::kExtInt] = 0.0f;
        c.Run(true);
        EXPECT_EQ(c.Block()[cblk::kExtKeyGain], 0.0f);
        EXPECT_EQ(c.Block()[cblk::kIntMix], 1.0f);
        c.values[prm::kExtInt] = 1.0f;
        c.Run();
        if (e == Rate::k44)
        {
            EXPECT_FLOAT_EQ(c.Block()[cblk::kExtKeyGain], 0.66259235f * 0.16099774f);
        }
        EXPECT_EQ(c.Block()[cblk::kIntKeyWeight], 0.0f);
        int runs = 1;
        while (c.Block()[cblk::kExtKeyGain] < 12.589254f && runs < 100)
        {
            c.Run();
            ++runs;
        }
        EXPECT_EQ(runs, e == Rate::k44 ? 18 : 19);
        EXPECT_EQ(c.Block()[cblk::kIntMix], 0.0f);
    }
    // Without side-chain channels "External" acts as "Internal".
    Control c(Rate::k44);
    c.Run(true, 0);
    EXPECT_EQ(c.Block()[cblk::kExtKeyGain], 0.0f);
    EXPECT_EQ(c.Block()[cblk::kIntMix], 1.0f);
}

TEST(CompressorControl, ThresholdGainsAndGridCorners)
{
    Control c(Rate::k96);
    const float cases[][2] = {{0.0f, 0.0f}, {0.5f, 1.0f}, {1.0f, 15.848932f}};
    for (const auto& k : cases)
    {
        c.values[prm::kThreshold] = k[0];
        c.Run(true);
        EXPECT_FLOAT_EQ(c.Block()[cblk::kThresholdGain], k[1]);
    }
    // Top of every axis: the lower corner is the last-but-one point, no corner outside.
    c.values[prm::kAttack] = c.values[prm::kRelease] = c.values[prm::kMode] = 1.0f;
    c.Run(true);
    int32_t idx[3];
    std::memcpy(idx, c.t[3].data() + cst::kGridIndex, sizeof idx);
    EXPECT_EQ(idx[0], 9);
    EXPECT_EQ(idx[1], 19 * 11);
    EXPECT_EQ(idx[2], 231);
    EXPECT_GT(c.t[3][cst::kGridFraction], 0.9999f);
    const float* top = c.t[2].data() + ctab::kGrid + (10 + 11 * 20 + 231 * 2) * ctab::kBlock;
    for (int m = 0; m < ctab::kBlock; ++m)
        ASSERT_NEAR(c.Block()[cblk::kWork + m], top[m], 1e-4f * std::fabs(top[m]) + 1e-9f);
    EXPECT_NEAR(c.Block()[cblk::kGainGrid], 0.95f, 1e-4f);
    // The gain-grid value bit for bit at cells with fractions on each axis: every corner weight is
    // built factor by factor from its partial product, w - w x f for each (1 - f).
    struct GainCase
    {
        float mode, attack, release, gain;
    };
    const GainCase gains[] = {{1.0f, 0.1f, 0.15f, 0.82389766f},  {1.0f, 0.7f, 0.9f, 0.962882161f},
                              {1.0f, 0.3f, 0.0f, 0.760001063f},  {0.0f, 0.3f, 0.45f, 1.11801696f},
                              {0.5f, 0.8f, 0.65f, 1.13663697f}};
    for (const auto& k : gains)
    {
        c.values[prm::kMode] = k.mode;
        c.values[prm::kAttack] = k.attack;
        c.values[prm::kRelease] = k.release;
        c.Run(true);
        EXPECT_EQ(c.Block()[cblk::kGainGrid], k.gain)
            << std::setprecision(9) << "mode " << k.mode << ", attack " << k.attack << ", release " << k.release
            << ": got " << c.Block()[cblk::kGainGrid];
    }
    // Smoothing off: a new grid block is reached in one run.
    c.values[prm::kAttack] = 0.0f;
    c.Run(false, 2, false);
    EXPECT_EQ(c.t[3][cst::kGridSmoothed], 0.0f);
}

TEST(CompressorControl, ChangeFlagMeterAndActivity)
{
    Control c(Rate::k176);
    c.t[5][0] = 2.15f;   // the audio stage at rest: the meter stays at 1
    c.Run(true);
    c.Run();
    EXPECT_EQ(c.Block()[cblk::kChange], 0.0f);
    c.values[prm::kThreshold] = std::nextafter(0.5f, 1.0f);   // one step, below the change threshold
    c.Run();
    EXPECT_EQ(c.Block()[cblk::kChange], 0.0f);
    c.values[prm::kThreshold] = 0.6f;
    c.Run();
    EXPECT_EQ(c.Block()[cblk::kChange], 1.0f);
    // The activity published is 1 while the change flag is set, even with a silent audio stage.
    c.t[5][1] = 0.0f;
    EXPECT_EQ(c.values[prm::kEnable], 1.0f);
    c.Run();
    EXPECT_EQ(c.values[prm::kEnable], 0.0f);
    // The meter: feedback value times 20/43; it raises the change flag only beyond 0.01.
    EXPECT_NEAR(c.values[prm::kMeter], 1.0f, 1e-6f);
    c.t[5][0] = 2.15f * 0.995f;
    c.Run();
    EXPECT_EQ(c.Block()[cblk::kChange], 0.0f);
    c.t[5][0] = 2.15f * 0.5f;
    c.Run();
    c.Run();
    EXPECT_EQ(c.Block()[cblk::kChange], 1.0f);
    EXPECT_NEAR(c.values[prm::kMeter], 0.5f, 1e-6f);
    // Non-finite values from outside are held to the range and never index outside a table.
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -5.0f, 7.0f};
    for (float b : bad)
    {
        for (int i = 0; i < 8; ++i)
            c.values[i] = b;
        c.t[5][0] = b;
        c.Run(true);
        for (int s = 4; s < cblk::kSize; ++s)
            ASSERT_TRUE(std::isfinite(c.Block()[s])) << b << " slot " << s;
        EXPECT_TRUE(std::isfinite(c.values[prm::kMeter]));
    }
}
