// The surface client's paths into and out of a model as large as the client's fixed ids assume:
// 129 host parameters (the processing-order switch 30 and the order entries 120 to 128), four DAW
// parameters, three multistates, two sub-plug-in slots and an engine that records module loads.
// Incoming messages against their effect on the model, change reports after the greeting, the
// track-number hold-off on the manual clock, and the spectrum request's frequency range.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <algorithm>
#include <vector>

#include "CHalvornEngine.h"
#include "Halvorn.Command.Plugin.pb.h"
#include "PassThroughModel.h"
#include "SurfaceClientFixture.h"

namespace {

// One more than the last order entry: that entry has index 120 + 8 = 128, so the model needs
// indices 0 to 128. With a smaller count the highest entries of kFirstOrder + j would name
// parameters that do not exist.
constexpr int kWideParameters = 129;
constexpr int kDawParameters = 4;
constexpr int kSwitch = CHalvornMXClient::kOrderSwitchParameter;
constexpr int kFirstOrder = CHalvornMXClient::kFirstOrderParameter;

// Defaults that make the default order 0, 1, ..., 8 and the switch's default position 0.
float DefaultOf(int index) {
    // Entry j defaults to the value of code j, so parameter 123 gets OrderCodeToValue(3). The
    // order 0 to 8 expected from ReadDefaultProcessOrder rests on this.
    if (index >= kFirstOrder && index < kFirstOrder + 9)
        return CHalvornMXClient::OrderCodeToValue(index - kFirstOrder);
    return index == kSwitch ? 0.0f : 0.5f;
}

// The parameter a test names as the host's change counter; none unless a test sets it.
int g_iCounterParameter = -1;

// 129 continuous parameters.
void DescribeWide(int i, CHalvornAmpParameter& parameter) {
    // The name is all that sets the change counter apart here; its id, default and other settings
    // follow the same rule as its neighbours'. g_iCounterParameter therefore has to be set before
    // the engine is built.
    const std::string name = i == g_iCounterParameter ? CHalvornModel::kChangeCounterName : "Wide " + std::to_string(i);
    // The quotient and remainder by 26 give each index its own id: 0 becomes "wdAa", and 128 = 4 *
    // 26 + 24 becomes "wdEy".
    parameter.Setup(HalvornFourCC('w', 'd', static_cast<char>('A' + i / 26), static_cast<char>('a' + i % 26)), name,
                    name, 0, DefaultOf(i), 101, true, -1);
}

// The engine's DAW parameters and module information as a multi-module engine would have them,
// and a record of the module loads asked of it.
class CWideEngine : public CHalvornEngine {
public:
    // DescribeWide goes in as a template argument, so it must be a plain function and cannot
    // capture anything. That is why the choice of the counter parameter travels through a global.
    explicit CWideEngine(PluginFormatSettings* settings) : CHalvornEngine(0, settings, 0, &linktest::MakePassThroughRigBay<kWideParameters, &DescribeWide>) {}
    int GetSecondTableCount() const override { return kDawParameters; }
    std::string GetModuleInfoText() const override { return moduleInfo; }
    // Records the request and loads nothing. The arguments are copied into Load, so a test can
    // look at them after the call has returned; the responder and the last flag are dropped.
    int LoadModule(const std::string& identifier, const std::string& page, int slot, bool resetValues,
                   IPluginResponder*, bool) override {
        loads.push_back({identifier, page, slot, resetValues});
        return 0;
    }
    // Keeps the payload's type and not its content: the tests compare which kind of command went
    // to which module, and in what order.
    void SendModuleHubMessage(int module, const Halvorn::Interface::Hub::Message& message) override {
        commands.push_back({module, message.payload().type_url()});
    }
    // Grows from the engine's construction on, so it includes the commands of the greeting until a
    // test clears it.
    std::vector<std::pair<int, std::string>> commands;  // module, payload type
    struct Load {
        std::string identifier;
        std::string page;
        int slot;
        bool resetValues;
    };
    std::vector<Load> loads;
    std::string moduleInfo;
};

// Replaces the base fixture's instance with one over a CWideEngine and keeps a raw pointer to that
// engine, through which tests read its records and set its module text. The pointer is used only
// while the effect built over that engine exists; a test that rebuilds the effect must assign a
// new engine first.
class SurfaceModelPathsTest : public SurfaceClientTest {
protected:
    void SetUp() override {
        SurfaceClientTest::SetUp();
        CHalvornModelWithEngine::SetMultistatesEnabled(true);
        // The port goes into the settings before the instance is built, here and in every rebuild
        // below, so that the new client finds the companion's port.
        StorePortSetting(companion.Port());
        PluginFormatSettings settings;
        settings.bUndoEnabled = 1;
        // Three states are needed because the tests switch to state 2, and states count from 0.
        // Undo is enabled above for the case that expects an undo position report.
        settings.iMultistateCount = 3;
        engine = new CWideEngine(&settings);
        effect.reset(new CHalvornEffectVST(&RecordingHost, true, engine, &settings, 0));
        ASSERT_NE(Client(), nullptr);
        // Checks that the wide tables reached the effect. A fatal failure in SetUp makes gtest
        // skip the test body, so no test runs against a model without the fixed indices.
        ASSERT_EQ(effect->GetParameterCount(), kWideParameters);
        ASSERT_EQ(effect->GetSecondTableCount(), kDawParameters);
        // Set on this instance alone: the tests that build their own effect do not repeat it, so
        // cases that load into slot 1 or count slots must use the instance from SetUp.
        effect->SetSubPluginSlotCount(2);
    }
    void TearDown() override {
        SurfaceClientTest::TearDown();
        // The multistate switch and the counter index are static, so they outlive the fixture.
        // Left set, the index would give a later test's engine a change counter at parameter 2.
        CHalvornModelWithEngine::SetMultistatesEnabled(false);
        g_iCounterParameter = -1;
    }
    float Value(int index) const { return effect->GetParameterValue(index, 1); }
    // The codes the order parameters hold.
    std::vector<int32_t> OrderCodes() const {
        std::vector<int32_t> codes;
        for (int j = 0; j < 9; ++j)
            codes.push_back(CHalvornMXClient::OrderValueToCode(Value(kFirstOrder + j)));
        return codes;
    }
    // Writes through setParameter, the host's way in, rather than through a surface message. The
    // list must hold nine codes, since the index is not checked.
    void WriteOrder(const std::vector<int32_t>& codes) {
        for (int j = 0; j < 9; ++j)
            effect->setParameter(kFirstOrder + j, CHalvornMXClient::OrderCodeToValue(codes[static_cast<size_t>(j)]));
    }

    // Opens the instance again over an engine whose parameter 2 is the host's change counter, and
    // waits for its greeting.
    void ReopenWithTheChangeCounterAt2() {
        // The old instance goes before the counter index changes, and the new engine is built
        // after it. Recorded messages are not cleared here, so call this before anything else
        // waits for a greeting: a preset list recorded earlier would end the wait at once and its
        // frames would add to the counts.
        effect.reset();
        g_iCounterParameter = 2;
        StorePortSetting(companion.Port());
        PluginFormatSettings settings;
        engine = new CWideEngine(&settings);
        effect.reset(new CHalvornEffectVST(&RecordingHost, true, engine, &settings, 0));
        // A fatal assertion leaves just this helper, not the test that called it. Callers
        // therefore wrap the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_NE(Client(), nullptr);
        ASSERT_TRUE(Until([&] { return companion.Count(Msg::kPresetList) >= 1; }));
    }

    CWideEngine* engine = nullptr;
};

TEST_F(SurfaceModelPathsTest, IncomingMessagesAndTheirEffectOnTheModel) {
    const std::string settingsFile =
        effect->GetSettingsStore()->GetGroupFileName(CHalvornSettingsStore::PRODUCT);
    // Each case prepares the model, fills one message and checks the model afterwards. The cases
    // share one instance and run in table order, so state carries over: the save_to_multi_state
    // case names state 2 as its source because the case before it switched there.
    struct Case {
        const char* name;
        std::function<void()> setup;
        std::function<void(OSD::ServerMsg&)> build;
        std::function<void()> check;
    } cases[] = {
        {"switch 30 at 0.1 writes the default order with entries 3, 5, 6 as 1, 2, 3",
         [&] { WriteOrder({8, 7, 6, 5, 4, 3, 2, 1, 0}); },
         [](OSD::ServerMsg& m) {
             m.mutable_parameter()->set_id(kSwitch);
             m.mutable_parameter()->set_value(0.1f);
         },
         [&] {
             EXPECT_NEAR(Value(kSwitch), 0.1f, 0.006f);
             // Setup wrote the reversed order, in which only entry 4 already has its default code,
             // so the result shows that the whole order is rewritten and not just entries 3, 5 and
             // 6. Codes may repeat: 1 and 2 each appear twice.
             EXPECT_EQ(OrderCodes(), (std::vector<int32_t>{0, 1, 2, 1, 4, 2, 3, 7, 8}));
         }},
        {"switch 30 at 0.9 in a parameter list",
         [&] { WriteOrder({0, 1, 2, 3, 4, 5, 6, 7, 8}); },
         [](OSD::ServerMsg& m) {
             // The same rule reached through the list message. At 0.9 the entries 3, 5 and 6 take
             // 2, 1 and 3, where 0.1 gave them 1, 2 and 3.
             auto* entry = m.mutable_parameters()->add_values();
             entry->set_id(kSwitch);
             entry->set_value(0.9f);
         },
         [&] { EXPECT_EQ(OrderCodes(), (std::vector<int32_t>{0, 1, 2, 2, 4, 1, 3, 7, 8})); }},
        {"change_order moves the code of entry 2 to place 6 and resets the switch",
         [&] {
             WriteOrder({0, 1, 2, 3, 4, 5, 6, 7, 8});
             // Written from the host's side, the switch leaves the entries alone: the expected
             // result below is a move within the untouched order 0 to 8. The rewrite seen in the
             // first case belongs to a parameter message from the surface.
             effect->setParameter(kSwitch, 0.1f);  // reads as the default position
         },
         [](OSD::ServerMsg& m) {
             m.mutable_change_order()->set_sub_plugin_index(2);
             m.mutable_change_order()->set_position(6);
         },
         [&] {
             // The code is taken out first and then inserted: without 2 the order is 0, 1, 3, 4,
             // 5, 6, 7, 8, and putting 2 at place 6 of that gives 0, 1, 3, 4, 5, 6, 2, 7, 8.
             EXPECT_EQ(OrderCodes(), (std::vector<int32_t>{0, 1, 3, 4, 5, 6, 2, 7, 8}));
             EXPECT_FLOAT_EQ(Value(kSwitch), 0.0f);
         }},
        {"change_order moves a code toward the front",
         [&] { WriteOrder({0, 1, 2, 3, 4, 5, 6, 7, 8}); },
         [](OSD::ServerMsg& m) {
             // Toward the front the codes between the two places shift back by one: 7 leaves place
             // 7 and enters at place 1, so 1 to 6 move to places 2 to 7 and 8 stays.
             m.mutable_change_order()->set_sub_plugin_index(7);
             m.mutable_change_order()->set_position(1);
         },
         [&] { EXPECT_EQ(OrderCodes(), (std::vector<int32_t>{0, 7, 1, 2, 3, 4, 5, 6, 8})); }},
        {"preset_op reaches the preset handlers", [] {},
         [](OSD::ServerMsg& m) {
             // With index -1 instead of a slot number, the uuid becomes the current preset of the
             // instance itself.
             m.mutable_preset_op()->set_sub_plugin_index(-1);
             m.mutable_preset_op()->mutable_load_preset()->set_uuid("surface-preset-1");
         },
         [&] { EXPECT_EQ(effect->GetCurrentPresetUUID(), "surface-preset-1"); }},
        {"set_default_preset", [] {},
         [](OSD::ServerMsg& m) { m.mutable_set_default_preset()->set_uuid("surface-default-1"); },
         [&] { EXPECT_EQ(CHalvornModelWithEngine::GetDefaultPresetText(), "surface-default-1"); }},
        {"setting writes the settings files",
         [&] { effect->GetSettingsStore()->FindProductSetting("TCP_PORT_NR").SetInt(4321); },
         [](OSD::ServerMsg& m) { m.mutable_setting()->set_type(1); },
         [&] {
             // A second store, built from nothing, has to find 4321 although the number was set in
             // the effect's own store, so it must have gone through the file. This fixture's SetUp
             // stores the companion's port again before the next test builds its instance.
             PluginFormatSettings settings;
             CHalvornSettingsStore store(0, &settings,
                                         Halvorn::Settings::MakeBrackwenSettingsConfig(GetHalvornProduct().productString));
             store.AddProductSetting(CHalvornMXClient::TcpPortSetting());
             EXPECT_EQ(store.FindProductSetting("TCP_PORT_NR").GetInt(), 4321);
         }},
        {"multi_state 2 switches to the third state", [] {},
         [](OSD::ServerMsg& m) { m.mutable_multi_state()->set_state(2); },
         [&] { EXPECT_EQ(effect->GetCurrentMultistate(), 2); }},
        {"save_to_multi_state 1 stores the values in state 1",
         [&] { effect->setParameter(7, 0.8f); },
         [](OSD::ServerMsg& m) {
             m.mutable_save_to_multi_state()->set_state_to(1);
             m.mutable_save_to_multi_state()->set_state_from(2);
         },
         [&] {
             // Moves the live value away from 0.8 before the switch, so the 0.8 read afterwards
             // can come only from state 1.
             effect->setParameter(7, 0.3f);
             effect->SwitchMultistate(1);
             EXPECT_NEAR(Value(7), 0.8f, 0.006f);
         }},
        {"set_sub_plugin loads into slot 1, keeping values when asked", [&] { engine->loads.clear(); },
         [](OSD::ServerMsg& m) {
             m.mutable_set_sub_plugin()->set_sub_plugin_index(1);
             m.mutable_set_sub_plugin()->set_plugin_id("module-x");
             m.mutable_set_sub_plugin()->set_page_table_name("page-y");
             m.mutable_set_sub_plugin()->set_retain_values(true);
         },
         [&] {
             ASSERT_EQ(engine->loads.size(), 1u);
             EXPECT_EQ(engine->loads[0].identifier, "module-x");
             EXPECT_EQ(engine->loads[0].page, "page-y");
             EXPECT_EQ(engine->loads[0].slot, 1);
             // The two flags have opposite senses: retain_values true in the message arrives at
             // the engine as resetValues false.
             EXPECT_FALSE(engine->loads[0].resetValues);
         }},
        {"paste_snapshot brings back the copied values",
         [&] {
             // The message carries no values; the clipboard does. Parameter 9 is copied at 0.7 and
             // then moved to 0.2, so reading 0.7 again shows that the paste took place.
             effect->setParameter(9, 0.7f);
             effect->CopyStateToClipboard();
             effect->setParameter(9, 0.2f);
         },
         [](OSD::ServerMsg& m) { m.mutable_paste_snapshot(); },
         [&] { EXPECT_NEAR(Value(9), 0.7f, 0.006f); }},
    };
    ASSERT_FALSE(settingsFile.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.setup();
        OSD::ServerMsg message;
        c.build(message);
        Receive(message);
        // Runs the work waiting on the main loop before the check reads the model.
        Main().Pump();
        c.check();
    }
}

TEST_F(SurfaceModelPathsTest, ProcessOrderIsReadFromTheModelsValues) {
    struct Case {
        const char* name;
        // Decides whether the entries count at all. The last two cases set every entry to 0.0,
        // which the first case reads as code 8, yet their orders are not nine times 8: away from
        // the default position the entry values are ignored.
        float switchValue;
        // Codes do not rise with the values: the nine steps from 0.0 to 1.0 stand for 8, 0, 1, 5,
        // 2, 6, 3, 7, 4. The second case runs the same values downward and gets the same pairs,
        // such as 0.5 for code 2 and 1.0 for code 4.
        std::vector<float> values;  // parameters 120 to 128
        std::vector<int32_t> order;
    } cases[] = {
        // At the switch's default position the entries come from the values, quantised to nine steps.
        {"values, default switch", 0.0f, {0.0f, 0.13f, 0.26f, 0.38f, 0.5f, 0.63f, 0.75f, 0.88f, 1.0f},
         {8, 0, 1, 5, 2, 6, 3, 7, 4}},
        {"switch 0.2 still reads as the default", 0.2f, {1.0f, 0.88f, 0.75f, 0.63f, 0.5f, 0.38f, 0.26f, 0.13f, 0.0f},
         {4, 7, 3, 6, 2, 5, 1, 0, 8}},
        // Away from it, the default order with the switch's three entries.
        {"switch in the middle", 0.5f, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
         {0, 1, 2, 1, 4, 3, 2, 7, 8}},
        {"switch at the top", 1.0f, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
         {0, 1, 2, 2, 4, 1, 3, 7, 8}},
    };
    for (const Case& c : cases) {
        effect->setParameter(kSwitch, c.switchValue);
        for (int j = 0; j < 9; ++j)
            effect->setParameter(kFirstOrder + j, c.values[static_cast<size_t>(j)]);
        EXPECT_EQ(Client()->ComputeProcessOrder(), c.order) << c.name;
    }
    // By now the switch stands at 1.0 and all entries at 0.0, so this order comes from the
    // parameters' defaults and not from their current values.
    EXPECT_EQ(Client()->ReadDefaultProcessOrder(), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(SurfaceModelPathsTest, ChangesAfterTheGreetingAreReportedOnce) {
    ASSERT_TRUE(Until([&] { return companion.Count(Msg::kPresetList) >= 1; }));
    // The greeting tells every DAW parameter and every slot, and has each slot's sub-plug-in
    // enable its preset manager.
    ASSERT_EQ(companion.Count(Msg::kDawParameter), kDawParameters);
    const auto slots = companion.Of(Msg::kSetSubPlugin);
    ASSERT_EQ(slots.size(), 2u);
    EXPECT_EQ(slots[1].set_sub_plugin().sub_plugin_index(), 1);
    EXPECT_FALSE(slots[1].set_sub_plugin().retain_values());
    ASSERT_EQ(companion.Count(Msg::kSubPluginIsLoaded), 2);
    EXPECT_FALSE(companion.Of(Msg::kSubPluginIsLoaded)[1].sub_plugin_is_loaded().is_loaded());
    const std::string kEnable = "type.googleapis.com/Halvorn.Command.Plugin.EnablePresetManager";
    using Command = std::pair<int, std::string>;
    // Slot 0 comes before slot 1, one command each. The list covers everything since the engine
    // was built, so a repeated command would fail here too.
    EXPECT_EQ(engine->commands, (std::vector<Command>{{0, kEnable}, {1, kEnable}}));
    // Each case makes one change and names the message kind that must report it exactly once. The
    // cases build on each other: the emptied favourites list is a change only because the case
    // before it stored two entries.
    struct Case {
        const char* name;
        std::function<void()> change;
        Msg::MsgCase kind;
        std::function<void(const Msg&)> check;
    } cases[] = {
        {"DAW parameter 2", [&] {
             effect->SetSecondValue(2, 1, 0.75f);
             effect->Notify(CHalvornMXClient::kNotifyDawParameters);
         },
         Msg::kDawParameter,
         [](const Msg& m) {
             EXPECT_EQ(m.daw_parameter().id(), 2);
             EXPECT_FLOAT_EQ(m.daw_parameter().value(), 0.75f);
         }},
        {"multistate", [&] { effect->SwitchMultistate(1); }, Msg::kMultiState,
         [](const Msg& m) { EXPECT_EQ(m.multi_state().state(), 1); }},
        {"undo position", [&] {
             effect->setParameter(5, 0.9f);
             effect->CaptureUndoSnapshot();
         },
         Msg::kUndoRedoInfo,
         [&](const Msg& m) {
             EXPECT_EQ(m.undo_redo_info().index(), effect->GetUndoRedoIndex());
             EXPECT_EQ(m.undo_redo_info().size(), effect->GetUndoRedoSize());
         }},
        {"default preset", [&] { effect->SetDefaultPresetUUID("reported-default"); }, Msg::kDefaultPresetInfo,
         [](const Msg& m) { EXPECT_EQ(m.default_preset_info().uuid(), "reported-default"); }},
        {"main-out volume", [&] {
             effect->SetMainOutVolumeSelected(true);
             effect->SetMainOutVolumeUUID("mo-9");
         },
         Msg::kMainOutVolume,
         [](const Msg& m) {
             EXPECT_TRUE(m.main_out_volume().selected());
             EXPECT_EQ(m.main_out_volume().uuid(), "mo-9");
         }},
        {"sub-plug-in information", [&] { engine->moduleInfo = "two modules"; }, Msg::kSubPluginInfo,
         [](const Msg& m) { EXPECT_EQ(m.sub_plugin_info().info(), "two modules"); }},
        {"channel counts", [&] { effect->SetSideChainInputCount(effect->GetSideChainInputCount() + 2); },
         Msg::kChannelConfig,
         [&](const Msg& m) {
             // Compares with the counts the effect has now, after two side-chain inputs were
             // added, so the message must carry the new configuration.
             EXPECT_EQ(m.channel_config().inputs(), effect->GetChannelInputs());
             EXPECT_EQ(m.channel_config().outputs(), effect->GetChannelOutputs());
         }},
        {"limited favourites", [&] { effect->SetFavouriteLimitedTracks({"fav-1", "fav-2"}); },
         Msg::kLimitedFavourites,
         [](const Msg& m) {
             // Must be fatal: it leaves the lambda before uuids(0) and uuids(1) are read from a
             // shorter list.
             ASSERT_EQ(m.limited_favourites().uuids_size(), 2);
             EXPECT_EQ(m.limited_favourites().uuids(0), "fav-1");
             EXPECT_EQ(m.limited_favourites().uuids(1), "fav-2");
         }},
        {"limited favourites emptied", [&] { effect->SetFavouriteLimitedTracks({}); }, Msg::kLimitedFavourites,
         [](const Msg& m) { EXPECT_EQ(m.limited_favourites().uuids_size(), 0); }},
        // A new sub-plug-in in a slot: the slot, its loaded state, the preset manager of the new
        // sub-plug-in and the whole parameter set again.
        {"sub-plug-in of slot 1", [&] { effect->LoadSubPlugin("plug-x", "Page", 1, false, false, 0); }, Msg::kSetSubPlugin,
         [&](const Msg& m) {
             EXPECT_EQ(m.set_sub_plugin().plugin_id(), "plug-x");
             EXPECT_EQ(m.set_sub_plugin().page_table_name(), "Page");
             EXPECT_EQ(m.set_sub_plugin().sub_plugin_index(), 1);
             const auto loaded = companion.Of(Msg::kSubPluginIsLoaded);
             // The list was cleared before the change, so a single entry means that slot 0 is not
             // reported again when slot 1 gets a new sub-plug-in.
             ASSERT_EQ(loaded.size(), 1u);
             EXPECT_TRUE(loaded[0].sub_plugin_is_loaded().is_loaded());
             EXPECT_EQ(loaded[0].sub_plugin_is_loaded().sub_plugin_index(), 1);
             EXPECT_EQ(engine->commands, (std::vector<Command>{{1, kEnable}}));
             EXPECT_EQ(companion.Count(Msg::kParamEx), kWideParameters);
             EXPECT_EQ(companion.Count(Msg::kDawParameter), kDawParameters);
         }},
    };
    for (const Case& c : cases) {
        // Both records start empty for each case, so the counts and the command list below belong
        // to this change alone.
        companion.vMessages.clear();
        engine->commands.clear();
        c.change();
        // Some changes give no sign of their own, such as the plain assignment to moduleInfo; the
        // status notification has the client look at the model again.
        effect->Notify(ModelFlags::kStatus);
        // The report is waited for (the link may be slow on a loaded machine), then a few more
        // ticks let a second one arrive if one were sent.
        Until([&] { return companion.Count(c.kind) >= 1; });
        Ticks(80);
        const auto sent = companion.Of(c.kind);
        // Ends the whole test if the report is absent or doubled, since sent[0] must exist for the
        // check that follows.
        ASSERT_EQ(sent.size(), 1u) << c.name;
        SCOPED_TRACE(c.name);
        c.check(sent[0]);
    }
}

TEST_F(SurfaceModelPathsTest, TheHostsChangeCounterIsNeverDescribed) {
    // Parameter 2 is the host's change counter: neither it nor the DAW parameter of its index is
    // in the greeting, and its changes are not reported.
    ASSERT_NO_FATAL_FAILURE(ReopenWithTheChangeCounterAt2());
    // Collects ids in the order received. Any kind other than kParamEx is read as a DAW parameter,
    // so call it with these two kinds only.
    auto ids = [&](Msg::MsgCase kind) {
        std::vector<int32_t> found;
        for (const Msg& m : companion.Of(kind))
            found.push_back(kind == Msg::kParamEx ? m.param_ex().id() : m.daw_parameter().id());
        return found;
    };
    const std::vector<int32_t> params = ids(Msg::kParamEx);
    EXPECT_EQ(params.size(), static_cast<size_t>(kWideParameters - 1));
    EXPECT_EQ(std::count(params.begin(), params.end(), 2), 0);
    // The DAW table has four entries, 0 to 3; index 2 is left out although that table has a valid
    // parameter there, because the host parameter of the same index is the counter.
    EXPECT_EQ(ids(Msg::kDawParameter), (std::vector<int32_t>{0, 1, 3}));

    // Lets anything still arriving after the preset list come in before the record is cleared, so
    // that the zero count below concerns the counter's change alone.
    Ticks(60);
    companion.vMessages.clear();
    effect->setParameter(2, 0.9f);
    effect->Notify(ModelFlags::kParameters);
    Ticks(80);
    EXPECT_EQ(companion.Count(Msg::kParamEx), 0);
}

TEST_F(SurfaceModelPathsTest, ClosingTheInstanceMovesNeitherTheChangeCounterNorTheHost) {
    // Parameter 2 is the host's change counter (automatable for the host). Closing the instance
    // detaches its surface client, and the observers hear of it; the instance is already past its
    // enable bytes then, so the counter stays where it is and the host is asked for no edit.
    ASSERT_NO_FATAL_FAILURE(ReopenWithTheChangeCounterAt2());
    // While the instance is open, a slot change moves the counter through the host.
    g_vHostCalls.clear();
    effect->Notify(ModelFlags::kSubPluginSlots);
    // Shows that the counter does reach the host while the instance is open. Without this, the
    // empty call list after closing would also pass if the counter did nothing at all.
    ASSERT_FALSE(g_vHostCalls.empty());

    g_vHostCalls.clear();
    effect.reset();
    EXPECT_TRUE(g_vHostCalls.empty()) << g_vHostCalls.size() << " host calls, the first with opcode "
                                      << (g_vHostCalls.empty() ? 0 : g_vHostCalls.front().opcode);
}

TEST_F(SurfaceModelPathsTest, GreetingAsksForTheOscTrackNumberOnlyOfHost11) {
    for (int32_t host : {11, 7}) {
        companion.Stop();
        companion.vMessages.clear();
        effect.reset();
        // Each host gets its own companion and port, so the counts start at zero. It lives for one
        // round, which is why the effect is reset at the end of the loop body, before this
        // companion is destroyed.
        FakeCompanion fresh;
        StorePortSetting(fresh.Port());
        PluginFormatSettings settings;
        engine = new CWideEngine(&settings);
        effect.reset(new CHalvornEffectVST(&RecordingHost, true, engine, &settings, 0));
        // Set before the first pump of this round, so the identifier is in place when the greeting
        // is sent.
        effect->SetHostIdentifier(host);
        ASSERT_TRUE(PumpUntil([&] {
            fresh.Poll();
            return fresh.Count(Msg::kPresetList) >= 1;
        }));
        EXPECT_EQ(fresh.Count(Msg::kAskOscTrackNumber), host == 11 ? 1 : 0) << host;
        effect.reset();
    }
}

TEST_F(SurfaceModelPathsTest, ReleasedHostTrackNumberHoldsEverySendForHalfASecond) {
    ASSERT_TRUE(Until([&] { return companion.Count(Msg::kPresetList) >= 1; }));
    effect->SetDawFeatureFlags(0x2);  // the host's track numbers are in use
    effect->SetTrackNumber(4, TrackSource::kHost);
    ASSERT_EQ(effect->GetNumberSource(), TrackSource::kHost);
    // The greeting already brought one track number; the second is the report of number 4. Waiting
    // for it keeps that report from turning up during the hold-off.
    ASSERT_TRUE(Until([&] { return companion.Count(Msg::kTrackNumber) >= 2; }));
    // From here the manual clock stands still unless the test moves it.
    const int64_t start = 500000;
    Main().SetClock({});
    Main().SetManualTime(start);
    companion.vMessages.clear();
    OSD::ServerMsg released;
    released.mutable_track_number_released();
    Receive(released);
    effect->GetValueArray() = {0.5f};  // a DAW meter that moves
    effect->SetFavouriteTrack(true);
    Ticks(80);
    // The limit itself still belongs to the hold-off: at 500 nothing may have been sent, and at
    // 501 sending resumes.
    Main().SetManualTime(start + 500);
    Ticks(80);
    EXPECT_TRUE(companion.vMessages.empty()) << companion.vMessages.size() << " frames during the hold-off";
    Main().SetManualTime(start + 501);
    ASSERT_TRUE(Until([&] { return companion.Count(Msg::kTrackNumber) >= 1; }));
    EXPECT_EQ(companion.Of(Msg::kTrackNumber)[0].track_number().id(), 4);
    // The meter and the favourite changed during the hold-off, and both still arrive afterwards:
    // the hold-off delays changes and does not drop them.
    ASSERT_TRUE(Until([&] { return companion.Count(Msg::kDawMeter) >= 1 && companion.Count(Msg::kFavourite) >= 1; }));
    effect->GetValueArray().clear();
}

TEST_F(SurfaceModelPathsTest, SpectrumRequestsAskTheAnalyserFrom20HzTo20kHzAndEndWhenHidden) {
    // Comes before the engine is built, which is why the instance from SetUp is thrown away and a
    // new one made.
    UseReadyAnalyser();
    effect.reset();
    StorePortSetting(companion.Port());
    PluginFormatSettings settings;
    engine = new CWideEngine(&settings);
    effect.reset(new CHalvornEffectVST(&RecordingHost, true, engine, &settings, 0));
    ASSERT_TRUE(Until([&] { return companion.Count(Msg::kPresetList) >= 1; }));
    SetVisible(true);
    OSD::ServerMsg request;
    request.mutable_request_fft_data()->set_channel_config(1);
    request.mutable_request_fft_data()->set_num_values(32);
    request.mutable_request_fft_data()->set_fft_block_size(4096);
    Receive(request);
    // Two frames for one request show a running stream and not a single answer.
    ASSERT_TRUE(Until([&] { return companion.Count(Msg::kSendFftData) >= 2; }));
    EXPECT_EQ(CReadyAnalyser::lastSetting.iMode, 1);
    // The request names no frequencies, so the client supplies 20 and 20000 itself.
    EXPECT_FLOAT_EQ(CReadyAnalyser::lastSetting.afSetup[3], 20.0f);
    EXPECT_FLOAT_EQ(CReadyAnalyser::lastSetting.afSetup[4], 20000.0f);

    // Hidden, the stream ends and the tap is switched off: the analysers are handed the stored
    // request with configuration 0.
    SetVisible(false);
    Ticks(60);
    EXPECT_EQ(CReadyAnalyser::lastSetting.iMode, 0);
    EXPECT_EQ(CReadyAnalyser::lastSetting.iNumValues, 32);
    EXPECT_EQ(CReadyAnalyser::lastSetting.aiSetup[0], 4096);
    EXPECT_FLOAT_EQ(CReadyAnalyser::lastSetting.afSetup[3], 20.0f);
    EXPECT_FLOAT_EQ(CReadyAnalyser::lastSetting.afSetup[4], 20000.0f);
    // Cleared after the ticks above, so frames already on their way when the surface was hidden
    // are not counted as a stream that goes on.
    companion.vMessages.clear();
    Ticks(100);
    EXPECT_EQ(companion.Count(Msg::kSendFftData), 0);
}

}  // namespace
