// Sub-plug-in records against a model that stands for a hosting one: four slots, loads that
// succeed or fail as the test says, and a record of what the records asked. How a state with
// sub-plug-ins and a macro mapping is applied and compared, and how a damaged one is refused.
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Halvorn.Interface.Hub.pb.h"
#include "StateModelFixture.h"

using statetest::AlertTexts;
using statetest::Fingerprint;
using statetest::Recorder;
using statetest::StateModel;

namespace {

// Applies, captures and compares states that carry sub-plug-ins, first against HostingModel, which
// answers loads and comparisons itself, then against a plain StateModel with a ModuleEngine
// attached, so that the model's own path to its engine runs too. Slot numbers tie everything
// together: a load sets a slot's identity, then the slot receives its state, or keeps it pending
// if the load failed. Comparison results are numbers, with 0 for equal and 1, 8, 9 and 10 for
// different kinds of difference. An attached engine has to be detached before the test ends.
constexpr int32_t kSubPluginsRestored = 0x20;
constexpr int32_t kCollectionChanged = 0x80000;
// The tests compare the whole alert text, so a change to the wording has to be made here as well.
const char* const kTooNew =
    "WARNING: This project is incompatible with the current version of the plug-in. It was saved with a version of "
    "the plug-in that is too new compared to what is currently running. Please make sure to update to the latest "
    "version or data will be lost.";
const char* const kCorrupt4 = "WARNING: This project contains corrupt data and cannot be read by the plug-in. "
                              "Please contact support@halvorn.example. ERROR 4";

// One LoadSubPlugin call as the model received it. The option argument is not kept.
struct Load {
    std::string pluginId;
    std::string pagetable;
    int32_t slot;
    bool resetDefaults;
    bool clearMidiCC;
    bool trackingOn;  // the change-tracking switches while the load ran
};

// Loads succeed for plug-ins named in `installed`; the state each slot was handed, and the state
// each slot reports, are kept.
class HostingModel : public StateModel {
public:
    // Four slots make 0 to 3 the valid slot numbers, which the cases below rely on with slots 3, 4
    // and -1.
    HostingModel() { SetSubPluginSlotCount(4); }

    // Notes the call and gives the slot its identity even when the load then fails, so a failed
    // slot still knows which plug-in it was meant to hold. Success depends only on the id being a
    // key in `installed`; the bool stored with it is not read.
    bool LoadSubPlugin(const std::string& pluginId, const std::string& pagetable, int32_t slot, bool resetDefaults,
                       bool clearMidiCC, int64_t option) override
    {
        // Combined with "or", so the record shows tracking as on if even one of the two switches
        // was left on during the load.
        loads.push_back({pluginId, pagetable, slot, resetDefaults, clearMidiCC, GetEnableA() || GetEnableB()});
        SetSubPluginIdentity(pluginId, pagetable, slot);
        return installed.count(pluginId) != 0;
    }
    void SetSubPluginState(int32_t slot, const std::string& bytes) override { states[slot] = bytes; }
    // A slot without an entry in `reported` never compares equal, not even with empty bytes. The
    // translated flag does not affect the answer; it is only noted, so a test can check that it
    // was passed on.
    bool CompareSubPluginState(int32_t slot, const std::string& bytes, bool translated) const override
    {
        compared.push_back(translated);
        const auto found = reported.find(slot);
        return found != reported.end() && found->second == bytes;
    }

    std::map<std::string, bool> installed{{"good", true}, {"also", true}};
    std::vector<Load> loads;
    std::map<int32_t, std::string> states;
    std::map<int32_t, std::string> reported;
    // Mutable because the const comparison above has to add to it.
    mutable std::vector<bool> compared;
};

// Sets all three of the fixture's parameters to 0.5, so a model that already holds other values
// changes when this is applied. Host details are present even for an empty list; a test that wants
// none has to reset them.
Halvorn::ProcessState StateWith(std::vector<Halvorn::SubPlugin> subs, int32_t collection = 0)
{
    Halvorn::ProcessState state;
    Halvorn::ProcessDetails details;
    details.num_params = 3;
    details.parameters = {{0, 0.5f, {}}, {1, 0.5f, {}}, {2, 0.5f, {}}};
    Halvorn::QlxHostDetails host;
    host.sub_plugins = std::move(subs);
    host.collection_id = collection;
    details.host_details = std::move(host);
    state.details = std::move(details);
    return state;
}

} // namespace

TEST(SubPluginRecords, LoadIntoTheirSlotsAndAFailedLoadKeepsTheStatePending)
{
    HostingModel model;
    // An older pending state in the slot whose load is about to fail, to show that it is replaced
    // and not kept.
    model.SetPendingSubPluginData(2, "old");
    Recorder recorder(model);
    // Slot 1 is skipped and slot 2 names a plug-in that is not in `installed`, so one pass covers
    // a gap, a failure and a success after the failure.
    ASSERT_TRUE(Halvorn::ApplyProcessState(
        StateWith({{0, "good", "<standard>", "s0"}, {2, "missing", "Alt", "s2"}, {3, "also", "Default", "s3"}}, 5),
        model));
    // Three loads mean that the failure in slot 2 did not keep slot 3 from being tried.
    ASSERT_EQ(model.loads.size(), 3u);
    for (const Load& load : model.loads) {
        EXPECT_TRUE(load.resetDefaults) << load.slot;
        EXPECT_TRUE(load.clearMidiCC) << load.slot;
        EXPECT_FALSE(load.trackingOn) << load.slot;  // the loads do not count as edits
    }
    EXPECT_EQ(model.loads[1].pluginId, "missing");
    EXPECT_EQ(model.loads[1].pagetable, "Alt");
    // Slot 2 is missing here: its state is not handed to a plug-in that did not load, but waits as
    // pending data.
    EXPECT_EQ(model.states, (std::map<int32_t, std::string>{{0, "s0"}, {3, "s3"}}));
    // The failed load replaced the slot's earlier pending state.
    EXPECT_EQ(model.GetPendingSubPluginData(2), "s2");
    EXPECT_EQ(model.GetPendingSubPluginData(0), "");
    EXPECT_EQ(model.GetSubSystemCollection(), 5);
    // Both switches were off during the loads and have to be on again afterwards, or later edits
    // would go untracked.
    EXPECT_TRUE(model.GetEnableA());
    EXPECT_TRUE(model.GetEnableB());
    EXPECT_EQ(recorder.Count(kCollectionChanged), 1);
    // After the loads and the values, the notice that the sub-plug-in states were restored.
    ASSERT_FALSE(recorder.seen.empty());
    // The restored notice has to be the last one, so an observer that reacts to it finds the loads
    // and values already in place.
    EXPECT_EQ(recorder.seen.back(), kSubPluginsRestored);
    EXPECT_TRUE(AlertTexts().empty());

    // The same collection again: no collection notice.
    Recorder again(model);
    // An empty list loads nothing, yet the restored notice is still raised once, because the state
    // does carry host details.
    Halvorn::ApplyProcessState(StateWith({}, 5), model);
    EXPECT_EQ(again.Count(kCollectionChanged), 0);
    EXPECT_EQ(again.Count(kSubPluginsRestored), 1);
}

TEST(SubPluginRecords, MoreRecordsThanSlotsApplyWhatFitsWithTheTooNewWarning)
{
    HostingModel model;
    std::vector<Halvorn::SubPlugin> subs;
    for (int32_t i = 0; i < 4; ++i)
        subs.push_back({i, "good", "Default", "s" + std::to_string(i)});
    // The slot number 3 is valid by itself; the record is dropped for its position in the list.
    // Had it been applied, slot 3 would hold "fifth" and not "s3".
    subs.push_back({3, "good", "Default", "fifth"});  // at list position 4: the model has 4 slots
    auto state = StateWith(subs, 2);
    // Bypass and the collection serve as markers for the steps that come after the sub-plug-ins.
    state.details->bypass = true;
    // Too many records still count as success, with a warning. A slot number outside the table, as
    // in the next test, refuses the whole state.
    ASSERT_TRUE(Halvorn::ApplyProcessState(state, model));
    EXPECT_EQ(model.loads.size(), 4u);
    EXPECT_EQ(model.states[3], "s3");
    EXPECT_EQ(AlertTexts(), std::vector<std::string>{kTooNew});
    // Everything after the sub-plug-ins is still applied.
    EXPECT_EQ(model.GetSubSystemCollection(), 2);
    EXPECT_TRUE(model.GetBypass());
}

TEST(SubPluginRecords, DamagedStatesAreRefusedWholeBeforeAnythingChanges)
{
    struct Case {
        const char* what;
        Halvorn::ProcessState state;
    };
    std::vector<Case> cases;
    // The valid record comes first on purpose: if slots were checked only as each record was
    // loaded, slot 0 would already be filled when the -1 turned up.
    cases.push_back({"a negative slot", StateWith({{0, "good", "Default", "a"}, {-1, "good", "Default", "b"}})});
    // The first number past the end, as four slots run from 0 to 3.
    cases.push_back({"a slot beyond the table", StateWith({{4, "good", "Default", "a"}})});
    cases.push_back({"a huge slot", StateWith({{0x7fffffff, "missing", "Default", "a"}})});
    for (Case& c : cases) {
        HostingModel model;
        // Differs from the 0.5 that the state holds for this parameter, so a partly applied state
        // would change the fingerprint.
        model.SetParameterValue(1, 1, 0.25f);
        const std::string before = Fingerprint(model);
        // Attached after the value was set, so that change is not among the notices and the list
        // has to stay empty.
        Recorder recorder(model);
        c.state.details->bypass = true;
        EXPECT_FALSE(Halvorn::ApplyProcessState(c.state, model)) << c.what;
        // AlertTexts also empties the recorded alerts, so the same check after ApplySnapshot sees
        // only the alert raised there.
        EXPECT_EQ(AlertTexts(), std::vector<std::string>{kCorrupt4}) << c.what;
        EXPECT_TRUE(model.loads.empty()) << c.what;
        EXPECT_EQ(model.GetPendingSubPluginData(-1), "") << c.what;
        EXPECT_EQ(Fingerprint(model), before) << c.what;
        EXPECT_TRUE(recorder.seen.empty()) << c.what;
        // A snapshot holding it, and a host chunk holding that snapshot, are refused the same way.
        Halvorn::Snapshot snapshot;
        snapshot.preset_uuid = "other";
        // A copy, because c.state stays in use by the case table while the snapshot is moved away
        // further down.
        snapshot.process_state = std::make_unique<Halvorn::ProcessState>(c.state);
        Halvorn::ApplySnapshot(snapshot, model);
        EXPECT_EQ(AlertTexts(), std::vector<std::string>{kCorrupt4}) << c.what;
        EXPECT_EQ(Fingerprint(model), before) << c.what;
        // Starts from the model's own chunk and replaces one snapshot, so nothing but the damaged
        // state can make it unfit.
        Halvorn::InternalChunk chunk = Halvorn::PopulateInternalChunk(model);
        chunk.snapshots[0] = std::move(snapshot);
        EXPECT_FALSE(Halvorn::InternalChunkFitsModel(chunk, model)) << c.what;
    }
}

TEST(SubPluginRecords, CompareBySlotPluginPageTableAndTheLoadedState)
{
    HostingModel model;
    // What the live module in slot 1 reports; the stored record's chunk is checked against this
    // and not against the other record's chunk.
    model.reported[1] = "live";
    const Halvorn::SubPlugin stored {1, "good", "<standard>", "live"};
    struct Case {
        const char* what;
        Halvorn::SubPlugin other;
        int32_t expected;
    };
    // The second row shows which chunk matters: the other record holds "whatever" and the result
    // is still 0, since only the stored record's "live" is compared with the model. Ids and page
    // tables are case-sensitive, so "gooD" and "default" count as different. Slot, plug-in and
    // page table all answer 8.
    const Case cases[] = {
        {"the same record", stored, 0},
        {"Default stands for <standard>", {1, "good", "Default", "whatever"}, 0},
        {"another slot", {2, "good", "<standard>", "live"}, 8},
        {"another plug-in", {1, "gooD", "<standard>", "live"}, 8},
        {"another page table", {1, "good", "default", "live"}, 8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stored.Compare(c.other, model, false), c.expected) << c.what;
    // Only this record's chunk is asked about, with the translated flag passed on.
    model.compared.clear();
    // Slot, plug-in and page table match, "Default" being the same as "<standard>", so the
    // comparison gets as far as the state: "stale" is not the reported "live", which gives 9 and
    // not 8.
    EXPECT_EQ(Halvorn::SubPlugin(1, "good", "Default", "stale").Compare(stored, model, true), 9);
    EXPECT_EQ(model.compared, std::vector<bool>{true});

    EXPECT_TRUE(Halvorn::IsSamePageTable("Default", "<standard>"));
    EXPECT_TRUE(Halvorn::IsSamePageTable("<standard>", "<standard>"));
    EXPECT_FALSE(Halvorn::IsSamePageTable("Default", "default"));
    EXPECT_FALSE(Halvorn::IsSamePageTable("<standard>", ""));
}

TEST(SubPluginRecords, StatesCompareOneEightAndNineAsTheirHostDetailsDiffer)
{
    HostingModel model;
    // The states the live slots report. They match the `live` records below, so each case differs
    // only by what it changes itself.
    model.reported = {{0, "a"}, {1, "b"}};
    const auto state = [](std::vector<Halvorn::SubPlugin> subs) { return StateWith(std::move(subs)); };
    const auto live = state({{0, "good", "Default", "a"}, {1, "also", "Default", "b"}});
    // A copy with the host details removed altogether, which is not the same as host details with
    // an empty list.
    Halvorn::ProcessState without = live;
    without.details->host_details.reset();
    struct Case {
        const char* what;
        Halvorn::ProcessState stored;
        int32_t expected;
    };
    // A missing part or a different number of records gives 1. A different plug-in gives 8 even
    // though its state "b" matches what slot 1 reports, and a state that alone differs gives 9.
    const Case cases[] = {
        {"the same sub-plug-ins", live, 0},
        {"host details on one side only", without, 1},
        {"one sub-plug-in less", state({{0, "good", "Default", "a"}}), 1},
        {"another plug-in in slot 1", state({{0, "good", "Default", "a"}, {1, "good", "Default", "b"}}), 8},
        {"slot 1 holds another state", state({{0, "good", "Default", "a"}, {1, "also", "Default", "c"}}), 9},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Halvorn::CompareProcessStates(c.stored, live, model, false), c.expected) << c.what;
    }
    // The other way round gives the same 1, so it does not matter which side lacks the details.
    EXPECT_EQ(Halvorn::CompareProcessStates(live, without, model, false), 1);
}

TEST(SubPluginRecords, ConvertToTheirMessagesAndBack)
{
    Halvorn::QlxHostDetails host;
    // The chunk holds a zero byte and 0xff, which is not valid UTF-8: it is binary data and has to
    // pass unchanged, without the cleaning that texts get. The second record consists of default
    // values only and must still take its place in the list.
    host.sub_plugins = {{2, "plug", "Alt", std::string("\0\x01\xff", 3)}, {0, "", "", ""}};
    host.external_parameters = {{7, 3}, {-1, 12}};
    host.collection_id = 14;
    const auto message = Halvorn::QlxHostDetailsToMessage(host);
    ASSERT_EQ(message.sub_plugins_size(), 2);
    EXPECT_EQ(message.sub_plugins(0).subplugin_index(), 2);
    EXPECT_EQ(message.sub_plugins(0).plugin_id(), "plug");
    EXPECT_EQ(message.sub_plugins(0).pagetable(), "Alt");
    EXPECT_EQ(message.sub_plugins(0).subplugin_chunk(), std::string("\0\x01\xff", 3));
    const Halvorn::QlxHostDetails back(message);
    ASSERT_EQ(back.sub_plugins.size(), 2u);
    EXPECT_EQ(back.sub_plugins[0].chunk, host.sub_plugins[0].chunk);
    EXPECT_EQ(back.sub_plugins[1].index, 0);
    ASSERT_EQ(back.external_parameters.size(), 2u);
    EXPECT_EQ(back.external_parameters[1].external_index, -1);
    EXPECT_EQ(back.external_parameters[1].internal_index, 12);
    EXPECT_EQ(back.collection_id, 14);
    // A collection outside 1..14 is none, read or written.
    for (int32_t id : {-3, 0, 15, 1000}) {
        host.collection_id = id;
        EXPECT_EQ(Halvorn::QlxHostDetailsToMessage(host).collection_id(), 0) << id;
        // A fresh copy that holds collection 14, so the 0 read below has to come from rejecting
        // the id and not from an unset field.
        auto m = message;
        m.set_collection_id(static_cast<Halvorn::Data::Qlx::Collection>(id));
        EXPECT_EQ(Halvorn::QlxHostDetails(m).collection_id, 0) << id;
    }
}

namespace {

// An engine with a module in every slot: loads succeed, each module keeps the state it is given
// and reports equality only when `verdicts` says so, and what reaches the modules is noted.
class ModuleEngine : public CHalvornEngine {
public:
    explicit ModuleEngine(PluginFormatSettings* settings, bool macros = false)
        : CHalvornEngine(1, settings, 0, nullptr, macros)
    {
    }
    // A named module answers 1, with which the model reports the load as done; an empty key
    // answers 3. The module's stored state is left alone, so a test has to set or change it
    // itself.
    int LoadModule(const std::string& key, const std::string&, int slot, bool, IPluginResponder*, bool) override
    {
        calls.push_back("load " + key + " " + std::to_string(slot));
        return key.empty() ? 3 : 1;
    }
    // A module that was never given a state returns no bytes. The check comes first because at()
    // throws for a missing key.
    std::vector<uint8_t> GetModuleChunk(int module) const override { return states.count(module) ? states.at(module) : std::vector<uint8_t>(); }
    void SetModuleChunk(int module, const std::vector<uint8_t>& bytes) override { states[module] = bytes; }
    // Looks only at whether the module is listed and ignores the bytes, so a test can set this
    // verdict against what a comparison of the bytes would say.
    bool ModuleStateEquals(int module, const std::string&, bool) const override { return verdicts.count(module) != 0; }
    void NotifyModuleEditor(int module) override { calls.push_back("preset loaded " + std::to_string(module)); }
    // Logged in the same list as loads, messages and preset notices, so the order across the
    // different calls can be checked.
    void EnableModuleParameterMapping(bool on) override { calls.push_back(on ? "reports on" : "reports off"); }
    void SendModuleHubMessage(int module, const Halvorn::Interface::Hub::Message&) override
    {
        calls.push_back("message " + std::to_string(module));
    }
    std::map<int, std::vector<uint8_t>> states;
    std::set<int> verdicts;
    std::vector<std::string> calls;
};

std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

} // namespace

TEST(SubPluginRecords, TheModelAsksItsEngineAndAnswersForEmptySlotsItself)
{
    StateModel model;
    model.SetSubPluginSlotCount(3);
    // The engine is built on the model's own settings record, so both work from the same format
    // settings.
    ModuleEngine engine(model.GetFormatSettingsRecord());
    model.AttachEngine(&engine);
    EXPECT_TRUE(model.LoadSubPlugin("abcd", "Default", 0, true, false, 0));
    model.SetSubPluginState(0, "module state");
    EXPECT_EQ(engine.states[0], Bytes("module state"));
    // No module was loaded into slot 1; it only holds a state that waits for one. Slot 2 stays
    // entirely empty.
    model.SetPendingSubPluginData(1, "kept");

    struct Case {
        const char* what;
        int32_t slot;
        std::string bytes;
        bool equal;
    };
    // `verdicts` is empty here, so slot 0 can only be equal because its bytes match. For slots
    // without a module the model answers from the pending state, or from no state at all. Empty
    // bytes match the empty slot 2 but not slots 3 and -1, so a slot outside the table is never
    // equal to anything.
    const Case cases[] = {
        {"a loaded module with the same bytes, though it says otherwise", 0, "module state", true},
        {"a loaded module with other bytes", 0, "other", false},
        {"a slot holding the state it was given", 1, "kept", true},
        {"a slot holding another state", 1, "other", false},
        {"an empty slot against no state", 2, "", true},
        {"an empty slot against a state", 2, "x", false},
        {"a slot outside the table", 3, "", false},
        {"a negative slot", -1, "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(model.CompareSubPluginState(c.slot, c.bytes, false), c.equal) << c.what;
    // Now the module itself claims equality although the bytes differ. Either matching bytes or
    // the module's verdict is enough.
    engine.verdicts = {0};
    EXPECT_TRUE(model.CompareSubPluginState(0, "other", false));  // the module's own verdict counts

    // Removes the earlier load from the list, so the expected calls begin with the first notice
    // below.
    engine.calls.clear();
    model.NotifySubPluginLoadedPreset(2);
    model.NotifySubPluginLoadedPreset(3);
    model.SetEngineLoadFlag(false);
    model.SetEngineLoadFlag(true);
    Halvorn::Interface::Hub::Message envelope;
    model.SendMessageToSubPlugin(1, envelope);
    model.SendMessageToSubPlugin(-1, envelope);
    // Six calls went to the model and four reached the engine: slot 3 and slot -1 lie outside the
    // three slots and are dropped without a trace.
    EXPECT_EQ(engine.calls,
              (std::vector<std::string> {"preset loaded 2", "reports off", "reports on", "message 1"}));
    // The engine was declared after the model and is destroyed first, so the model must let go of
    // it here or it would be left with a pointer to a dead object.
    model.AttachEngine(nullptr);
}

TEST(SubPluginRecords, AModelWithSlotsCapturesThemAndItsStateComesBackInAnother)
{
    StateModel source;
    source.SetSubPluginSlotCount(3);
    ModuleEngine sourceEngine(source.GetFormatSettingsRecord());
    source.AttachEngine(&sourceEngine);
    source.LoadSubPlugin("abcd", "<standard>", 0, true, true, 0);
    // The leading zero byte with an explicit length makes sure the state travels as bytes; handled
    // as a C string it would arrive empty.
    source.SetSubPluginState(0, std::string("\0state", 6));
    // Slot 1 is left out, so the captured state has an empty slot between two used ones.
    source.LoadSubPlugin("efgh", "Alt", 2, true, true, 0);
    source.SetSubPluginState(2, "second");
    source.SelectSubSystemCollection(7);
    const Halvorn::ProcessState state = Halvorn::CaptureProcessState(source);
    ASSERT_TRUE(state.details->host_details.has_value());
    const Halvorn::QlxHostDetails& host = *state.details->host_details;
    // All three slots are captured, the empty one included. Its record is what later empties slot
    // 1 of the target.
    ASSERT_EQ(host.sub_plugins.size(), 3u);
    EXPECT_EQ(host.sub_plugins[0].plugin_id, "abcd");
    EXPECT_EQ(host.sub_plugins[0].pagetable, "<standard>");
    EXPECT_EQ(host.sub_plugins[0].chunk, std::string("\0state", 6));
    EXPECT_EQ(host.sub_plugins[1].plugin_id, "");
    EXPECT_EQ(host.sub_plugins[2].index, 2);
    EXPECT_EQ(host.collection_id, 7);

    // Through its message, into another model: the same modules with the same states, and the
    // states compare equal; a module whose state then changes compares 9.
    const Halvorn::ProcessState read =
        Halvorn::ProcessStateFromMessage(Halvorn::ProcessStateToMessage(state), false);
    StateModel target;
    target.SetSubPluginSlotCount(3);
    ModuleEngine targetEngine(target.GetFormatSettingsRecord());
    target.AttachEngine(&targetEngine);
    // Gives the target a module that the state does not have, so applying it has something to
    // clear.
    target.LoadSubPlugin("zzzz", "Default", 1, true, true, 0);
    ASSERT_TRUE(Halvorn::ApplyProcessState(read, target));
    EXPECT_EQ(target.GetSubPluginIdentifier(0), "abcd");
    EXPECT_EQ(target.GetSubPluginIdentifier(1), "");  // emptied, as in the state
    EXPECT_EQ(target.GetSubPluginTextB(2), "Alt");
    EXPECT_EQ(targetEngine.states[0], Bytes(std::string("\0state", 6)));
    EXPECT_EQ(targetEngine.states[2], Bytes("second"));
    EXPECT_EQ(target.GetSubSystemCollection(), 7);
    // Equal in every slot, which includes the emptied slot 1. The target is captured anew for each
    // comparison, so each one sees its current modules.
    EXPECT_EQ(Halvorn::CompareProcessStates(read, Halvorn::CaptureProcessState(target), target, false), 0);
    // Changed directly in the engine, behind the model's back, so the difference is found only if
    // the live module is asked.
    targetEngine.states[2] = Bytes("changed");
    EXPECT_EQ(Halvorn::CompareProcessStates(read, Halvorn::CaptureProcessState(target), target, false), 9);
    // Another plug-in with the same page table in the same slot: the answer moves from 9 to 8, as
    // identity comes before state.
    target.LoadSubPlugin("other", "Alt", 2, true, true, 0);
    EXPECT_EQ(Halvorn::CompareProcessStates(read, Halvorn::CaptureProcessState(target), target, false), 8);
    // A model without slots captures no host details, as before.
    StateModel plain;
    // A model without slots leaves the host details out instead of writing an empty list; by the
    // rules above, comparing that with a state that has them would give 1.
    EXPECT_FALSE(Halvorn::CaptureProcessState(plain).details->host_details.has_value());
    source.AttachEngine(nullptr);
    target.AttachEngine(nullptr);
}

TEST(SubPluginRecords, TheMacroMappingTravelsWithTheStateAndReachesTheEngine)
{
    StateModel source;
    source.SetSubPluginSlotCount(1);
    ModuleEngine sourceEngine(source.GetFormatSettingsRecord(), true);
    source.AttachEngine(&sourceEngine);
    Halvorn::Macro macro;
    macro.iId = 4;
    macro.iOrder = 1;
    // Maps onto follower parameter 2 with two points: a macro value of 0.0 gives 0.25 and 1.0
    // gives 0.75. The last of these is checked again in the target.
    macro.vxMappings.push_back({0, 2, {{0.0f, 0.25f}, {1.0f, 0.75f}}, Halvorn::MODE_CONTINOUS, false});
    macro.xMetadata.sName = "Drive";
    macro.xMetadata.afColour[2] = 0.5f;
    source.SetMacro(macro);
    // Captured, turned into a message and read back, so the mapping has to survive the conversion
    // as well as the capture.
    const Halvorn::ProcessState state =
        Halvorn::ProcessStateFromMessage(Halvorn::ProcessStateToMessage(Halvorn::CaptureProcessState(source)), false);
    ASSERT_TRUE(state.details->mapping.has_value());

    StateModel target;
    target.SetSubPluginSlotCount(1);
    // Built with macros switched on, like the source's engine.
    ModuleEngine targetEngine(target.GetFormatSettingsRecord(), true);
    target.AttachEngine(&targetEngine);
    ASSERT_TRUE(Halvorn::ApplyProcessState(state, target));
    const std::vector<Halvorn::Macro> macros = target.GetMacros();
    ASSERT_EQ(macros.size(), 1u);
    EXPECT_EQ(macros[0].iId, 4);
    EXPECT_EQ(macros[0].xMetadata.sName, "Drive");
    EXPECT_FLOAT_EQ(macros[0].xMetadata.afColour[2], 0.5f);
    ASSERT_EQ(macros[0].vxMappings.size(), 1u);
    EXPECT_EQ(macros[0].vxMappings[0].iFollowerParameter, 2);
    EXPECT_FLOAT_EQ(macros[0].vxMappings[0].vxPoints[1].fMappedValue, 0.75f);
    // The comparison is exact for macro floats, so 0 also shows that no point or colour value was
    // altered on the way.
    EXPECT_EQ(Halvorn::CompareProcessStates(state, Halvorn::CaptureProcessState(target), target, false), 0);
    // Only the name changes, while id, points and colour stay: metadata counts in the comparison,
    // and a difference in the mapping is reported as 10.
    macro.xMetadata.sName = "Tone";
    target.SetMacro(macro);
    EXPECT_EQ(Halvorn::CompareProcessStates(state, Halvorn::CaptureProcessState(target), target, false), 10);
    source.AttachEngine(nullptr);
    target.AttachEngine(nullptr);
}

// A macro list holding points or colour components that are not finite is carried into the model
// and out again as it is, and never compares equal, not even with itself.
TEST(SubPluginRecords, MacroListsWithNumbersThatAreNotFiniteAreCarriedAndNeverEqual)
{
    Halvorn::Data::ParameterMapping::ParameterMappingInfo mapping;
    auto* macro = mapping.add_macro_parameters();
    macro->set_macro_id(2);
    auto* follower = macro->mutable_processing_info()->add_follower_mappings();
    follower->set_follower_param(1);
    follower->set_mapping_mode(Halvorn::Data::ParameterMapping::MODE_CONTINOUS);
    // The first point has a NaN as its mapped value and the second an infinite macro value, so
    // both fields of a point are covered; the colour below adds a negative infinity.
    follower->add_mapping_points()->set_mapped_value(std::nanf(""));
    follower->add_mapping_points()->set_macro_parameter_value(INFINITY);
    macro->mutable_metadata()->mutable_control_color()->set_g(-INFINITY);

    StateModel model;
    model.SetSubPluginSlotCount(1);
    ModuleEngine engine(model.GetFormatSettingsRecord(), true);
    model.AttachEngine(&engine);
    Halvorn::ProcessState state = StateWith({});
    // Without host details the state holds only values and the mapping, so the 10 at the end can
    // come from nowhere else.
    state.details->host_details.reset();
    state.details->mapping = mapping;
    // Called for its side effect: it empties the recorded alerts, so the check after the apply
    // sees only new ones.
    AlertTexts();
    ASSERT_TRUE(Halvorn::ApplyProcessState(state, model));
    EXPECT_TRUE(AlertTexts().empty());
    const std::vector<Halvorn::Macro> macros = model.GetMacros();
    ASSERT_EQ(macros.size(), 1u);
    ASSERT_EQ(macros[0].vxMappings.size(), 1u);
    ASSERT_EQ(macros[0].vxMappings[0].vxPoints.size(), 2u);
    // NaN is unequal to itself, so it has to be tested with isnan; the infinities below can be
    // compared directly.
    EXPECT_TRUE(std::isnan(macros[0].vxMappings[0].vxPoints[0].fMappedValue));
    EXPECT_EQ(macros[0].vxMappings[0].vxPoints[1].fMacroValue, INFINITY);
    EXPECT_EQ(macros[0].xMetadata.afColour[1], -INFINITY);
    // Written back as they came.
    const Halvorn::Data::ParameterMapping::ParameterMappingInfo written = Halvorn::MacrosToMessage(macros);
    EXPECT_TRUE(std::isnan(written.macro_parameters(0).processing_info().follower_mappings(0).mapping_points(0).mapped_value()));
    EXPECT_EQ(written.macro_parameters(0).metadata().control_color().g(), -INFINITY);
    // Never equal, so a preset holding such a list always reads as modified.
    EXPECT_EQ(Halvorn::CompareProcessStates(state, state, model, false), 10);
    model.AttachEngine(nullptr);
}
