// The control stage: flags, smoothing, the high band's shelf/bell halves and the activity value
// it turns into "_enable".
#include <gtest/gtest.h>

#include <cstring>

#include "EqTestSupport.h"

using namespace HalvornEq;

namespace
{

// A control stage over one family's tables with its own state and coefficient block.
struct Stage
{
    explicit Stage(bool b48) : b48(b48), x(EqTest::LoadTables(b48)), values(EqTest::DefaultValues())
    {
        const std::vector<float>& st = x.Buffer(8);
        state.resize(st.size());
        std::memcpy(state.data(), st.data(), 4 * st.size());
    }
    void Run(bool bChanged, bool bSmoothing = true, float fActivity = 1.0f)
    {
        EqControlArgs a;
        a.bChanged = bChanged;
        a.iSteps = 1;
        a.bSmoothing = bSmoothing;
        a.pfValues = values.data();
        a.pfTables = x.Buffer(7).data();
        a.puState = state.data();
        a.pfCoefficients = x.Buffer(9).data();
        a.pfActivity = &fActivity;
        EqControlStage(a, b48 ? kControlStep48 : kControlStep44);
    }
    float Word(int i) const
    {
        float f;
        std::memcpy(&f, &state[i], 4);
        return f;
    }
    int32_t Slot0() const
    {
        int32_t i;
        std::memcpy(&i, &x.t[5][0], 4);
        return i;
    }
    float Slot(int i) { return x.Buffer(9)[i]; }
    bool b48;
    EqTest::Tables x;
    std::vector<float> values;
    std::vector<uint32_t> state;
};

}  // namespace

TEST(EqControlStage, ChangedFlagJumpsAndReportsNoParameterChange)
{
    Stage s(false);
    s.values[1] = 0.0f;   // parameters differ from the stored state
    s.values[4] = 1.0f;
    s.Run(true);
    EXPECT_EQ(s.Slot0(), 1);
    EXPECT_EQ(s.Slot(2), 0.0f);
    EXPECT_EQ(s.Word(1), 0.0f);   // the new values are still recorded
    EXPECT_EQ(s.Word(4), 1.0f);
    // Smoothed inputs sit on their targets.
    EXPECT_EQ(s.Word(kSection7.iStateWord + 1), EqControlLookup(s.x.Buffer(7).data(), 4, 1.0f));
    EXPECT_EQ(s.Word(kSection1.iStateWord), EqControlLookup(s.x.Buffer(7).data(), 2, 0.0f));
}

TEST(EqControlStage, WithoutSmoothingValuesJumpButChangesAreReported)
{
    Stage s(true);
    s.Run(true);
    s.values[3] = 0.0f;
    s.Run(false, false);
    EXPECT_EQ(s.Slot0(), 0);
    EXPECT_EQ(s.Slot(2), 1.0f);
    EXPECT_EQ(s.Word(kSection7.iStateWord), EqControlLookup(s.x.Buffer(7).data(), 6, 0.0f));
}

TEST(EqControlStage, OneGainStepArrivesInOneTick)
{
    for (bool b48 : {false, true})
    {
        Stage s(b48);
        s.Run(true);
        s.values[6] = 16.0f / 30.0f;   // 0 dB to +0.5 dB on the high-mid band
        s.Run(false);
        EXPECT_NEAR(s.Word(kSection8.iStateWord + 1), 0.55f, 1e-6f);
        EXPECT_EQ(s.Word(kSection8.iStateWord + 1), EqControlLookup(s.x.Buffer(7).data(), 7, 16.0f / 30.0f));
        // A full gain swing glides: 0.5 of the fine axis takes more than one tick.
        s.values[6] = 1.0f;
        s.Run(false);
        EXPECT_LT(s.Word(kSection8.iStateWord + 1), EqControlLookup(s.x.Buffer(7).data(), 7, 1.0f));
    }
}

TEST(EqControlStage, HighTypeAtCutKeepsTheChosenHalfDesigned)
{
    const struct
    {
        float highType, hiddenType;
        bool bellHalf;
        float slot46, slot54;
    } cases[] = {
        {1.0f, 1.0f, true, 1.0f, 0.0f},  {1.0f, 0.0f, false, 1.0f, 0.0f}, {0.0f, 1.0f, false, 0.0f, 1.0f},
        {0.5f, 0.0f, true, 0.0f, 1.0f},
    };
    for (const auto& c : cases)
    {
        Stage s(false);
        s.values[7] = c.highType;
        s.values[22] = c.hiddenType;
        s.Run(true);
        const float axis0 = s.Word(kSection11.iStateWord);
        EXPECT_EQ(axis0 >= 9.0f / 17.0f, c.bellHalf) << c.highType << " " << c.hiddenType;
        EXPECT_EQ(s.Slot(46), c.slot46);
        EXPECT_EQ(s.Slot(54), c.slot54);
    }
}

TEST(EqControlStage, ActivityBecomesEnable)
{
    Stage s(false);
    s.Run(true);
    s.Run(false, true, 0.0f);
    EXPECT_EQ(s.values[26], 0.0f);
    s.Run(false, true, 0.7f);
    EXPECT_EQ(s.values[26], 0.7f);
    s.values[9] = 0.2f;
    s.Run(false, true, 0.0f);
    EXPECT_EQ(s.values[26], 1.0f);
}

TEST(EqControlStage, IdleTicksComputeNothing)
{
    Stage s(false);
    s.Run(true);
    // Poison the coefficient block: a tick in which nothing moved leaves the sections' slots.
    for (int w = 3; w < kCoeffBlockSize; ++w)
        s.x.Buffer(9)[w] = 42.0f;
    s.Run(false);
    for (int w = 3; w < kCoeffBlockSize; ++w)
        EXPECT_EQ(s.Slot(w), 42.0f) << w;
}
