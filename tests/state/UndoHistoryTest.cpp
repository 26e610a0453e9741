// The undo history's limits and clamping, independent of a model.
#include <gtest/gtest.h>

#include <climits>

#include "CHalvornUndoHistory.h"

namespace {

std::unique_ptr<Halvorn::Data::Snapshot::Snapshot> Step(int n)
{
    auto message = std::make_unique<Halvorn::Data::Snapshot::Snapshot>();
    message->set_preset_uuid("step-" + std::to_string(n));
    return message;
}

std::string Current(const CHalvornUndoHistory& history, const Halvorn::Data::Snapshot::Snapshot* moved)
{
    return moved ? moved->preset_uuid() : std::string("(no move)");
}

}  // namespace

// The two messages are separate objects with the same preset_uuid, so the second capture is
// refused because its content is equal. Capture then returns false and leaves both size and index
// alone.
TEST(UndoHistory, AStepEqualToTheCurrentOneIsNotAppended)
{
    CHalvornUndoHistory history;
    EXPECT_TRUE(history.Capture(0, 1, Step(1)));
    EXPECT_FALSE(history.Capture(0, 1, Step(1)));
    EXPECT_EQ(history.GetSize(0), 1);
    EXPECT_EQ(history.GetIndex(0), 0);
}

// Steps 0 to 99 fill the history to its limit. Appending step 100 makes 101 entries, the ten
// oldest go, and 91 remain with the index on the last, 90. Moving back as far as possible
// therefore ends on step-10.
TEST(UndoHistory, The101stStepDropsTheTenOldest)
{
    CHalvornUndoHistory history;
    for (int i = 0; i < 100; ++i)
        history.Capture(0, 1, Step(i));
    EXPECT_EQ(history.GetSize(0), 100);
    EXPECT_TRUE(history.Capture(0, 1, Step(100)));
    EXPECT_EQ(history.GetSize(0), 91);
    EXPECT_EQ(history.GetIndex(0), 90);
    EXPECT_EQ(Current(history, history.Move(0, -INT_MAX)), "step-10");
}

// Six captures leave the index at 5, and moving by -2 puts it on step-3. The next capture discards
// steps 4 and 5 and appends its own: four kept plus one new makes five, with the index at 4.
TEST(UndoHistory, ACaptureAfterUndoReplacesTheRedoTail)
{
    CHalvornUndoHistory history;
    for (int i = 0; i < 6; ++i)
        history.Capture(0, 1, Step(i));
    EXPECT_EQ(Current(history, history.Move(0, -2)), "step-3");
    history.Capture(0, 1, Step(99));
    EXPECT_EQ(history.GetSize(0), 5);
    EXPECT_EQ(history.GetIndex(0), 4);
    EXPECT_FALSE(history.CanRedo(0));
}

TEST(UndoHistory, StepCountsOfAnySizeOrSignStayInsideTheHistory)
{
    // The delta is 64 bits wide because -int64_t(INT_MIN) is 2147483648, one more than an int32_t
    // holds. A delta of 0 returns null, which Current turns into "(no move)".
    struct Case {
        int64_t delta;
        const char* expected;
        int32_t index;
    };
    // From position 3 of 0..5.
    const Case cases[] = {
        {-10, "step-0", 0},          {10, "step-5", 5},           {-3, "step-0", 0},       {0, "(no move)", 3},
        {int64_t(INT_MIN), "step-0", 0}, {-int64_t(INT_MIN), "step-5", 5}, {2, "step-5", 5}, {-1, "step-2", 2},
    };
    for (const Case& c : cases) {
        // A fresh history for each case keeps the starting position at 3, whatever the case before
        // did.
        CHalvornUndoHistory history;
        for (int i = 0; i < 6; ++i)
            history.Capture(0, 1, Step(i));
        history.Move(0, -2);
        EXPECT_EQ(Current(history, history.Move(0, c.delta)), c.expected) << c.delta;
        EXPECT_EQ(history.GetIndex(0), c.index) << c.delta;
    }
}

TEST(UndoHistory, EachMultistateKeepsItsOwnHistory)
{
    CHalvornUndoHistory history;
    for (int i = 0; i < 3; ++i)
        history.Capture(0, 2, Step(i));
    history.Capture(1, 2, Step(50));
    history.Move(0, -1);
    EXPECT_EQ(history.GetIndex(0), 1);
    EXPECT_EQ(history.GetIndex(1), 0);
    EXPECT_FALSE(history.CanUndo(1));
    EXPECT_TRUE(history.CanUndo(0));
    EXPECT_TRUE(history.CanRedo(0));
    // A multistate that was never captured answers index 0, while one emptied by Reset answers -1
    // below. Move returns null for both.
    EXPECT_EQ(history.GetIndex(7), 0);  // no entry
    EXPECT_EQ(history.Move(7, -1), nullptr);
    history.Reset(2);
    EXPECT_EQ(history.GetSize(0), 0);
    EXPECT_EQ(history.GetIndex(0), -1);
    EXPECT_EQ(history.Move(0, -1), nullptr);
}
