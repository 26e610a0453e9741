// The model's parameter table, notifications, change counter and MIDI controller input.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "CHalvornModel.h"
#include "runtime/CHalvornMainThread.h"

using Halvorn::OS::CHalvornMainThread;

namespace {

// Keeps the flags of the notifications in arrival order, so a test can compare the whole sequence
// and not just whether something was raised.
class FlagRecorder : public CHalvornObserver
{
public:
    bool OnNotify(int32_t flags) override
    {
        // -1 announces a change of the observer list itself. Leaving it out keeps attaching and
        // detaching from showing up in the expected sequences.
        if (flags != -1)
            flags_.push_back(flags);
        // Notify combines the observers' answers, so returning false here would turn the model's
        // own result false.
        return true;
    }
    std::vector<int32_t> flags_;
};

// A model that records the edit gestures the effect would pass to the host.
class TestModel : public CHalvornModel
{
public:
    TestModel() : CHalvornModel(PluginFormatSettings {}) {}
    void BeginParameterEdit(int32_t index) override { edits.push_back(index); }
    // Ends are stored as -100 - index, so one vector shows begins and ends in their order. Ending
    // parameter 0 gives -100, which cannot be mistaken for beginning it.
    void EndParameterEdit(int32_t index) override { edits.push_back(-100 - index); }
    void CaptureUndoSnapshot() override { ++undoCaptures; }
    void ComparePresetState() override { ++presetCompares; }
    std::vector<int32_t> edits;
    int undoCaptures = 0;
    int presetCompares = 0;
};

// The main thread runs in manual mode before the model (and its timers) exist.
struct ManualMainThread {
    ManualMainThread() { CHalvornMainThread::Get().SetManualMode(true); }
};

// Gives each test a fresh model with five parameters, indices 0 to 4, and an attached recorder
// that starts out empty.
class ModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs its timing
        // checks against a thread that is not in manual mode.
        ASSERT_TRUE(CHalvornMainThread::Get().IsManualMode());
        model.SetParameterCount(5);
        model.AddObserver(&recorder);
        recorder.flags_.clear();
    }
    void TearDown() override
    {
        model.RemoveObserver(&recorder);
        // Work that is still due runs here, while the model exists and before manual mode ends.
        CHalvornMainThread::Get().Pump();
        CHalvornMainThread::Get().SetManualMode(false);
    }
    // Members are constructed in declaration order, so this has to stay above the model for manual
    // mode to be on when the model is built.
    ManualMainThread manual;
    TestModel model;
    FlagRecorder recorder;
};

}  // namespace

TEST_F(ModelTest, ValuesOutsideTheTableAreAnsweredWithDefaults)
{
    EXPECT_EQ(model.GetParameterValue(5, 0), -1.0f);
    EXPECT_EQ(model.GetParameterValue(-1, 0), -1.0f);
    // Rows 0 to 3 exist, so row 4 is one past the end even for a valid parameter.
    EXPECT_EQ(model.GetParameterValue(0, 4), -1.0f);
    // A write outside the table hands back the value it was given, not the -1 that reads answer
    // with.
    EXPECT_EQ(model.SetParameterValue(7, 0, 0.3f), 0.3f);
    EXPECT_EQ(model.GetStoredDefaultValue(5), -1.0f);
    EXPECT_EQ(model.GetParameterName(-1), "");
    // Nothing has sized the second table in this test, so even index 0 lies outside it.
    EXPECT_EQ(model.GetSecondValue(0, 0), -1.0f);
    EXPECT_TRUE(recorder.flags_.empty());
}

TEST_F(ModelTest, TinyChangesAreStoredButRaiseNothing)
{
    model.SetParameterValue(1, 1, 0.5f);
    recorder.flags_.clear();
    // Floats just above 0.5 are about 0.00000006 apart, so this step spans about eight of them
    // while EXPECT_FLOAT_EQ tolerates four. A model that dropped the tiny change and kept 0.5
    // would fail the next check.
    model.SetParameterValue(1, 1, 0.5000005f);
    EXPECT_FLOAT_EQ(model.GetParameterValue(1, 1), 0.5000005f);
    EXPECT_TRUE(recorder.flags_.empty());
    model.SetParameterValue(1, 1, 0.6f);
    EXPECT_EQ(recorder.flags_, (std::vector<int32_t> {ModelFlags::kParameters}));
}

TEST_F(ModelTest, ParameterCountResizesEverythingAndRaisesOnlyOnChange)
{
    model.SetParameterCount(5);
    EXPECT_TRUE(recorder.flags_.empty());
    EXPECT_EQ(model.GetLockableParameterCount(), 5);
    // The controller comes first and the parameter second: controller 3 is bound to parameter 2.
    model.AssignMidiController(3, 2);
    model.SetParameterCount(8);
    // Index 7 exists only since the resize to eight and starts at 0, here read on the last row.
    EXPECT_EQ(model.GetParameterValue(7, 3), 0.0f);
    EXPECT_EQ(model.GetMidiController(2), -1);  // every record is reset
    // Only the last entry is compared, because the assignment above may have left a notification
    // of its own.
    EXPECT_EQ(recorder.flags_.back(), ModelFlags::kParameters);
}

TEST_F(ModelTest, ChangeCounterAdvancesOnTrackedAreasAndWraps)
{
    // The model finds its change counter by the parameter's name, so renaming a parameter is
    // enough to make it the counter.
    model.SetParameterName(4, CHalvornModel::kChangeCounterName);
    EXPECT_EQ(model.GetChangeCounterIndex(), 4);
    model.SetParameterValue(4, 0, 0.995f);
    model.edits.clear();
    recorder.flags_.clear();

    model.Notify(ModelFlags::kTrackInfo);
    EXPECT_FLOAT_EQ(model.GetParameterValue(4, 0), 0.0f);  // 1.005 wraps to 0
    // The counter step is passed to the host as a complete gesture, begin and then end. There is
    // just one pair, so the kParameters notification raised by the step does not advance the
    // counter again.
    EXPECT_EQ(model.edits, (std::vector<int32_t> {4, -104}));
    // Observers get the original notification first and the counter's parameter change after it.
    EXPECT_EQ(recorder.flags_, (std::vector<int32_t> {ModelFlags::kTrackInfo, ModelFlags::kParameters}));

    model.Notify(ModelFlags::kPrograms);  // not a tracked area
    EXPECT_FLOAT_EQ(model.GetParameterValue(4, 0), 0.0f);
    model.SetEnableB(false);
    model.Notify(ModelFlags::kSubPluginSlots);
    EXPECT_FLOAT_EQ(model.GetParameterValue(4, 0), 0.0f);
}

TEST_F(ModelTest, RowZeroChangesScheduleUndoAndOtherRowsThePresetCheck)
{
    model.SetSuppressUndoCapture(false);
    model.GetPresetCompareAction().SetSuppressed(false);
    model.SetParameterValue(0, 0, 0.25f);
    EXPECT_TRUE(model.GetUndoSnapshotAction().IsPending());
    EXPECT_FALSE(model.GetPresetCompareAction().IsPending());
    model.SetParameterValue(0, 1, 0.25f);
    EXPECT_TRUE(model.GetPresetCompareAction().IsPending());
    // In manual mode the clock moves only when told to, so both delayed actions run inside this
    // call and the counts can be checked right after it.
    CHalvornMainThread::Get().AdvanceAndPump(1000);
    EXPECT_EQ(model.undoCaptures, 1);
    EXPECT_EQ(model.presetCompares, 1);

    // Changes to the counter parameter schedule neither action, on row 0 or on row 1. Otherwise
    // its automatic steps would look like edits by the user.
    model.SetParameterName(3, CHalvornModel::kChangeCounterName);
    model.SetParameterValue(3, 0, 0.5f);
    model.SetParameterValue(3, 1, 0.5f);
    EXPECT_FALSE(model.GetUndoSnapshotAction().IsPending());
    EXPECT_FALSE(model.GetPresetCompareAction().IsPending());
}

TEST_F(ModelTest, SettersRaiseTheirAreaOnlyWhenTheValueChanges)
{
    struct Case {
        const char* what;
        std::function<void()> set;
        int32_t flag;
    };
    // The cases share one model and run in order: the program name and value need the program that
    // the "program count" case creates.
    const Case cases[] = {
        {"bypass", [&] { model.SetBypass(true); }, ModelFlags::kBypass},
        {"main inputs", [&] { model.SetMainInputCount(2); }, ModelFlags::kChannelCounts},
        {"side chain", [&] { model.SetSideChainInputCount(2); }, ModelFlags::kChannelCounts},
        {"status int", [&] { model.SetStatusIntB(3); }, ModelFlags::kStatusInts},
        {"version warning", [&] { model.SetVersionWarning(true); }, ModelFlags::kStatus},
        {"meter count", [&] { model.SetMeterCount(2); }, ModelFlags::kMeterCount},
        {"second table", [&] { model.SetSecondTableCount(3); }, ModelFlags::kParameters},
        {"program count", [&] { model.SetProgramCount(1); }, ModelFlags::kPrograms},
        {"program name", [&] { model.SetProgramName(0, "Default"); }, ModelFlags::kPrograms},
        {"program value", [&] { model.SetProgramValue(0, 1, 0.5f); }, ModelFlags::kPrograms},
        {"feature bits", [&] { model.AddFeatureBits(4); }, ModelFlags::kStatus},
        {"daw flags", [&] { model.ChangeDawFeatureFlags(1, false); }, ModelFlags::kStatus},
    };
    for (const Case& c : cases) {
        recorder.flags_.clear();
        c.set();
        EXPECT_EQ(recorder.flags_, (std::vector<int32_t> {c.flag})) << c.what;
        recorder.flags_.clear();
        // The same setter with the same argument now finds its value already stored, so it must
        // stay silent.
        c.set();
        EXPECT_TRUE(recorder.flags_.empty()) << c.what << " again";
    }
    EXPECT_EQ(model.GetStatusText(), CHalvornModel::kNewerVersionWarning);
    // Index 1 is valid because the "second table" case left three entries behind. This first write
    // stores the NaN, and the second one is what gets checked.
    model.SetSecondValue(1, 0, NAN);
    recorder.flags_.clear();
    model.SetSecondValue(1, 0, NAN);  // NaN never compares equal
    EXPECT_EQ(recorder.flags_, (std::vector<int32_t> {ModelFlags::kSecondValue}));
    // The cases left one program, so program 1 is outside, and so is value 5 of program 0.
    EXPECT_EQ(model.GetProgramValue(1, 0), -1.0f);
    EXPECT_EQ(model.GetProgramValue(0, 5), -1.0f);
}

TEST_F(ModelTest, ControllerMovesBoundParametersWithinTheirRange)
{
    // Input is scaled into the range: 0.25 gives 0.2 + 0.25 * (0.6 - 0.2) = 0.3.
    model.AssignMidiControllerRange(7, 1, false, 0.2f, 0.6f);
    // The true inverts the direction: 0.25 over the full range gives 1 - 0.25 = 0.75.
    model.AssignMidiControllerRange(7, 2, true, 0.0f, 1.0f);
    model.edits.clear();
    model.MidiControllerInput(7, 0.25f);
    EXPECT_FLOAT_EQ(model.GetParameterValue(1, 0), 0.3f);
    EXPECT_FLOAT_EQ(model.GetParameterValue(2, 0), 0.75f);
    EXPECT_EQ(model.edits, (std::vector<int32_t> {1, -101, 2, -102}));
    model.edits.clear();
    model.MidiControllerInput(7, 0.25f);  // same value again: no edit
    EXPECT_TRUE(model.edits.empty());
    model.MidiControllerInput(131, 1.0f);  // not a controller
    // -1 is also what GetMidiController answers for an unassigned parameter, so this input must
    // not be matched to the parameters without a controller.
    model.MidiControllerInput(-1, 1.0f);
    EXPECT_TRUE(model.edits.empty());
}

TEST_F(ModelTest, LearnBindsTheIncomingControllerAndMovesAtOnce)
{
    model.StartMidiLearnMode2();
    model.SetMidiLearnTarget(3);
    // With a target set, the first controller to arrive is bound to it and its value is applied in
    // the same call, without a second move.
    model.MidiControllerInput(32, 1.0f);
    EXPECT_EQ(model.GetMidiController(3), 32);
    EXPECT_FLOAT_EQ(model.GetParameterValue(3, 0), 1.0f);

    // Still learning: another controller takes the binding over, and the old one lets go.
    model.MidiControllerInput(33, 0.5f);
    EXPECT_EQ(model.GetMidiController(3), 33);
    EXPECT_FLOAT_EQ(model.GetParameterValue(3, 0), 0.5f);
    model.StopMidiLearn();
    // Learning is off, so this input cannot win the binding back, and parameter 3 keeps the 0.5
    // from controller 33.
    model.MidiControllerInput(32, 0.0f);
    EXPECT_FLOAT_EQ(model.GetParameterValue(3, 0), 0.5f);
}

// A controller's list may hold stale entries, so the parameter's own record has to decide whether
// it follows an input.
TEST_F(ModelTest, ReassignedParameterNoLongerFollowsItsOldController)
{
    model.AssignMidiController(10, 0);
    model.AssignMidiController(11, 0);  // the old list still names parameter 0
    model.MidiControllerInput(10, 0.7f);
    EXPECT_FLOAT_EQ(model.GetParameterValue(0, 0), 0.0f);
    model.MidiControllerInput(11, 0.7f);
    EXPECT_FLOAT_EQ(model.GetParameterValue(0, 0), 0.7f);
}

TEST_F(ModelTest, LearnToggleAndAssignmentOperationsAlwaysNotify)
{
    model.StartMidiLearnMode2();
    // Toggling leaves either learn mode for 0, and from 0 it enters mode 1. The earlier mode 2 is
    // not remembered.
    model.ToggleMidiLearn();
    EXPECT_EQ(model.GetMidiLearnMode(), 0);
    model.ToggleMidiLearn();
    EXPECT_EQ(model.GetMidiLearnMode(), 1);
    recorder.flags_.clear();
    model.RemoveMidiAssignmentOfParameter(4);  // unassigned: one notification
    EXPECT_EQ(recorder.flags_, (std::vector<int32_t> {ModelFlags::kMidiMap}));
    model.AssignMidiController(1, 4);
    recorder.flags_.clear();
    model.RemoveMidiAssignmentOfParameter(4);  // assigned: the removal notifies as well
    EXPECT_EQ(recorder.flags_.size(), 2u);
    // Index 5 is one past the table and gets the same -1 as an unassigned parameter.
    EXPECT_EQ(model.GetMidiController(5), -1);
}
