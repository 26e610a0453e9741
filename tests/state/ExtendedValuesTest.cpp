// Extended-features values (current, defaults, per-program copies, texts, module values and the
// hand-over to the engine), the window settings, and the process-wide clipboard, copy counter and
// shared flag.
#include <limits>

#include "HalvornStateClipboard.h"
#include "StateModelFixture.h"

using statetest::Recorder;
using statetest::StateModel;

namespace {

constexpr int32_t kPrograms = 0x4;
constexpr int32_t kExtendedValues = 0x20000;
constexpr int32_t kCalibration = 0x10000000;
constexpr int32_t kProgramLoaded = 0x10000;
constexpr int32_t kCopyCounter = 0x40000000;

// Records what the model hands to the audio thread instead of queueing it.
class PostingModel : public StateModel
{
public:
    PostingModel() : StateModel(statetest::Format(true)) {}
    // Answers true as if the engine had taken the value, so these tests need no engine; the
    // model's own method answers false while none is attached.
    bool PostExtendedValue(int32_t index, float value) override
    {
        posted.emplace_back(index, value);
        return true;
    }
    // In call order. Preparing a model posts as well, even with notify off, so a test clears this
    // right before the call it checks.
    std::vector<std::pair<int32_t, float>> posted;
};

}  // namespace

TEST(ExtendedValues, AValueIsStoredAnnouncedOnlyWhenItMovedAndAlwaysHandedToTheEngine)
{
    PostingModel model;
    model.SetExtendedDefaultValue(3, 0.5f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        int32_t index;
        bool notify;
        float value;
        float expected;  // value 3 afterwards
        bool announced;
        bool posted;
    };
    // The rows share one model, so each starts where the last one ended: 0.5, 0.5, 0.8, 0.8000001,
    // -0.5, and then -0.5 through the three refused rows. Moving a row changes what the next ones
    // should expect.
    const Case cases[] = {
        {"-1 stands for the default", 3, true, -1.0f, 0.5f, true, true},
        {"the default again", 3, true, -1.0f, 0.5f, false, true},
        {"a change without notify", 3, false, 0.8f, 0.8f, false, true},
        {"less than 1e-6 away", 3, true, 0.8000001f, 0.8000001f, false, true},
        {"-0.5 is a value", 3, true, -0.5f, -0.5f, true, true},
        {"not a number", 3, true, nan, -0.5f, false, false},
        {"past the table", 20, true, 0.3f, -0.5f, false, false},
        {"negative index", -1, true, 0.3f, -0.5f, false, false},
    };
    for (const Case& c : cases) {
        model.posted.clear();
        Recorder recorder(model);
        model.SetExtendedValue(c.index, c.notify, c.value);
        EXPECT_FLOAT_EQ(model.GetExtendedValue(3), c.expected) << c.what;
        EXPECT_EQ(recorder.Count(kExtendedValues), c.announced ? 1 : 0) << c.what;
        EXPECT_EQ(model.posted.size(), c.posted ? 1u : 0u) << c.what;
        if (c.posted && !model.posted.empty()) {
            // Pairs compare exactly. 0.8000001f lies one float step above 0.8f, which
            // EXPECT_FLOAT_EQ accepts as equal, so this line is what shows that the small change
            // was really handed on.
            EXPECT_EQ(model.posted[0], std::make_pair(3, c.expected)) << c.what;
        }
    }
}

TEST(ExtendedValues, ResetsQueueEveryValueButAnnounceOnlyWhenOneWasAway)
{
    PostingModel model;
    // Two different targets, 0.5 and 0.25, let the value after a reset show which of the two
    // tables it was taken from.
    for (int32_t i = 0; i < 20; ++i) {
        model.SetExtendedDefaultValue(i, 0.5f);
        model.SetExtendedFactoryValue(i, 0.25f);
    }
    struct Case {
        const char* what;
        bool toFactory;
        float startAll;  // every value before the reset
        float valueOf7;  // then value 7
        bool announced;
        float after;
    };
    // A reset forgives more than a single set: 0.00005 away is not announced, where a set goes by
    // 1e-6. The value is still put back to 0.5.
    const Case cases[] = {
        {"all at their defaults", false, 0.5f, 0.5f, false, 0.5f},
        {"one 0.00005 away", false, 0.5f, 0.50005f, false, 0.5f},
        {"one 0.0002 away", false, 0.5f, 0.5002f, true, 0.5f},
        {"to factory from the defaults", true, 0.5f, 0.5f, true, 0.25f},
        {"to factory when already there", true, 0.25f, 0.25f, false, 0.25f},
    };
    for (const Case& c : cases) {
        for (int32_t i = 0; i < 20; ++i)
            model.SetExtendedValue(i, false, c.startAll);
        model.SetExtendedValue(7, false, c.valueOf7);
        model.posted.clear();
        Recorder recorder(model);
        if (c.toFactory)
            model.ResetExtendedValuesToFactory();
        else
            model.ResetExtendedValues();
        // The engine gets all twenty whether or not the reset is announced, and the announcement
        // comes once per reset: to factory from 0.5, twenty values move and the count is still 1.
        EXPECT_EQ(model.posted.size(), 20u) << c.what;
        EXPECT_EQ(recorder.Count(kExtendedValues), c.announced ? 1 : 0) << c.what;
        EXPECT_FLOAT_EQ(model.GetExtendedValue(7), c.after) << c.what;
        EXPECT_TRUE(c.toFactory ? model.ExtendedValuesAtFactory() : model.ExtendedValuesAtDefault()) << c.what;
    }

    StateModel plain;  // without extended features there is nothing to reset
    plain.SetExtendedValueCount(20);
    plain.SetExtendedValue(2, false, 0.9f);
    plain.ResetExtendedValues();
    EXPECT_FLOAT_EQ(plain.GetExtendedValue(2), 0.9f);
}

TEST(ExtendedValues, AtDefaultAndAtFactoryLookAtTheEnginesExtraRangeOnly)
{
    StateModel model(statetest::Format(true));
    EXPECT_TRUE(model.ExtendedValuesAtDefault());
    model.SetExtendedValue(4, false, 0.3f);  // below the extra range
    EXPECT_TRUE(model.ExtendedValuesAtDefault());
    // Index 19 counts and index 4 does not, so the same 0.3 that passed unnoticed above now makes
    // both questions answer false.
    model.SetExtendedValue(19, false, 0.3f);
    EXPECT_FALSE(model.ExtendedValuesAtDefault());
    EXPECT_FALSE(model.ExtendedValuesAtFactory());
    // Moves the factory value to the current one instead of the other way round, so only the
    // factory comparison can change its answer.
    model.SetExtendedFactoryValue(19, 0.3f);
    EXPECT_TRUE(model.ExtendedValuesAtFactory());
    StateModel shorter(statetest::Format(true));
    shorter.SetExtendedValueCount(15);  // values past the table read -1 on both sides
    EXPECT_TRUE(shorter.ExtendedValuesAtDefault());
}

TEST(ExtendedValues, ProgramCopiesTextsAndModuleValuesStayInsideTheirTables)
{
    StateModel model(statetest::Format(true));
    model.SetExtendedDefaultValue(4, 0.6f);
    struct Case {
        int32_t program;
        int32_t index;
        bool notify;
        float value;
        float expected;  // program 0, index 4 afterwards
        bool announced;
    };
    // One model again, rows in order. The third row leaves 0.1 silently, so the -1 in the fourth
    // is a real move to the default 0.6 and is announced. The last three name a program or an
    // index outside the tables and must leave the 0.6 alone.
    const Case cases[] = {
        {0, 4, true, 0.3f, 0.3f, true},   {0, 4, true, 0.3f, 0.3f, false},  {0, 4, false, 0.1f, 0.1f, false},
        {0, 4, true, -1.0f, 0.6f, true},  {1, 4, true, 0.9f, 0.6f, false},  {-1, 4, true, 0.9f, 0.6f, false},
        {0, 20, true, 0.9f, 0.6f, false},
    };
    for (const Case& c : cases) {
        Recorder recorder(model);
        model.SetExtendedProgramValue(c.program, c.index, c.notify, c.value);
        EXPECT_FLOAT_EQ(model.GetExtendedProgramValue(0, 4), c.expected) << c.program << "/" << c.index;
        EXPECT_EQ(recorder.Count(kPrograms), c.announced ? 1 : 0) << c.program << "/" << c.index;
    }
    // -1 answers for a place outside the tables. Program 1 is already outside: this model has a
    // single program copy.
    EXPECT_FLOAT_EQ(model.GetExtendedProgramValue(1, 4), -1.0f);
    EXPECT_FLOAT_EQ(model.GetExtendedProgramValue(0, 20), -1.0f);

    model.SetExtendedTextA(2, "Gain");
    model.SetExtendedTextB(2, "dB");
    model.SetExtendedTextA(20, "outside");
    EXPECT_EQ(model.GetExtendedTextA(2), "Gain");
    EXPECT_EQ(model.GetExtendedTextB(2), "dB");
    EXPECT_EQ(model.GetExtendedTextA(20), "");
    EXPECT_EQ(model.GetExtendedTextB(-1), "");

    // Growing the table keeps what is there and adds empty entries.
    model.SetExtendedValueCount(22);
    EXPECT_EQ(model.GetExtendedTextA(2), "Gain");
    EXPECT_EQ(model.GetExtendedTextA(21), "");
    EXPECT_FLOAT_EQ(model.GetExtendedProgramValue(0, 21), 0.0f);

    // The engine hosts no input or output module here: every module value reads 0.0.
    EXPECT_FLOAT_EQ(model.GetModuleValue(9), 0.0f);
    EXPECT_FLOAT_EQ(model.GetModuleValue(8), 0.0f);
    model.SetModuleValueCount(24);
    EXPECT_EQ(model.RefreshModuleValues(), std::vector<float>(24, 0.0f));
}

TEST(ExtendedValues, AFullEngineRingDropsTheValueButTheModelKeepsIt)
{
    StateModel model(statetest::Format(true));
    EXPECT_FALSE(model.PostExtendedValue(12, 0.5f));  // no engine: nothing to queue into
    CHalvornEngine engine(1, model.GetFormatSettingsRecord(), 0);
    model.AttachEngine(&engine);
    int accepted = 0;
    // The second condition ends the loop when the ring never refuses: accepted then reaches the
    // capacity plus one and fails the upper check below instead of running forever.
    while (model.PostExtendedValue(12, 0.25f) && accepted <= CHalvornEngine::kParameterRingCapacity)
        ++accepted;
    // A ring may keep one slot free to tell full from empty, so one less than the capacity also
    // passes.
    EXPECT_GE(accepted, CHalvornEngine::kParameterRingCapacity - 1);
    EXPECT_LE(accepted, CHalvornEngine::kParameterRingCapacity);
    // Nothing has drained the ring, so this value cannot be queued, yet it must be stored.
    model.SetExtendedValue(12, false, 0.75f);
    EXPECT_FLOAT_EQ(model.GetExtendedValue(12), 0.75f);
    // The engine was declared after the model and is destroyed first, so the model must let go of
    // it here.
    model.AttachEngine(nullptr);
}

TEST(WindowSettings, StartFromTheProductDefaultsAndReadBackAsStored)
{
    StateModel model;
    EXPECT_EQ(model.GetWindowSize(), std::make_pair(0, 0));
    EXPECT_EQ(model.GetPanelsShown(), (std::vector<bool> {false, false, false}));
    EXPECT_TRUE(model.GetCalibrationFlag());
    EXPECT_FALSE(model.GetFourthPanelByte());
    EXPECT_TRUE(model.GetMeterLayout().empty());

    Recorder recorder(model);
    model.SetWindowSize(1024, 600);
    model.SetPanelsShown(true, false, true);
    // Written twice: the later 3 replaces the 2, and the name appears once in the layout, which
    // lists names only.
    model.SetMeterLayoutEntry("output", 2);
    model.SetMeterLayoutEntry("input", 1);
    model.SetMeterLayoutEntry("output", 3);
    model.SetFourthPanelByte(true);
    model.SetCalibrationFlag(true);  // unchanged: no word
    EXPECT_TRUE(recorder.seen.empty());
    model.SetCalibrationFlag(false);
    EXPECT_EQ(recorder.seen, std::vector<int32_t> {kCalibration});

    EXPECT_EQ(model.GetWindowSize(), std::make_pair(1024, 600));
    EXPECT_EQ(model.GetPanelsShown(), (std::vector<bool> {true, false, true}));
    EXPECT_EQ(model.GetMeterLayout(), (std::set<std::string> {"input", "output"}));
    EXPECT_EQ(model.GetMeterLayoutValue("output"), 3);
    EXPECT_EQ(model.GetMeterLayoutValue("absent"), -1);
    EXPECT_TRUE(model.GetFourthPanelByte());
    EXPECT_FALSE(model.GetCalibrationFlag());
}

TEST(WindowSettings, WestAndEastPanelsStartAsTheProductSays)
{
    // The settings are process-wide. The model takes its panels when it is built, so they can be
    // put back before the check, and a failed check leaves no changed settings for the next test.
    const Halvorn::Settings::ProductSettingsConfig saved = Halvorn::Settings::GetProductSettingsConfig();
    Halvorn::Settings::ProductSettingsConfig config = saved;
    config.bDefaultWestPanel = true;
    Halvorn::Settings::SetProductSettingsConfig(config);
    const StateModel model;
    Halvorn::Settings::SetProductSettingsConfig(saved);
    EXPECT_EQ(model.GetPanelsShown(), (std::vector<bool> {false, true, false}));
}

TEST(StateClipboard, PastingAnEmptyClipboardChangesNoValueButIsAnnounced)
{
    // An earlier test may have left a snapshot in the process-wide clipboard.
    HalvornStateClipboard() = Halvorn::Snapshot();
    StateModel model;
    EXPECT_FALSE(model.HasCopiedSnapshot());
    model.SetParameterValue(1, 1, 0.35f);
    Recorder recorder(model);
    model.PasteStateFromClipboard();
    EXPECT_FLOAT_EQ(model.GetParameterValue(1, 1), 0.35f);
    EXPECT_EQ(recorder.seen, std::vector<int32_t> {kProgramLoaded});
}

TEST(StateClipboard, CopyCounterAndSharedFlag)
{
    StateModel model;
    EXPECT_TRUE(model.HasCopyCount());  // the counter starts at -1
    Recorder recorder(model);
    // From -1 to 0: only now is there no count, and the next call, to 1, brings it back. The
    // expectations hold as long as nothing earlier in the process has counted a copy.
    model.CountCopiedSnapshot();
    EXPECT_FALSE(model.HasCopyCount());
    model.CountCopiedSnapshot();
    EXPECT_TRUE(model.HasCopyCount());
    EXPECT_EQ(recorder.Count(kCopyCounter), 2);

    StateModel other;
    model.SetSharedFlag(true);
    EXPECT_TRUE(other.GetSharedFlag());  // one flag for the process
    other.SetSharedFlag(false);
    EXPECT_FALSE(model.GetSharedFlag());
}
