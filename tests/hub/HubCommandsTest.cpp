// The project's command filter and its handlers against a real model: which commands are
// consumed, what each answers to the host, what it changes, and what it refuses (slot indices
// outside the model's table, values outside 0..1, programs and packs of other plug-ins).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "CHalvornHWMapping.h"
#include "CHalvornPluginPagetable.h"
#include "Halvorn.Command.Plugin.AvailableSubpluginsRequest.pb.h"
#include "Halvorn.Command.Plugin.CopiedSnapshot.pb.h"
#include "Halvorn.Command.Plugin.DecodeQRBFile.pb.h"
#include "Halvorn.Command.Plugin.DefaultProgram.pb.h"
#include "Halvorn.Command.Plugin.LoadSubplugin.pb.h"
#include "Halvorn.Command.Plugin.LoadedSubpluginRequest.pb.h"
#include "Halvorn.Command.Plugin.PresetChanged.pb.h"
#include "Halvorn.Command.Plugin.PrintParam.pb.h"
#include "Halvorn.Command.Plugin.Probe.pb.h"
#include "Halvorn.Command.Plugin.SetPatchNodes.pb.h"
#include "Halvorn.Command.Plugin.SetProcessState.pb.h"
#include "Halvorn.Command.Plugin.SubPluginLoadedPreset.pb.h"
#include "Halvorn.Command.Plugin.UpdatedSubPlugin.pb.h"
#include "Halvorn.Command.Plugin.UpdatedSubPluginBypass.pb.h"
#include "Halvorn.Command.Plugin.pb.h"
#include "Halvorn.Data.AvailableSubplugins.pb.h"
#include "Halvorn.Data.LoadedSubplugin.pb.h"
#include "Halvorn.File.QRB.pb.h"
#include "Halvorn.Interface.Hub.pb.h"
#include "HalvornPresetPack.h"
#include "HalvornLegacyIdentities.h"
#include "HalvornProductHooks.h"
#include "HubCommandHandlers.h"
#include "Project.h"
#include "StateModelFixture.h"
#include "TempHome.h"

namespace {

namespace Plugin = Halvorn::Command::Plugin;
using Envelope = Halvorn::Interface::Hub::Message;

// The flag the CopiedSnapshot test counts among the recorded notifications. Two commands must give
// it twice, so the model may not merge equal notices.
constexpr int32_t kCopyCounterFlag = 0x40000000;

// The state test model with four sub-plug-in slots, keeping what it hands to the host.
class CommandModel : public statetest::StateModel {
public:
    // Valid slots are 0 to 3. The tests below rely on this: 4 is the first index past the table,
    // and 7 and negative numbers are outside it as well.
    CommandModel() { SetSubPluginSlotCount(4); }
    // Goes through the serialized bytes, so what the tests inspect is what a host would parse, and
    // the stored envelope does not depend on the lifetime of the caller's message. A parse failure
    // is reported but the envelope is still stored, so the size of the list counts the calls
    // either way.
    int32_t SendToHost(const google::protobuf::Message& message) override {
        Envelope envelope;
        EXPECT_TRUE(envelope.ParseFromString(message.SerializeAsString()));
        sent.push_back(envelope);
        return 0;
    }
    // In the order of sending. Tests that send several commands through one model clear it in
    // between, so that index 0 is the answer to the latest command.
    std::vector<Envelope> sent;
};

// Packs the command into the envelope's payload, whose type URL is what tells one command from
// another. The envelope is handed over as a pointer to the protobuf base class because a hub
// message can hold other things too, such as the ParamSet used in the first test.
template <class T>
HubMessage EnvelopeOf(const T& command, int64_t functionId = 0, uint32_t subPluginIndex = 0) {
    auto envelope = std::make_unique<Envelope>();
    envelope->mutable_payload()->PackFrom(command);
    envelope->set_function_id(functionId);
    envelope->set_sub_plugin_index(subPluginIndex);
    return HubMessage{std::unique_ptr<google::protobuf::Message>(std::move(envelope))};
}

// Calls the filter directly instead of posting on the hub, so the return value is the filter's own
// verdict: true for consumed. The message is destroyed on return, so a test sees only what the
// model changed, sent or recorded.
template <class T>
bool Filter(CommandModel& model, const T& command, int64_t functionId = 0, uint32_t subPluginIndex = 0) {
    HubMessage message = EnvelopeOf(command, functionId, subPluginIndex);
    return Project::FilterHubMessage(&message, &model);
}

// Unpacking fails when the payload is of another type. The failure is not fatal: the type URL is
// printed and a default answer is returned, so the checks that follow it still run, against empty
// fields.
template <class T>
T AnswerOf(const Envelope& envelope) {
    T answer;
    EXPECT_TRUE(envelope.payload().UnpackTo(&answer)) << envelope.payload().type_url();
    return answer;
}

// Gives values[i] the parameter index i and sets the parameter count to match. Nothing is clamped
// here, so a test can put 7.0, -0.25 or NaN on the wire and see what the handler makes of it.
Plugin::SetProcessState StateCommand(std::vector<float> values, bool requiresAnswer) {
    Plugin::SetProcessState command;
    auto* details = command.mutable_process_state()->mutable_process_details();
    details->set_num_params(static_cast<int32_t>(values.size()));
    for (size_t i = 0; i < values.size(); ++i) {
        auto* parameter = details->add_parameters();
        parameter->set_index(static_cast<int32_t>(i));
        parameter->set_value(values[i]);
    }
    command.set_requires_answer(requiresAnswer);
    return command;
}

class HubCommands : public ::testing::Test {
protected:
    // Runs before each test of this fixture, so the handlers are installed many times in one
    // process and the installation has to bear repetition.
    void SetUp() override { InstallHubCommandHandlers(); }
    // The page-table source outlives a single test. Left in place, it would answer the later test
    // that expects the tables to come from the installed map files.
    void TearDown() override { Halvorn::Hub::SetPagetableSource(nullptr); }
};

}  // namespace

// Commands that change nothing in these products: consumed or not, nothing sent, nothing changed.
TEST_F(HubCommands, CommandsWithoutEffectAreConsumedAsTheTableSaysAndChangeNothing) {
    Plugin::DestroyProbe destroy;
    destroy.set_index(3);
    Plugin::GetProbeData get;
    get.set_index(-7);
    // The commands have different types, so each case wraps its own call in a function. The
    // expected verdict is kept apart from the effects, since a command may be consumed or passed
    // on and must leave the model alone in both cases.
    struct Case {
        const char* name;
        std::function<bool(CommandModel&)> send;
        bool consumed;
    };
    const Case cases[] = {
        {"DestroyProbe", [&](CommandModel& m) { return Filter(m, destroy); }, true},
        {"GetProbeData", [&](CommandModel& m) { return Filter(m, get); }, true},
        {"PrintParam", [](CommandModel& m) { return Filter(m, Plugin::PrintParam()); }, false},
        {"SubPluginLoadedPreset", [](CommandModel& m) { return Filter(m, Plugin::SubPluginLoadedPreset()); }, true},
        {"HubNotify to slot 3", [](CommandModel& m) { return Filter(m, Plugin::HubNotify(), 0, 3); }, true},
        {"HubNotify to a slot the model lacks", [](CommandModel& m) { return Filter(m, Plugin::HubNotify(), 0, 0xFFFFFFFFu); }, true},
        {"an unknown command", [](CommandModel& m) { return Filter(m, Plugin::PresetChanged()); }, false},
        {"an envelope without payload", [](CommandModel& m) {
             // The envelope is of the right type but its payload names no command, so there is no
             // handler to choose and the filter has to return false.
             HubMessage message{std::unique_ptr<google::protobuf::Message>(new Envelope())};
             return Project::FilterHubMessage(&message, &m);
         }, false},
        {"a message that is not an envelope", [](CommandModel& m) {
             // HubNotify is consumed when it arrives in an envelope, as two cases above show.
             // Bare, it must be passed on: the filter looks for the envelope first and not for the
             // command type.
             HubMessage message{std::unique_ptr<google::protobuf::Message>(new Plugin::HubNotify())};
             return Project::FilterHubMessage(&message, &m);
         }, false},
        {"a parameter item", [](CommandModel& m) {
             // The hub carries parameter changes as well as protobuf messages. The filter must
             // neither consume this one nor apply the value 1.0 to parameter 0, which the
             // fingerprint would show.
             HubMessage message{Halvorn::ModelHub::ParamSet{0, 1.0f}};
             return Project::FilterHubMessage(&message, &m);
         }, false},
    };
    for (const Case& c : cases) {
        CommandModel model;
        // Gives the model a value that a handler could overwrite. The order matters: the value is
        // set before the fingerprint is taken and before the recorder exists, so that only the
        // command itself can cause a difference or a recorded notice.
        model.SetParameterValue(1, 1, 0.25f);
        const std::string before = statetest::Fingerprint(model);
        statetest::Recorder recorder(model);
        EXPECT_EQ(c.send(model), c.consumed) << c.name;
        EXPECT_TRUE(model.sent.empty()) << c.name;
        EXPECT_TRUE(recorder.seen.empty()) << c.name;
        EXPECT_EQ(statetest::Fingerprint(model), before) << c.name;
    }
}

TEST_F(HubCommands, CopiedSnapshotCountsAndNotifiesEachTime) {
    CommandModel model;
    statetest::Recorder recorder(model);
    EXPECT_TRUE(Filter(model, Plugin::CopiedSnapshot()));
    EXPECT_TRUE(Filter(model, Plugin::CopiedSnapshot()));
    EXPECT_EQ(recorder.Count(kCopyCounterFlag), 2);
    EXPECT_TRUE(model.HasCopyCount());
    EXPECT_TRUE(model.sent.empty());
}

// The answer is the real outcome: a state with nothing in it was not applied; values from the
// wire reach the model within 0..1.
TEST_F(HubCommands, SetProcessStateAppliesClampedValuesAndAnswersWhatHappened) {
    struct Case {
        const char* name;
        Plugin::SetProcessState command;
        bool answered;
        bool success;
        // A negative entry marks a parameter whose exact result is left open. It is used for NaN,
        // where the test only asks for some finite value within 0..1.
        std::vector<float> values;  // row 1 afterwards; empty: unchanged
    };
    // Asks for an answer but holds no process state, so the handler has nothing to apply and must
    // say so with success false.
    Plugin::SetProcessState empty;
    empty.set_requires_answer(true);
    const Case cases[] = {
        {"silent", StateCommand({0.2f, 0.4f, 0.6f}, false), false, false, {0.2f, 0.4f, 0.6f}},
        {"answered", StateCommand({0.3f, 0.5f, 0.7f}, true), true, true, {0.3f, 0.5f, 0.7f}},
        {"out of range", StateCommand({7.0f, -0.25f, NAN}, true), true, true, {1.0f, 0.0f, -1.0f}},
        {"no state", empty, true, false, {}},
    };
    for (const Case& c : cases) {
        CommandModel model;
        // 0.9 is not the expected result of any case that applies values, so a command that was
        // silently ignored cannot pass as applied.
        for (int i = 0; i < 3; ++i)
            model.SetParameterValue(i, 1, 0.9f);
        // Consumed even when there is no state to apply: the failure is told in the answer and not
        // through the filter's return value.
        EXPECT_TRUE(Filter(model, c.command)) << c.name;
        ASSERT_EQ(model.sent.size(), c.answered ? 1u : 0u) << c.name;
        if (c.answered) {
            const auto answer = AnswerOf<Plugin::SetProcessState>(model.sent[0]);
            // The answer has the same type as the command, so the request flag must be cleared in
            // it. Otherwise the answer would itself read as a command that wants an answer.
            EXPECT_FALSE(answer.requires_answer()) << c.name;
            EXPECT_EQ(answer.success(), c.success) << c.name;
            EXPECT_EQ(model.sent[0].function_id(), 0) << c.name;
        }
        for (int i = 0; i < 3; ++i) {
            const float value = model.GetParameterValue(i, 1);
            // This holds for all three parameters in each case. With 7.0, -0.25 and NaN sent, the
            // model ends with 1.0, 0.0 and a finite value in the range. The explicit isfinite
            // names the NaN case, which clamping by plain comparisons can let through.
            EXPECT_TRUE(std::isfinite(value) && value >= 0.0f && value <= 1.0f) << c.name;
            if (c.values.empty()) {
                EXPECT_FLOAT_EQ(value, 0.9f) << c.name;
            } else if (c.values[size_t(i)] >= 0.0f) {
                EXPECT_FLOAT_EQ(value, c.values[size_t(i)]) << c.name << " " << i;
            }
        }
    }
}

// The answer echoes the state it was sent, but never writes -0.0, as no message of ours does.
TEST_F(HubCommands, SetProcessStateAnswerWritesNoNegativeZero) {
    CommandModel model;
    EXPECT_TRUE(Filter(model, StateCommand({-0.0f, 0.5f}, true)));
    ASSERT_EQ(model.sent.size(), 1u);
    const auto answer = AnswerOf<Plugin::SetProcessState>(model.sent[0]);
    ASSERT_EQ(answer.process_state().process_details().parameters_size(), 2);
    const auto& parameter = answer.process_state().process_details().parameters(0);
    // -0.0f and 0.0f compare equal, so a comparison of values could not tell them apart. Only the
    // sign bit shows the difference.
    EXPECT_FALSE(std::signbit(parameter.value()));
    auto zero = parameter;
    zero.set_value(0.0f);
    // The bytes are compared too: the parameter must serialize exactly like a copy whose value was
    // set to plain zero, so no trace of the sign reaches the wire.
    EXPECT_EQ(parameter.SerializeAsString(), zero.SerializeAsString());
}

// Slot questions: the function id's low 32 bits come back, a slot outside the table answers
// "nothing loaded" instead of reading past the table.
TEST_F(HubCommands, SubPluginSlotAnswersCarryTheFunctionIdAndCheckTheSlot) {
    CommandModel model;
    Plugin::LoadSubplugin load;
    load.set_module_index(2);
    load.set_plugin_id("abcd");
    load.set_pagetable("Default");
    // The id is 4294967301, which does not fit in 32 bits. Its low half is 5, and 5 is what the
    // answer carries.
    EXPECT_TRUE(Filter(model, load, (int64_t(1) << 32) + 5));
    ASSERT_EQ(model.sent.size(), 1u);
    EXPECT_EQ(model.sent[0].function_id(), 5);
    auto loaded = AnswerOf<Halvorn::Data::LoadedSubplugin::LoadedSubplugin>(model.sent[0]);
    EXPECT_EQ(loaded.plugin_id(), "abcd");
    EXPECT_EQ(loaded.map_file(), "Default");
    // The answer to a load leaves the name empty, while the question about the same slot below
    // answers with the id "abcd" as the name. The two answers are therefore not interchangeable.
    EXPECT_EQ(loaded.plugin_name(), "");
    EXPECT_EQ(model.GetSubPluginIdentifier(2), "abcd");

    Plugin::LoadedSubpluginRequest request;
    request.set_index(2);
    // Reads slot 2, so it depends on the load above. The low 32 bits of -3 are 0xFFFFFFFD; widened
    // as a signed number they give -3 again, whereas widened as unsigned they would give
    // 4294967293.
    EXPECT_TRUE(Filter(model, request, -3));
    ASSERT_EQ(model.sent.size(), 2u);
    EXPECT_EQ(model.sent[1].function_id(), -3);  // sign-extended
    loaded = AnswerOf<Halvorn::Data::LoadedSubplugin::LoadedSubplugin>(model.sent[1]);
    EXPECT_EQ(loaded.plugin_id(), "abcd");
    EXPECT_EQ(loaded.plugin_name(), "abcd");

    // One below the table, the first index past its four slots, and the two ends of the integer
    // range, where a bounds check that adds or subtracts before comparing could overflow.
    for (int32_t slot : {-1, 4, INT32_MAX, INT32_MIN}) {
        model.sent.clear();
        load.set_module_index(slot);
        request.set_index(slot);
        EXPECT_TRUE(Filter(model, load, 9));
        EXPECT_TRUE(Filter(model, request, 9));
        ASSERT_EQ(model.sent.size(), 2u) << slot;
        // The first envelope answers the load and the second the question. Both are consumed and
        // answered with the function id, so the host is not left waiting, and both describe an
        // empty slot.
        for (const Envelope& envelope : model.sent) {
            EXPECT_EQ(envelope.function_id(), 9);
            const auto answer = AnswerOf<Halvorn::Data::LoadedSubplugin::LoadedSubplugin>(envelope);
            EXPECT_FALSE(answer.loaded()) << slot;
            EXPECT_TRUE(answer.plugin_id().empty() && answer.map_file().empty() && answer.plugin_name().empty());
        }
    }
    // Loading into slot 4 or beyond must not enlarge the table either.
    EXPECT_EQ(model.GetSubPluginSlotCount(), 4);
}

TEST_F(HubCommands, AvailableSubpluginsListsThePageTablesOfTheRequestedTypeInOrder) {
    // Replaces the installed map files by three fixed tables, so the answer does not depend on the
    // machine. TearDown removes the source again.
    Halvorn::Hub::SetPagetableSource([] {
        std::vector<CHalvornPluginPagetable> tables(3);
        const char* ids[] = {"aaaa", "bbbb", "cccc"};
        for (int i = 0; i < 3; ++i) {
            tables[size_t(i)].m_sPluginId = ids[i];
            tables[size_t(i)].m_sMapName = std::string("map ") + ids[i];
            tables[size_t(i)].m_sDisplayName = std::string("Long ") + ids[i];
            // Types 1, 2, 1 for aaaa, bbbb, cccc. A request for type 1 must therefore skip the
            // middle table and list aaaa before cccc, which shows both the filtering and the kept
            // order.
            tables[size_t(i)].m_iMapType = i == 1 ? 2 : 1;
        }
        return tables;
    });
    CommandModel model;
    Plugin::AvailableSubpluginsRequest request;
    request.set_plugin_type(1);
    EXPECT_TRUE(Filter(model, request, 11));
    // No table has type 5. The request is still answered, with an empty list under its own
    // function id 12.
    request.set_plugin_type(5);
    EXPECT_TRUE(Filter(model, request, 12));
    ASSERT_EQ(model.sent.size(), 2u);
    EXPECT_EQ(model.sent[0].function_id(), 11);
    const auto list = AnswerOf<Halvorn::Data::AvailableSubplugins::AvailableSubplugins>(model.sent[0]);
    ASSERT_EQ(list.module_size(), 2);
    EXPECT_EQ(list.module(0).plugin_id(), "aaaa");
    EXPECT_EQ(list.module(0).map_file(), "map aaaa");
    // The name comes from the table's display name, not from its id or its map name.
    EXPECT_EQ(list.module(0).plugin_name(), "Long aaaa");
    EXPECT_TRUE(list.module(0).installed());
    EXPECT_EQ(list.module(1).plugin_id(), "cccc");
    EXPECT_EQ(AnswerOf<Halvorn::Data::AvailableSubplugins::AvailableSubplugins>(model.sent[1]).module_size(), 0);
}

// A product's map source, whose bundles carry their map as "Map".
class MapSource : public IHalvornHWMapSource {
public:
    // The base name leads to the file Map.json in the bundle's Contents/Resources folder, which
    // the test below writes.
    std::string GetMapFileBaseName() override { return "Map"; }
    void GetSubSystems(const PluginFormatSettings&, std::vector<CHalvornHWSubSystem>&) override {}
};

// Without a page-table source of a test, the answer comes from a mapping built with the product's
// map source over the installed map files: a bundle's own map is found through the source's base
// name, also by the first mapping of the process.
TEST_F(HubCommands, AvailableSubpluginsReadTheBundleMapsOfTheProductsMapSource) {
    const std::string packages = halvorn::test::MakeTempFolder("halvorn-qlx");
    // Has to be set before a mapping is built, as it points the search for bundles at the
    // temporary folder. The object stays alive until the test ends.
    halvorn::test::ScopedEnv qlx("HALVORN_QLX_PATH", packages);
    std::filesystem::create_directories(packages + "/B.qlx/Contents/Resources");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the handler reads it. The mapType text in it names the same type the request asks for
    // below.
    std::ofstream(packages + "/B.qlx/Contents/Resources/Map.json")
        << R"({"maps":[{"pluginId":"bbbb","pluginName":"B","mapName":"Default","displayName":"B Module",)"
        << R"("mapType":"QLX_TYPE_UAD_DESKAPP"}]})";
    Halvorn::Product::ProductHookTable hooks;
    hooks.pfnProductHWMappingSource = []() -> IHalvornHWMapSource* { return new MapSource; };
    // Hands over the address of a local table, so the hooks must be uninstalled before this
    // function returns.
    Halvorn::Product::InstallProductHooks(&hooks);
    // An earlier test may have built a mapping already. Without clearing the cache, that one could
    // answer and the product's map source would not be put to use.
    CHalvornHWMapping::ClearCacheForTests();  // the first mapping of the process

    CommandModel model;
    Plugin::AvailableSubpluginsRequest request;
    request.set_plugin_type(Halvorn::Data::Qlx::QLX_TYPE_UAD_DESKAPP);
    EXPECT_TRUE(Filter(model, request, 21));
    // The undoing comes before the first ASSERT on purpose. A failed ASSERT leaves the function at
    // once, which would leave the hook pointer dangling, the mapping of this bundle cached for
    // later tests and the folder on disk.
    Halvorn::Product::InstallProductHooks(nullptr);
    CHalvornHWMapping::ClearCacheForTests();
    halvorn::test::RemoveTree(packages);

    ASSERT_EQ(model.sent.size(), 1u);
    const auto list = AnswerOf<Halvorn::Data::AvailableSubplugins::AvailableSubplugins>(model.sent[0]);
    ASSERT_EQ(list.module_size(), 1);
    EXPECT_EQ(list.module(0).plugin_id(), "bbbb");
    EXPECT_EQ(list.module(0).map_file(), "Default");
    EXPECT_EQ(list.module(0).plugin_name(), "B Module");
    EXPECT_TRUE(list.module(0).installed());
}

TEST_F(HubCommands, DefaultProgramBecomesValuesDefaultsUuidAndProgramNumber) {
    CommandModel model;
    Plugin::DefaultProgram command;
    auto* program = command.mutable_program();
    // The id decides whether the program is applied. With this plug-in's own id it takes effect;
    // the second half of the test changes only the id and expects nothing to happen.
    program->set_pluginid(Halvorn::ThisPluginMetadata().id);
    program->set_uuid("program-uuid");
    program->set_program_number(4);
    program->set_numberofparameters(3);
    const float values[] = {0.1f, 3.0f, 0.7f};  // the second from outside the range
    for (int i = 0; i < 3; ++i) {
        auto* parameter = program->add_parameters();
        parameter->set_index(i);
        parameter->set_value(values[i]);
    }
    EXPECT_TRUE(Filter(model, command));
    EXPECT_FLOAT_EQ(model.GetParameterValue(0, 1), 0.1f);
    EXPECT_FLOAT_EQ(model.GetParameterValue(1, 1), 1.0f);
    EXPECT_FLOAT_EQ(model.GetParameterValue(2, 1), 0.7f);
    // The clamped number is stored as the default too, not just as the current value: 3.0 ends as
    // 1.0 in both places, so a later return to the default stays in range.
    EXPECT_FLOAT_EQ(model.GetStoredDefaultValue(0), 0.1f);
    EXPECT_FLOAT_EQ(model.GetStoredDefaultValue(1), 1.0f);
    EXPECT_EQ(model.GetCurrentPresetUUID(), "program-uuid");
    EXPECT_EQ(model.GetDefaultProgramNumber(), 4);
    EXPECT_TRUE(model.sent.empty());

    // Another plug-in's program changes nothing.
    CommandModel other;
    // A fresh model is used because the first one already holds this program's values, and
    // applying them a second time would go unnoticed.
    const std::string before = statetest::Fingerprint(other);
    program->set_pluginid("zzzz");
    // A foreign program is refused without an answer, yet the command is consumed, so the verdict
    // alone does not tell whether it was applied.
    EXPECT_TRUE(Filter(other, command));
    EXPECT_EQ(statetest::Fingerprint(other), before);
    // -1 is the program number of a model that was not given a default program.
    EXPECT_EQ(other.GetDefaultProgramNumber(), -1);
    EXPECT_EQ(other.GetCurrentPresetUUID(), "");
}

// A preset op passed on to a sub-plug-in travels over the private channel, which never carries
// -0.0: a rank of -0.0 goes as the rank 0 (left out), any other rank as it is.
TEST_F(HubCommands, PresetOpPassedToASubPluginWritesNoNegativeZero) {
    class ForwardingModel : public CommandModel {
    public:
        // Keeps the raw bytes of the payload, since a parsed -0.0 would compare equal to 0. The
        // cast to a reference throws if the model is handed something other than an envelope.
        void SendMessageToSubPlugin(int32_t, const google::protobuf::Message& envelope) override {
            payloads.push_back(dynamic_cast<const Envelope&>(envelope).payload().value());
        }
        std::vector<std::string> payloads;
    };
    struct Case {
        const char* name;
        float rank;
        float written;
    };
    // -0.25 is there to show that only the sign of zero is dropped: a negative rank is not clamped
    // or otherwise changed on its way.
    const Case cases[] = {{"-0.0", -0.0f, 0.0f}, {"-0.25", -0.25f, -0.25f}, {"0.5", 0.5f, 0.5f}};
    for (const Case& c : cases) {
        ForwardingModel model;
        Plugin::PresetOp op;
        op.set_sub_plugin_index(2);
        op.mutable_save_preset()->mutable_metadata()->set_uuid("saved in the module");
        op.mutable_save_preset()->mutable_metadata()->set_rank(c.rank);
        EXPECT_TRUE(Filter(model, op));
        // Built from the op that was sent, with just two fields changed. The byte comparison thus
        // also proves that the uuid and the choice of the save operation pass through untouched.
        Plugin::PresetOp expected = op;
        expected.set_sub_plugin_index(-1);  // the sub-plug-in gets it as its own
        expected.mutable_save_preset()->mutable_metadata()->set_rank(c.written);
        // Must stop the test on failure, because the next line reads element 0.
        ASSERT_EQ(model.payloads.size(), 1u) << c.name;
        EXPECT_EQ(model.payloads[0], expected.SerializeAsString()) << c.name;
    }
}

TEST_F(HubCommands, PresetOpsBecomeTheModelsPresetActions) {
    {
        CommandModel model;
        Plugin::PresetOp op;
        // -1 addresses the model's own presets. Other indices mean a sub-plug-in slot, even
        // negative ones, as the block with -2 below shows.
        op.set_sub_plugin_index(-1);
        op.mutable_load_preset()->set_uuid("load-me");
        EXPECT_TRUE(Filter(model, op));
        EXPECT_EQ(model.GetCurrentPresetUUID(), "load-me");
        EXPECT_EQ(model.GetPresetActionCode(), CHalvornPresetActions::kLoadPresetCode);
        EXPECT_TRUE(model.sent.empty());  // not a hosted instance
    }
    {
        CommandModel model;
        Plugin::PresetOp op;
        op.set_sub_plugin_index(-1);
        op.mutable_delete_preset()->set_uuid("delete-me");
        EXPECT_TRUE(Filter(model, op));
        // A deletion does not touch the current preset. It becomes action code 4, with the uuid as
        // the only entry of the model's list H.
        EXPECT_EQ(model.GetPresetActionCode(), 4);
        EXPECT_EQ(model.TakeListH(), std::vector<std::string>{"delete-me"});
    }
    for (bool metadataOnly : {false, true}) {
        CommandModel model;
        // Sets up a running search and a tag filter for the save to restore. Both are sent before
        // the recorder exists, so they are not part of the three actions counted below.
        model.SendPresetAction1({"search"});
        model.SendPresetAction26({"tag filter"});
        statetest::Recorder recorder(model);
        Plugin::PresetOp op;
        op.set_sub_plugin_index(-1);
        auto* save = op.mutable_save_preset();
        save->set_metadata_only(metadataOnly);
        auto* metadata = save->mutable_metadata();
        metadata->set_uuid("save-me");
        metadata->set_name("Saved");
        // The map is expected to hold "Test Presets" and not this text. The metadata carries the
        // test preset tag, so the collection sent along is not taken over.
        metadata->set_collection("Mine");
        metadata->set_rank(0.25f);
        metadata->add_tags("HALVORN: TEST PRESET");
        metadata->add_tags("Warm");
        EXPECT_TRUE(Filter(model, op));
        using Texts = std::vector<std::string>;
        // A full save leaves its metadata in the model's metadata map, a save of metadata only in
        // the first entry of list N. The content must be the same in both. A missing key or entry
        // makes at() throw, so the test cannot pass by skipping one.
        const auto map = metadataOnly ? model.GetListN().at(0) : model.GetMetadataMap();
        EXPECT_EQ(map.at("UUID"), Texts{"save-me"});
        EXPECT_EQ(map.at("PresetName"), Texts{"Saved"});
        // The command does not set a type, so this entry is filled in on the receiving side.
        EXPECT_EQ(map.at("Type"), Texts{"User Preset"});
        EXPECT_EQ(map.at("Collection"), Texts{"Test Presets"});
        // Numbers travel as text with six decimals. 0.25 is exact in binary, so the text is exact
        // as well.
        EXPECT_EQ(map.at("Rank"), Texts{"0.250000"});
        EXPECT_EQ(map.at("ImageKey"), Texts{""});
        // Every tag travels, in order.
        EXPECT_EQ(map.at("Tags"), (Texts{"HALVORN: TEST PRESET", "Warm"}));
        // The save, then the search again with its terms and tag filters unchanged.
        EXPECT_EQ(recorder.Count(CHalvornPresetActions::kPresetActionFlag), 3);
        // Three actions are counted: the save, the search and the tag filter. The tag filter comes
        // last, so its code 26 is the one left standing. Sending it before the search would leave
        // another code here.
        EXPECT_EQ(model.GetPresetActionCode(), 26);
        EXPECT_EQ(model.GetListA(), std::vector<std::string>{"search"});
        EXPECT_EQ(model.GetListB(), std::vector<std::string>{"tag filter"});
    }
    {
        // An op for a sub-plug-in slot (existing or not) leaves the model's own presets alone.
        for (int32_t slot : {2, 7, -2}) {
            CommandModel model;
            statetest::Recorder recorder(model);
            Plugin::PresetOp op;
            // Slot 2 exists, 7 is past the table and -2 is below it. All three are consumed, and
            // none may fall back to the model's own presets.
            op.set_sub_plugin_index(slot);
            op.mutable_load_preset()->set_uuid("for the slot");
            EXPECT_TRUE(Filter(model, op));
            EXPECT_EQ(model.GetCurrentPresetUUID(), "") << slot;
            EXPECT_TRUE(recorder.seen.empty()) << slot;
        }
        // A list request without a preset manager does nothing.
        CommandModel model;
        statetest::Recorder recorder(model);
        Plugin::PresetOp op;
        op.set_sub_plugin_index(-1);
        // The call alone selects the list request in the op; the request needs no fields of its
        // own.
        op.mutable_request_preset_list();
        EXPECT_TRUE(Filter(model, op));
        EXPECT_TRUE(recorder.seen.empty());

        // With one, the manager reloads the presets (after which every instance searches again).
        struct ReloadCounter : CHalvornPresetManager {
            bool OnNotify(int32_t) override { return true; }
            // Counts the call instead of starting a thread, so the reload is visible as soon as
            // the filter returns and no worker is left running.
            void StartJobThread() override { ++reloads; }
            int reloads = 0;
        } manager;
        model.SetPresetManager(&manager);
        EXPECT_TRUE(Filter(model, op));
        EXPECT_EQ(manager.reloads, 1);
        EXPECT_TRUE(recorder.seen.empty());
        // The manager is declared after the model and so destroyed before it. The model must let
        // go of the pointer while the manager still exists.
        model.SetPresetManager(nullptr);
    }
}

TEST_F(HubCommands, DecodeQRBFileAnswersThePresetsOfAPackAndEchoesWhatItCannotRead) {
    Halvorn::PresetList presets;
    for (const char* uuid : {"first", "second"}) {
        Halvorn::Preset preset;
        // Marks the presets as this product's own, since the handler is expected to refuse packs
        // of other plug-ins.
        preset.plugin_metadata = Halvorn::ThisPluginMetadata();
        preset.metadata.uuid = uuid;
        preset.metadata.name = std::string("Preset ") + uuid;
        // The preset gets a process state that is present but empty. Being held by a unique_ptr,
        // it makes the preset movable only, hence the move into the list.
        preset.process_state = std::make_unique<Halvorn::ProcessState>();
        presets.push_back(std::move(preset));
    }
    Plugin::DecodeQRBFile command;
    command.set_fileid("file 1");
    // A saved pack is itself a serialized QRB message, so its bytes parse straight into the
    // command's file field.
    ASSERT_TRUE(command.mutable_file_to_decode()->ParseFromString(Halvorn::SavePresetPack(presets)));

    CommandModel model;
    EXPECT_TRUE(Filter(model, command, 77));
    ASSERT_EQ(model.sent.size(), 1u);
    // The incoming id 77 is not returned. What ties the answer to its request is the file id,
    // which is echoed.
    EXPECT_EQ(model.sent[0].function_id(), 0);
    auto answer = AnswerOf<Plugin::DecodeQRBFile>(model.sent[0]);
    EXPECT_EQ(answer.fileid(), "file 1");
    ASSERT_TRUE(answer.has_answer());
    ASSERT_EQ(answer.answer().decoded_presets_size(), 2);
    EXPECT_EQ(answer.answer().decoded_presets(0).preset_metadata().uuid(), "first");
    EXPECT_EQ(answer.answer().decoded_presets(1).preset_metadata().uuid(), "second");

    // A pack holding -0.0 is answered without it: the rank and the parameter value come back unwritten.
    {
        Halvorn::Data::Preset::PresetData data;
        Halvorn::Data::Preset::Preset* preset = data.add_presets();
        *preset = Halvorn::PresetToMessage(presets[0]);
        // The two packs are made to differ only in the sign of this zero; the header, the file id
        // and all else are shared.
        preset->mutable_preset_metadata()->set_rank(-0.0f);
        Halvorn::Data::Preset::PresetData zeroData = data;
        zeroData.mutable_presets(0)->mutable_preset_metadata()->set_rank(0.0f);
        Plugin::DecodeQRBFile negative;
        negative.set_fileid("file 4");
        *negative.mutable_file_to_decode() = command.file_to_decode();
        // The header is borrowed from the saved pack, but the preset data is replaced by a plain
        // serialized message. The compression has to be declared as none, or the handler would try
        // to unpack bytes that were not packed.
        negative.mutable_file_to_decode()->set_preset_data_compression(Halvorn::File::QRB::QRB::QRB_INTERNAL_COMPRESSION_NONE);
        negative.mutable_file_to_decode()->set_preset_data(data.SerializeAsString());
        Plugin::DecodeQRBFile zero = negative;
        zero.mutable_file_to_decode()->set_preset_data(zeroData.SerializeAsString());
        std::string answers[2];
        int k = 0;
        for (const Plugin::DecodeQRBFile& c : {negative, zero}) {
            model.sent.clear();
            EXPECT_TRUE(Filter(model, c));
            ASSERT_EQ(model.sent.size(), 1u);
            auto decoded = AnswerOf<Plugin::DecodeQRBFile>(model.sent[0]);
            ASSERT_EQ(decoded.answer().decoded_presets_size(), 1);
            answers[k++] = decoded.SerializeAsString();
        }
        // The inputs differ in their bytes, so equal answers mean that the negative zero was
        // written as plain zero. Comparing the ranks as floats would succeed in either case.
        EXPECT_EQ(answers[0], answers[1]);
    }

    // A pack that does not read, and a command without a pack, come back as they were.
    Plugin::DecodeQRBFile broken;
    broken.set_fileid("file 2");
    broken.mutable_file_to_decode()->set_identifier("not a pack");
    Plugin::DecodeQRBFile question;
    question.set_fileid("file 3");
    for (const Plugin::DecodeQRBFile& c : {broken, question}) {
        model.sent.clear();
        EXPECT_TRUE(Filter(model, c));
        ASSERT_EQ(model.sent.size(), 1u);
        // Byte equality also means that no answer part was added, so the sender can tell an
        // unreadable pack from one that was decoded.
        EXPECT_EQ(AnswerOf<Plugin::DecodeQRBFile>(model.sent[0]).SerializeAsString(), c.SerializeAsString());
    }
}

// What the sub-plug-in commands ask of a hosting model, in order: loads (bracketed by the engine
// load flag while the module keeps its values), envelopes for a slot and loaded-preset notices.
TEST_F(HubCommands, SubPluginCommandsReachTheModelsSlotOperations) {
    class HostingModel : public CommandModel {
    public:
        bool LoadSubPlugin(const std::string& pluginId, const std::string& pagetable, int32_t slot, bool resetDefaults,
                           bool clearMidiCC, int64_t option) override {
            // The two digits are the reset-defaults and clear-MIDI flags. "load abcd Alt 1 01 0"
            // reads as slot 1, values kept, MIDI assignments cleared and option 0.
            calls.push_back("load " + pluginId + " " + pagetable + " " + std::to_string(slot) + " " +
                            std::to_string(resetDefaults) + std::to_string(clearMidiCC) + " " + std::to_string(option));
            // Accepts any slot, unlike a real model. The loads for slots 4 and -3 therefore show
            // up in the log, which proves that the handler passes the index on unchecked and
            // leaves the refusal to the model.
            return true;
        }
        void SetEngineLoadFlag(bool on) override { calls.push_back(on ? "flag on" : "flag off"); }
        void SendMessageToSubPlugin(int32_t slot, const google::protobuf::Message& envelope) override {
            Envelope copy;
            copy.ParseFromString(envelope.SerializeAsString());
            calls.push_back("send " + std::to_string(slot));
            forwarded.push_back(copy);
        }
        void NotifySubPluginLoadedPreset(int32_t slot) override { calls.push_back("loaded " + std::to_string(slot)); }
        // All overrides write to this one list, so comparing it checks the order across different
        // operations, such as the flag going off before the load and on again after it.
        std::vector<std::string> calls;
        std::vector<Envelope> forwarded;
    };
    Plugin::LoadSubplugin keep;
    keep.set_module_index(1);
    keep.set_plugin_id("abcd");
    keep.set_pagetable("Alt");
    keep.set_clear_midi_cc(true);
    Plugin::LoadSubplugin reset = keep;
    reset.set_reset_defaults(true);
    Plugin::LoadSubplugin outside = keep;
    outside.set_module_index(4);
    // Copied from the load that resets the defaults, so its expected calls have no flag around
    // them, in contrast to the load into slot 4.
    Plugin::LoadSubplugin negative = reset;
    negative.set_module_index(-3);
    Plugin::PresetOp load;
    load.set_sub_plugin_index(2);
    load.mutable_load_preset()->set_uuid("in the module");
    Plugin::PresetOp remove = load;
    // The operations exclude each other in the message: choosing the deletion drops the load that
    // was copied with it.
    remove.mutable_delete_preset()->set_uuid("gone");
    Plugin::PresetOp elsewhere = load;
    elsewhere.set_sub_plugin_index(7);
    struct Case {
        const char* name;
        std::function<bool(HostingModel&)> send;
        // Preset ops are checked before they are passed on: slot 7 gives no calls at all. A load
        // adds the "loaded" notice after the envelope is sent, a deletion does not.
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"a load keeping the module's values", [&](HostingModel& m) { return Filter(m, keep); },
         {"flag off", "load abcd Alt 1 01 0", "flag on"}},
        {"a load with the module's defaults", [&](HostingModel& m) { return Filter(m, reset); },
         {"load abcd Alt 1 11 0"}},
        // The model's load answers for an index outside its slots itself.
        {"a load into a slot the model lacks", [&](HostingModel& m) { return Filter(m, outside); },
         {"flag off", "load abcd Alt 4 01 0", "flag on"}},
        {"a load into a negative slot", [&](HostingModel& m) { return Filter(m, negative); },
         {"load abcd Alt -3 11 0"}},
        {"a preset load in slot 2", [&](HostingModel& m) { return Filter(m, load); }, {"send 2", "loaded 2"}},
        {"a preset deletion in slot 2", [&](HostingModel& m) { return Filter(m, remove); }, {"send 2"}},
        {"a preset load in a slot the model lacks", [&](HostingModel& m) { return Filter(m, elsewhere); }, {}},
        {"a module's loaded-preset notice", [](HostingModel& m) { return Filter(m, Plugin::SubPluginLoadedPreset(), 0, 3); },
         {"loaded 3"}},
        {"HubNotify to slot 3", [](HostingModel& m) { return Filter(m, Plugin::HubNotify(), 0, 3); }, {"send 3"}},
    };
    for (const Case& c : cases) {
        HostingModel model;
        // Gives the model a preset of its own, so that an op meant for a slot would be noticed if
        // it replaced it.
        model.SetCurrentPresetUUIDQuietly("own");
        EXPECT_TRUE(c.send(model)) << c.name;
        EXPECT_EQ(model.calls, c.calls) << c.name;
        EXPECT_EQ(model.GetCurrentPresetUUID(), "own") << c.name;  // the model's own preset stays
        for (const Envelope& envelope : model.forwarded) {
            Plugin::PresetOp op;
            // UnpackTo returns false for another type, which separates the preset ops from the
            // HubNotify. The load cases forward no envelopes, so for them this loop does not run.
            if (envelope.payload().UnpackTo(&op)) {
                EXPECT_EQ(op.sub_plugin_index(), -1) << c.name;  // the module gets the op as its own
                // The name is compared through std::string because comparing two char pointers
                // would compare addresses and not text.
                EXPECT_EQ(op.op_case(), c.name == std::string("a preset load in slot 2") ? Plugin::PresetOp::kLoadPreset
                                                                                          : Plugin::PresetOp::kDeletePreset);
            } else {
                EXPECT_TRUE(envelope.payload().Is<Plugin::HubNotify>()) << c.name;
            }
        }
    }
}

// Sub-plug-in notices go out only when the instance runs inside a hosting plug-in (format code 5).
TEST_F(HubCommands, SubPluginNoticesOnlyInsideAHostingPlugin) {
    CommandModel outside;
    outside.GetProject()->SendSubPluginUpdate(&outside, 1);
    outside.GetProject()->SendSubPluginUpdate(&outside, 0);
    EXPECT_TRUE(outside.sent.empty());

    PluginFormatSettings format = statetest::Format();
    format.iFormatCode = 5;
    class HostedModel : public CommandModel {};
    // Derived from the state model itself, since CommandModel has no constructor that takes format
    // settings. It records the envelopes in the same way.
    struct Hosted : statetest::StateModel {
        explicit Hosted(const PluginFormatSettings& f) : StateModel(f) {}
        int32_t SendToHost(const google::protobuf::Message& message) override {
            Envelope envelope;
            envelope.ParseFromString(message.SerializeAsString());
            sent.push_back(envelope);
            return 0;
        }
        std::vector<Envelope> sent;
    } hosted(format);
    hosted.SetBypass(true);
    // Counted first and then cleared, so that the explicit updates below are measured on their
    // own.
    ASSERT_EQ(hosted.sent.size(), 1u) << "the bypass setter tells the hosting plug-in itself";
    hosted.sent.clear();
    hosted.GetProject()->SendSubPluginUpdate(&hosted, 1);
    hosted.GetProject()->SendSubPluginUpdate(&hosted, 0);
    // Kinds 1 and 0 give the bypass notice and the general update. Kind 2 sends nothing, so three
    // calls leave two envelopes.
    hosted.GetProject()->SendSubPluginUpdate(&hosted, 2);
    ASSERT_EQ(hosted.sent.size(), 2u);
    EXPECT_EQ(hosted.sent[0].function_id(), -1);
    EXPECT_TRUE(AnswerOf<Plugin::UpdatedSubPluginBypass>(hosted.sent[0]).bypass());
    EXPECT_TRUE(hosted.sent[1].payload().Is<Plugin::UpdatedSubPlugin>());

    // A preset load in a hosted instance tells the hosting side.
    hosted.sent.clear();
    Plugin::PresetOp op;
    op.set_sub_plugin_index(-1);
    op.mutable_load_preset()->set_uuid("hosted");
    // The envelope is built here by hand because the Filter helper accepts only a CommandModel.
    HubMessage message = EnvelopeOf(op);
    EXPECT_TRUE(Project::FilterHubMessage(&message, &hosted));
    ASSERT_EQ(hosted.sent.size(), 1u);
    EXPECT_TRUE(hosted.sent[0].payload().Is<Plugin::SubPluginLoadedPreset>());
}

// The filter is reached through the hub: a command posted on the hub's owner thread is handled
// before PostMessage returns, and every other subscriber sees it as well.
TEST_F(HubCommands, CommandsPostedOnTheHubReachTheHandlersAndTheOtherSubscribers) {
    CommandModel model;
    // Must come before the first post: ownership is what makes PostMessage handle the command at
    // once instead of leaving it to a later pump.
    model.GetHub().PumpMessages();  // the test's thread owns the hub
    int seen = 0;
    // Returns false so as not to claim the message. The returned subscription is kept in a
    // variable for as long as the count is needed.
    auto subscription = model.GetHub().Subscribe([&seen](HubMessage*, CHalvornModel*) {
        ++seen;
        return false;
    });
    Plugin::LoadedSubpluginRequest request;
    request.set_index(1);
    HubMessage message = EnvelopeOf(request, 21);
    EXPECT_TRUE(model.GetHub().PostMessage(&message, true));
    // Checked straight after the post, with no pump in between, so the answer must have been sent
    // during the call.
    ASSERT_EQ(model.sent.size(), 1u);
    EXPECT_EQ(model.sent[0].function_id(), 21);
    EXPECT_EQ(seen, 1);
}

TEST(ProjectVersions, NumbersAndTextsConvertBothWays) {
    EXPECT_EQ(Halvorn::GetVersionNumber(), 2610);
    // The pairs fit major * 1000 + minor * 100 + patch: 2.6.10 gives 2000 + 600 + 10 = 2610, and
    // 12.3.4 gives 12000 + 300 + 4 = 12304. Texts without three numeric parts give 0, and so does
    // 99999999.1.1, whose number would not fit in 32 bits.
    struct Case {
        const char* text;
        int32_t number;
    };
    for (const Case& c : {Case{"2.6.10", 2610}, Case{"0.0.5", 5}, Case{"12.3.4", 12304}, Case{"1.2", 0},
                          Case{"", 0}, Case{"x.y.z", 0}, Case{"99999999.1.1", 0}})
        EXPECT_EQ(Halvorn::PackVersionText(c.text), c.number) << c.text;
    // The way back splits the number again, so 2610 becomes 2.6.10. Zero becomes 0.0.0, although
    // in the other direction it also stands for text that could not be read.
    for (const Case& c : {Case{"2.6.10", 2610}, Case{"0.0.5", 5}, Case{"12.3.4", 12304}, Case{"0.0.0", 0}})
        EXPECT_EQ(Halvorn::VersionNumberToString(c.number), c.text);
}

TEST(ProjectVersions, ChecksGiveNoMessageWithoutARequirementAndTheTextsWithOne) {
    std::string message = "untouched";
    // No lookup is installed yet, so there is no requirement to fail. The message must stay as it
    // was, which is why it starts with a recognizable text.
    EXPECT_FALSE(Halvorn::CheckHostTooOld("any", "0.0.1", nullptr, &message));
    EXPECT_FALSE(Halvorn::CheckThisVersionTooOld("any", "0.0.1", nullptr, &message));
    EXPECT_EQ(message, "untouched");

    // Knows a single key. Returning false means no requirement, and the check then passes whatever
    // version it is given.
    Halvorn::SetVersionRequirementLookup([](const std::string& key, Halvorn::VersionRequirement* record) {
        if (key != "needs")
            return false;
        record->sDisplayName = "Component";
        record->sMinimumVersion = "2.6.10";
        return true;
    });
    const std::string product = Halvorn::ThisPluginMetadata().name;
    // A version equal to the minimum is new enough; only a lower one is too old.
    EXPECT_FALSE(Halvorn::CheckHostTooOld("needs", "2.6.10", nullptr, &message));
    EXPECT_FALSE(Halvorn::CheckHostTooOld("other", "0.0.1", nullptr, &message));
    // The parts must be compared as numbers. As text, "2.6.9" would sort after "2.6.10" and
    // wrongly count as newer.
    EXPECT_TRUE(Halvorn::CheckHostTooOld("needs", "2.6.9", nullptr, &message));
    EXPECT_EQ(message, "This version of Component will not work correctly in " + product +
                           ". Please make sure to update to the latest version.");
    // The message pointer is optional: without one, the caller just gets the verdict.
    EXPECT_TRUE(Halvorn::CheckThisVersionTooOld("needs", "1.0.0", nullptr, nullptr));
    EXPECT_TRUE(Halvorn::CheckThisVersionTooOld("needs", "1.0.0", nullptr, &message));
    EXPECT_EQ(message, product + " will not work correctly in this version of Component. Please make sure to update "
                                 "to the latest version.");
    // The lookup is shared by the whole process and these tests have no TearDown, so it is removed
    // by hand.
    Halvorn::SetVersionRequirementLookup(nullptr);
}

TEST(LegacyIdentities, PlaceholderSetsHaveTheirKindsAndCountsAndAreNotConsultedHere) {
    const std::set<std::string>& identifiers = Halvorn::LegacyPluginIdentifiers();
    const std::set<std::string>& names = Halvorn::LegacyPluginNames();
    EXPECT_EQ(identifiers.size(), 92u);
    EXPECT_EQ(names.size(), 48u);
    size_t codes = 0;
    size_t classIds = 0;
    for (const std::string& id : identifiers) {
        // An identifier is either a four-character code or a class id in braces. The latter has 36
        // characters between the braces, 38 in all, which puts the dashes at 9, 14, 19 and 24
        // counted from the opening brace.
        if (id.size() == 4)
            ++codes;
        else if (id.size() == 38 && id.front() == '{' && id.back() == '}' && id[9] == '-' && id[14] == '-' &&
                 id[19] == '-' && id[24] == '-')
            ++classIds;
    }
    // 52 codes and 40 class ids add up to the 92 identifiers, so none is left over in some third
    // form.
    EXPECT_EQ(codes, 52u);
    EXPECT_EQ(classIds, 40u);
    // Sub-modules are off in these products: no identity is ever reported as known.
    EXPECT_FALSE(Halvorn::IsKnownLegacySubModuleIdentity(*identifiers.begin()));
    EXPECT_FALSE(Halvorn::IsKnownLegacySubModuleIdentity(*names.begin()));
    // With sub-modules both sets are consulted; other identities stay unknown.
    Halvorn::SetLegacySubModulesEnabled(true);
    EXPECT_TRUE(Halvorn::IsKnownLegacySubModuleIdentity(*identifiers.begin()));
    EXPECT_TRUE(Halvorn::IsKnownLegacySubModuleIdentity(*names.begin()));
    EXPECT_FALSE(Halvorn::IsKnownLegacySubModuleIdentity("aret"));
    // A switch for the whole process. Left on, it would make the PrintParam tests below ask
    // sub-plug-ins where they expect silence.
    Halvorn::SetLegacySubModulesEnabled(false);
}

// With sub-modules the dump is asked of each loaded sub-plug-in, in slot order.
TEST_F(HubCommands, PrintParamWithSubModulesAsksEachLoadedSubPlugin) {
    class SlotModel : public CommandModel {
    public:
        // Marks the slot as loaded without loading anything, which is all the dump looks at when
        // it chooses whom to ask.
        void Load(int32_t slot) { SetSubPluginFlag(slot, true); }
        void SendMessageToSubPlugin(int32_t slot, const google::protobuf::Message& envelope) override {
            Envelope copy;
            copy.ParseFromString(envelope.SerializeAsString());
            EXPECT_TRUE(copy.payload().Is<Plugin::PrintParam>());
            slots.push_back(slot);
        }
        std::vector<int32_t> slots;
    };
    SlotModel model;
    // Loaded as 3 and then 1, while the expected list is 1, 3. The requests thus follow the slots
    // and not the order of loading, and the empty slots 0 and 2 are skipped.
    model.Load(3);
    model.Load(1);
    EXPECT_FALSE(Filter(model, Plugin::PrintParam()));
    EXPECT_TRUE(model.slots.empty());  // no sub-modules: nothing asked
    Halvorn::SetLegacySubModulesEnabled(true);
    EXPECT_FALSE(Filter(model, Plugin::PrintParam()));
    // Switched off before the results are checked, so the setting does not reach other tests.
    Halvorn::SetLegacySubModulesEnabled(false);
    EXPECT_EQ(model.slots, (std::vector<int32_t>{1, 3}));
    EXPECT_TRUE(model.sent.empty());
}

// The parameter dump changes nothing and sends nothing in these products.
TEST_F(HubCommands, PrintParamLeavesModelHostAndHubUnchanged) {
    CommandModel model;
    model.GetHub().PumpMessages();
    const std::string before = statetest::Fingerprint(model);
    int seen = 0;
    auto subscription = model.GetHub().Subscribe([&seen](HubMessage*, CHalvornModel*) {
        ++seen;
        return false;
    });
    HubMessage message = EnvelopeOf(Plugin::PrintParam());
    // Neither the filter nor the subscriber claims this command, yet the post returns true. Its
    // result therefore does not say whether someone consumed the message.
    EXPECT_TRUE(model.GetHub().PostMessage(&message, true));
    EXPECT_EQ(seen, 1);  // the other subscribers see it
    EXPECT_TRUE(model.sent.empty());
    EXPECT_EQ(statetest::Fingerprint(model), before);
}
