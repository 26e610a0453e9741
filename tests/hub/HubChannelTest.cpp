// Hub commands as a hosting program sends them: serialised envelopes through the effect's private
// request channel, answers back through the host's vendor-specific call. Also the engine-side
// handlers (probes) that need the effect's engine.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CHalvornEffect.h"
#include "CHalvornSignalMetering.h"
#include "Halvorn.Command.Plugin.CopiedSnapshot.pb.h"
#include "Halvorn.Command.Plugin.LoadedSubpluginRequest.pb.h"
#include "Halvorn.Command.Plugin.Probe.pb.h"
#include "Halvorn.Command.Plugin.SetPatchNodes.pb.h"
#include "Halvorn.Command.Plugin.SetProcessState.pb.h"
#include "Halvorn.Command.Plugin.pb.h"
#include "Halvorn.Data.LoadedSubplugin.pb.h"
#include "Halvorn.Interface.Hub.pb.h"
#include "NotificationRecorder.h"
#include "PluginEntry.h"
#include "TestProduct.h"

namespace {

namespace Plugin = Halvorn::Command::Plugin;
using Envelope = Halvorn::Interface::Hub::Message;

// Goes in the dispatcher's index argument with effVendorSpecific; the value argument then carries
// the byte count and the pointer argument the serialised envelope.
constexpr int32_t kCommandRequest = -5978;

// One entry per vendor-specific call the effect makes, in call order. It is global because
// RecordingHost is a plain callback with no context pointer for the fixture, so SetUp has to empty
// it for each test.
std::vector<std::string> g_sent;

// Plays the host for the instances under test. On a vendor-specific call, value is the length and
// ptr the bytes; the string is built with that explicit length because a serialised message may
// contain zero bytes. Any other opcode without a case of its own gets 0.
intptr_t RecordingHost(vst2::AEffect*, int32_t opcode, int32_t, intptr_t value, void* ptr, float)
{
    switch (opcode) {
    case vst2::audioMasterVersion:
        return vst2::kVstVersion;
    case vst2::audioMasterGetSampleRate:
        return 48000;
    case vst2::audioMasterVendorSpecific:
        g_sent.emplace_back(static_cast<const char*>(ptr), static_cast<size_t>(value));
        return 0;
    default:
        return 0;
    }
}

// Keeps its own copy of the setting it was made with and returns that copy from both getters,
// whatever argument GetResult receives, so a test can read back what the hub command was turned
// into.
class FakeProbe : public IHalvornProbe
{
public:
    explicit FakeProbe(const HalvornProbeSetting& setting) : m_xSetting(setting) {}
    const HalvornProbeSetting* GetResult(float) override { return &m_xSetting; }
    const HalvornProbeSetting& GetSetting() const override { return m_xSetting; }

private:
    HalvornProbeSetting m_xSetting;
};

// Counts the frames each probe is fed, in the order the probes were made.
std::vector<int> g_fedFrames;

// Each probe owns one counter in g_fedFrames. The index is taken from the vector's size in the
// initialiser list, before the constructor body appends the counter, so the first probe gets 0 and
// the next 1. The vector may be cleared only while no such probe will be fed again, or the stored
// index would point past its end.
class FeedCountingProbe : public FakeProbe
{
public:
    explicit FeedCountingProbe(const HalvornProbeSetting& setting) : FakeProbe(setting), m_uIndex(g_fedFrames.size())
    {
        g_fedFrames.push_back(0);
    }
    void Feed(float* const*, int, int iFrames, int) override { g_fedFrames[m_uIndex] += iFrames; }
    // Adds 1 per call where Feed adds the frame count, so the counters of the two kinds of probe
    // compare only as zero or above zero.
    void Capture(void*) override { ++g_fedFrames[m_uIndex]; }  // an equaliser probe's refresh

private:
    size_t m_uIndex;
};

class HubChannel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_sent.clear();
        record = HalvornPluginMain(&RecordingHost);
        ASSERT_NE(record, nullptr);
        // The object pointer is first cast to AudioEffectX and only then down to CHalvornEffect,
        // which lets the compiler apply any base-class offset; a direct cast from an untyped
        // pointer could not.
        effect = static_cast<CHalvornEffect*>(static_cast<vst2::AudioEffectX*>(record->object));
        effect->GetHub().PumpMessages();  // the test's thread owns the hub: commands are handled at once
        // Drops whatever the instance sent while it was created and its hub first pumped, so the
        // list holds only what the test's own commands cause.
        g_sent.clear();
    }
    // GoogleTest runs this even when an assertion in SetUp failed, hence the null check. The probe
    // factory is registered globally, so it is reset here to keep one test's lambda from serving
    // the next.
    void TearDown() override
    {
        if (record)
            record->dispatcher(record, vst2::effClose, 0, 0, nullptr, 0.0f);
        HalvornRegisterProbeFactory(nullptr);
    }
    // Packs the command into an envelope and passes it through the dispatcher as a host would. The
    // result is the dispatcher's own: the tests get 0 for refused commands as well as for accepted
    // ones, so effects have to be checked separately.
    template <class T>
    intptr_t Send(const T& command, int64_t functionId = 0)
    {
        Envelope envelope;
        envelope.set_function_id(functionId);
        envelope.mutable_payload()->PackFrom(command);
        std::string bytes = envelope.SerializeAsString();
        return record->dispatcher(record, vst2::effVendorSpecific, kCommandRequest, static_cast<intptr_t>(bytes.size()),
                                  bytes.data(), 0.0f);
    }
    // Parses the recorded bytes afresh on each call. An entry that does not parse fails the test
    // but is still appended, so the indices keep matching g_sent.
    std::vector<Envelope> Answers() const
    {
        std::vector<Envelope> answers;
        for (const std::string& bytes : g_sent) {
            Envelope envelope;
            EXPECT_TRUE(envelope.ParseFromString(bytes));
            answers.push_back(envelope);
        }
        return answers;
    }

    vst2::AEffect* record = nullptr;
    CHalvornEffect* effect = nullptr;
};

}  // namespace

TEST_F(HubChannel, QuestionsComeBackThroughTheHostsVendorCallWithTheirFunctionId)
{
    Plugin::LoadedSubpluginRequest request;
    request.set_index(1000);  // no such slot
    // The id is 4294967301, wider than 32 bits; the answer is expected to carry 5, its low 32
    // bits.
    EXPECT_EQ(Send(request, (int64_t(1) << 32) + 5), 0);
    Plugin::SetProcessState state;
    state.mutable_process_state()->mutable_process_details()->set_num_params(1);
    auto* parameter = state.mutable_process_state()->mutable_process_details()->add_parameters();
    parameter->set_index(0);
    parameter->set_value(42.0f);
    state.set_requires_answer(true);
    EXPECT_EQ(Send(state), 0);
    EXPECT_EQ(Send(Plugin::DestroyProbe()), 0);
    EXPECT_EQ(Send(Plugin::GetProbeData()), 0);

    const std::vector<Envelope> answers = Answers();
    // Four commands, two answers: the subplugin question and the state that asked for one. The two
    // probe commands add nothing here.
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].function_id(), 5);
    Halvorn::Data::LoadedSubplugin::LoadedSubplugin loaded;
    ASSERT_TRUE(answers[0].payload().UnpackTo(&loaded));
    EXPECT_FALSE(loaded.loaded());
    Plugin::SetProcessState echo;
    ASSERT_TRUE(answers[1].payload().UnpackTo(&echo));
    EXPECT_TRUE(echo.success());
    EXPECT_FALSE(echo.requires_answer());
    EXPECT_FLOAT_EQ(effect->GetParameterValue(0, 1), 1.0f);  // clamped on its way in
}

TEST_F(HubChannel, SetProbeReconfiguresTheEnginesProbeAndRefusesNegativeIndices)
{
    HalvornRegisterProbeFactory([](const HalvornProbeSetting& setting, int, int, const HalvornProcessHook*) {
        return std::unique_ptr<IHalvornProbe>(new FakeProbe(setting));
    });
    const auto metering = effect->GetEngine()->GetMetering();
    ASSERT_NE(metering, nullptr);

    Plugin::SetProbe command;
    command.set_index(2);
    command.mutable_setting()->set_type(Halvorn::Data::Probe::Setting::PEAK_METER);
    auto* configuration = command.mutable_setting()->add_configurations();
    configuration->add_inputs(Halvorn::Data::Probe::Configuration::INPUT);
    EXPECT_EQ(Send(command), 0);
    const HalvornProbeSetting installed = metering->GetProbe(2);
    EXPECT_EQ(installed.iType, HalvornProbeSetting::PEAK_METER);
    ASSERT_EQ(installed.vviConfigurationInputs.size(), 1u);
    // One configuration with one input becomes an outer list of one element holding the inner list
    // {1}.
    EXPECT_EQ(installed.vviConfigurationInputs[0], std::vector<int32_t>{1});

    // A negative index, and a command without a setting (the default: no probe type), install nothing.
    command.set_index(-1);
    EXPECT_EQ(Send(command), 0);
    Plugin::SetProbe bare;
    bare.set_index(3);
    EXPECT_EQ(Send(bare), 0);
    EXPECT_EQ(metering->GetProbe(3).iType, HalvornProbeSetting::UNDEFINED);
    EXPECT_TRUE(g_sent.empty());
}

// Probes set through the hub hear the audio only in the first slots the product feeds: none in
// the products, so their probes keep their shape with zero values.
TEST_F(HubChannel, ProbesSetThroughTheHubHearTheAudioOnlyInTheProductsFedSlots)
{
    // With two general slots fed, slot 0 hears the audio and slot 2 does not. Slot 6 follows the
    // equaliser count instead: one fed equaliser slot reaches it while slot 0 stays silent.
    const struct {
        int32_t fedGeneral, fedEqualiser;
        bool slot0Fed, equaliser6Fed;
    } rows[] = {{0, 0, false, false}, {2, 0, true, false}, {0, 1, false, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.fedGeneral << " " << row.fedEqualiser);
        enginetest::ScopedTestProduct product([&](HalvornProductInfo& p) {
            p.fedGeneralProbeSlots = row.fedGeneral;
            p.fedEqualiserProbeSlots = row.fedEqualiser;
        });
        // A second instance beside the fixture's, created while the row's product settings are in
        // scope. TearDown closes only the fixture's record, so this one is closed at the end of
        // the row.
        vst2::AEffect* fed = HalvornPluginMain(&RecordingHost);
        ASSERT_NE(fed, nullptr);
        static_cast<CHalvornEffect*>(static_cast<vst2::AudioEffectX*>(fed->object))->GetHub().PumpMessages();
        // After the entry, which registers the analysis layer's probes.
        HalvornRegisterProbeFactory([](const HalvornProbeSetting& setting, int, int, const HalvornProcessHook*) {
            return std::unique_ptr<IHalvornProbe>(new FeedCountingProbe(setting));
        });
        // Emptied before the commands make their probes, so slots 0, 2 and 6 get counters 0, 1 and
        // 2 in every row.
        g_fedFrames.clear();
        for (int32_t index : {0, 2, 6}) {
            Plugin::SetProbe command;
            command.set_index(index);
            command.mutable_setting()->set_type(index == 6 ? Halvorn::Data::Probe::Setting::EQ_PROBE
                                                           : Halvorn::Data::Probe::Setting::PEAK_METER);
            command.mutable_setting()->add_configurations()->add_inputs(
                index == 6 ? Halvorn::Data::Probe::Configuration::DISPLAY_DATA_1
                           : Halvorn::Data::Probe::Configuration::OUTPUT);
            // Built by hand because Send always addresses the fixture's instance.
            Envelope envelope;
            envelope.mutable_payload()->PackFrom(command);
            std::string bytes = envelope.SerializeAsString();
            fed->dispatcher(fed, vst2::effVendorSpecific, kCommandRequest, static_cast<intptr_t>(bytes.size()),
                            bytes.data(), 0.0f);
        }
        ASSERT_EQ(g_fedFrames.size(), 3u);
        std::vector<float> left(64, 0.25f), right(64, 0.25f);
        float* channels[2] = {left.data(), right.data()};
        fed->processReplacing(fed, channels, channels, 64);
        EXPECT_EQ(g_fedFrames[0] > 0, row.slot0Fed);
        EXPECT_EQ(g_fedFrames[1], 0);  // slot 2 lies beyond the fed slots
        EXPECT_EQ(g_fedFrames[2] > 0, row.equaliser6Fed);
        fed->dispatcher(fed, vst2::effClose, 0, 0, nullptr, 0.0f);
    }
}

TEST_F(HubChannel, CopiedSnapshotAndPatchNodesAreConsumedWithoutAnAnswer)
{
    halvorn::test::NotificationRecorder recorder;
    effect->AddObserver(&recorder);
    EXPECT_EQ(Send(Plugin::CopiedSnapshot()), 0);
    EXPECT_EQ(recorder.Count(0x40000000), 1);
    // The recorder is a local, destroyed before TearDown closes the effect, so it must be
    // unregistered first.
    effect->RemoveObserver(&recorder);
    Plugin::SetPatchNodes patch;
    for (int i = 0; i < 3; ++i) {
        auto* node = patch.add_patch_forward_nodes();
        node->set_module_id(i);
        // Node 0 reads from 1, 1 from 2 and 2 from 0, so no node is free of inputs to start an
        // order from.
        node->add_modules_to_use_output_from((i + 1) % 3);  // a cycle: no graph is built
    }
    EXPECT_EQ(Send(patch), 0);
    EXPECT_TRUE(g_sent.empty());
}

TEST_F(HubChannel, PatchNodesFromTheHubAreKeptAsSentAndReachTheAudioThreadDepthOrdered)
{
    // C (inputs A = 1 and B = 2), B (input A, the output), A, as a sender lists them.
    Plugin::SetPatchNodes patch;
    const struct {
        int32_t id;
        std::vector<int32_t> inputs;
        bool output;
    } nodes[] = {{3, {1, 2}, false}, {2, {1}, true}, {1, {}, false}};
    for (const auto& n : nodes) {
        auto* node = patch.add_patch_forward_nodes();
        node->set_module_id(n.id);
        for (int32_t input : n.inputs)
            node->add_modules_to_use_output_from(input);
        node->set_is_output(n.output);
    }
    EXPECT_EQ(Send(patch), 0);
    EXPECT_TRUE(g_sent.empty());
    EXPECT_TRUE(effect->GetPresetCompareAction().IsPending()) << "a new chain is a state change";

    // The model's copy keeps the sender's order 3, 2, 1; the sorting by depth shows only in the
    // engine's set.
    const std::vector<PatchForwardNodeRecord> kept = effect->GetPatchNodes();
    ASSERT_EQ(kept.size(), 3u);
    for (size_t i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(kept[i].iModuleId, nodes[i].id) << i;
        EXPECT_EQ(kept[i].viInputs, nodes[i].inputs) << i;
        EXPECT_EQ(kept[i].bOutput, nodes[i].output) << i;
    }

    // The next block takes the graph: A first (depth 0); C and B depth 1, since each names nodes
    // listed after it; B keeps its output flag.
    CHalvornEngine* engine = effect->GetEngine();
    ASSERT_NE(engine, nullptr);
    std::vector<float> left(32, 0.0f), right(32, 0.0f);
    float* io[2] = {left.data(), right.data()};
    engine->Process(io, io, 32, nullptr, 0, 0, nullptr, nullptr);
    const std::vector<PatchNode>& set = engine->GetCurrentPatchSet();
    ASSERT_EQ(set.size(), 3u);
    EXPECT_EQ(set[0].iId, 1);
    EXPECT_EQ(set[0].iDepth, 0);
    // C and B share depth 1, so their relative order is left open and the output flag is matched
    // by id rather than by position.
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(set[i].iDepth, 1) << set[i].iId;
        EXPECT_EQ(set[i].bOutput, set[i].iId == 2) << set[i].iId;
    }
}
