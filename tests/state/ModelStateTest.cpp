// The model's saved-state operations: undo after bursts, multistates, locks and preset packs
// remembered in the settings, extended values, and the state clipboard.
#include "CHalvornPresetPackRegistry.h"
#include "StateModelFixture.h"
#include "runtime/CHalvornMainThread.h"

using Halvorn::OS::CHalvornMainThread;
using statetest::Fingerprint;
using statetest::Recorder;
using statetest::StateModel;

namespace {

class ManualClock : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Main().SetManualMode(true));
        Main().SetManualTime(1000);
    }
    void TearDown() override
    {
        Main().Pump();
        Main().SetManualMode(false);
    }
    static CHalvornMainThread& Main() { return CHalvornMainThread::Get(); }
};

}  // namespace

using UndoTest = ManualClock;

TEST_F(UndoTest, ABurstOfChangesGivesOneStepAndUndoRestoresTheStateBefore)
{
    StateModel model;
    model.CaptureUndoSnapshot();
    model.SetSuppressUndoCapture(false);
    for (int i = 1; i <= 10; ++i) {  // ten changes within 300 ms
        model.SetParameterValue(0, 1, 0.05f * i);
        model.SetParameterValue(0, 0, 0.05f * i);
        Main().AdvanceAndPump(30);
    }
    Main().AdvanceAndPump(1000);
    EXPECT_EQ(model.GetUndoRedoSize(), 2);
    model.SetParameterValue(1, 1, 0.9f);
    model.SetParameterValue(1, 0, 0.9f);
    Main().AdvanceAndPump(1000);
    ASSERT_EQ(model.GetUndoRedoSize(), 3);

    model.Undo(1);
    EXPECT_EQ(model.GetUndoRedoIndex(), 1);
    EXPECT_EQ(model.GetLastUndoRedoAction(), 2);
    EXPECT_FLOAT_EQ(model.GetParameterValue(0, 1), 0.5f);
    EXPECT_FLOAT_EQ(model.GetParameterValue(1, 1), 0.0f);
    Main().AdvanceAndPump(1000);  // writing the state back is not captured as a new step
    EXPECT_EQ(model.GetUndoRedoSize(), 3);
    model.Redo(1);
    EXPECT_FLOAT_EQ(model.GetParameterValue(1, 1), 0.9f);
    EXPECT_EQ(model.GetLastUndoRedoAction(), 1);
}

TEST_F(UndoTest, StepCountsOfEitherSignAreClampedToTheHistory)
{
    StateModel model;
    for (int i = 0; i < 4; ++i) {
        model.SetParameterValue(2, 1, 0.2f * i);
        model.CaptureUndoSnapshot();
    }
    struct Case {
        bool undo;
        int32_t steps;
        int32_t index;
    };
    const Case cases[] = {{true, 10, 0}, {false, 10, 3}, {true, -5, 3}, {false, -5, 0},
                          {true, INT32_MIN, 3}, {false, INT32_MIN, 0}, {true, 0, 0}};
    for (const Case& c : cases) {
        if (c.undo)
            model.Undo(c.steps);
        else
            model.Redo(c.steps);
        EXPECT_EQ(model.GetUndoRedoIndex(), c.index) << c.undo << " " << c.steps;
        EXPECT_FLOAT_EQ(model.GetParameterValue(2, 1), 0.2f * c.index) << c.undo << " " << c.steps;
    }
}

TEST_F(UndoTest, WithUndoDisabledNothingMoves)
{
    PluginFormatSettings format = statetest::Format();
    format.bUndoEnabled = 0;
    StateModel model(format);
    model.CaptureUndoSnapshot();
    model.SetParameterValue(0, 1, 0.4f);
    model.CaptureUndoSnapshot();
    model.Undo(1);
    EXPECT_FLOAT_EQ(model.GetParameterValue(0, 1), 0.4f);
    EXPECT_FALSE(model.CanUndo());
    EXPECT_FALSE(model.CanRedo());
}

TEST(Multistates, SwitchingStoresTheCurrentStateAndAppliesTheOther)
{
    StateModel model;
    model.SetParameterValue(0, 1, 0.2f);
    model.StoreMultistate(1);
    model.SetParameterValue(0, 1, 0.7f);
    Recorder flags(model);
    model.SwitchMultistate(1);
    EXPECT_EQ(model.GetCurrentMultistate(), 1);
    EXPECT_FLOAT_EQ(model.GetParameterValue(0, 1), 0.2f);
    EXPECT_EQ(model.GetMultistateChangeKind(), 3);
    EXPECT_EQ(model.GetVisitedMultistates(), (std::vector<bool> {true, true}));
    model.SwitchMultistate(0);
    EXPECT_FLOAT_EQ(model.GetParameterValue(0, 1), 0.7f);
    model.SwitchMultistate(5);  // outside the multistates: nothing
    model.StoreMultistate(-1);
    EXPECT_EQ(model.GetCurrentMultistate(), 0);
}

TEST(Multistates, EachKeepsItsOwnUndoHistory)
{
    StateModel model;
    model.CaptureUndoSnapshot();
    model.SetParameterValue(0, 1, 0.3f);
    model.CaptureUndoSnapshot();
    model.SwitchMultistate(1);
    EXPECT_EQ(model.GetUndoRedoSize(), 0);
    model.CaptureUndoSnapshot();
    EXPECT_EQ(model.GetUndoRedoSize(), 1);
    model.SwitchMultistate(0);
    EXPECT_EQ(model.GetUndoRedoSize(), 2);
}

TEST(ParameterLocks, PersistAcrossInstancesThroughTheSettings)
{
    {
        StateModel first;
        Recorder flags(first);
        EXPECT_TRUE(first.SetPluginParameterLocked(2, true));
        EXPECT_FALSE(first.SetPluginParameterLocked(2, true));  // already locked: no notification
        EXPECT_TRUE(first.SetPluginParameterLocked(0, true));
        EXPECT_FALSE(first.SetPluginParameterLocked(7, true));  // no such parameter
        EXPECT_EQ(flags.Count(static_cast<int32_t>(0x80000000u)), 2);
    }
    StateModel second;
    EXPECT_TRUE(second.GetLockedPluginParameters(true).empty());
    second.RestoreParameterLocks();
    EXPECT_EQ(second.GetLockedPluginParameters(true), (std::set<int32_t> {0, 2}));
    EXPECT_TRUE(second.SetPluginParameterLocked(0, false));
    StateModel third;
    third.RestoreParameterLocks();
    EXPECT_EQ(third.GetLockedPluginParameters(true), (std::set<int32_t> {2}));
}

TEST(ParameterLocks, ALockedParameterKeepsItsValueWhenAStateIsApplied)
{
    StateModel source;
    source.SetParameterValue(0, 1, 0.9f);
    source.SetParameterValue(1, 1, 0.9f);
    const Halvorn::Snapshot snapshot = Halvorn::CaptureSnapshot(source);

    StateModel target;
    target.SetPluginParameterLocked(0, true);
    target.SetLocksSuspended(false);
    Halvorn::ApplySnapshot(snapshot, target);
    EXPECT_FLOAT_EQ(target.GetParameterValue(0, 1), 0.0f);
    EXPECT_FLOAT_EQ(target.GetParameterValue(1, 1), 0.9f);
    target.SetLocksSuspended(true);  // suspended locks hold nothing
    Halvorn::ApplySnapshot(snapshot, target);
    EXPECT_FLOAT_EQ(target.GetParameterValue(0, 1), 0.9f);
}

TEST(ParameterLocks, LockAllAndUnlockAllSaveOnlyWhenSomethingChanged)
{
    StateModel model;
    Recorder flags(model);
    model.LockAllParameters();
    model.LockAllParameters();
    EXPECT_EQ(model.GetLockedPluginParameters(true).size(), 3u);
    model.UnlockAllParameters();
    model.UnlockAllParameters();
    EXPECT_EQ(flags.Count(static_cast<int32_t>(0x80000000u)), 2);
}

TEST(PresetPacks, AddedAndHiddenPacksPersistThroughTheSettings)
{
    CHalvornPresetPackRegistry& registry = CHalvornPresetPackRegistry::Get();
    registry.ClearForTests();
    registry.RegisterPresetPack("Vintage");
    registry.RegisterPresetPack("Modern");
    registry.RegisterPresetPack("");
    {
        StateModel model;
        model.AddPresetPack("Vintage");
        model.AddPresetPack("Unknown");  // never seen by the database: ignored
        model.HidePresetPack("Modern");
        EXPECT_TRUE(registry.IsPackAdded("Vintage"));
        EXPECT_FALSE(registry.IsPackAdded("Unknown"));
        EXPECT_FALSE(registry.HasUnassignedPacks());
    }
    registry.ReplaceAdded({});
    registry.ReplaceHidden({});
    StateModel next;
    next.RestorePresetPackLists();
    EXPECT_EQ(registry.GetAdded(), (std::set<std::string> {"Vintage"}));
    EXPECT_EQ(registry.GetHidden(), (std::set<std::string> {"Modern"}));
    next.UnhideAllPresetPacks();
    next.RemoveAllAddedPresetPacks();
    EXPECT_EQ(registry.GetUnassignedPacks(), (std::set<std::string> {"Modern", "Vintage"}));
    StateModel last;
    last.RestorePresetPackLists();
    EXPECT_TRUE(registry.GetAdded().empty());
    registry.ClearForTests();
}

TEST(ExtendedValues, TravelInTheChunkAndMissingOnesFallBackToTheirDefaults)
{
    StateModel source(statetest::Format(true));
    for (int i = 10; i < 20; ++i)
        source.SetExtendedValue(i, false, 0.05f * (i - 9));
    StateModel target(statetest::Format(true));
    for (int i = 10; i < 20; ++i)
        target.SetExtendedDefaultValue(i, 0.5f);
    ASSERT_TRUE(Halvorn::LoadHostChunk(Halvorn::SaveHostChunk(source), target));
    for (int i = 10; i < 20; ++i)
        EXPECT_FLOAT_EQ(target.GetExtendedValues().GetValue(i), 0.05f * (i - 9)) << i;

    Halvorn::ProcessState three;
    three.extended_features = std::vector<Halvorn::Parameter> {{10, 0.1f, {}}, {11, 0.2f, {}}, {12, 0.3f, {}}};
    Halvorn::ApplyProcessState(three, target);
    EXPECT_FLOAT_EQ(target.GetExtendedValues().GetValue(12), 0.3f);
    for (int i = 13; i < 20; ++i)
        EXPECT_FLOAT_EQ(target.GetExtendedValues().GetValue(i), 0.5f) << i;
}

TEST(StateComparison, StoredStateBytesAreComparedWhole)
{
    StateModel model;
    Halvorn::ProcessState a = Halvorn::CaptureProcessState(model);
    Halvorn::ProcessState b = a;
    a.details->stored_state = std::string("ab\0cd", 5);
    b.details->stored_state = std::string("ab\0xy", 5);
    EXPECT_EQ(Halvorn::CompareProcessStates(a, b, model, false), 3);
    b.details->stored_state = a.details->stored_state;
    EXPECT_EQ(Halvorn::CompareProcessStates(a, b, model, false), 0);
    b.details->parameters[1].value = 0.5f;
    EXPECT_EQ(Halvorn::CompareProcessStates(a, b, model, false), 6);
    b.details.reset();
    EXPECT_EQ(Halvorn::CompareProcessStates(a, b, model, false), 3);
}

TEST(StateClipboard, CopiesOneInstancesStateIntoAnother)
{
    StateModel source;
    source.SetParameterValue(2, 1, 0.66f);
    source.SetCurrentPresetUUIDQuietly("copied");
    source.CopyStateToClipboard();
    EXPECT_TRUE(source.HasCopiedSnapshot());
    StateModel target;
    target.PasteStateFromClipboard();
    EXPECT_FLOAT_EQ(target.GetParameterValue(2, 1), 0.66f);
    EXPECT_EQ(target.GetCurrentPresetUUID(), "copied");
}
