// Multistates: the states a new model starts with, the two notifications around a switch, the
// numbering of loaded states, and the inert operations while multistates are switched off.
#include "StateModelFixture.h"

using statetest::Recorder;
using statetest::StateModel;

namespace {

// The fixture's format with room for four multistates. The tests that build a model without it get
// two, which is why the visited list has two entries in the switching test below.
PluginFormatSettings FourStates()
{
    PluginFormatSettings format = statetest::Format();
    format.iMultistateCount = 4;
    return format;
}

// Writes the value and the preset UUID into the source model and captures both in one message. The
// source keeps what was written, so one model can serve several calls in a row, each capture
// taking the latest values.
Halvorn::Data::Snapshot::Snapshot Message(StateModel& source, float value, const std::string& uuid)
{
    source.SetParameterValue(0, 1, value);
    source.SetCurrentPresetUUIDQuietly(uuid);
    return Halvorn::SnapshotToMessage(Halvorn::CaptureSnapshot(source));
}

}  // namespace

TEST(MultistateModel, StartsWithTheCurrentStateVisitedAndAnEmptySnapshotForEach)
{
    StateModel model(FourStates());
    EXPECT_EQ(model.GetVisitedMultistates(), (std::vector<bool> {true, false, false, false}));
    EXPECT_FALSE(model.IsMultistateUnvisited(0));
    EXPECT_TRUE(model.IsMultistateUnvisited(3));
    EXPECT_TRUE(model.IsFirstMultistateCurrent());
    int calls = 0;
    // The callback runs in index order, so the call counter doubles as the index: only call 0 may
    // report itself as current.
    model.ForEachMultistate([&](const Halvorn::Snapshot* snapshot, bool current) {
        ASSERT_NE(snapshot, nullptr);
        EXPECT_TRUE(snapshot->IsEmpty());
        EXPECT_EQ(current, calls == 0);
        ++calls;
    });
    EXPECT_EQ(calls, 4);

    // The setup's snapshots: every multistate holds the state the setup ended with.
    model.SetParameterValue(2, 1, 0.4f);
    // The parameter has to be set first, because this call copies the live values as they are now
    // into each multistate.
    model.TakeInitialSnapshots();
    model.ForEachMultistate([](const Halvorn::Snapshot* snapshot, bool) {
        ASSERT_FALSE(snapshot->IsEmpty());
        EXPECT_FLOAT_EQ(snapshot->process_state->details->parameters[2].value, 0.4f);
    });
    EXPECT_FALSE(model.GetInitialSnapshot().IsEmpty());
}

TEST(MultistateModel, SwitchingStoresTheOldStateAppliesTheNewOneAndAnnouncesBeforeAndAfter)
{
    StateModel model;
    model.SetParameterValue(0, 1, 0.2f);
    model.SetCurrentPresetUUIDQuietly("preset-of-1");
    // Multistate 1 receives 0.2 and its own preset while multistate 0 stays current. The live
    // values then move on to 0.7, so the switch has two distinct states to exchange.
    model.StoreMultistate(1);
    model.SetParameterValue(0, 1, 0.7f);
    model.SetCurrentPresetUUIDQuietly("preset-of-0");

    EXPECT_EQ(statetest::MultistateKindsSeen(model, [&] { model.SwitchMultistate(1); }), (std::vector<int32_t> {5, 3}));
    EXPECT_FLOAT_EQ(model.GetParameterValue(0, 1), 0.2f);
    EXPECT_EQ(model.GetCurrentMultistate(), 1);
    EXPECT_EQ(model.GetCurrentPresetUUID(), "preset-of-1");
    EXPECT_EQ(model.GetVisitedMultistates(), (std::vector<bool> {true, true}));
    // Nothing stored multistate 0 explicitly. Its snapshot comes from the switch, which must
    // capture the live 0.7 and the preset before it overwrites them with those of multistate 1.
    const Halvorn::Snapshot* stored = model.GetMultistateSnapshot(0);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->preset_uuid, "preset-of-0");
    EXPECT_FLOAT_EQ(stored->process_state->details->parameters[0].value, 0.7f);

    // Storing announces 5 and then 1, while setting the index alone announces a single 2.
    EXPECT_EQ(statetest::MultistateKindsSeen(model, [&] { model.StoreMultistate(0); }), (std::vector<int32_t> {5, 1}));
    EXPECT_EQ(statetest::MultistateKindsSeen(model, [&] { model.SetCurrentMultistate(0); }), (std::vector<int32_t> {2}));
}

TEST(MultistateModel, LoadedMessagesAreNumberedFromZeroAndHigherStatesStay)
{
    StateModel source;
    std::vector<Halvorn::Data::Snapshot::Snapshot> messages;
    for (int i = 0; i < 3; ++i)
        messages.push_back(Message(source, 0.1f * (i + 1), "loaded-" + std::to_string(i)));

    StateModel model(FourStates());
    // Index 3 lies just past the three messages, so this snapshot shows whether loading touches
    // states it has no message for.
    model.SetParameterValue(1, 1, 0.9f);
    model.SetCurrentPresetUUIDQuietly("kept");
    model.StoreMultistate(3);
    // The second argument becomes the current multistate, and the whole load raises one
    // notification, not one per message.
    EXPECT_EQ(statetest::MultistateKindsSeen(model, [&] { model.LoadMultistates(messages, 2); }), (std::vector<int32_t> {2}));
    EXPECT_EQ(model.GetCurrentMultistate(), 2);
    for (int i = 0; i < 3; ++i) {
        const Halvorn::Snapshot* s = model.GetMultistateSnapshot(i);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->preset_uuid, "loaded-" + std::to_string(i));
        EXPECT_FLOAT_EQ(s->process_state->details->parameters[0].value, 0.1f * (i + 1));
    }
    EXPECT_EQ(model.GetMultistateSnapshot(3)->preset_uuid, "kept");
}

TEST(MultistateModel, WhileSwitchedOffStoringAndSwitchingDoNothing)
{
    StateModel model;
    model.SetParameterValue(0, 1, 0.3f);
    model.StoreMultistate(1);
    // The stored 0.3 and the live 0.6 differ on purpose: a switch that still worked would bring
    // 0.3 back, and a store that still worked would change the fingerprint.
    model.SetParameterValue(0, 1, 0.6f);
    const std::string before = statetest::Fingerprint(model);

    CHalvornModelWithEngine::SetMultistatesEnabled(false);
    Recorder recorder(model);
    model.StoreMultistate(1);
    model.SwitchMultistate(1);
    // Asked while multistates are off and kept for later, because the setting is static, shared by
    // all models, and is turned back on before the checks.
    const bool unvisited = model.IsMultistateUnvisited(1);
    CHalvornModelWithEngine::SetMultistatesEnabled(true);

    EXPECT_TRUE(recorder.seen.empty());
    EXPECT_FALSE(unvisited);  // nothing counts as unvisited while switched off
    EXPECT_EQ(model.GetCurrentMultistate(), 0);
    EXPECT_FLOAT_EQ(model.GetParameterValue(0, 1), 0.6f);
    EXPECT_EQ(statetest::Fingerprint(model), before);
}
