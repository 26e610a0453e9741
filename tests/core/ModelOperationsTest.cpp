// The model-with-engine bound to an engine on the test gain model: the engine responder, the display
// curve hook, the track and surface state, the sub-plug-in slot tables and the answers the model
// gives where this build hosts no modules.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CHalvornModelWithEngine.h"
#include "Halvorn.Interface.Hub.pb.h"
#include "NotificationRecorder.h"
#include "Project.h"
#include "TestProduct.h"
#include "TestGainModel.h"
#include "runtime/CHalvornMainThread.h"

using Halvorn::OS::CHalvornMainThread;

namespace {

// The notification areas that the tests below count or compare most often, track information and
// sub-plug-in slots, under short names so that the expected values in the tables stay readable.
constexpr int32_t kTrack = ModelFlags::kTrackInfo;
constexpr int32_t kSlots = ModelFlags::kSubPluginSlots;

// Draws the knob values it is given (the visible parameters in order), -1.0 without any.
class CurveRigBay : public enginetest::CTestRigBay
{
public:
    using CTestRigBay::CTestRigBay;
    // Echoes the knob values into the curve, so a test can tell from the points which settings the
    // model passed down. The frequencies are ignored. Any curve index but 0 is refused before the
    // buffer is touched, which lets callers check that a refused curve leaves their data alone.
    bool CalculateDisplayCurve(float* curve, const float*, int count, int curveIndex, const float* knobs) override
    {
        if (curveIndex != 0)
            return false;
        // One knob is read per point, so a caller that passes knobs must not ask for more points
        // than there are values behind the pointer. The set-up test asserts three parameters
        // before it asks for three points.
        for (int i = 0; i < count; ++i)
            curve[i] = knobs ? knobs[i] : -1.0f;
        return true;
    }
};

// Has the signature the engine constructor takes as its rig bay factory; the engines in this
// document are built with its address, so they all draw curves through CurveRigBay.
std::unique_ptr<CHalvornRigBay> MakeCurveRigBay(int64_t rate, int argument)
{
    return std::make_unique<CurveRigBay>(rate, argument);
}

// An engine that reports two ints for every module slot, as a hosting engine would.
class SlotIntEngine : public CHalvornEngine
{
public:
    using CHalvornEngine::CHalvornEngine;
    // The two ranges differ so that a mix-up of the ints or of the slots shows up: slot 1 gives
    // 101 here and 201 from the other method, and neither can be mistaken for the -1 of a reset
    // slot.
    int GetModuleIntA(int slot) const override { return 100 + slot; }
    int GetModuleIntB(int slot) const override { return 200 + slot; }
};

using Recorder = halvorn::test::NotificationRecorder;

// Keeps the main thread object in manual mode for as long as this guard lives. The mode belongs to
// the shared object and not to the guard, so two guards must not overlap: the first to end would
// switch the mode off for the other as well.
struct ManualMainThread {
    ManualMainThread() { CHalvornMainThread::Get().SetManualMode(true); }
    ~ManualMainThread()
    {
        // The pump comes before the mode is switched back, so that it still happens in manual mode
        // and nothing is carried over into the next test.
        CHalvornMainThread::Get().Pump();
        CHalvornMainThread::Get().SetManualMode(false);
    }
};

// The settings shared by the fixture, by BoundModel and by the models that tests build themselves.
// Undo is on, which the identity test relies on when it expects a pending undo snapshot.
PluginFormatSettings Format()
{
    PluginFormatSettings format;
    format.bUndoEnabled = 1;
    format.iMultistateCount = 1;
    return format;
}

// Gives each test a fresh model with a recorder attached and an engine that is built but not yet
// bound. Tests of the unbound state use the model as it is; the others call Bind first.
class ModelOperations : public ::testing::Test
{
protected:
    void SetUp() override { model.AddObserver(&recorder); }
    void TearDown() override { model.RemoveObserver(&recorder); }
    // Binds the engine; afterwards the recorder starts empty.
    void Bind(CHalvornEngine* bound)
    {
        // Set-up itself raises notifications, the mode value among them, so the recorder is
        // cleared afterwards and a test sees just what its own calls raise. A test that wants to
        // see the set-up notifications has to call ModelWithEngineSetup directly.
        model.ModelWithEngineSetup(bound, CHalvornModelWithEngine::kProgramNameLength);
        recorder.seen.clear();
    }

    // The declaration order below matters. The guard comes first so that manual mode is on before
    // the model exists and ends after it is gone. The model is built from format, and the engine's
    // initialiser asks the model for its settings record, so each must follow what it uses.
    ManualMainThread manual;
    PluginFormatSettings format = Format();
    CHalvornModelWithEngine model {format};
    SlotIntEngine engine {0, model.GetFormatSettingsRecord(), 0, &MakeCurveRigBay, true};
    Recorder recorder;
};

// Builds the wire form of a hub message. The sub-plug-in index 3 is there to be replaced: the
// posting test expects -1 in the delivered message, which shows that the model overwrites what the
// sender wrote.
std::string Serialised(uint32_t id)
{
    Halvorn::Interface::Hub::Message message;
    message.set_message_id(id);
    message.set_sub_plugin_index(3);
    return message.SerializeAsString();
}

}  // namespace

// ---- Engine responder ---------------------------------------------------------------------------

TEST_F(ModelOperations, ModuleHubMessageIsPostedWithTheModuleIndexOnlyWhenItParses)
{
    Bind(&engine);
    std::vector<std::pair<uint32_t, uint32_t>> seen;  // message id, sub-plug-in index
    // The handler records an envelope only if the cast succeeds, so hub messages of another type
    // do not disturb the count. It stores copies of the two numbers and keeps no pointer to the
    // message.
    auto handle = model.GetHub().Subscribe([&seen](HubMessage* message, CHalvornModel*) {
        if (const auto* envelope = dynamic_cast<const Halvorn::Interface::Hub::Message*>(GetOwnedMessage(message)))
            seen.emplace_back(envelope->message_id(), envelope->sub_plugin_index());
        return false;
    });
    model.GetHub().PumpMessages();  // this thread owns the hub: posts are dispatched at once

    const std::string valid = Serialised(7);
    const std::string broken = "\x0a\xff";  // a length that runs past the end
    const struct {
        const char* name;
        const void* data;
        int length;
        int answer;
    } cases[] = {
        {"no bytes", nullptr, 0, -1},
        {"length 0", valid.data(), 0, -1},
        {"negative length", valid.data(), -4, -1},
        {"does not parse", broken.data(), int(broken.size()), -1},
        {"a message", valid.data(), int(valid.size()), 0},
    };
    // The four refused cases must answer -1 and post nothing; the last one answers 0 and is seen
    // once. Clearing the list per case keeps a message from being credited to the wrong one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        seen.clear();
        EXPECT_EQ(model.ModuleHubMessage(55, c.data, c.length), c.answer);
        if (c.answer == 0) {
            // The single-model engine knows no module for the slot: index -1.
            ASSERT_EQ(seen.size(), 1u);
            EXPECT_EQ(seen[0].first, 7u);
            EXPECT_EQ(seen[0].second, static_cast<uint32_t>(-1));
        } else {
            EXPECT_TRUE(seen.empty());
        }
    }
}

// No Bind here, so the model has no engine to ask for the module. The message is well-formed,
// which leaves the absent engine as the reason for the -1.
TEST_F(ModelOperations, ModuleHubMessageWithoutEngineIsRefused)
{
    const std::string valid = Serialised(1);
    EXPECT_EQ(model.ModuleHubMessage(0, valid.data(), int(valid.size())), -1);
    EXPECT_EQ(model.GetModuleIndex(0), -1);
}

// Tries the indices on either side of the table, -1 and n, and compares the whole table with a
// copy taken before, so a write that lands on a neighbouring entry would be noticed too.
TEST_F(ModelOperations, StoredDefaultsOutsideTheTableChangeNothing)
{
    Bind(&engine);
    const int32_t n = model.GetParameterCount();
    ASSERT_GT(n, 0);
    std::vector<float> before;
    for (int32_t i = 0; i < n; ++i)
        before.push_back(model.GetStoredDefaultValue(i));
    model.StoreParameterDefaultValue(-1, 0.9f);
    model.StoreParameterDefaultValue(n, 0.9f);
    for (int32_t i = 0; i < n; ++i)
        EXPECT_EQ(model.GetStoredDefaultValue(i), before[size_t(i)]) << i;
    // The valid index shows that the setter does work, so the unchanged table above is not the
    // result of a setter that ignores everything. Storing a default raises no notification,
    // whether the index is valid or not. 0.25 is exact in binary, so plain equality is enough.
    model.StoreParameterDefaultValue(0, 0.25f);
    EXPECT_EQ(model.GetStoredDefaultValue(0), 0.25f);
    EXPECT_TRUE(recorder.seen.empty());
}

// Controller 20 belongs to parameter 1, and the removal is reported for parameter 0, which has
// none. The map notification is still raised, once, while parameter 1 keeps its controller.
TEST_F(ModelOperations, MidiAssignmentReportForAnUnassignedParameterOnlyNotifies)
{
    Bind(&engine);
    model.AssignMidiController(20, 1);
    recorder.seen.clear();
    model.ParameterMidiAssignmentRemoved(0);
    EXPECT_EQ(recorder.seen, std::vector<int32_t> {ModelFlags::kMidiMap});
    EXPECT_EQ(model.GetMidiController(0), -1);
    EXPECT_EQ(model.GetMidiController(1), 20);
}

// ---- Setup: display curve and mode value --------------------------------------------------------

TEST_F(ModelOperations, SetupSetsTheModeValueOnceAndInstallsTheDisplayCurve)
{
    // The model starts without a mode, at -1. Set-up is called directly here because Bind would
    // clear the recorder and with it the single mode notification that is counted below.
    EXPECT_EQ(model.GetModeValue(), -1);
    model.ModelWithEngineSetup(&engine, CHalvornModelWithEngine::kProgramNameLength);
    EXPECT_EQ(model.GetModeValue(), 0);
    EXPECT_EQ(recorder.Count(ModelFlags::kModeValue), 1);

    // The engine's hook draws the settings of row 1, not those the engine runs with.
    const int32_t n = model.GetParameterCount();
    // The curve below has three points and the rig bay reads one knob per point, so a different
    // parameter count must end the test here.
    ASSERT_EQ(n, 3);
    const float shown[] = {0.1f, 0.6f, 0.9f};
    // Writes to row 1 only. If the hook used the engine's running settings instead, the rig bay
    // would get no knobs and the curve would come back as -1.0 throughout.
    for (int32_t i = 0; i < n; ++i)
        model.SetParameterValue(i, 1, shown[i]);
    const HalvornProcessHook& hook = engine.GetProcessingHook()->GetProcessHook();
    ASSERT_TRUE(hook);
    std::vector<float> curve(3, 0.0f);
    const float points[] = {100.0f, 1000.0f, 10000.0f};
    // As the equaliser-curve probes call it: slot -1, then the curve index.
    bool flag = false;
    // With the knobs of row 1 the three points become 0.1, 0.6 and 0.9, the same floats that were
    // stored, so the vectors can be compared exactly.
    ASSERT_TRUE(hook(curve.data(), points, 3, -1, 0, &flag));
    EXPECT_EQ(curve, std::vector<float>(std::begin(shown), std::end(shown)));
    // The fill value 5.0 is neither a knob value nor the -1.0 drawn without knobs, so any write by
    // the refused call would be visible.
    std::vector<float> notDrawn(3, 5.0f);
    EXPECT_FALSE(hook(notDrawn.data(), points, 3, -1, 1, &flag)) << "the model has no curve 1";
    EXPECT_EQ(notDrawn, std::vector<float>(3, 5.0f));

    // The curve of the engine's own settings gets no knob values.
    ASSERT_TRUE(model.CalculateDisplayCurveFor(curve.data(), points, 3, 0, 0, nullptr));
    EXPECT_EQ(curve, std::vector<float>(3, -1.0f));

    std::vector<float> untouched(3, 5.0f);
    EXPECT_FALSE(model.CalculateDisplayCurve(untouched.data(), points, 3, 1, 0, nullptr));
    EXPECT_FALSE(model.CalculateDisplayCurveFor(untouched.data(), points, 3, 1, 0, nullptr));
    EXPECT_EQ(untouched, std::vector<float>(3, 5.0f));
}

// The record lookup answers null in three situations: before an engine is bound, for a negative
// index and for an index past the end. Callers have to check the pointer before they use it.
TEST_F(ModelOperations, EngineParameterRecordsComeFromTheCurrentModel)
{
    EXPECT_EQ(model.GetEngineParameterRecord(0), nullptr);
    Bind(&engine);
    ASSERT_NE(model.GetEngineParameterRecord(0), nullptr);
    EXPECT_EQ(model.GetEngineParameterRecord(0)->m_sName, "Gain");
    EXPECT_EQ(model.GetEngineParameterRecord(-1), nullptr);
    EXPECT_EQ(model.GetEngineParameterRecord(1000), nullptr);
}

// ---- Track information and surface state --------------------------------------------------------

TEST_F(ModelOperations, TrackSourcesFollowThePriorityRules)
{
    using Step = std::function<void(CHalvornModel&)>;
    // Each row runs its steps on a model of its own and then checks the state and the number of
    // track notifications. That number is the total over all steps of the row, not a count per
    // step.
    const struct {
        const char* name;
        // Source 1 is the host, and its values are taken only as far as these flags allow. With 0
        // the host's name, number and colour are all ignored; 255 has bit 32 set and lets a colour
        // in, while 2 does not, since 2 & 32 is 0.
        int32_t dawFlags;
        std::vector<Step> steps;
        std::function<void(const CHalvornModel&)> check;
        int notifications;  // of the track area, during the steps
    } cases[] = {
        {"host values are ignored while the DAW features forbid them", 0,
         {[](CHalvornModel& m) { m.SetTrackName("Host", 1); }, [](CHalvornModel& m) { m.SetTrackNumber(4, 1); },
          [](CHalvornModel& m) { m.SetTrackColour(9, 1); }, [](CHalvornModel& m) { m.SetNameSource(1); }},
         [](const CHalvornModel& m) {
             EXPECT_EQ(m.GetTrackName(1), "");
             EXPECT_EQ(m.GetTrackNumber(1), -1);
             EXPECT_EQ(m.GetTrackColour(1), 0);
             EXPECT_FALSE(m.GetHostNameReceived() || m.GetHostNumberReceived() || m.GetHostColourReceived());
             EXPECT_EQ(m.GetNameSource(), 0);
         },
         0},
        {"the host's name replaces the user's", 255,
         {[](CHalvornModel& m) { m.SetTrackName("Mine", 0); }, [](CHalvornModel& m) { m.SetTrackName("Bus 2", 1); }},
         [](const CHalvornModel& m) {
             EXPECT_EQ(m.GetCurrentTrackName(), "Bus 2");
             EXPECT_EQ(m.GetTrackName(0), "Mine");
             EXPECT_TRUE(m.GetHostNameReceived());
         },
         4},
        {"the companion's name again while selected raises only for new text", 255,
         {[](CHalvornModel& m) { m.SetNameSource(2); }, [](CHalvornModel& m) { m.SetTrackName("App", 2); },
          [](CHalvornModel& m) { m.SetTrackName("App", 2); }},
         [](const CHalvornModel& m) {
             // Three calls give two notifications: selecting source 2 raises one, the first
             // \"App\" raises one, and the second \"App\" changes nothing and raises none.
             EXPECT_EQ(m.GetNameSource(), 2);
             EXPECT_EQ(m.GetCurrentTrackName(), "App");
         },
         2},
        {"a host number of -1 keeps the companion's number selected", 255,
         {[](CHalvornModel& m) { m.SetTrackNumber(12, 2); }, [](CHalvornModel& m) { m.SetTrackNumber(-1, 1); }},
         [](const CHalvornModel& m) {
             // A host number of -1 means there is none to show, so the selection stays at source 2
             // with number 12. The host is nevertheless noted as having answered, so the received
             // flag alone does not tell that a usable number exists.
             EXPECT_EQ(m.GetNumberSource(), 2);
             EXPECT_EQ(m.GetCurrentTrackNumber(), 12);
             EXPECT_EQ(m.GetTrackNumber(1), -1);
             EXPECT_TRUE(m.GetHostNumberReceived());
         },
         2},
        {"a host number takes over from the companion", 255,
         {[](CHalvornModel& m) { m.SetTrackNumber(12, 2); }, [](CHalvornModel& m) { m.SetTrackNumber(3, 1); }},
         [](const CHalvornModel& m) {
             EXPECT_EQ(m.GetNumberSource(), 1);
             EXPECT_EQ(m.GetCurrentTrackNumber(), 3);
         },
         4},
        {"the fourth source always takes the number", 255,
         {[](CHalvornModel& m) { m.SetNumberSource(0); }, [](CHalvornModel& m) { m.SetTrackNumber(8, 3); },
          [](CHalvornModel& m) { m.SetTrackNumber(9, 3); }},
         [](const CHalvornModel& m) {
             // The selection starts at source 0, and a number stored for source 3 moves it there
             // without SetNumberSource being called. The later 9 replaces the 8 in the same
             // source. This also sets the host-number-received flag.
             EXPECT_EQ(m.GetNumberSource(), 3);
             EXPECT_EQ(m.GetCurrentTrackNumber(), 9);
             EXPECT_TRUE(m.GetHostNumberReceived());
         },
         5},
        {"a host colour needs DAW bit 32", 2,
         {[](CHalvornModel& m) { m.SetTrackColour(0xff0000, 1); }, [](CHalvornModel& m) { m.SetColourSource(1); },
          [](CHalvornModel& m) { m.SetTrackColour(0x00ff00, 0); }},
         [](const CHalvornModel& m) {
             EXPECT_EQ(m.GetColourSource(), 0);
             EXPECT_EQ(m.GetCurrentTrackColour(), 0x00ff00);
         },
         1},
        {"sources outside the four are ignored", 255,
         {[](CHalvornModel& m) { m.SetTrackName("x", 4); }, [](CHalvornModel& m) { m.SetTrackNumber(1, -1); },
          [](CHalvornModel& m) { m.SetNameSource(7); }, [](CHalvornModel& m) { m.SetAuxTrackValue(3, 9); },
          [](CHalvornModel& m) { m.SetTrackColour(0x123456, 9); }, [](CHalvornModel& m) { m.SetColourSource(9); },
          [](CHalvornModel& m) { m.SetTrackColour(0x654321, -1); }, [](CHalvornModel& m) { m.SetColourSource(-1); }},
         [](const CHalvornModel& m) {
             // Valid sources are 0 to 3, so 4, 7, 9 and -1 all miss. Setters drop the value
             // without a notification, and getters answer an empty name or colour 0 instead of
             // reading outside the table.
             EXPECT_EQ(m.GetNameSource(), 0);
             EXPECT_EQ(m.GetTrackName(4), "");
             EXPECT_EQ(m.GetColourSource(), 0);
             EXPECT_EQ(m.GetCurrentTrackColour(), 0);
             EXPECT_EQ(m.GetTrackColour(9), 0);
         },
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh model per row is needed because selections and received flags persist: a source
        // chosen in one row would otherwise decide the outcome of the next.
        CHalvornModel fresh {format};
        Recorder seen;
        fresh.AddObserver(&seen);
        // The flags have to be in place before the first step, since the host setters depend on
        // them. The recorder is cleared after that, so whatever the flag change raises is not
        // counted as part of the steps.
        fresh.SetDawFeatureFlags(c.dawFlags);
        seen.seen.clear();
        for (const Step& step : c.steps)
            step(fresh);
        c.check(fresh);
        EXPECT_EQ(seen.Count(kTrack), c.notifications);
        // The recorder is declared after the model and so is destroyed first; it has to be
        // detached while both still exist.
        fresh.RemoveObserver(&seen);
    }
}

// Each setter runs twice with the same value. Comparing the whole recording with a single entry
// proves three things at once: the first call notifies, the repeat does not, and no other area is
// raised.
TEST_F(ModelOperations, SurfaceValuesRaiseTheTrackAreaOnlyWhenChanged)
{
    const struct {
        const char* name;
        std::function<void(CHalvornModel&)> set;
    } setters[] = {
        {"favourite", [](CHalvornModel& m) { m.SetFavouriteTrack(true); }},
        {"favourite-limited tracks", [](CHalvornModel& m) { m.SetFavouriteLimitedTracks({"a", "b"}); }},
        {"main-out volume", [](CHalvornModel& m) { m.SetMainOutVolumeSelected(true); }},
        {"main-out volume UUID", [](CHalvornModel& m) { m.SetMainOutVolumeUUID("u-1"); }},
        {"auxiliary value", [](CHalvornModel& m) { m.SetAuxTrackValue(5, 2); }},
        {"host UUID received", [](CHalvornModel& m) { m.SetHostUUIDReceived(true); }},
        {"UUID source", [](CHalvornModel& m) { m.SetUUIDSource(3); }},
    };
    for (const auto& s : setters) {
        SCOPED_TRACE(s.name);
        recorder.seen.clear();
        s.set(model);
        s.set(model);
        EXPECT_EQ(recorder.seen, std::vector<int32_t> {kTrack});
    }
    EXPECT_EQ(model.GetFavouriteLimitedTracks(), (std::vector<std::string> {"a", "b"}));
    // The value comes first and the source second in SetAuxTrackValue(5, 2), so 5 is read back
    // under source 2.
    EXPECT_EQ(model.GetAuxTrackValue(2), 5);
    EXPECT_EQ(model.GetMainOutVolumeUUID(), "u-1");
}

// Checks the starting values first, since the rows below change the same model. As every row sets
// something that differs from its start, its first call must notify and its repeat must not.
TEST_F(ModelOperations, SurfaceStateStartsEmptyAndRaisesItsAreaOncePerChange)
{
    EXPECT_FALSE(model.IsSurfaceConnected());
    EXPECT_EQ(model.GetWantsTrackNumber(), 0);
    EXPECT_EQ(model.GetSelected(0), -1);
    EXPECT_EQ(model.GetSelected(1), -1);
    EXPECT_EQ(model.GetSubSystemCollection(), -1);
    EXPECT_TRUE(model.GetDawMeterValues().empty());
    const struct {
        const char* name;
        std::function<void(CHalvornModel&)> set;
        // The area differs per setter: connection is reported as status, the three track wishes as
        // status ints, selection as track information, and the collection under the mode value
        // area.
        int32_t flag;
    } setters[] = {
        {"surface connected", [](CHalvornModel& m) { m.SetSurfaceConnected(true); }, ModelFlags::kStatus},
        {"wants a track number", [](CHalvornModel& m) { m.SetWantsTrackNumber(1); }, ModelFlags::kStatusInts},
        {"wants a track name", [](CHalvornModel& m) { m.SetWantsTrackName(1); }, ModelFlags::kStatusInts},
        {"wants a track colour", [](CHalvornModel& m) { m.SetWantsTrackColour(1); }, ModelFlags::kStatusInts},
        {"select state", [](CHalvornModel& m) { m.SetSelected(1, 1); }, kTrack},
        {"sub-system collection", [](CHalvornModel& m) { m.SelectSubSystemCollection(3); }, ModelFlags::kModeValue},
    };
    for (const auto& s : setters) {
        SCOPED_TRACE(s.name);
        recorder.seen.clear();
        s.set(model);
        s.set(model);
        EXPECT_EQ(recorder.seen, std::vector<int32_t> {s.flag});
    }
    EXPECT_TRUE(model.IsSurfaceConnected());
    EXPECT_EQ(model.GetWantsTrackName(), 1);
    EXPECT_EQ(model.GetSelected(1), 1);
    EXPECT_EQ(model.GetSubSystemCollection(), 3);

    // Views come in pairs (1 with 5, 2 with 6, 3 with 7); showing one hides its partner, silently.
    recorder.seen.clear();
    model.ShowSubPlugin(5);
    model.ShowSubPlugin(1);
    // View 0 has no partner and cannot be shown. Asking for it leaves view 1 as it was, which the
    // checks below confirm.
    model.ShowSubPlugin(0);
    EXPECT_TRUE(model.IsSubPluginShown(1));
    EXPECT_FALSE(model.IsSubPluginShown(5));
    EXPECT_FALSE(model.IsSubPluginShown(0));
    EXPECT_TRUE(recorder.seen.empty());
}

TEST_F(ModelOperations, SwitchesAndModeValue)
{
    // The A switches exclude one another: 7 goes on, then 3 goes on and puts 7 back to 0. The
    // request for 4 finds no entry, so it neither adds a key nor turns 3 off.
    model.SetSwitchA(7);
    model.SetSwitchA(3);
    model.SetSwitchA(4);  // no such switch
    const std::map<int32_t, int32_t> expected {{1, 0}, {2, 0}, {3, 1}, {5, 0}, {6, 0}, {7, 0}};
    EXPECT_EQ(model.GetSwitchMapA(), expected);
    model.SetSwitchB(9, 4);
    // The B switches are a plain store of key and value, without the mutual exclusion of the A
    // switches. Neither kind raises a notification.
    EXPECT_EQ(model.GetSwitchMapB().at(9), 4);
    EXPECT_TRUE(recorder.seen.empty());

    // The mode notifications add up to two over this whole part: 2 is set once and repeated
    // silently for the first, the refused request for 5 moves the mode from 2 to 0 for the second,
    // and the repeated request finds 0 already there.
    model.SetModeValue(2);
    model.SetModeValue(2);
    EXPECT_EQ(recorder.Count(ModelFlags::kModeValue), 1);
    // Every mode request is refused and puts the mode back to 0, once.
    EXPECT_FALSE(model.RequestModeValue(5));
    EXPECT_FALSE(model.RequestModeValue(5));
    EXPECT_EQ(model.GetModeValue(), 0);
    EXPECT_EQ(recorder.Count(ModelFlags::kModeValue), 2);
}

// ---- Sub-plug-in slots and program slot data ----------------------------------------------------

TEST_F(ModelOperations, SlotCountResetsEveryEngineIntAndSizesEveryProgram)
{
    Bind(&engine);
    model.SetSubPluginSlotCount(2);
    // Setting text B makes the model ask the engine for the slot's ints, which is where 101 and
    // 201 come from. Each of the two stored ints raises its own slot notification on top of the
    // one for the text.
    model.SetSubPluginTextB(1, "Comp");
    EXPECT_EQ(model.GetSubPluginIntA(1), 101);
    EXPECT_EQ(model.GetSubPluginIntB(1), 201);
    EXPECT_EQ(recorder.Count(kSlots), 4);  // count, text, two ints

    recorder.seen.clear();
    model.SetSubPluginSlotCount(3);
    // Changing the count resets the ints to -1 under a single notification. An observer therefore
    // has to read the ints again when the slot area is raised and cannot wait for a notice per
    // int.
    EXPECT_EQ(recorder.Count(kSlots), 1);
    for (int32_t slot = 0; slot < 3; ++slot) {
        EXPECT_EQ(model.GetSubPluginIntA(slot), -1) << slot;
        EXPECT_EQ(model.GetSubPluginIntB(slot), -1) << slot;
    }
    // Texts survive the resize while the engine ints do not.
    EXPECT_EQ(model.GetSubPluginTextB(1), "Comp");

    // Programs added later get one entry per slot.
    model.SetProgramCount(2);
    recorder.seen.clear();
    // True is returned for the change, for the repeat and for both positions outside the tables,
    // so the answer does not tell whether anything was stored.
    EXPECT_TRUE(model.SetProgramSlotTexts(1, "a", "b", 2));
    EXPECT_TRUE(model.SetProgramSlotTexts(1, "a", "b", 2));
    EXPECT_TRUE(model.SetProgramSlotTexts(1, "a", "b", 3));  // no such slot
    EXPECT_TRUE(model.SetProgramSlotTexts(2, "a", "b", 0));  // no such program
    model.SetProgramSlotText3(1, "c", 2);
    model.SetProgramSlotChunk(1, 2, {1, 2, 3});
    model.SetProgramSlotChunk(1, 2, {1, 2, 3});
    // Three notifications stand for the three real changes: the first pair of texts, the third
    // text and the first chunk. The repeats and the two positions outside the tables add none.
    EXPECT_EQ(recorder.Count(kSlots), 3);
    EXPECT_EQ(model.GetProgramSlotText1(1, 2), "a");
    EXPECT_EQ(model.GetProgramSlotText2(1, 2), "b");
    EXPECT_EQ(model.GetProgramSlotText3(1, 2), "c");
    EXPECT_EQ(model.GetProgramSlotChunk(1, 2), (std::vector<uint8_t> {1, 2, 3}));
    EXPECT_EQ(model.GetProgramSlotText1(1, 3), "");
    EXPECT_TRUE(model.GetProgramSlotChunk(-1, 0).empty());
}

// Setting an identity does two separate things: it consumes the slot's pending data whenever the
// slot exists, and it notifies and schedules the undo and preset checks depending on what changed.
// The rows keep the two apart.
TEST_F(ModelOperations, SubPluginIdentitySchedulesTheChecksOnlyWhenItChanges)
{
    const struct {
        const char* name;
        const char* identifierBefore;
        const char* identifier;
        int32_t slot;
        int notifications;
        bool scheduled;
        const char* pendingAfter;
    } cases[] = {
        {"unchanged identity still takes the pending data", "AbCd", "AbCd", 0, 0, false, ""},
        {"new identity", "", "AbCd", 0, 1, true, ""},
        {"the quiet plug-in is not part of the history", "", "olgw", 0, 1, false, ""},
        {"slot outside the table", "", "AbCd", 5, 0, false, "saved"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CHalvornModel fresh {format};
        fresh.SetSuppressPresetCompare(true);  // the model starts with the undo capture suppressed
        fresh.SetSubPluginSlotCount(2);
        fresh.SetSubPluginIdentity(c.identifierBefore, "Delay", 0);
        // The pending data must be stored after the first identity, because setting an identity
        // for this slot takes the pending data away again.
        fresh.SetPendingSubPluginData(0, "saved");
        // Suppression is lifted only now, when the starting state is complete. Otherwise the
        // preparation itself could leave the checks pending and every row would look scheduled.
        fresh.SetSuppressUndoCapture(false);
        fresh.SetSuppressPresetCompare(false);
        fresh.GetPresetCompareAction().SetSuppressed(false);
        Recorder seen;
        fresh.AddObserver(&seen);
        seen.seen.clear();
        // The answer is true even for slot 5 of 2. What shows that nothing happened there is the
        // untouched pending text \"saved\" and the old identifier in slot 0.
        EXPECT_TRUE(fresh.SetSubPluginIdentity(c.identifier, "Delay", c.slot));
        EXPECT_EQ(seen.Count(kSlots), c.notifications);
        EXPECT_EQ(fresh.GetUndoSnapshotAction().IsPending(), c.scheduled);
        EXPECT_EQ(fresh.GetPresetCompareAction().IsPending(), c.scheduled);
        EXPECT_EQ(fresh.GetPendingSubPluginData(0), c.pendingAfter);
        EXPECT_EQ(fresh.GetSubPluginIdentifier(0), c.slot == 0 ? c.identifier : c.identifierBefore);
        fresh.RemoveObserver(&seen);
    }
}

// ---- Notifications and the answers of a build without hosted modules ----------------------------

TEST_F(ModelOperations, OperationsRaiseTheirFlags)
{
    // The rows share one model and run in order: the second repeats the names the first has set,
    // and the removal needs the macro 3 that the row before has put in the list.
    Bind(&engine);
    Halvorn::Macro macro;
    macro.iId = 3;
    const struct {
        const char* name;
        std::function<void()> run;
        std::vector<int32_t> flags;
    } cases[] = {
        {"module names, even unchanged", [&] { model.SetModuleNameTexts({"a", "b", "c"}); }, {ModelFlags::kModuleNames}},
        {"module names again", [&] { model.SetModuleNameTexts({"a", "b", "c"}); }, {ModelFlags::kModuleNames}},
        {"modules changed", [&] { model.NotifyModulesChanged(); }, {ModelFlags::kModulesChanged}},
        {"module buffers", [&] { model.SubmitModuleBuffers(0, {{1.0f}}); }, {ModelFlags::kParameters}},
        {"macro set", [&] { model.SetMacro(macro); }, {kSlots}},
        {"macro list", [&] { model.SetMacros({macro}); }, {kSlots}},
        {"macro removed", [&] { model.RemoveMacro(3); }, {kSlots}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.seen.clear();
        c.run();
        // The complete recording is compared, so a second notification or one for another area
        // fails the row as well.
        EXPECT_EQ(recorder.seen, c.flags);
    }
    // The two name texts are entries 1 and 2 of the list that was set, counted from 0.
    EXPECT_EQ(model.GetModuleNameTextA(), "b");
    EXPECT_EQ(model.GetModuleNameTextB(), "c");
}

// A new macro list tells the product's project every macro id that existed before or exists
// after, each once and in ascending order.
TEST_F(ModelOperations, ANewMacroListTellsTheProjectTheIdsBeforeAndAfter)
{
    // Stands in for the product's project and keeps each reported id list as a separate entry, so
    // the number of reports can be checked as well as their contents.
    struct MacroProject : Project {
        void MacrosChanged(const std::vector<int32_t>& ids) override { reported.push_back(ids); }
        std::vector<std::vector<int32_t>> reported;
    };
    // The product description has to be replaced before withProject is built, and stay replaced
    // while it is used. The fixture's own model was built earlier and so cannot serve here.
    enginetest::ScopedTestProduct product([](HalvornProductInfo& info) {
        info.makeProject = [] { return std::unique_ptr<Project>(new MacroProject); };
    });
    CHalvornModelWithEngine withProject {format};
    SlotIntEngine macroEngine {0, withProject.GetFormatSettingsRecord(), 0, &MakeCurveRigBay, true};
    withProject.ModelWithEngineSetup(&macroEngine, CHalvornModelWithEngine::kProgramNameLength);
    auto* project = dynamic_cast<MacroProject*>(withProject.GetProject());
    ASSERT_NE(project, nullptr);
    const auto macros = [](std::vector<int32_t> ids) {
        std::vector<Halvorn::Macro> list;
        for (int32_t id : ids) {
            list.emplace_back();
            list.back().iId = id;
        }
        return list;
    };
    // The first list starts from no macros and reports 2 and 3. The second goes from {2, 3} to {1,
    // 3}, so the report is the union 1, 2, 3: id 2 is named although it is gone, which lets the
    // project drop it, and id 3 appears once.
    withProject.SetMacros(macros({2, 3}));
    withProject.SetMacros(macros({1, 3}));
    EXPECT_EQ(project->reported, (std::vector<std::vector<int32_t>> {{2, 3}, {1, 2, 3}}));
}

TEST_F(ModelOperations, MacrosAndModuleStringListsReadBack)
{
    Bind(&engine);
    Halvorn::Macro a;
    a.iId = 3;
    Halvorn::Macro b;
    b.iId = 1;
    model.SetMacros({a, b});
    // The ids come back in ascending order, 1 before 3, although the list was given the other way
    // round.
    EXPECT_EQ(model.GetMacroIds(), (std::vector<int32_t> {1, 3}));
    EXPECT_TRUE(model.HasMacro(3));
    EXPECT_FALSE(model.HasMacro(2));

    model.SetModuleStringList(4, {"x", "y"});
    EXPECT_EQ(model.GetModuleStringList(4), (std::vector<std::string> {"x", "y"}));
    EXPECT_TRUE(model.GetModuleStringList(9).empty());
    // This size check depends on the read above it: only key 4 was set, and looking up key 9 has
    // added an empty list. Code that counts the lists must allow for keys that were merely asked
    // for.
    EXPECT_EQ(model.GetModuleStringLists().size(), 2u);  // asking for key 9 entered it

    // The named string list starts with two empty entries.
    EXPECT_EQ(model.GetNamedStringList(), (std::vector<std::string> {"", ""}));
    model.SetNamedStringList({"n1", "n2"});
    EXPECT_EQ(model.GetNamedStringList(), (std::vector<std::string> {"n1", "n2"}));
}

// Walks one table twice, before and after binding, and expects a neutral answer from each entry:
// -1, false, an empty result or a fixed text. Outputs passed by reference keep their starting
// value.
TEST_F(ModelOperations, NeutralAnswersWithoutEngineOrHostedModules)
{
    HalvornProbeSetting probe;
    const std::string valid = Serialised(2);
    float value = 7.0f;
    float curve = 3.0f;
    const float point = 100.0f;
    const struct {
        const char* name;
        bool bound;  // asked after the engine is bound
        // The calls are wrapped in functions so that they run in the loop below and not while the
        // table is built, when no engine is bound yet.
        std::function<bool()> neutral;
    } cases[] = {
        {"probe added", false, [&] { return model.AddProbe(probe) == -1; }},
        {"probe updated", false, [&] { return !model.UpdateProbe(0, probe); }},
        {"probe removed", false, [&] { return !model.RemoveProbe(0); }},
        {"module index", false, [&] { return model.FindModuleIndex(1) == -1; }},
        {"model event", false, [&] { return model.PostModelEvent(1, 0, 0.5f) == -1; }},
        {"module text", false, [&] { return model.GetModuleText(1, 2).empty(); }},
        {"module information", false, [&] { return model.GetModuleInfoText().empty(); }},
        {"display curve", false, [&] { return !model.CalculateDisplayCurve(&curve, &point, 1, 0, 0, nullptr); }},
        {"display curve for", false, [&] { return !model.CalculateDisplayCurveFor(&curve, &point, 1, 0, 0, nullptr); }},
        {"macros", false, [&] { return model.GetMacroIds().empty() && model.GetMacros().empty(); }},
        {"patch nodes", false, [&] { return model.GetPatchNodes().empty(); }},
        {"module probe", true, [&] { return model.AddProbeForModule(0, probe) == -1; }},
        {"module event", true, [&] { return model.PostModuleEvent(0, 1, {}) == -1; }},
        {"module parameter flag", true, [&] { return !model.GetModuleParameterFlag(0); }},
        {"module meter", true, [&] { return !model.GetModuleMeterValue(0, 0, value) && value == 7.0f; }},
        {"module text of the engine", true, [&] { return model.GetModuleText(1, 2) == "Not Implemented"; }},
        {"module entry text", true, [&] { return model.FindModuleText("a", "b") == "Unknown"; }},
        {"current module", true, [&] { return model.GetCurrentModuleIndex() == -1; }},
        {"hardware mapping",
         true,
         [&] { return model.GetHardwarePluginKeys().empty() && model.GetHardwarePluginMapNames().empty(); }},
        {"not implemented text", true, [&] { return model.GetNotImplementedText() == "Not implemented!"; }},
    };
    // The unbound pass has to come first, because nothing here undoes a binding.
    for (bool bound : {false, true}) {
        if (bound)
            Bind(&engine);
        for (const auto& c : cases) {
            if (c.bound == bound) {
                EXPECT_TRUE(c.neutral()) << c.name;
            }
        }
    }
    // Both curve calls were given this variable as their buffer and refused, so it must still hold
    // its starting value.
    EXPECT_EQ(curve, 3.0f);
    EXPECT_TRUE(recorder.seen.empty());
}

namespace {

// A probe that reports the setting it was made with.
class SettingProbe : public IHalvornProbe
{
public:
    // The setting is copied, so the probe does not depend on the caller's object. GetResult hands
    // out a pointer to that copy, which is valid for as long as the probe lives.
    explicit SettingProbe(const HalvornProbeSetting& setting) : m_xSetting(setting) {}
    const HalvornProbeSetting* GetResult(float) override { return &m_xSetting; }
    const HalvornProbeSetting& GetSetting() const override { return m_xSetting; }
    HalvornProbeSetting m_xSetting;
};

}  // namespace

// With SettingProbe in place a probe's result is its own setting, so the test can follow a setting
// from AddProbe through the engine and back out of GetProbeData.
TEST_F(ModelOperations, ProbeDataIsTheProbesSettingAndNothingForMinusOneOrWithoutEngine)
{
    HalvornRegisterProbeFactory([](const HalvornProbeSetting& setting, int, int, const HalvornProcessHook*) {
        return std::unique_ptr<IHalvornProbe>(new SettingProbe(setting));
    });
    HalvornProbeSetting peak;
    peak.iType = HalvornProbeSetting::PEAK_METER;
    peak.vviConfigurationInputs = {{100, 150, 1}};
    EXPECT_FALSE(model.GetProbeData(0).has_value());  // no engine yet
    Bind(&engine);
    // AddProbe answers -1 without an engine, so the binding above must come first. The id is then
    // needed to read the data back.
    const int32_t id = model.AddProbe(peak);
    ASSERT_GE(id, 0);
    const auto data = model.GetProbeData(id);
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(data->iType, HalvornProbeSetting::PEAK_METER);
    EXPECT_EQ(data->vviConfigurationInputs, peak.vviConfigurationInputs);
    EXPECT_FALSE(model.GetProbeData(-1).has_value());
    // The factory is registered globally and would outlive this test, so it is taken out again for
    // the tests that follow.
    HalvornRegisterProbeFactory(nullptr);
}

// ---- Set-up with the extended features ----------------------------------------------------------

namespace {

// An engine whose input module reports values and texts of its own.
class ModuleValueEngine : public CHalvornEngine
{
public:
    using CHalvornEngine::CHalvornEngine;
    // Each index gets a value of its own, such as 0.07 for index 7, so a value stored in the wrong
    // place is noticed.
    float GetModuleParameter(int index) const override { return 0.01f * static_cast<float>(index); }
    std::string GetModuleParameterDisplayForValue(int index, float value) const override
    {
        // Adding 0.5 before the cast rounds to the nearest whole number. Without it a product that
        // comes out just under 7 would be cut to 6; with it index 7 and value 0.07 give \"shown 7
        // 7\".
        return "shown " + std::to_string(index) + " " + std::to_string(static_cast<int>(value * 100.0f + 0.5f));
    }
    std::string GetModuleParameterLabel(int index) const override { return "unit " + std::to_string(index); }
};

}  // namespace

// A model bound to an engine of the given kind, with or without the extended features.
template <typename Engine>
struct BoundModel {
    // The comma expression writes the flag into format before format is passed to the model, so
    // the model sees it from construction on. This works because format is declared, and therefore
    // initialised, ahead of model. Binding waits for the body, when the engine exists as well.
    explicit BoundModel(bool extended) : format(Format()), model((format.bExtendedFeaturesSupport = extended, format))
    {
        model.ModelWithEngineSetup(&engine, CHalvornModelWithEngine::kProgramNameLength);
    }
    ManualMainThread manual;
    PluginFormatSettings format;
    CHalvornModelWithEngine model;
    // Declared last because its initialiser reads the settings record from the model.
    Engine engine {0, model.GetFormatSettingsRecord(), 0, &MakeCurveRigBay, false};
};

// One engine value fills four places at set-up: the current value, the default, the factory value
// and the value in program 0. The texts come from the engine too, the first one formatted from
// that same value.
TEST(ModelSetup, ExtendedValuesStartFromTheEnginesModuleValues)
{
    BoundModel<ModuleValueEngine> bound(true);
    CHalvornModelWithEngine& model = bound.model;
    for (int i = 0; i < CHalvornEngine::GetExtraParameterEnd(); ++i) {
        SCOPED_TRACE(i);
        const float value = 0.01f * static_cast<float>(i);
        EXPECT_FLOAT_EQ(model.GetExtendedValue(i), value);
        EXPECT_FLOAT_EQ(model.GetExtendedDefaultValue(i), value);
        EXPECT_FLOAT_EQ(model.GetExtendedFactoryValue(i), value);
        EXPECT_EQ(model.GetExtendedTextA(i), "shown " + std::to_string(i) + " " + std::to_string(i));
        EXPECT_EQ(model.GetExtendedTextB(i), "unit " + std::to_string(i));
        // The program starts with the defaults.
        EXPECT_FLOAT_EQ(model.GetExtendedProgramValue(0, i), value);
    }
    // A program added later has one value per extended-features value, all 0.0, and keeps those
    // it is given; the programs before it keep theirs.
    model.SetProgramCount(3);
    EXPECT_FLOAT_EQ(model.GetExtendedProgramValue(2, 1), 0.0f);
    model.SetExtendedProgramValue(2, 1, false, 0.7f);
    EXPECT_FLOAT_EQ(model.GetExtendedProgramValue(2, 1), 0.7f);
    // Program 2 was given 0.7 for value 1; program 0 still has the 0.01 from set-up, so the
    // programs do not share storage.
    EXPECT_FLOAT_EQ(model.GetExtendedProgramValue(0, 1), 0.01f);
}

// Uses the same engine as the test above, which would answer \"unit 0\" and so on. The empty texts
// thus come from the switched-off feature and not from an engine with nothing to say.
TEST(ModelSetup, ExtendedValuesStayUntouchedWithoutTheExtendedFeatures)
{
    BoundModel<ModuleValueEngine> bound(false);
    CHalvornModelWithEngine& model = bound.model;
    for (int i = 0; i < CHalvornEngine::GetExtraParameterEnd(); ++i)
        EXPECT_EQ(model.GetExtendedTextB(i), "") << i;
}

// ---- Module operations against an engine that hosts modules -------------------------------------

namespace {

// Stands for an engine with hosted modules: module 1 is the input module, module 2 the output
// module; each module's plug-in answers value reads with module x 100 + index (+ 0.5 for the
// plug-in's own value read) and has three parameters. Every call the model makes is recorded.
class HostingEngine : public CHalvornEngine
{
public:
    using CHalvornEngine::CHalvornEngine;
    int GetInputModuleIndex() const override { return 1; }
    int GetOutputModuleIndex() const override { return 2; }
    // Modules 0 to 2 exist with three parameters each; any other module answers -1, so a check of
    // the form index < count fails for it even at index 0.
    int GetModuleVisibleParameterCount(int module) const override { return module >= 0 && module < 3 ? 3 : -1; }
    float GetModuleMeterValue(int module, int index, bool valueRead) const override
    {
        // The number encodes who was asked and how: module 2 with index 2 gives 202.0 as a meter
        // and 202.5 as a value read. Halves are exact in a float, so the tests can compare with
        // plain equality.
        return static_cast<float>(module * 100 + index) + (valueRead ? 0.5f : 0.0f);
    }
    void SetModuleLayer(int module, const std::string& layer) override
    {
        calls.push_back("layer " + std::to_string(module) + " " + layer);
        lastLayer = layer;
    }
    // Int A tells whether the layer reached the engine before the model asked for it.
    int GetModuleIntA(int module) const override { return module * 10 + static_cast<int>(lastLayer.size()); }
    bool ModuleStringToParameter(int index, const std::string& text, float& value) const override
    {
        calls.push_back("text " + std::to_string(index) + " " + text);
        value = 0.25f;
        return true;
    }
    void SubmitModuleBuffers(float** buffers, const int* lengths, int count) override
    {
        calls.push_back("buffers " + std::to_string(count));
        // Copies the samples by their lengths, so they can be compared after the call whatever
        // becomes of the pointers. A length of 0 yields an empty vector, which keeps the buffer's
        // place in the list.
        for (int i = 0; i < count; ++i)
            submitted.emplace_back(buffers[i], buffers[i] + lengths[i]);
    }
    // Mutable because the text conversion is a const method and still has to record its call.
    mutable std::vector<std::string> calls;
    std::vector<std::vector<float>> submitted;
    std::string lastLayer;
};

}  // namespace

TEST(ModuleOperations, TextsLayersAndBuffersReachTheEngine)
{
    BoundModel<HostingEngine> bound(false);
    CHalvornModelWithEngine& model = bound.model;
    HostingEngine& engine = bound.engine;
    model.SetSubPluginSlotCount(2);
    // Cleared after the slot count is set, so that the comparison at the end covers just the
    // operations that follow.
    engine.calls.clear();
    Recorder recorder;
    model.AddObserver(&recorder);

    // Text B of a slot is its module's layer, and the slot's engine ints are read after it; a slot
    // outside the table tells the engine nothing.
    model.SetSubPluginTextB(1, "Alt");
    model.SetSubPluginTextB(5, "Nowhere");
    EXPECT_EQ(model.GetSubPluginIntA(1), 13);
    // A text for the current module's parameter is converted by the engine.
    model.SetModuleParameterText(4, "-3 dB");
    // Buffers are handed over as copies with their lengths, after the parameters' notice.
    const std::vector<std::vector<float>> buffers = {{1.0f, 2.0f}, {}, {3.0f}};
    recorder.seen.clear();
    model.SubmitModuleBuffers(0, buffers);
    EXPECT_EQ(recorder.Count(ModelFlags::kParameters), 1);
    // Three entries in this order are the whole traffic: no layer call for slot 5, and the empty
    // middle buffer still counts towards the 3.
    EXPECT_EQ(engine.calls, (std::vector<std::string> {"layer 1 Alt", "text 4 -3 dB", "buffers 3"}));
    EXPECT_EQ(engine.submitted, buffers);
    model.RemoveObserver(&recorder);
}

TEST(ModuleOperations, ModuleValuesAreReadFromTheHostedPlugins)
{
    BoundModel<HostingEngine> bound(false);
    CHalvornModelWithEngine& model = bound.model;

    // The meter rows of a module: indices below the module's parameter count.
    const struct {
        int32_t module;
        int32_t index;
        bool answered;
        // The last valid index is 2, so {2, 2} is answered and {2, 3} is not. A refused read
        // leaves the caller's variable at 7.0, the value it was given beforehand.
        float value;
    } meters[] = {{0, 0, true, 0.0f}, {2, 2, true, 202.0f}, {2, 3, false, 7.0f}, {1, -1, false, 7.0f}, {5, 0, false, 7.0f}};
    for (const auto& c : meters) {
        float value = 7.0f;
        EXPECT_EQ(model.GetModuleMeterValue(c.module, c.index, value), c.answered) << c.module << "/" << c.index;
        EXPECT_EQ(value, c.value) << c.module << "/" << c.index;
    }
    // Values 9 to 17 come from the output module's plug-in, the others from the input module's.
    const struct {
        int32_t index;
        // The pairs 8 and 9, and 17 and 18, sit on both edges of the output module's range: 108.5
        // turns into 209.5, and 217.5 turns back into 118.5. The .5 shows that the plug-in's value
        // read was used and not its meter read.
        float value;
    } values[] = {{8, 108.5f}, {9, 209.5f}, {17, 217.5f}, {18, 118.5f}, {0, 100.5f}};
    for (const auto& c : values)
        EXPECT_EQ(model.GetModuleValue(c.index), c.value) << c.index;
}

// The enable switch and the smooth-bypass service set the same flag, the engine's current circuit
// model's: value 15 of the extended features mirrors it (1.0 meaning off) without notification, but
// only when the model has extended features; 0x1000000 is raised only when the flag changes.
TEST(ModuleOperations, TheEnableSwitchIsMirroredInExtendedValue15)
{
    using Setter = void (*)(CHalvornModelWithEngine&, bool);
    const struct {
        const char* name;
        Setter set;
    } setters[] = {
        {"SetEnabled", [](CHalvornModelWithEngine& m, bool on) { m.SetEnabled(on); }},
        {"SetSmoothBypass", [](CHalvornModelWithEngine& m, bool on) { m.SetSmoothBypass(on); }},
    };
    const struct {
        bool enabled;
        float value;
        // The steps build on one another, starting from a flag that is off: on notifies, on again
        // does not, off notifies, off again does not.
        size_t notices;
    } steps[] = {{true, 0.0f, 1}, {true, 0.0f, 0}, {false, 1.0f, 1}, {false, 1.0f, 0}};
    for (const auto& setter : setters) {
        for (const bool extended : {true, false}) {
            SCOPED_TRACE(::testing::Message() << setter.name << (extended ? " with" : " without")
                                              << " extended features");
            // A new model and engine for each combination puts the flag back to off, which the
            // first step depends on.
            BoundModel<ModuleValueEngine> bound(extended);
            CHalvornModelWithEngine& model = bound.model;
            if (!extended)
                model.SetExtendedValueCount(20);  // values to write to, in a model without the features
            Recorder recorder;
            model.AddObserver(&recorder);
            for (const auto& step : steps) {
                // The mirror is written on every call, also when the switch itself stays as it is.
                model.SetExtendedValue(15, false, 0.5f);
                recorder.seen.clear();
                setter.set(model, step.enabled);
                EXPECT_EQ(bound.engine.GetSmoothBypass(), step.enabled);
                EXPECT_EQ(model.GetSmoothBypass(), step.enabled);
                EXPECT_EQ(model.GetExtendedValue(15), extended ? step.value : 0.5f) << step.enabled;
                EXPECT_EQ(std::count(recorder.seen.begin(), recorder.seen.end(), 0x1000000), long(step.notices));
                // A mirror write is silent, so an observer that shows value 15 has to follow
                // 0x1000000 instead of the extended values area.
                EXPECT_EQ(std::count(recorder.seen.begin(), recorder.seen.end(), ModelFlags::kExtendedValues), 0);
            }
            model.RemoveObserver(&recorder);
        }
    }
    // Without an engine there is no flag: it reads false and setting it changes nothing.
    ManualMainThread manual;
    PluginFormatSettings format = Format();
    CHalvornModelWithEngine alone(format);
    Recorder recorder;
    alone.AddObserver(&recorder);
    alone.SetSmoothBypass(true);
    EXPECT_FALSE(alone.GetSmoothBypass());
    EXPECT_EQ(std::count(recorder.seen.begin(), recorder.seen.end(), 0x1000000), 0);
    alone.RemoveObserver(&recorder);
}
