// The model's saved-state operations: undo after bursts, multistates, locks and preset packs
// remembered in the settings, extended values, and the state clipboard.
#include "CHalvornPresetPackRegistry.h"
#include "HalvornSettingsFiles.h"
#include "StateModelFixture.h"
#include "runtime/CHalvornMainThread.h"

using Halvorn::OS::CHalvornMainThread;
using statetest::Fingerprint;
using statetest::Recorder;
using statetest::StateModel;

namespace {

// Puts the main thread on a clock that the test moves itself. Delayed work such as the undo
// capture and the preset comparison then falls due through AdvanceAndPump, not through real time,
// so a test can check what is pending before it runs.
class ManualClock : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs its timing
        // checks against the real clock.
        ASSERT_TRUE(Main().SetManualMode(true));
        Main().SetManualTime(1000);
    }
    void TearDown() override
    {
        // By now the models, which are locals of the test body, are destroyed. Work they left
        // queued is pumped while the clock is still manual, so that it does not carry over into
        // the next test.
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
    // This step, taken by hand, holds the state before the burst. Releasing the hold-back
    // afterwards lets the parameter changes schedule captures of their own.
    model.CaptureUndoSnapshot();
    model.SetSuppressUndoCapture(false);
    for (int i = 1; i <= 10; ++i) {  // ten changes within 300 ms
        model.SetParameterValue(0, 1, 0.05f * i);
        model.SetParameterValue(0, 0, 0.05f * i);
        Main().AdvanceAndPump(30);
    }
    // A quiet second lets the delayed capture run. It records the values the burst ended on, so
    // the history is the step taken by hand plus one with parameter 0 at 10 * 0.05 = 0.5.
    Main().AdvanceAndPump(1000);
    EXPECT_EQ(model.GetUndoRedoSize(), 2);
    model.SetParameterValue(1, 1, 0.9f);
    model.SetParameterValue(1, 0, 0.9f);
    Main().AdvanceAndPump(1000);
    ASSERT_EQ(model.GetUndoRedoSize(), 3);

    // The position goes from 2 to 1, the step after the burst: parameter 0 keeps 0.5, and
    // parameter 1, changed only in the last step, returns to 0. The last action reads 2 after an
    // undo and 1 after a redo.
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

// Step i of the history holds the value 0.2 * i, so reading the parameter back shows that the
// state was really applied and not just the index moved.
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
    // The cases share one model and run in order, each starting where the one before ended; the
    // first starts at index 3. A negative count goes the other way: Undo(INT32_MIN) moves from 0
    // forward to 3. That count has no positive counterpart in 32 bits, so plainly negating it
    // would overflow.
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
    // The flag is set before the model is built from the format, so the model has undo disabled
    // from the start.
    format.bUndoEnabled = 0;
    StateModel model(format);
    model.CaptureUndoSnapshot();
    model.SetParameterValue(0, 1, 0.4f);
    model.CaptureUndoSnapshot();
    // Had the two captures made steps, this would bring back the value from before the change, 0,
    // in place of 0.4.
    model.Undo(1);
    EXPECT_FLOAT_EQ(model.GetParameterValue(0, 1), 0.4f);
    EXPECT_FALSE(model.CanUndo());
    EXPECT_FALSE(model.CanRedo());
}

// Undo and redo let the preset comparison run afterwards, at either end of the history too, but
// never while a caller holds the comparison back.
TEST_F(UndoTest, TheComparisonAfterUndoAndRedoHonoursTheHoldBack)
{
    // One move from a known position. The index and the scheduled comparison are checked
    // separately, because a move clamped to nothing, such as a redo at the last step, still
    // schedules the comparison.
    struct Case {
        const char* what;
        int32_t start;  // position in a history of three steps
        bool heldBack;
        bool undo;
        int32_t steps;
        int32_t index;  // position afterwards
        bool scheduled;
    };
    const Case cases[] = {
        {"undo at the first step", 0, false, true, 1, 0, true},
        {"held back, undo at the first step", 0, true, true, 1, 0, false},
        {"held back, redo without steps", 1, true, false, 0, 1, false},
        {"redo at the last step", 2, false, false, 5, 2, true},
        {"undo that moves", 2, false, true, 1, 1, true},
        // Writing a state back ends the hold-back.
        {"held back, redo that moves", 0, true, false, 2, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StateModel model;
        for (int i = 0; i < 3; ++i) {
            model.SetParameterValue(0, 1, 0.1f * i);
            model.CaptureUndoSnapshot();
        }
        // Three captures leave the position at 2, so this reaches the start position: start 0
        // undoes two steps, and start 2 undoes none and stays put.
        model.Undo(2 - c.start);
        model.SetSuppressUndoCapture(false);  // as at the end of the setup
        model.GetPresetCompareAction().SetSuppressed(false);
        // Runs whatever the setup scheduled. With nothing pending here, a comparison found pending
        // further down can only come from the undo or redo under test.
        Main().AdvanceAndPump(1000);
        ASSERT_EQ(model.GetUndoRedoIndex(), c.start);
        ASSERT_FALSE(model.GetPresetCompareAction().IsPending());
        model.SetSuppressPresetCompare(c.heldBack);
        if (c.undo)
            model.Undo(c.steps);
        else
            model.Redo(c.steps);
        EXPECT_EQ(model.GetUndoRedoIndex(), c.index);
        // The clock has not moved since the undo or redo, so a comparison it scheduled is still
        // waiting and can be seen.
        EXPECT_EQ(model.GetPresetCompareAction().IsPending(), c.scheduled);
        EXPECT_FALSE(model.GetUndoSnapshotAction().IsPending());  // the write-back is no new step
    }
}

// State 1 is stored with 0.2 while state 0 stays current and goes on to 0.7. That 0.7 is never
// stored by hand, so finding it again after switching back proves that the switch away saved it.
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
    // One entry for each multistate, so this model has two, and the indices 5 and -1 used below
    // fall outside them.
    EXPECT_EQ(model.GetVisitedMultistates(), (std::vector<bool> {true, true}));
    model.SwitchMultistate(0);
    EXPECT_FLOAT_EQ(model.GetParameterValue(0, 1), 0.7f);
    model.SwitchMultistate(5);  // outside the multistates: nothing
    model.StoreMultistate(-1);
    EXPECT_EQ(model.GetCurrentMultistate(), 0);
}

// State 0 has two steps. State 1 starts with none and gains one, and the count of two on returning
// shows that neither that capture nor the switching itself touched the history of state 0.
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
        // Of the four lock calls only the two that changed something raise this flag; the repeated
        // lock and the index without a parameter do not.
        EXPECT_EQ(flags.Count(static_cast<int32_t>(0x80000000u)), 2);
    }
    StateModel second;
    // The first model is gone and a new one starts without locks. They appear only once
    // RestoreParameterLocks reads them from the settings.
    EXPECT_TRUE(second.GetLockedPluginParameters(true).empty());
    second.RestoreParameterLocks();
    EXPECT_EQ(second.GetLockedPluginParameters(true), (std::set<int32_t> {0, 2}));
    EXPECT_TRUE(second.SetPluginParameterLocked(0, false));
    // The second model is still alive and nothing was saved explicitly, so the missing lock on
    // parameter 0 shows that unlocking writes to the settings at once.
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
    // Only parameter 0 is locked. It keeps its 0 when the snapshot is applied, while parameter 1
    // takes 0.9 from the same snapshot.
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
    // One notification for the first LockAllParameters and one for the first UnlockAllParameters.
    // Each covers all three parameters together, and the repeated calls add none.
    EXPECT_EQ(flags.Count(static_cast<int32_t>(0x80000000u)), 2);
}

TEST(PresetPacks, AddedAndHiddenPacksPersistThroughTheSettings)
{
    CHalvornPresetPackRegistry& registry = CHalvornPresetPackRegistry::Get();
    // The registry is shared by the whole process, so it is emptied here and again at the end to
    // keep the packs of this test apart from those of others.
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
    // Empties the lists in memory without going through a model. What RestorePresetPackLists
    // brings back below must therefore come from the settings.
    registry.ReplaceAdded({});
    registry.ReplaceHidden({});
    StateModel next;
    next.RestorePresetPackLists();
    EXPECT_EQ(registry.GetAdded(), (std::set<std::string> {"Vintage"}));
    EXPECT_EQ(registry.GetHidden(), (std::set<std::string> {"Modern"}));
    next.UnhideAllPresetPacks();
    next.RemoveAllAddedPresetPacks();
    // A pack neither added nor hidden counts as unassigned, so undoing both choices returns both
    // packs here. The last model then checks that the emptied list of added packs was saved as
    // well.
    EXPECT_EQ(registry.GetUnassignedPacks(), (std::set<std::string> {"Modern", "Vintage"}));
    StateModel last;
    last.RestorePresetPackLists();
    EXPECT_TRUE(registry.GetAdded().empty());
    registry.ClearForTests();
}

TEST(ExtendedValues, TravelInTheChunkAndMissingOnesFallBackToTheirDefaults)
{
    StateModel source(statetest::Format(true));
    // Gives each index its own value, from 0.05 at 10 to 0.5 at 19, so that values landing at the
    // wrong index would be noticed.
    for (int i = 10; i < 20; ++i)
        source.SetExtendedValue(i, false, 0.05f * (i - 9));
    StateModel target(statetest::Format(true));
    for (int i = 10; i < 20; ++i)
        target.SetExtendedDefaultValue(i, 0.5f);
    ASSERT_TRUE(Halvorn::LoadHostChunk(Halvorn::SaveHostChunk(source), target));
    for (int i = 10; i < 20; ++i)
        EXPECT_FLOAT_EQ(target.GetExtendedValues().GetValue(i), 0.05f * (i - 9)) << i;

    Halvorn::ProcessState three;
    // Only indices 10 to 12 are present. The others must go to the default of 0.5 and not keep
    // what the chunk loaded: index 13, for example, still holds 0.05 * 4 = 0.2 at this point.
    three.extended_features = std::vector<Halvorn::Parameter> {{10, 0.1f, {}}, {11, 0.2f, {}}, {12, 0.3f, {}}};
    Halvorn::ApplyProcessState(three, target);
    EXPECT_FLOAT_EQ(target.GetExtendedValues().GetValue(12), 0.3f);
    for (int i = 13; i < 20; ++i)
        EXPECT_FLOAT_EQ(target.GetExtendedValues().GetValue(i), 0.5f) << i;
}

// A state saved with fewer parameters than the model has resets the newer ones to their
// defaults; one saved with more warns that it is too new and applies the values that fit. The
// applied values reach the active program's stored values, and no program's without one.
TEST(ProcessDetails, AppliedValuesFollowTheSavedCountAndReachTheActiveProgram)
{
    struct Case {
        const char* what;
        int32_t numParams;
        std::vector<Halvorn::Parameter> parameters;
        int32_t activeProgram;
        std::vector<float> values;   // the model's values afterwards (row 1)
        std::vector<float> program;  // program 0's stored values afterwards
        bool tooNew;
    };
    // In the first case parameter 2 is not in the saved state, so it drops from 0.7 to its default
    // 0. In the second the fourth value, 0.4, has no parameter to go to and is left out. Program 0
    // keeps its 0.7 unless it is the active program.
    const Case cases[] = {
        {"fewer saved parameters", 2, {{0, 0.1f, {}}, {1, 0.2f, {}}}, -1, {0.1f, 0.2f, 0.0f}, {0.7f, 0.7f, 0.7f},
         false},
        {"more saved parameters", 4, {{0, 0.1f, {}}, {1, 0.2f, {}}, {2, 0.3f, {}}, {3, 0.4f, {}}}, -1,
         {0.1f, 0.2f, 0.3f}, {0.7f, 0.7f, 0.7f}, true},
        {"an active program", 3, {{0, 0.1f, {}}, {1, 0.2f, {}}, {2, 0.3f, {}}}, 0, {0.1f, 0.2f, 0.3f},
         {0.1f, 0.2f, 0.3f}, false},
    };
    for (const Case& c : cases) {
        StateModel model;
        // The starting value 0.7 differs from the default and from every saved value, so
        // untouched, reset and applied values can be told apart.
        for (int32_t i = 0; i < 3; ++i) {
            model.SetParameterValue(i, 1, 0.7f);
            model.SetProgramValue(0, i, 0.7f);
        }
        // Takes away alerts recorded earlier, so that the count below covers only this state.
        statetest::AlertTexts();
        Halvorn::ProcessState state;
        state.details.emplace();
        state.details->num_params = c.numParams;
        state.details->parameters = c.parameters;
        state.details->active_program = c.activeProgram;
        // A state with too many parameters is still accepted: the call returns true and the alert
        // is only a warning.
        ASSERT_TRUE(Halvorn::ApplyProcessState(state, model)) << c.what;
        for (int32_t i = 0; i < 3; ++i) {
            EXPECT_FLOAT_EQ(model.GetParameterValue(i, 1), c.values[size_t(i)]) << c.what << " " << i;
            EXPECT_FLOAT_EQ(model.GetProgramValue(0, i), c.program[size_t(i)]) << c.what << " " << i;
        }
        const std::vector<std::string> alerts = statetest::AlertTexts();
        EXPECT_EQ(alerts.size(), c.tooNew ? 1u : 0u) << c.what;
        if (!alerts.empty())
        {
            EXPECT_NE(alerts[0].find("This project is incompatible"), std::string::npos) << c.what;
        }
    }
}

// The change counter's running count stays out of stored states: it is captured as 0, and two
// states that differ only there are equal.
TEST(StateComparison, TheChangeCounterIsCapturedAsZeroAndNeverCompared)
{
    StateModel model;
    // The name alone makes parameter 2 the change counter; nothing else about it is set up
    // differently.
    model.SetParameterName(2, CHalvornModel::kChangeCounterName);
    model.SetParameterValue(0, 1, 0.25f);
    model.SetParameterValue(2, 1, 0.37f);
    // The live parameter does hold 0.37, so the 0 found in the captured state comes from the
    // capture. The entry itself stays in the list, which keeps its three parameters.
    ASSERT_FLOAT_EQ(model.GetParameterValue(2, 1), 0.37f);
    Halvorn::ProcessState a = Halvorn::CaptureProcessState(model);
    ASSERT_TRUE(a.details.has_value());
    ASSERT_EQ(a.details->parameters.size(), 3u);
    EXPECT_FLOAT_EQ(a.details->parameters[0].value, 0.25f);
    EXPECT_EQ(a.details->parameters[2].index, 2);
    EXPECT_FLOAT_EQ(a.details->parameters[2].value, 0.0f);
    Halvorn::ProcessState b = a;
    // Two captured states would both hold 0 here and be equal anyway. Different values are written
    // in by hand to show that the comparison itself passes over the counter.
    a.details->parameters[2].value = 0.37f;
    b.details->parameters[2].value = 0.81f;
    EXPECT_EQ(Halvorn::CompareProcessStates(a, b, model, false), 0);
    b.details->parameters[1].value += 0.44f;  // any other parameter that differs is a difference
    EXPECT_EQ(Halvorn::CompareProcessStates(a, b, model, false), 6);
}

TEST(StateComparison, StoredStateBytesAreComparedWhole)
{
    StateModel model;
    Halvorn::ProcessState a = Halvorn::CaptureProcessState(model);
    Halvorn::ProcessState b = a;
    // The explicit length keeps the bytes after the zero. A comparison that stopped at the zero
    // would see "ab" on both sides and miss that "cd" and "xy" differ.
    a.details->stored_state = std::string("ab\0cd", 5);
    b.details->stored_state = std::string("ab\0xy", 5);
    EXPECT_EQ(Halvorn::CompareProcessStates(a, b, model, false), 3);
    b.details->stored_state = a.details->stored_state;
    EXPECT_EQ(Halvorn::CompareProcessStates(a, b, model, false), 0);
    b.details->parameters[1].value = 0.5f;
    EXPECT_EQ(Halvorn::CompareProcessStates(a, b, model, false), 6);
    // Details present on one side only give 3, the same result as differing stored states, even
    // though a parameter value still differs too.
    b.details.reset();
    EXPECT_EQ(Halvorn::CompareProcessStates(a, b, model, false), 3);
}

namespace {

// An engine whose record 12 has three steps and every other record none.
class ThreeStepEngine : public CHalvornEngine
{
public:
    using CHalvornEngine::CHalvornEngine;
    // A count of -1 stands for a record without steps, whose values are compared as they are.
    int GetParameterStepCount(int index) const override { return index == 12 ? 3 : -1; }
};

}  // namespace

// An extended feature is compared with the steps of the engine's record at its index.
TEST(StateComparison, ExtendedFeaturesAreQuantisedByTheStepsOfTheirIndex)
{
    StateModel model(statetest::Format(true));
    ThreeStepEngine engine(1, model.GetFormatSettingsRecord(), 0);
    model.AttachEngine(&engine);
    const Halvorn::ProcessState base = Halvorn::CaptureProcessState(model);
    ASSERT_TRUE(base.extended_features);
    // The unedited state equals itself, so each result below is due to the two values written into
    // the copies.
    ASSERT_EQ(Halvorn::CompareProcessStates(base, base, model, false), 0);
    const struct {
        int32_t index;
        float a;
        float b;
        // The results fit three equal bands: 0.4 * 3 = 1.2 and 0.6 * 3 = 1.8 both fall in the
        // middle one, but 0.3 * 3 = 0.9 and 0.34 * 3 = 1.02 lie on either side of a boundary.
        // Rounding to the nearest step would instead put 0.3 at 0.5. The last case shows that a
        // difference of 0.00009 is tolerated.
        int32_t expected;
    } cases[] = {
        {12, 0.4f, 0.6f, 0},    // both 0.5 with three steps
        {12, 0.3f, 0.34f, 6},   // 0 and 0.5
        {13, 0.4f, 0.6f, 6},    // no steps: taken as they are
        {13, 0.5f, 0.50009f, 0},
    };
    for (const auto& c : cases) {
        Halvorn::ProcessState a = base;
        Halvorn::ProcessState b = base;
        // The feature is looked up by its index, because its position in the list is not the same
        // number.
        for (Halvorn::Parameter& p : *a.extended_features)
            if (p.index == c.index)
                p.value = c.a;
        for (Halvorn::Parameter& p : *b.extended_features)
            if (p.index == c.index)
                p.value = c.b;
        EXPECT_EQ(Halvorn::CompareProcessStates(a, b, model, false), c.expected)
            << c.index << ": " << c.a << " against " << c.b;
    }
    // Locals are destroyed in reverse order, so the engine goes before the model. Detaching it
    // keeps the model from holding a pointer to a destroyed engine.
    model.AttachEngine(nullptr);
}

// The user's choice, kept in the global preferences file, of disregarding locked parameters when
// presets are compared.
void WriteDisregardLockedSetting(bool disregard)
{
    auto& files = Halvorn::Settings::SettingsFiles();
    // A failed assertion here returns from this helper only, and the calling test goes on. The
    // caller therefore checks for itself that the model sees the setting.
    ASSERT_TRUE(files.EnsureUserSupportFolder());
    const std::string text = std::string("{\"AssetType\": \"HalvornPreferencesFile\", \"FileFormatVersion\": 1, "
                                         "\"Preferences\": {\"DISREGARD_FROM_LOCKED_PARAMETERS_WHEN_COMPARING_"
                                         "PRESETS\": ") +
                             (disregard ? "true" : "false") + "}}";
    std::string error;
    // The whole file is replaced, so afterwards it holds this one preference and no others.
    ASSERT_TRUE(files.ReplaceFile(
        Halvorn::Settings::GetSettingsFilePath(CHalvornSettingsStore::kGlobalGroupName, "txt"), text, error))
        << error;
}

// A difference in a locked parameter or extended feature is left out of the comparison while the
// locks hold, and while they are suspended only when the setting asks to disregard locked ones.
// A difference in an unlocked one always counts.
TEST(StateComparison, LockedDifferencesCountOnlyWhileLocksAreSuspendedAndNotDisregarded)
{
    struct Case {
        bool disregard;
        bool suspended;
        int32_t lockedDifference;
    };
    // All four combinations of the two switches. The locked difference counts in just one of them,
    // with the locks suspended and the setting off.
    const Case cases[] = {{false, false, 0}, {false, true, 6}, {true, false, 0}, {true, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "disregard " << c.disregard << ", suspended " << c.suspended);
        // Written before the model is made, so that the model finds this case's choice and not the
        // one left by the case before.
        WriteDisregardLockedSetting(c.disregard);
        StateModel model(statetest::Format(true));
        ASSERT_EQ(model.GetDisregardLockedWhenComparingPresets(), c.disregard);
        model.SetPluginParameterLocked(1, true);
        model.SetExtendedFeaturesParameterLocked(12, true);
        model.SetLocksSuspended(c.suspended);
        const Halvorn::ProcessState a = Halvorn::CaptureProcessState(model);
        ASSERT_TRUE(a.extended_features && a.details);
        // The edits below reach parameters by position, including an erase at position 1, so the
        // size and the index at that position are confirmed first.
        ASSERT_EQ(a.details->parameters.size(), 3u);
        ASSERT_EQ(a.details->parameters[1].index, 1);

        Halvorn::ProcessState parameter = a;
        parameter.details->parameters[1].value = 0.75f;
        EXPECT_EQ(Halvorn::CompareProcessStates(a, parameter, model, false), c.lockedDifference);
        Halvorn::ProcessState missing = a;  // then present on one side only, against its default
        missing.details->parameters.erase(missing.details->parameters.begin() + 1);
        EXPECT_EQ(Halvorn::CompareProcessStates(parameter, missing, model, false), c.lockedDifference);

        Halvorn::ProcessState feature = a;
        for (Halvorn::Parameter& p : *feature.extended_features)
            if (p.index == 12)
                p.value = 0.75f;
        EXPECT_EQ(Halvorn::CompareProcessStates(a, feature, model, false), c.lockedDifference);

        // Parameter 2 and feature 13 carry no lock, so the result is 6 in all four cases, whatever
        // the switches say.
        Halvorn::ProcessState unlocked = a;
        unlocked.details->parameters[2].value = 0.75f;
        for (Halvorn::Parameter& p : *unlocked.extended_features)
            if (p.index == 13)
                p.value = 0.75f;
        EXPECT_EQ(Halvorn::CompareProcessStates(a, unlocked, model, false), 6);
    }
}

TEST(StateClipboard, CopiesOneInstancesStateIntoAnother)
{
    StateModel source;
    source.SetParameterValue(2, 1, 0.66f);
    source.SetCurrentPresetUUIDQuietly("copied");
    source.CopyStateToClipboard();
    EXPECT_TRUE(source.HasCopiedSnapshot());
    StateModel target;
    // The target never refers to the source; the value and the preset identifier both reach it
    // through the clipboard.
    target.PasteStateFromClipboard();
    EXPECT_FLOAT_EQ(target.GetParameterValue(2, 1), 0.66f);
    EXPECT_EQ(target.GetCurrentPresetUUID(), "copied");
}
