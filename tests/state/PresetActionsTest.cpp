// Preset actions: each request stores its data in the model, sets its code and raises the
// preset-action notification once; the quiet setters store without a word; the queries that need a
// preset manager answer empty without one; the pack queries read the process-wide registry.
#include "CHalvornPresetPackRegistry.h"
#include "StateModelFixture.h"
#include "runtime/CHalvornMainThread.h"

using Halvorn::OS::CHalvornMainThread;
using statetest::Recorder;
using statetest::StateModel;

namespace {

// Flag values as the observers receive them. The tests compare them whole, so a notification that
// combined one of them with another flag would not match.
constexpr int32_t kPresetAction = 0x1000;
constexpr int32_t kMultistate = 0x40000;

// Tags and rank are the same for each result, so two records made here differ only in UUID and
// name, and comparing whole records also covers the fields a request might drop.
Halvorn::PresetMetadata Metadata(const std::string& uuid, const std::string& name)
{
    Halvorn::PresetMetadata m;
    m.uuid = uuid;
    m.name = name;
    m.tags = {"Warm", "Bass"};
    m.rank = 3.5f;
    return m;
}

}  // namespace

TEST(PresetActions, EachRequestStoresItsDataSetsItsCodeAndNotifiesOnce)
{
    using List = CHalvornPresetActions::StringList;
    using Map = CHalvornPresetActions::StringMap;
    // One request and what it must leave behind. The stored check is null for requests that carry
    // no data, where only the code and the notification can be tested.
    struct Case {
        int32_t code;
        std::function<void(StateModel&)> request;
        std::function<bool(StateModel&)> stored;  // the data reads back through the getters
    };
    const Case cases[] = {
        {1, [](StateModel& m) { m.SendPresetAction1({"a", "b"}); }, [](StateModel& m) { return m.GetListA() == List {"a", "b"}; }},
        {2, [](StateModel& m) { m.SetLoadedPreset(Metadata("u-2", "Two")); },
         [](StateModel& m) { return m.GetCurrentPresetUUID() == "u-2" && m.GetPresetMetadata() == Metadata("u-2", "Two"); }},
        {3, [](StateModel& m) { m.SetPresetUUIDFromMetadata({{"UUID", {"u-3"}}, {"PresetName", {"Three"}}}); },
         [](StateModel& m) {
             // The UUID entry of the map selects the current preset, and the map itself is kept
             // complete, including that entry.
             return m.GetCurrentPresetUUID() == "u-3" && m.GetMetadataMap() == Map {{"UUID", {"u-3"}}, {"PresetName", {"Three"}}};
         }},
        {4, [](StateModel& m) { m.SendPresetAction4({"x"}); }, [](StateModel& m) { return m.TakeListH() == List {"x"}; }},
        {5, [](StateModel& m) { m.SetCurrentPresetUUID("u-5"); }, [](StateModel& m) { return m.GetCurrentPresetUUID() == "u-5"; }},
        {6, [](StateModel& m) { m.SendPresetAction6({Metadata("r", "R")}); },
         [](StateModel& m) { return m.GetListC().size() == 1 && m.GetListC()[0] == Metadata("r", "R"); }},
        {9, [](StateModel& m) { m.SendPresetAction9({{"k", {"v"}}}); }, [](StateModel& m) { return m.GetMapE() == Map {{"k", {"v"}}}; }},
        {10, [](StateModel& m) { m.SendPresetAction10(); }, nullptr},
        {11, [](StateModel& m) { m.SendPresetAction11("image"); }, [](StateModel& m) { return m.GetTextJ() == "image"; }},
        {12, [](StateModel& m) { m.SendPresetAction12(); }, nullptr},
        {13, [](StateModel& m) { m.SendPresetAction13(); }, nullptr},
        {16, [](StateModel& m) { m.SendPresetAction16("/tmp/in.qrb"); }, [](StateModel& m) { return m.GetTextF() == "/tmp/in.qrb"; }},
        {17, [](StateModel& m) { m.SendPresetAction17({"k1"}, {"l1", "l2"}); },
         [](StateModel& m) { return m.GetListK() == List {"k1"} && m.GetListL() == List {"l1", "l2"}; }},
        {18, [](StateModel& m) { m.SendPresetAction18(); }, nullptr},
        {19, [](StateModel& m) { m.SendPresetAction19(); }, nullptr},
        {20, [](StateModel& m) { m.SendPresetAction20(); }, nullptr},
        {21, [](StateModel& m) { m.SendPresetAction21({Metadata("e", "E"), Metadata("f", "F")}); },
         [](StateModel& m) { return m.GetListM().size() == 2 && m.GetListM()[1] == Metadata("f", "F"); }},
        {22, [](StateModel& m) { m.SendPresetAction22({{{"UUID", {"n"}}}}); },
         [](StateModel& m) { return m.GetListN() == std::vector<Map> {{{"UUID", {"n"}}}}; }},
        {24, [](StateModel& m) { m.SendPresetAction24(); }, nullptr},
        {25, [](StateModel& m) { m.SetCurrentPresetUUIDQuietly("old"); m.ClearCurrentPreset(); },
         [](StateModel& m) { return m.GetCurrentPresetUUID().empty(); }},
        {26, [](StateModel& m) { m.SendPresetAction26({"tag"}); }, [](StateModel& m) { return m.GetListB() == List {"tag"}; }},
        {27, [](StateModel& m) { m.SendPresetAction27(); }, nullptr},
        {28, [](StateModel& m) { m.SendPresetAction28({"p1", "p2"}, true); },
         [](StateModel& m) { return m.GetListI() == List {"p1", "p2"}; }},
        {29, [](StateModel& m) { m.SendPresetAction29(); }, nullptr},
        {30, [](StateModel& m) { m.SendPresetAction30("from the host"); }, [](StateModel& m) { return m.GetTextG() == "from the host"; }},
        {32, [](StateModel& m) { m.SendPresetAction32(); }, nullptr},
    };
    // A new model for each case, so that data or a code left by an earlier request cannot satisfy
    // a later check.
    for (const Case& c : cases) {
        StateModel model;
        int32_t codeWhenNotified = -1;
        Recorder recorder(model);
        // Reads the code from inside the notification. It stays at -1 if no preset action is
        // raised, so a missing notification cannot pass for a correct code.
        recorder.onNotify = [&](int32_t flags) {
            if (flags == kPresetAction)
                codeWhenNotified = model.GetPresetActionCode();
        };
        c.request(model);
        // Comparing the whole list rejects both a second notification and one of another kind. In
        // case 25 it also shows that the quiet setter run before the clearing adds nothing.
        EXPECT_EQ(recorder.seen, std::vector<int32_t> {kPresetAction}) << c.code;
        EXPECT_EQ(codeWhenNotified, c.code) << "the data and code are in place before the observers look";
        EXPECT_EQ(model.GetPresetActionCode(), c.code);
        // An empty std::function converts to false, which skips the requests without data.
        if (c.stored) {
            EXPECT_TRUE(c.stored(model)) << c.code;
        }
    }
}

TEST(PresetActions, AMetadataMapWithoutUUIDClearsTheCurrentPresetAndStillAnnouncesCode3)
{
    StateModel model;
    model.SetCurrentPresetUUIDQuietly("was-set");
    // Created after the quiet setter, so it records only what the metadata map causes.
    Recorder recorder(model);
    model.SetPresetUUIDFromMetadata({{"PresetName", {"No identity"}}});
    EXPECT_EQ(model.GetCurrentPresetUUID(), "");
    EXPECT_EQ(model.GetPresetActionCode(), 3);
    EXPECT_EQ(recorder.Count(kPresetAction), 1);
    // The map is kept even though it names no preset: only the current UUID is emptied.
    EXPECT_EQ(model.GetMetadataMap().at("PresetName"), std::vector<std::string> {"No identity"});
}

TEST(PresetActions, QuietSettersAndAction28WithoutNotifyStoreWithoutAWord)
{
    StateModel model;
    // Starting values: -1 means no program has been chosen, and 0 means no preset action has been
    // requested.
    EXPECT_EQ(model.GetCurrentProgramIndex(), -1);
    EXPECT_EQ(model.GetPresetActionCode(), 0);
    Recorder recorder(model);
    // With false as the second argument the list is stored but the code stays at 0. The same
    // request with true sets code 28 and notifies.
    model.SendPresetAction28({"pending"}, false);
    EXPECT_EQ(model.GetListI(), std::vector<std::string> {"pending"});
    EXPECT_EQ(model.GetPresetActionCode(), 0);
    model.SetPresetActionCode(17);
    model.SetCurrentPresetUUIDQuietly("quiet");
    // The duplicate "b" collapses and the order is lost, since the values end up in a std::set.
    model.SetStringSet({"b", "a", "b"});
    model.SetListO({"o1", "o2"});
    model.SetCurrentProgramIndex(3);
    // One check after all the quiet setters is enough, because the recorder has been listening
    // since before the first of them.
    EXPECT_TRUE(recorder.seen.empty());
    EXPECT_EQ(model.GetPresetActionCode(), 17);
    EXPECT_EQ(model.GetCurrentPresetUUID(), "quiet");
    EXPECT_EQ(model.GetStringSet(), (std::set<std::string> {"a", "b"}));
    EXPECT_EQ(model.GetListO(), (std::vector<std::string> {"o1", "o2"}));
    EXPECT_EQ(model.GetCurrentProgramIndex(), 3);
}

// The take empties the list as it returns it. An observer that needs the entries must keep the
// result, as a second call finds nothing.
TEST(PresetActions, ListHIsHandedOverOnce)
{
    StateModel model;
    model.SendPresetAction4({"delete-me", "and-me"});
    EXPECT_EQ(model.TakeListH().size(), 2u);
    EXPECT_TRUE(model.TakeListH().empty());
}

TEST(PresetActions, DatabaseQueriesAnswerEmptyWithoutAPresetManager)
{
    StateModel model;
    EXPECT_EQ(model.GetPresetManager(), nullptr);
    // Makes "known" the model's own current preset, so the loop also proves that the query does
    // not fall back on the metadata the model holds itself.
    model.SetLoadedPreset(Metadata("known", "Known"));
    for (const std::string key : {"known", "", "anything"}) {
        // The answer without a manager is a default-constructed record, not an error, so callers
        // have to compare or check its fields to notice that nothing was found.
        EXPECT_EQ(model.GetPresetMetadataFor(key), Halvorn::PresetMetadata {}) << key;
        EXPECT_TRUE(model.CollectPresetsFor(key).empty()) << key;
    }
}

TEST(PresetActions, PackQueriesReadTheRegistryAndIgnoreNamesItDoesNotKnow)
{
    // The registry is shared by the whole process, so it is cleared before the test, to drop names
    // left by others, and again at the end.
    CHalvornPresetPackRegistry& registry = CHalvornPresetPackRegistry::Get();
    registry.ClearForTests();
    StateModel model;
    model.RegisterPresetPack("Vintage");
    model.RegisterPresetPack("Modern");
    model.RegisterPresetPack("Spare");
    // An empty name is not registered: it would otherwise show up among the unassigned packs
    // below.
    model.RegisterPresetPack("");
    model.AddPresetPack("Vintage");
    model.HidePresetPack("Modern");
    // A name restored from the settings that no scan has found yet.
    registry.ReplaceAdded({"Vintage", "Ghost"});
    struct Case {
        const char* name;
        bool added;
        bool hidden;
    };
    // "Ghost" is in the added set but was never registered, so the query answers false for it.
    // Being added counts only for a pack the registry knows.
    const Case cases[] = {{"Vintage", true, false}, {"Modern", false, true}, {"Spare", false, false},
                          {"Ghost", false, false}, {"", false, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(model.IsPackAdded(c.name), c.added) << c.name;
        EXPECT_EQ(model.IsPackHidden(c.name), c.hidden) << c.name;
    }
    EXPECT_TRUE(model.HasUnassignedPacks());
    // Unassigned means registered and neither added nor hidden: of Vintage, Modern and Spare, the
    // first is added and the second hidden, which leaves Spare.
    EXPECT_EQ(model.GetUnassignedPacks(), (std::set<std::string> {"Spare"}));
    // Unlike the query for a single pack, this returns the added set as it is stored, so "Ghost"
    // is included although it is not registered. Its name is therefore not lost while no scan has
    // found it.
    EXPECT_EQ(model.CollectRegisteredStrings(), (std::set<std::string> {"Ghost", "Vintage"}));
    EXPECT_EQ(model.GetHiddenPacks(), (std::set<std::string> {"Modern"}));
    // Assigning the last free pack is what turns the query to false. The unregistered "Ghost" does
    // not count either way.
    model.AddPresetPack("Spare");
    EXPECT_FALSE(model.HasUnassignedPacks());
    registry.ClearForTests();
}

namespace {

// Stands in for a program file by overriding the lookup: index 2 has a preset and any other index
// yields an empty UUID, which loading treats as no preset.
class ProgramPresetModel : public StateModel
{
public:
    std::string GetProgramPresetUUID(int32_t index) const override { return index == 2 ? "program-2" : ""; }
};

}  // namespace

TEST(ProgramPresets, WithoutAProgramFileNothingLoads)
{
    StateModel model;
    Recorder recorder(model);
    // A failed load must leave the index at -1 and stay silent, so a caller can try an index
    // without disturbing the current preset.
    EXPECT_FALSE(model.LoadProgramPreset(0));
    EXPECT_TRUE(recorder.seen.empty());
    EXPECT_EQ(model.GetCurrentProgramIndex(), -1);
}

TEST(ProgramPresets, AProgramWithAPresetBecomesTheCurrentPresetAndIsAnnouncedTwice)
{
    ProgramPresetModel model;
    Recorder recorder(model);
    std::vector<int32_t> codes;
    recorder.onNotify = [&](int32_t flags) {
        // Reads whichever value belongs to the notification being handled, so the codes line up
        // with the recorded flags one to one.
        codes.push_back(flags == kPresetAction ? model.GetPresetActionCode() : model.GetMultistateChangeKind());
    };
    // This failed load runs with the recorder attached, so the two entries expected below also
    // prove that it announced nothing.
    EXPECT_FALSE(model.LoadProgramPreset(1));
    ASSERT_TRUE(model.LoadProgramPreset(2));
    EXPECT_EQ(recorder.seen, (std::vector<int32_t> {kPresetAction, kMultistate}));
    // The preset action arrives first with code 5, the one that setting the current UUID uses, and
    // the multistate notification follows with kind 4.
    EXPECT_EQ(codes, (std::vector<int32_t> {5, 4}));
    EXPECT_EQ(model.GetCurrentProgramIndex(), 2);
    EXPECT_EQ(model.GetCurrentPresetUUID(), "program-2");
}

TEST(PresetComparison, WithoutAPresetManagerItStopsAtOnceAndReportsNothing)
{
    CHalvornMainThread& main = CHalvornMainThread::Get();
    // Manual time must be on before the model schedules anything. The comparison then runs only
    // when the test advances the clock, not at some moment of its own.
    ASSERT_TRUE(main.SetManualMode(true));
    main.SetManualTime(1000);
    {
        StateModel model;
        // Lifts the suppression so that the parameter change below can lead to a comparison at
        // all.
        model.GetPresetCompareAction().SetSuppressed(false);
        model.SetCurrentPresetUUID("current");
        // Attached after the preset is set, so the notification for code 5 is not in the record.
        Recorder recorder(model);
        model.SetParameterValue(1, 1, 0.25f);  // a change of the shown value schedules a comparison
        // Moves the clock far enough for the scheduled comparison to become due, then runs it on
        // this thread before the checks.
        main.AdvanceAndPump(1000);
        // The single entry belongs to the parameter change. A comparison that reported something
        // would add another.
        EXPECT_EQ(recorder.seen, std::vector<int32_t> {0x1});
        EXPECT_EQ(model.GetCurrentPresetUUID(), "current");
        EXPECT_EQ(model.GetPresetActionCode(), 5);
    }
    // The model is already destroyed here. Whatever is still queued runs now, before manual mode
    // ends, and does not leak into the next test.
    main.Pump();
    main.SetManualMode(false);
}

namespace {

// A manager whose database holds one preset: "known", whose stored state is the state given.
class OnePresetManager : public CHalvornPresetManager
{
public:
    // Returns a new copy that the caller owns, so the manager's state can be replaced between
    // cases. An unknown UUID and a known preset without a state both give null, and the comparison
    // has to handle the two alike.
    std::unique_ptr<Halvorn::ProcessState> FindPresetProcessState(const std::string& uuid) const override
    {
        if (uuid != "known" || !state)
            return nullptr;
        return std::make_unique<Halvorn::ProcessState>(*state);
    }
    bool OnNotify(int32_t) override { return true; }
    std::optional<Halvorn::ProcessState> state;
};

// A model that records every verdict the comparison hands over.
class VerdictModel : public StateModel
{
public:
    // Records first and then calls the base class, so the model's own flag still changes and can
    // be checked next to the list of verdicts.
    void SetPresetModified(bool modified) override
    {
        verdicts.push_back(modified);
        StateModel::SetPresetModified(modified);
    }
    std::vector<bool> verdicts;
};

}  // namespace

// Every comparison that reaches the database ends with a verdict: a preset the database lacks, or
// one without a state, is not modified.
TEST(PresetComparison, EveryRunThatReachesTheDatabaseEndsWithAVerdict)
{
    // The model is declared before the manager and so outlives it. That is why the pointer is
    // taken back at the end of the test, before the manager is destroyed.
    VerdictModel model;
    OnePresetManager manager;
    model.SetPresetManager(&manager);
    // Starts from the model's own state and changes one parameter, so exactly that value separates
    // the preset from the live model.
    Halvorn::ProcessState differing = Halvorn::CaptureProcessState(model);
    differing.details->parameters[1].value = 0.75f;
    const struct {
        const char* name;
        const char* uuid;
        bool hasState;
        bool modified;
    } cases[] = {
        {"a preset the database lacks", "unknown", true, false},
        {"a preset without a state", "known", false, false},
        {"a preset that differs", "known", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the state left by the previous case, since one manager serves all three.
        manager.state.reset();
        if (c.hasState)
            manager.state = Halvorn::ProcessState(differing);
        model.SetCurrentPresetUUIDQuietly(c.uuid);
        // Starts from the opposite of the expected flag. For the unknown preset it is true
        // beforehand, so a run that ended without a verdict would leave true and fail.
        model.SetPresetModified(!c.modified);  // a stale flag from before
        // The line above goes through the recording override too, so its entry has to be removed
        // before the run that counts.
        model.verdicts.clear();
        // Called directly, so neither the clock nor the scheduling takes part here.
        model.ComparePresetState();
        EXPECT_EQ(model.GetPresetModified(), c.modified);
        // Requires exactly one verdict per run: none and a repeated one both fail, even where the
        // final flag would be right.
        EXPECT_EQ(model.verdicts, std::vector<bool> {c.modified});
    }
    model.SetPresetManager(nullptr);
}
