// What outlives an instance through the settings: the default preset (and the factory defaults it
// brings back when cleared), the output loudness target, and the lock queries with the product's
// table of extended features.
#include <cmath>
#include <limits>

#include "HalvornPreferencesFile.h"
#include "StateModelFixture.h"
#include "StateTestProduct.h"

using statetest::Recorder;
using statetest::StateModel;

namespace {

constexpr int32_t kPresetAction = 0x1000;
constexpr int32_t kLufsTargetChanged = 0x20000000;
constexpr const char* kDefaultPresetKey = "DEFAULT_PRESET_UUID";
constexpr const char* kLufsKey = "EXTENDED_FEATURES_OUTPUT_LUFS_TARGET";

// Reads the preference by product name and not through a model, so it shows what was saved and not
// what an instance holds in memory.
std::string StoredDefaultPreset()
{
    return ReadPreferenceString(kDefaultPresetKey, StateModel::kProductName);
}

// Replaces the process's product record for the life of the object.
class ProductRecord
{
public:
    // The previous record is copied in the initializer list, before the body replaces it. Reading
    // it any later would save the new record instead.
    explicit ProductRecord(const Halvorn::Settings::ProductSettingsConfig& config)
        : m_xSaved(Halvorn::Settings::GetProductSettingsConfig())
    {
        Halvorn::Settings::SetProductSettingsConfig(config);
    }
    // Restoring in the destructor also covers a test that returns early, which would otherwise
    // leave its product record to the tests after it.
    ~ProductRecord() { Halvorn::Settings::SetProductSettingsConfig(m_xSaved); }

private:
    Halvorn::Settings::ProductSettingsConfig m_xSaved;
};

// The product record takes a plain function pointer, which cannot carry a captured variable, so
// the test steers the answer through this global.
bool g_bSideChain = false;
bool SideChain()
{
    return g_bSideChain;
}

}  // namespace

TEST(DefaultPreset, SettingTheStoredOneAgainClearsItAndBringsBackTheFactoryDefaults)
{
    // The value stored beforehand, the one the test sets, the one that must remain, and whether
    // the factory defaults come back.
    struct Case {
        const char* stored;
        const char* given;
        const char* expected;
        bool factoryDefaults;
    };
    // Setting the value that is already stored works as a toggle: "A" over "A" leaves nothing. An
    // empty value over an empty one also counts as clearing and restores the defaults, while a
    // different value only replaces the old one.
    const Case cases[] = {
        {"", "A", "A", false},
        {"A", "B", "B", false},
        {"A", "A", "", true},
        {"", "", "", true},
    };
    for (const Case& c : cases) {
        StateModel model(statetest::Format(true));
        // Writes the starting value and saves it, because the default is read from the settings
        // and not from a member of the model.
        model.Store().FindProductSetting(kDefaultPresetKey).SetString(c.stored);
        model.Store().SaveAllGroups();

        // The state the setup ended with, then a state reached later: multistate 1 is never
        // visited, multistate 0 is the current one.
        model.SetParameterValue(2, 1, 0.4f);
        model.TakeInitialSnapshots();
        EXPECT_EQ(CHalvornModelWithEngine::GetDefaultPresetText(), c.stored);
        model.SetParameterValue(2, 1, 0.8f);
        // Both multistates now hold 0.8, so a later 0.4 in multistate 1 can come only from the
        // initial snapshot. Storing a snapshot this way does not mark multistate 1 as visited.
        model.SetMultistateSnapshot(0, Halvorn::CaptureSnapshot(model));
        model.SetMultistateSnapshot(1, Halvorn::CaptureSnapshot(model));
        // The current defaults differ from the values they would be reset to: 0.7 against 0.0 and
        // 0.9 against 0.25. Each check below can thus tell a kept value from a restored one.
        model.SetStoredDefaultValue(0, 0.7f);
        model.SetExtendedFactoryValue(12, 0.25f);
        model.SetExtendedDefaultValue(12, 0.9f);

        // Attached once the setup is complete, so the list holds only what setting the default
        // preset raises.
        Recorder recorder(model);
        int32_t codeWhenNotified = -1;
        recorder.onNotify = [&](int32_t) { codeWhenNotified = model.GetPresetActionCode(); };
        model.SetDefaultPresetUUID(c.given);

        const std::string what = std::string(c.stored) + " then " + c.given;
        EXPECT_EQ(CHalvornModelWithEngine::GetDefaultPresetText(), c.expected) << what;
        EXPECT_EQ(StoredDefaultPreset(), c.expected) << what;
        EXPECT_EQ(recorder.seen, std::vector<int32_t> {kPresetAction}) << what;
        // Code 31 is used both for choosing a default and for clearing it, so an observer has to
        // read the stored text to tell which happened.
        EXPECT_EQ(codeWhenNotified, 31) << what;
        const float parameterAt1 = model.GetMultistateSnapshot(1)->process_state->details->parameters[2].value;
        const float parameterAt0 = model.GetMultistateSnapshot(0)->process_state->details->parameters[2].value;
        // Multistate 0 keeps 0.8 in all four cases. Clearing replaces only states the user has not
        // been to, so no work is lost.
        EXPECT_FLOAT_EQ(parameterAt0, 0.8f) << what;  // a visited multistate keeps its state
        if (c.factoryDefaults) {
            EXPECT_FLOAT_EQ(model.GetStoredDefaultValue(0), 0.0f) << what;  // no engine: 0.0
            EXPECT_FLOAT_EQ(model.GetExtendedDefaultValue(12), 0.25f) << what;
            EXPECT_FLOAT_EQ(parameterAt1, 0.4f) << what;
        } else {
            // A new default leaves the defaults and the unvisited multistate as they were.
            EXPECT_FLOAT_EQ(model.GetStoredDefaultValue(0), 0.7f) << what;
            EXPECT_FLOAT_EQ(model.GetExtendedDefaultValue(12), 0.9f) << what;
            EXPECT_FLOAT_EQ(parameterAt1, 0.8f) << what;
        }
    }
}

TEST(DefaultPreset, EachInstanceReadsTheStoredDefaultAfresh)
{
    StateModel first;
    StateModel second;
    // The first call stores "shared". The second instance is given the same text, finds it already
    // stored and clears it. An instance relying on a copy read when it was constructed would store
    // it again.
    first.SetDefaultPresetUUID("shared");
    second.SetDefaultPresetUUID("shared");  // the second instance sees the first one's choice
    EXPECT_EQ(StoredDefaultPreset(), "");
}

TEST(OutputLufsTarget, IsSavedTimes100000AndAnnouncedOnlyForARealChange)
{
    StateModel model(statetest::Format(true));
    // The value a model has before anything is set. The last part of this test expects it again
    // from a model without extended features.
    EXPECT_FLOAT_EQ(model.GetOutputLufsTarget(), 0.76666f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // One model runs through all the cases, so each expected target depends on the cases before
    // it, and reordering the table changes what is right.
    struct Case {
        const char* what;
        float target;
        bool save;
        float expectedTarget;
        int32_t expectedSetting;  // the setting starts at 1 for each case
        bool announced;
    };
    // The setting holds the target times 100000, so 0.5 becomes 50000 and -0.3 becomes -30000. For
    // 1.0e6 the product is 1.0e11, beyond a 32-bit integer, so that target is refused like NaN and
    // infinity: the -0.3 of the fourth case stays, and nothing is written or announced.
    const Case cases[] = {
        {"a new target, saved", 0.5f, true, 0.5f, 50000, true},
        {"noise only, still saved", std::nextafter(0.5f, 1.0f), true, std::nextafter(0.5f, 1.0f), 50000, false},
        {"a new target, not saved", 0.25f, false, 0.25f, 1, true},
        {"a negative target", -0.3f, true, -0.3f, -30000, true},
        {"not a number", nan, true, -0.3f, 1, false},
        {"infinite", std::numeric_limits<float>::infinity(), true, -0.3f, 1, false},
        {"too large for the setting", 1.0e6f, true, -0.3f, 1, false},
    };
    for (const Case& c : cases) {
        // Puts the setting back to 1, a value none of the targets produces, so a case that must
        // not write is recognised by the 1 still being there.
        model.Store().FindProductSetting(kLufsKey).SetInt(1);
        model.Store().SaveAllGroups();
        Recorder recorder(model);
        model.SetOutputLufsTarget(c.save, c.target);
        EXPECT_FLOAT_EQ(model.GetOutputLufsTarget(), c.expectedTarget) << c.what;
        EXPECT_EQ(model.Store().FindProductSetting(kLufsKey).GetInt(), c.expectedSetting) << c.what;
        // Counts this flag alone, and the count must be one or zero, so a repeated announcement
        // fails as well.
        EXPECT_EQ(recorder.Count(kLufsTargetChanged), c.announced ? 1 : 0) << c.what;
    }

    StateModel plain;  // without extended features the target is not the model's to keep
    Recorder recorder(plain);
    plain.SetOutputLufsTarget(true, 0.1f);
    EXPECT_FLOAT_EQ(plain.GetOutputLufsTarget(), 0.76666f);
    EXPECT_TRUE(recorder.seen.empty());
}

TEST(OutputLufsTarget, IsReadBackAsTheStoredIntegerOver100000)
{
    struct Case {
        int32_t stored;
        float target;
    };
    // Zero is a valid stored target and must come back as 0.0, not as the default, and a negative
    // integer keeps its sign: -5000 over 100000 is -0.05.
    const Case cases[] = {{76666, 0.76666f}, {0, 0.0f}, {-5000, -0.05f}, {100000, 1.0f}};
    for (const Case& c : cases) {
        {
            // The writer lives in its own scope and is gone before the reading model is built, so
            // the value can only have travelled through the settings.
            StateModel writer(statetest::Format(true));
            writer.Store().FindProductSetting(kLufsKey).SetInt(c.stored);
            writer.Store().SaveAllGroups();
        }
        StateModel model(statetest::Format(true));
        model.ReadOutputLufsTarget();
        EXPECT_FLOAT_EQ(model.GetOutputLufsTarget(), c.target) << c.stored;
    }
}

TEST(ParameterLocks, QueriesHonourSuspensionUnlessAskedForTheRealSets)
{
    StateModel model(statetest::Format(true));
    EXPECT_FALSE(model.AnyParameterLocked());
    EXPECT_FALSE(model.AllParametersLocked());
    model.LockAllParameters();
    // The queries for any and all locks look at the real sets: they answer true here although the
    // locks are suspended, as the assertion further down confirms.
    EXPECT_TRUE(model.AllParametersLocked());
    // Passing true asks for the real set, which holds all 20 extended parameters. Without it the
    // answer follows the suspension.
    EXPECT_EQ(model.GetLockedExtendedFeaturesParameters(true).size(), 20u);
    // Answers true because the lock really changed. One open parameter is enough to make the query
    // for all locks false, while the one for any lock stays true.
    EXPECT_TRUE(model.SetExtendedFeaturesParameterLocked(4, false));
    EXPECT_FALSE(model.AllParametersLocked());
    EXPECT_TRUE(model.AnyParameterLocked());

    ASSERT_TRUE(model.GetLocksSuspended());
    EXPECT_FALSE(model.IsPluginParameterLocked(1));
    // The second argument looks past the suspension: the lock is still recorded and merely not in
    // force.
    EXPECT_TRUE(model.IsPluginParameterLocked(1, true));
    EXPECT_FALSE(model.IsExtendedFeaturesParameterLocked(5));
    EXPECT_TRUE(model.IsExtendedFeaturesParameterLocked(5, true));
    // Ending the suspension brings the recorded locks back without locking anything again.
    // Parameter 4 stays open because it was really unlocked above.
    model.SetLocksSuspended(false);
    EXPECT_TRUE(model.IsPluginParameterLocked(1));
    EXPECT_FALSE(model.IsExtendedFeaturesParameterLocked(4));

    StateModel plain;  // without extended features only the plug-in parameters count
    plain.LockAllParameters();
    EXPECT_TRUE(plain.AllParametersLocked());
    EXPECT_TRUE(plain.GetLockedExtendedFeaturesParameters(true).empty());
}

TEST(ParameterLocks, AChangeThatChangesNothingWritesNothing)
{
    StateModel model;
    model.LockAllParameters();
    // Another instance writes its own lock list meanwhile; only a real change here replaces it.
    {
        StateModel other;
        // The 9 is a marker: this model has no such parameter, so a list that still reads 9 proves
        // that the model did not write its own.
        other.Store().FindProductSetting("LOCKED_PLUGIN_PARAMETERS").SetIntList({9});
        other.Store().SaveAllGroups();
    }
    // Looks the setting up again on each call, because the list is changed by two models in turn.
    const auto stored = [&] { return model.Store().FindProductSetting("LOCKED_PLUGIN_PARAMETERS").GetIntList(); };
    struct Case {
        const char* what;
        std::function<void()> change;
        std::vector<int32_t> storedAfter;
    };
    // The cases build on each other and must keep their order. The model has parameters 0, 1 and
    // 2, all locked at first, so the first three changes alter nothing and the 9 survives.
    // Unlocking 1 is the first real change and writes 0 and 2, and unlocking everything then
    // writes an empty list.
    const Case cases[] = {
        {"lock everything again", [&] { model.LockAllParameters(); }, {9}},
        {"lock a locked parameter", [&] { model.SetPluginParameterLocked(1, true); }, {9}},
        {"lock a parameter that does not exist", [&] { model.SetPluginParameterLocked(3, true); }, {9}},
        {"unlock one", [&] { model.SetPluginParameterLocked(1, false); }, {0, 2}},
        {"unlock everything", [&] { model.UnlockAllParameters(); }, {}},
        {"unlock everything again",
         [&] {
             // Puts the marker back, since the list is empty by now and an unwanted write of an
             // empty list would otherwise go unnoticed.
             model.Store().FindProductSetting("LOCKED_PLUGIN_PARAMETERS").SetIntList({9});
             model.Store().SaveAllGroups();
             model.UnlockAllParameters();
         },
         {9}},
    };
    for (const Case& c : cases) {
        c.change();
        EXPECT_EQ(stored(), c.storedAfter) << c.what;
    }
}

TEST(ParameterLocks, ExtendedFeaturesLockOnlyWhereTheProductHasTheFeature)
{
    Halvorn::Settings::ProductSettingsConfig config =
        Halvorn::Settings::MakeBrackwenSettingsConfig(StateModel::kProductName);
    // The model's side-chain features depend on what this function answers, so the loop below can
    // change it without replacing the product record.
    config.pfnSideChainSupport = &SideChain;
    ProductRecord product(config);

    StateModel model(statetest::Format(true));
    CHalvornEngine engine(1, model.GetFormatSettingsRecord(), 0);
    // The engine is declared after the model and destroyed before it, so the model has to let go
    // of it at the end of the test.
    model.AttachEngine(&engine);
    // An instrument has no input gain or input-side features (10, 12, 13); a product without input
    // gain features has none of 12, 13 and 14.
    struct Product {
        bool instrument;
        bool inputGainOff;
    };
    for (const Product& kind : {Product{false, false}, Product{true, false}, Product{false, true}, Product{true, true}}) {
        const bool instrument = kind.instrument;
        const bool gain = !kind.inputGainOff;
        statetest::StateTestProductForChange().isInstrument = instrument;
        statetest::StateTestProductForChange().inputGainFeaturesOff = kind.inputGainOff;
        for (bool sideChain : {false, true}) {
            g_bSideChain = sideChain;
            // Gives the model indices 0 to 19, which makes 20 and -1 in the table the nearest
            // values outside the range.
            model.SetExtendedValueCount(20);
            struct Case {
                int32_t index;
                bool available;
            };
            // For an effect with input gain and side-chain the available ones are 10 to 14 and 16
            // to 18, eight in all. For an instrument with neither, only 11 remains.
            const Case cases[] = {{9, false},
                                  {10, !instrument},
                                  {11, true},
                                  {12, !instrument && gain},
                                  {13, !instrument && gain},
                                  {14, gain},
                                  {15, false},
                                  {16, sideChain},
                                  {17, sideChain},
                                  {18, sideChain},
                                  {19, false},
                                  {20, false},
                                  {-1, false}};
            const std::string pass = std::string(instrument ? "instrument" : "effect") +
                                     (gain ? "" : ", no input gain") + (sideChain ? ", side-chain" : "");
            int64_t lockable = 0;
            for (const Case& c : cases) {
                // The availability query is asked only for indices in range. The two outside it go
                // to the lock setter alone, which must refuse them.
                if (c.index >= 0 && c.index < 20) {
                    EXPECT_EQ(model.IsFeatureAvailable(c.index), c.available) << c.index << " " << pass;
                    lockable += c.available ? 1 : 0;
                }
                // True means that the lock was newly set, which works as a test of availability
                // only because each pass begins with nothing locked.
                EXPECT_EQ(model.SetExtendedFeaturesParameterLocked(c.index, true), c.available)
                    << c.index << " " << pass;
            }
            // The table starts at 9, so this total also shows that none of the indices 0 to 8 can
            // be locked here.
            EXPECT_EQ(model.GetLockableExtendedParameterCount(), lockable) << pass;
            EXPECT_EQ(model.GetLockedExtendedFeaturesParameters(true).size(), size_t(lockable)) << pass;
            model.UnlockAllParameters();
            // Locking everything at once must pass over the unavailable features just as the
            // single setter does, and so reach the same number.
            model.LockAllParameters();
            EXPECT_EQ(model.GetLockedExtendedFeaturesParameters(true).size(), size_t(lockable)) << pass;
            // Leaves nothing locked for the next pass, where locking an available feature has to
            // count as a change again.
            model.UnlockAllParameters();
        }
    }
    // These flags belong to the test product shared by the process, not to this model, so they are
    // put back for the tests that follow.
    statetest::StateTestProductForChange().inputGainFeaturesOff = false;
    statetest::StateTestProductForChange().isInstrument = false;
    g_bSideChain = false;
    model.AttachEngine(nullptr);
}
