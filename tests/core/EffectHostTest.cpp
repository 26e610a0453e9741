// The effect as a host sees it, through the real entry, factory, effect, model and engine, with a
// small gain model standing in for a product's circuit model.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "VstHost.h"

namespace {

// Loads the test product as a plug-in library and drives it through host instances by dispatcher
// opcodes, parameter calls and audio blocks. This loader throws when the library can't be opened,
// so a test stops with the loader's message instead of using a null pointer. The fixture tests
// share one default instance set-up, while the later tests build their own because host rate or
// host name must be chosen before the effect is constructed. The host records the calls it
// receives, so tests clear that record first and then count what a single action caused.
std::unique_ptr<vsthost::PluginLibrary> LoadTestProduct()
{
    std::string error;
    auto library = vsthost::PluginLibrary::Load(HALVORN_TEST_PRODUCT, &error);
    if (!library)
        throw std::runtime_error(error);
    return library;
}

// Members are destroyed in reverse order, so the host instance goes before the library it was
// built from. Keep library declared above host.
class EffectHostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        library = LoadTestProduct();
        host = std::make_unique<vsthost::HostInstance>(*library, options);
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can use host
        // without checking it again.
        ASSERT_TRUE(host->Valid());
    }
    vsthost::HostInstance::Options options;
    std::unique_ptr<vsthost::PluginLibrary> library;
    std::unique_ptr<vsthost::HostInstance> host;
};

}  // namespace

TEST_F(EffectHostTest, ShowsTheModelsVisibleParametersWithTheirTexts)
{
    vst2::AEffect* effect = host->Effect();
    EXPECT_EQ(effect->numParams, 3);
    EXPECT_EQ(effect->uniqueID, vst2::FourCC('t', 'e', 's', 't'));
    struct Case {
        int index;
        const char* name;
        const char* label;
        const char* display;
    };
    // These displays belong to the default program's values: Mode at 0.5 reads "Bell" and Level at
    // 1.0 reads "15.0". The unit comes separately, as the label.
    const Case cases[] = {{1, "Mode", "", "Bell"}, {2, "Level", "dB", "15.0"}};
    for (const Case& c : cases) {
        EXPECT_EQ(host->ParameterName(c.index), c.name);
        EXPECT_EQ(host->ParameterLabel(c.index), c.label);
        EXPECT_EQ(host->ParameterDisplay(c.index), c.display);
    }
    EXPECT_EQ(host->ParameterName(3), "");
    // With three parameters, index 3 is the first one past the end. The answer -1 lies outside the
    // 0 to 1 range, so it can't be mistaken for a value.
    EXPECT_EQ(host->GetParameter(3), -1.0f);
    EXPECT_EQ(host->GetParameter(-1), -1.0f);
}

TEST_F(EffectHostTest, DefaultProgramSetsTheInitialValues)
{
    EXPECT_FLOAT_EQ(host->GetParameter(0), 0.25f);
    EXPECT_FLOAT_EQ(host->GetParameter(1), 0.5f);
    EXPECT_FLOAT_EQ(host->GetParameter(2), 1.0f);
    char name[64] = {};
    EXPECT_EQ(host->Dispatch(vst2::effGetProgramNameIndexed, 0, 0, name), 1);
    EXPECT_STREQ(name, "Default");
    EXPECT_EQ(host->Dispatch(vst2::effGetProgram), 0);
}

TEST_F(EffectHostTest, ParameterPropertiesFollowTheStepKind)
{
    struct Case {
        int index;
        intptr_t answer;
        int32_t flags;
        float step;
    };
    // A step of 0.5 gives Mode three positions (0, 0.5, 1), and 1/30 gives Level 31. Parameter 0
    // is continuous: the call still answers 1, but with no flag and no step.
    const Case cases[] = {
        {0, 1, 0, 0.0f},
        {1, 1, vst2::kVstParameterUsesFloatStep, 0.5f},
        {2, 1, vst2::kVstParameterUsesFloatStep, 1.0f / 30.0f},
        {3, 0, 0, 0.0f},
        {-1, 0, 0, 0.0f},
    };
    for (const Case& c : cases) {
        vst2::VstParameterProperties p {};
        EXPECT_EQ(host->Dispatch(vst2::effGetParameterProperties, c.index, 0, &p), c.answer) << c.index;
        // For a refused index only the answer counts; the record's contents are not checked.
        if (!c.answer)
            continue;
        EXPECT_EQ(p.flags, c.flags) << c.index;
        EXPECT_FLOAT_EQ(p.stepFloat, c.step) << c.index;
        EXPECT_EQ(p.label[63], 0);
    }
    EXPECT_EQ(host->Dispatch(vst2::effCanBeAutomated, 0), 1);
    EXPECT_EQ(host->Dispatch(vst2::effCanBeAutomated, 3), 0);
}

TEST_F(EffectHostTest, ReportsLatencyOnFirstBlockSizeAndOnRateChanges)
{
    EXPECT_EQ(host->Effect()->initialDelay, 0);  // announced 0 at construction
    host->ClearCalls();
    // The block size travels in the value argument, whereas the sample rate below travels in the
    // trailing float.
    host->Dispatch(vst2::effSetBlockSize, 0, 512);
    EXPECT_EQ(host->Effect()->initialDelay, 12);
    EXPECT_EQ(host->CallsWithOpcode(vst2::audioMasterIOChanged).size(), 1u);

    host->ClearCalls();
    host->Dispatch(vst2::effSetSampleRate, 0, 0, nullptr, 88200.0f);
    // Latency is counted in samples and does not scale with the rate: 12 at the starting rate, 8
    // at 88200.
    EXPECT_EQ(host->Effect()->initialDelay, 8);
    EXPECT_EQ(host->CallsWithOpcode(vst2::audioMasterIOChanged).size(), 1u);

    host->ClearCalls();
    host->Dispatch(vst2::effSetSampleRate, 0, 0, nullptr, 88200.0f);  // unchanged rate
    EXPECT_TRUE(host->CallsWithOpcode(vst2::audioMasterIOChanged).empty());
}

TEST_F(EffectHostTest, HostAutomationDoesNotEchoBack)
{
    host->ClearCalls();
    host->SetParameter(0, 0.75f);
    EXPECT_FLOAT_EQ(host->GetParameter(0), 0.75f);
    // An automate call here would send the host's own change back to it as if the user had moved
    // the control.
    EXPECT_TRUE(host->CallsWithOpcode(vst2::audioMasterAutomate).empty());
    EXPECT_TRUE(host->CallsWithOpcode(vst2::audioMasterBeginEdit).empty());
}

TEST_F(EffectHostTest, ProcessesThroughTheModelWithTheHostsValue)
{
    host->Start(44100.0f, 256);
    host->SetParameter(0, 0.25f);  // gain 2 x 0.25
    std::vector<float> in(256, 0.5f), out(256, 0.0f);
    float* ins[2] = {in.data(), in.data()};
    std::vector<float> out2(256, 0.0f);
    float* outs[2] = {out.data(), out2.data()};
    // Only the last sample of the fourth block is compared, well past the 12 samples of latency
    // and the start of processing. The expected value is 0.5 x (2 x 0.25) = 0.25.
    for (int block = 0; block < 4; ++block)
        host->Process(ins, outs, 256);
    EXPECT_FLOAT_EQ(out[255], 0.25f);
    EXPECT_FLOAT_EQ(out2[255], 0.25f);
}

TEST_F(EffectHostTest, MidiEventsWithoutBindingsMoveNothing)
{
    host->Start(44100.0f, 64);
    vst2::VstMidiEvent cc {};
    cc.type = vst2::kVstMidiType;
    cc.byteSize = sizeof(cc);
    // Status 0xB3 is a control change on the fourth MIDI channel; controller 7 then gets 127, the
    // highest value.
    cc.midiData[0] = static_cast<char>(0xB3);
    cc.midiData[1] = 7;
    cc.midiData[2] = 127;
    vst2::VstEvents events {};
    events.numEvents = 1;
    events.events[0] = reinterpret_cast<vst2::VstEvent*>(&cc);
    EXPECT_EQ(host->Dispatch(vst2::effProcessEvents, 0, 0, &events), 1);
    std::vector<float> buffer(64, 0.0f);
    float* channels[2] = {buffer.data(), buffer.data()};
    // The event list is consumed with a block, so the parameter is read only after one has run; cc
    // and events must stay alive until then.
    host->Process(channels, channels, 64);
    EXPECT_FLOAT_EQ(host->GetParameter(0), 0.25f);
}

TEST_F(EffectHostTest, IndicesOutsideTheParametersChangeAndShowNothing)
{
    // -1 and N (3): texts come back empty or not at all, never another parameter's, and host
    // automation of such an index moves nothing.
    struct Case {
        const char* what;
        int32_t opcode;
    };
    const Case cases[] = {{"label", vst2::effGetParamLabel}, {"display", vst2::effGetParamDisplay},
                          {"name", vst2::effGetParamName}};
    for (int32_t index : {-1, 3, 1000}) {
        for (const Case& c : cases) {
            char text[256];
            std::memset(text, 'x', sizeof(text));
            // An untouched buffer now reads as exactly sixteen x's, which tells "not written"
            // apart from "written as empty". Any other text fails.
            text[16] = 0;
            host->Dispatch(c.opcode, index, 0, text);
            const std::string shown(text);
            EXPECT_TRUE(shown.empty() || shown == std::string(16, 'x')) << c.what << " " << index << ": " << shown;
        }
        host->ClearCalls();
        host->SetParameter(index, 0.9f);
        EXPECT_EQ(host->GetParameter(index), -1.0f) << index;
        EXPECT_FLOAT_EQ(host->GetParameter(0), 0.25f) << index;
        EXPECT_FLOAT_EQ(host->GetParameter(1), 0.5f) << index;
        EXPECT_FLOAT_EQ(host->GetParameter(2), 1.0f) << index;
        EXPECT_TRUE(host->CallsWithOpcode(vst2::audioMasterAutomate).empty()) << index;
    }
}

TEST(EffectHostRate, EngineStartsAtTheRateTheHostReports)
{
    // The rate the host reports while the effect is built is the engine's: announcing it again
    // changes nothing, and the first block size reports that rate's latency. A host that reports
    // no rate leaves the engine at 44100.
    auto library = LoadTestProduct();
    struct Case {
        float hostRate;
        float engineRate;
        int32_t latency;
    };
    // A rate beyond an int32 is no rate the engine can take either.
    for (const Case& c : {Case {88200.0f, 88200.0f, 8}, Case {0.0f, 44100.0f, 12}, Case {-48000.0f, 44100.0f, 12},
                          Case {3e9f, 44100.0f, 12}}) {
        vsthost::HostInstance::Options options;
        // Set before the instance is built, because the effect asks for the rate during
        // construction.
        options.sampleRate = c.hostRate;
        vsthost::HostInstance host(*library, options);
        ASSERT_TRUE(host.Valid());
        host.ClearCalls();
        // An unchanged rate triggers no IOChanged call, so silence here shows the engine was
        // already running at engineRate.
        host.Dispatch(vst2::effSetSampleRate, 0, 0, nullptr, c.engineRate);
        EXPECT_TRUE(host.CallsWithOpcode(vst2::audioMasterIOChanged).empty()) << c.hostRate;
        host.Dispatch(vst2::effSetBlockSize, 0, 256);
        EXPECT_EQ(host.Effect()->initialDelay, c.latency) << c.hostRate;
    }
}

TEST(EffectHostNames, ParameterNamesAreCutForTheHost)
{
    auto library = LoadTestProduct();
    struct Case {
        const char* product;
        // Counted without the terminating zero. "Mode" has four characters, so it must arrive
        // whole under either limit.
        size_t maxLength;
    };
    for (const Case& c : {Case {"Maschine 2", 8}, Case {"Ardour 8", 63}, Case {"REAPER", 63}}) {
        vsthost::HostInstance::Options options;
        options.productString = c.product;
        vsthost::HostInstance host(*library, options);
        ASSERT_TRUE(host.Valid());
        EXPECT_LE(host.ParameterName(1).size(), c.maxLength) << c.product;
        EXPECT_EQ(host.ParameterName(1), "Mode");
    }
}

TEST(EffectHostLifetime, ManyInstancesComeAndGoCleanly)
{
    auto library = LoadTestProduct();
    for (int round = 0; round < 3; ++round) {
        // The vector lives for one round, so eight instances exist together and are destroyed
        // before the next round, while the library stays loaded throughout.
        std::vector<std::unique_ptr<vsthost::HostInstance>> hosts;
        for (int i = 0; i < 8; ++i) {
            hosts.push_back(std::make_unique<vsthost::HostInstance>(*library, vsthost::HostInstance::Options {}));
            ASSERT_TRUE(hosts.back()->Valid());
            hosts.back()->Start(48000.0f, 128);
        }
        std::vector<float> buffer(128, 0.1f);
        // Both channels, input and output, share one buffer, so each instance processes what the
        // previous one left. No sample is compared; the test is about creation, processing and
        // teardown.
        float* channels[2] = {buffer.data(), buffer.data()};
        for (auto& h : hosts)
            h->Process(channels, channels, 128);
    }
}
