// The effect driven from the controller side (surface, MIDI, hosting plug-in) and watched from the
// host side: controller changes become host automation framed by begin and end edit; MIDI learn
// binds a controller; observers see the flags of the areas that changed; instances come and go
// cleanly, also from several threads and when a construction step throws; a sample rate the engine
// cannot take changes nothing; host automation meets the audio thread without a race.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <thread>

#include "CHalvornEffect.h"
#include "CHalvornEffectVST.h"
#include "CHalvornEngineMulti.h"
#include "CHalvornHWMapping.h"
#include "CHalvornPresetPackRegistry.h"
#include "HalvornProductSettings.h"
#include "HalvornStateCapture.h"
#include "MultiEngineTestSupport.h"
#include "TestProduct.h"
#include "TestGainModel.h"
#include "PluginEntry.h"
#include "VstHost.h"
#include "runtime/CHalvornMainThread.h"

namespace {

class FlagRecorder : public CHalvornObserver
{
public:
    bool OnNotify(int32_t flags) override
    {
        if (flags != -1)
            flags_.push_back(flags);
        return true;
    }
    bool Saw(int32_t flag) const
    {
        for (int32_t f : flags_)
            if (f & flag)
                return true;
        return false;
    }
    std::vector<int32_t> flags_;
};

class EffectControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        host = std::make_unique<vsthost::HostInstance>(&HalvornPluginMain, vsthost::HostInstance::Options {});
        ASSERT_TRUE(host->Valid());
        effect = static_cast<CHalvornEffect*>(static_cast<vst2::AudioEffectX*>(host->Effect()->object));
        host->Start(44100.0f, 128);
        host->ClearCalls();
    }
    void TearDown() override
    {
        if (recorder.GetObservable())
            effect->RemoveObserver(&recorder);
        host.reset();
    }
    void Process()
    {
        std::vector<float> buffer(128, 0.0f);
        float* channels[2] = {buffer.data(), buffer.data()};
        host->Process(channels, channels, 128);
    }
    std::vector<int32_t> Opcodes()
    {
        std::vector<int32_t> out;
        for (const auto& call : host->Calls())
            if (call.opcode == vst2::audioMasterAutomate || call.opcode == vst2::audioMasterBeginEdit ||
                call.opcode == vst2::audioMasterEndEdit)
                out.push_back(call.opcode);
        return out;
    }

    std::unique_ptr<vsthost::HostInstance> host;
    CHalvornEffect* effect = nullptr;
    FlagRecorder recorder;
};

vst2::VstMidiEvent ControlChange(int controller, int value)
{
    vst2::VstMidiEvent cc {};
    cc.type = vst2::kVstMidiType;
    cc.byteSize = sizeof(cc);
    cc.midiData[0] = static_cast<char>(0xB0);
    cc.midiData[1] = static_cast<char>(controller);
    cc.midiData[2] = static_cast<char>(value);
    return cc;
}

// An effect built as the factory builds it, with a host that answers nothing but its version;
// extended features switched as asked.
intptr_t QuietHost(vst2::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float)
{
    return opcode == vst2::audioMasterVersion ? 2400 : 0;
}

std::unique_ptr<CHalvornEffect> MakeEffect(bool extendedFeatures)
{
    HalvornRegisterRigBayFactory(&enginetest::MakeTestRigBay);
    PluginFormatSettings settings;
    settings.bExtendedFeaturesSupport = extendedFeatures ? 1 : 0;
    settings.bUndoEnabled = 1;
    CHalvornEngine* engine = CreateSingleModelEngine(0, &settings, 0);
    return std::unique_ptr<CHalvornEffect>(new CHalvornEffectVST(&QuietHost, true, engine, &settings, 0));
}

}  // namespace

// The product's partner plug-ins reach the hosting side with the product's settings record.
TEST_F(EffectControllerTest, TheProductsPartnerIdsReachTheHostingSide)
{
    EXPECT_EQ(Halvorn::Settings::GetProductSettingsConfig().viPartnerPluginIds,
              (std::vector<int32_t>{vst2::FourCC('H', 'r', 'e', 'c')}));
}

TEST_F(EffectControllerTest, ControllerChangeBecomesHostAutomation)
{
    effect->SetParameterValue(0, 0, 0.8f);
    const auto automate = host->CallsWithOpcode(vst2::audioMasterAutomate);
    ASSERT_EQ(automate.size(), 1u);
    EXPECT_EQ(automate[0].index, 0);
    EXPECT_FLOAT_EQ(automate[0].opt, 0.8f);
    EXPECT_FLOAT_EQ(host->GetParameter(0), 0.8f);  // row 1 followed through the host path
    EXPECT_FLOAT_EQ(effect->GetProgramValue(0, 0), 0.8f);

    host->ClearCalls();
    effect->SetParameterValue(0, 0, -1.0f);  // the default stored when the engine was bound
    EXPECT_FLOAT_EQ(host->GetParameter(0), effect->GetStoredDefaultValue(0));
}

namespace {

// The test gain model's engine with parameter 1 (Mode) not automatable.
class PartlyAutomatableEngine : public CHalvornEngine
{
public:
    using CHalvornEngine::CHalvornEngine;
    bool IsParameterAutomatable(int index) const override
    {
        return index != 1 && CHalvornEngine::IsParameterAutomatable(index);
    }
};

std::vector<int32_t> g_automated;  // the indexes the host was told of

intptr_t AutomationHost(vst2::AEffect*, int32_t opcode, int32_t index, intptr_t, void*, float)
{
    if (opcode == vst2::audioMasterAutomate)
        g_automated.push_back(index);
    return opcode == vst2::audioMasterVersion ? 2400 : 0;
}

}  // namespace

// A controller change of a parameter the host can automate goes through the host; one of a
// parameter it cannot is applied at once as the host's value, with the parameters' flag.
TEST(EffectParameterEntry, AControllerChangeReachesTheHostOnlyForAnAutomatableParameter)
{
    HalvornRegisterRigBayFactory(&enginetest::MakeTestRigBay);
    PluginFormatSettings settings;
    settings.bUndoEnabled = 1;
    auto* engine = new PartlyAutomatableEngine(0, &settings, 0);
    std::unique_ptr<CHalvornEffect> effect(new CHalvornEffectVST(&AutomationHost, true, engine, &settings, 0));
    FlagRecorder recorder;
    effect->AddObserver(&recorder);
    struct Case {
        int32_t index;
        std::vector<int32_t> automated;
    };
    const Case cases[] = {{0, {0}}, {1, {}}};
    for (const Case& c : cases) {
        g_automated.clear();
        recorder.flags_.clear();
        effect->SetParameterValue(c.index, 0, 1.0f);  // a value every step count holds
        EXPECT_EQ(g_automated, c.automated) << c.index;
        EXPECT_FLOAT_EQ(effect->GetParameterValue(c.index, 1), 1.0f) << c.index;
        EXPECT_FLOAT_EQ(effect->GetEngine()->GetParameterValue(c.index), 1.0f) << c.index;
        EXPECT_FLOAT_EQ(effect->GetProgramValue(0, c.index), 1.0f) << c.index;
        EXPECT_TRUE(recorder.Saw(ModelFlags::kParameters)) << c.index;
    }
    effect->RemoveObserver(&recorder);
}

TEST_F(EffectControllerTest, MidiLearnThenControllerMovesTheParameterWithEditGestures)
{
    effect->StartMidiLearnMode2();
    effect->SetMidiLearnTarget(1);
    vst2::VstMidiEvent cc = ControlChange(20, 127);
    vst2::VstEvents events {};
    events.numEvents = 1;
    events.events[0] = reinterpret_cast<vst2::VstEvent*>(&cc);
    host->Dispatch(vst2::effProcessEvents, 0, 0, &events);
    Process();
    EXPECT_EQ(effect->GetMidiController(1), 20);
    EXPECT_FLOAT_EQ(host->GetParameter(1), 1.0f);
    EXPECT_EQ(Opcodes(), (std::vector<int32_t> {vst2::audioMasterBeginEdit, vst2::audioMasterAutomate,
                                                vst2::audioMasterEndEdit}));

    effect->StopMidiLearn();
    cc = ControlChange(20, 0);
    host->Dispatch(vst2::effProcessEvents, 0, 0, &events);
    Process();
    EXPECT_FLOAT_EQ(host->GetParameter(1), 0.0f);

    // The events of a block apply once: the next block without events changes nothing.
    host->SetParameter(1, 0.5f);
    Process();
    EXPECT_FLOAT_EQ(host->GetParameter(1), 0.5f);
}

TEST_F(EffectControllerTest, PitchBendAndPressureReachTheirControllers)
{
    effect->AssignMidiController(128, 0);  // pitch bend
    effect->AssignMidiController(129, 2);  // channel pressure
    vst2::VstMidiEvent bend {};
    bend.type = vst2::kVstMidiType;
    bend.midiData[0] = static_cast<char>(0xE5);
    bend.midiData[1] = 0;
    bend.midiData[2] = 64;
    vst2::VstMidiEvent pressure {};
    pressure.type = vst2::kVstMidiType;
    pressure.midiData[0] = static_cast<char>(0xD0);
    pressure.midiData[1] = 127;
    vst2::VstMidiEvent note {};
    note.type = vst2::kVstMidiType;
    note.midiData[0] = static_cast<char>(0x90);
    note.midiData[1] = 60;
    note.midiData[2] = 100;
    struct {
        int32_t numEvents;
        intptr_t reserved;
        vst2::VstEvent* events[3];
    } list {3, 0, {reinterpret_cast<vst2::VstEvent*>(&bend), reinterpret_cast<vst2::VstEvent*>(&pressure),
                   reinterpret_cast<vst2::VstEvent*>(&note)}};
    host->Dispatch(vst2::effProcessEvents, 0, 0, &list);
    Process();
    EXPECT_FLOAT_EQ(host->GetParameter(0), 0.5f);
    EXPECT_FLOAT_EQ(host->GetParameter(2), 1.0f);
}

TEST_F(EffectControllerTest, MidiMessagesWithDataBytesAbove127MoveNothing)
{
    // Data bytes are 7-bit. A larger first byte of a control change would otherwise name the
    // pitch-bend and pressure lists, a larger value byte would send values above 1 to the host.
    struct Case {
        const char* what;
        int controller;  // bound to the parameter before the message
        int parameter;
        uint8_t status, d1, d2;
        float expected;  // 0.25: not moved
    };
    const Case cases[] = {
        {"control change 128", 128, 0, 0xB0, 128, 127, 0.25f},
        {"control change 129", 129, 1, 0xB0, 129, 127, 0.25f},
        {"control change 130", 130, 2, 0xB0, 130, 127, 0.25f},
        {"control value 130", 20, 0, 0xB0, 20, 130, 0.25f},
        {"control value 255", 20, 0, 0xB3, 20, 255, 0.25f},
        {"valid control change", 20, 0, 0xB0, 20, 127, 1.0f},
        {"pitch bend high byte", 128, 0, 0xE0, 0, 200, 0.25f},
        {"pitch bend low byte", 128, 0, 0xE0, 200, 64, 0.25f},
        {"valid pitch bend", 128, 0, 0xE0, 0, 64, 0.5f},
        {"channel pressure 200", 129, 1, 0xD0, 200, 0, 0.25f},
        {"channel pressure, unused byte", 129, 1, 0xD0, 127, 200, 1.0f},
        {"key pressure note 200", 130, 2, 0xA0, 200, 127, 0.25f},
        {"key pressure 255", 130, 2, 0xA0, 60, 255, 0.25f},
        {"valid key pressure", 130, 2, 0xA0, 60, 127, 1.0f},
    };
    for (const Case& c : cases) {
        effect->AssignMidiController(c.controller, c.parameter);
        for (int p = 0; p < 3; ++p)
            host->SetParameter(p, 0.25f);
        host->ClearCalls();
        vst2::VstMidiEvent message {};
        message.type = vst2::kVstMidiType;
        message.byteSize = sizeof(message);
        message.midiData[0] = static_cast<char>(c.status);
        message.midiData[1] = static_cast<char>(c.d1);
        message.midiData[2] = static_cast<char>(c.d2);
        vst2::VstEvents events {};
        events.numEvents = 1;
        events.events[0] = reinterpret_cast<vst2::VstEvent*>(&message);
        host->Dispatch(vst2::effProcessEvents, 0, 0, &events);
        Process();
        EXPECT_FLOAT_EQ(host->GetParameter(c.parameter), c.expected) << c.what;
        EXPECT_EQ(host->CallsWithOpcode(vst2::audioMasterAutomate).size(), c.expected == 0.25f ? 0u : 1u) << c.what;
    }
}

TEST_F(EffectControllerTest, ObserversSeeTheFlagsOfTheAreasThatChanged)
{
    effect->AddObserver(&recorder);
    struct Case {
        const char* what;
        std::function<void()> act;
        int32_t flag;          // seen
        int32_t unseen = 0;    // none of these seen
    };
    const Case cases[] = {
        {"host parameter", [&] { host->SetParameter(0, 0.1f); }, ModelFlags::kParameters},
        // Below the change threshold the value is no change: neither the parameters nor the program.
        {"host parameter moved by 5e-7", [&] { host->SetParameter(0, 0.1f + 5e-7f); }, 0,
         ModelFlags::kParameters | ModelFlags::kPrograms},
        {"bypass", [&] { host->Dispatch(vst2::effSetBypass, 0, 1); }, ModelFlags::kBypass},
        {"program", [&] { host->Dispatch(vst2::effSetProgram, 0, 0); }, ModelFlags::kProgramLoaded},
        {"sample rate", [&] { host->Dispatch(vst2::effSetSampleRate, 0, 0, nullptr, 88200.0f); },
         ModelFlags::kSampleRate},
        {"midi learn", [&] { effect->ToggleMidiLearn(); }, ModelFlags::kMidiMap},
    };
    for (const Case& c : cases) {
        recorder.flags_.clear();
        c.act();
        if (c.flag)
        {
            EXPECT_TRUE(recorder.Saw(c.flag)) << c.what;
        }
        if (c.unseen)
        {
            EXPECT_FALSE(recorder.Saw(c.unseen)) << c.what;
        }
    }
}

// A rate the engine cannot take leaves the engine's rate, the latency the host was told and the
// observers as they were; the next good rate is taken as usual.
TEST_F(EffectControllerTest, ARateThatIsNotAPositiveInt32LeavesTheEngineAsItWas)
{
    host->Dispatch(vst2::effSetSampleRate, 0, 0, nullptr, 88200.0f);
    CHalvornEngine* engine = effect->GetEffectEngine();
    ASSERT_EQ(engine->GetSampleRate(), 88200);
    const int32_t latency = host->Effect()->initialDelay;
    effect->AddObserver(&recorder);
    const float kInf = std::numeric_limits<float>::infinity();
    for (float rate : {3e9f, 2147483648.0f, -48000.0f, 0.5f, 0.0f, std::numeric_limits<float>::quiet_NaN(), kInf,
                       -kInf}) {
        recorder.flags_.clear();
        host->ClearCalls();
        host->Dispatch(vst2::effSetSampleRate, 0, 0, nullptr, rate);
        EXPECT_EQ(engine->GetSampleRate(), 88200) << rate;
        EXPECT_EQ(host->Effect()->initialDelay, latency) << rate;
        EXPECT_TRUE(host->CallsWithOpcode(vst2::audioMasterIOChanged).empty()) << rate;
        EXPECT_FALSE(recorder.Saw(ModelFlags::kSampleRate)) << rate;
    }
    host->Dispatch(vst2::effSetSampleRate, 0, 0, nullptr, 48000.9f);
    EXPECT_EQ(engine->GetSampleRate(), 48000);
    EXPECT_TRUE(recorder.Saw(ModelFlags::kSampleRate));
}

TEST_F(EffectControllerTest, CloseWithoutPresetManagerNotifiesNoOne)
{
    struct AllFlags : CHalvornObserver {
        bool OnNotify(int32_t flags) override
        {
            seen.push_back(flags);
            return true;
        }
        std::vector<int32_t> seen;
    } observer;
    effect->AddObserver(&observer);
    observer.seen.clear();
    effect->close();
    EXPECT_TRUE(observer.seen.empty());
    effect->RemoveObserver(&observer);
}

// A preset manager from the product's hooks: attached once as observer and controller after
// construction, attached again (only the list notice) on close, removed and destroyed at
// teardown.
struct CountingPresetManager : CHalvornPresetManager {
    bool OnNotify(int32_t flags) override
    {
        if (flags == -1)
            ++listNotices;
        return true;
    }
    int listNotices = 0;
    static inline int created = 0;
    static inline int destroyed = 0;
    static inline CountingPresetManager* last = nullptr;
};

TEST(EffectPresetManager, ProductHooksCreateAttachAndDestroyOneManager)
{
    CountingPresetManager::created = CountingPresetManager::destroyed = 0;
    CHalvornEffect::SetPresetManagerHooks(
        [](CHalvornModel&) -> CHalvornPresetManager* {
            ++CountingPresetManager::created;
            return CountingPresetManager::last = new CountingPresetManager;
        },
        [](CHalvornPresetManager* manager) {
            ++CountingPresetManager::destroyed;
            delete manager;
        });
    {
        vsthost::HostInstance host(&HalvornPluginMain, vsthost::HostInstance::Options {});
        ASSERT_TRUE(host.Valid());
        auto* effect = static_cast<CHalvornEffect*>(static_cast<vst2::AudioEffectX*>(host.Effect()->object));
        CountingPresetManager* manager = CountingPresetManager::last;
        ASSERT_NE(manager, nullptr);
        EXPECT_EQ(effect->GetPresetManager(), manager);
        EXPECT_EQ(manager->GetObservable(), effect);
        EXPECT_NE(manager->GetControllable(), nullptr);

        const int notices = manager->listNotices;
        effect->CreatePresetManager();  // a second call creates no second manager
        effect->close();
        EXPECT_EQ(CountingPresetManager::created, 1);
        EXPECT_EQ(manager->listNotices, notices + 2);
        EXPECT_EQ(CountingPresetManager::destroyed, 0);
    }
    EXPECT_EQ(CountingPresetManager::destroyed, 1);
    CHalvornEffect::SetPresetManagerHooks(nullptr, nullptr);
}

// A host whose answer to one request throws, to make a construction step fail.
struct ThrowingHost {
    static inline int32_t throwOn = -1;
    static intptr_t Callback(vst2::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float)
    {
        if (opcode == throwOn)
            throw std::bad_alloc();
        return opcode == vst2::audioMasterVersion ? 2400 : 0;
    }
};

// The product's own settings, registered with every new settings store: throws while armed.
struct ThrowingProductSettings {
    static inline bool armed = false;
    static void Register(CHalvornSettingsStore&)
    {
        if (armed)
            throw std::bad_alloc();
    }
};

// A mapping with only the input and output processing blocks, both hosted by the recorder.
CHalvornHWMapping* RecorderProcessingBlocks()
{
    static multitest::NullMapLookup lookup;
    std::vector<CHalvornPluginPagetable> pages;
    for (const char* layer : {"Default", "Output"}) {
        CHalvornPluginPagetable page;
        page.m_sPluginId = kProcessingBlockKey;
        page.m_sPluginName = "blocks";
        page.m_sMapName = layer;
        page.m_sPluginPath = HALVORN_TEST_RECORDER;
        pages.push_back(page);
    }
    return new CHalvornHWMapping(nullptr, lookup, pages);
}

// An instance whose construction throws leaves nothing behind, whichever step threw: before the
// effect's base part is complete (the settings store, the host identification) the factory
// deletes the engine, after it (the host's sample rate, the product's preset-manager hook) the
// effect's teardown does. The multi-module engine with its processing blocks reads the format
// settings while it goes: the factory's record, never the freed effect's copy.
TEST(EffectConstruction, AStepThatThrowsLeavesNoInstanceAndNoEngine)
{
    enum class Throws { HostRequest, PresetManagerHook, ProductSettings };
    const struct {
        const char* step;
        bool multiEngine;
        Throws throws;
        int32_t hostOpcode;  // the host request that throws, or -1
    } cases[] = {
        {"host product text", false, Throws::HostRequest, vst2::audioMasterGetProductString},
        {"host sample rate", false, Throws::HostRequest, vst2::audioMasterGetSampleRate},
        {"preset-manager hook", false, Throws::PresetManagerHook, -1},
        {"settings store", false, Throws::ProductSettings, -1},
        {"multi-module engine, host product text", true, Throws::HostRequest, vst2::audioMasterGetProductString},
        {"multi-module engine, settings store", true, Throws::ProductSettings, -1},
        {"multi-module engine, host sample rate", true, Throws::HostRequest, vst2::audioMasterGetSampleRate},
    };
    // The product's settings record is installed by the first instance of the process.
    CHalvornEffect::InstallProductSettings();
    const Halvorn::Settings::ProductSettingsConfig savedSettings = Halvorn::Settings::GetProductSettingsConfig();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        enginetest::ScopedTestProduct product([&](HalvornProductInfo& p) {
            if (c.multiEngine)
                p.makeMultiEngineMapping = &RecorderProcessingBlocks;
        });
        SetExtendedFeaturesFlag(c.multiEngine);
        ThrowingHost::throwOn = c.throws == Throws::HostRequest ? c.hostOpcode : -1;
        if (c.throws == Throws::PresetManagerHook)
            CHalvornEffect::SetPresetManagerHooks(
                [](CHalvornModel&) -> CHalvornPresetManager* { throw std::bad_alloc(); },
                [](CHalvornPresetManager* manager) { delete manager; });
        if (c.throws == Throws::ProductSettings) {
            Halvorn::Settings::ProductSettingsConfig config = savedSettings;
            config.pfnRegisterProductSettings = &ThrowingProductSettings::Register;
            Halvorn::Settings::SetProductSettingsConfig(config);
            ThrowingProductSettings::armed = true;
        }
        const int32_t instances = CHalvornEffect::InstanceCount();
        const int engines = CHalvornEngine::GetEngineCount();
        EXPECT_EQ(HalvornPluginMain(&ThrowingHost::Callback), nullptr);
        EXPECT_EQ(CHalvornEffect::InstanceCount(), instances);
        EXPECT_EQ(CHalvornEngine::GetEngineCount(), engines);
        ThrowingProductSettings::armed = false;
        Halvorn::Settings::SetProductSettingsConfig(savedSettings);
        CHalvornEffect::SetPresetManagerHooks(nullptr, nullptr);
        ThrowingHost::throwOn = -1;

        // The same host makes an instance once nothing throws.
        vst2::AEffect* made = HalvornPluginMain(&ThrowingHost::Callback);
        ASSERT_NE(made, nullptr);
        auto* effect = static_cast<CHalvornEffect*>(static_cast<vst2::AudioEffectX*>(made->object));
        EXPECT_EQ(dynamic_cast<CHalvornEngineMulti*>(effect->GetEffectEngine()) != nullptr, c.multiEngine);
        made->dispatcher(made, vst2::effClose, 0, 0, nullptr, 0.0f);
        SetExtendedFeaturesFlag(false);
    }
}

TEST_F(EffectControllerTest, ProgramOutsideTheTableKeepsTheValues)
{
    host->SetParameter(0, 0.7f);
    effect->setProgram(5);
    EXPECT_FLOAT_EQ(host->GetParameter(0), 0.7f);
    effect->setProgram(0);
    EXPECT_FLOAT_EQ(host->GetParameter(0), 0.7f);  // the program table followed the host's change
}

TEST_F(EffectControllerTest, HostAutomatesWhileTheAudioThreadProcesses)
{
    // Hosts send automation from one thread while another renders. Every value handed over must
    // arrive whole, and the last one must be the one the model runs with.
    std::atomic<bool> done {false};
    std::atomic<int> blocks {0};
    std::thread audio([&] {
        std::vector<float> in(128, 0.5f), out(128, 0.0f);
        float* ins[2] = {in.data(), in.data()};
        float* outs[2] = {out.data(), out.data()};
        while (!done.load() || blocks.load() < 8) {
            host->Process(ins, outs, 128);
            for (float sample : out)
                ASSERT_TRUE(sample >= 0.0f && sample <= 1.0f) << sample;  // gain 0..2 on 0.5
            blocks.fetch_add(1);
        }
    });
    for (int i = 0; i < 2000; ++i) {
        host->SetParameter(0, static_cast<float>(i % 101) / 100.0f);
        const float value = host->GetParameter(0);
        ASSERT_TRUE(value >= 0.0f && value <= 1.0f) << value;
    }
    host->SetParameter(0, 0.375f);
    done.store(true);
    audio.join();

    std::vector<float> in(128, 0.5f), out(128, 0.0f);
    float* ins[2] = {in.data(), in.data()};
    float* outs[2] = {out.data(), out.data()};
    for (int block = 0; block < 4; ++block)
        host->Process(ins, outs, 128);
    EXPECT_FLOAT_EQ(out[127], 0.375f);  // 0.5 x gain 2 x 0.375
    EXPECT_FLOAT_EQ(host->GetParameter(0), 0.375f);
}

TEST_F(EffectControllerTest, ProgramChangesWhileTheAudioThreadAutomates)
{
    // The main thread loads the program while the audio thread's automation stores each value
    // into the current program: the current program passes between them without a race, and
    // the last value the host set is the one the program keeps.
    std::atomic<bool> done {false};
    std::atomic<int> blocks {0};
    std::thread audio([&] {
        for (int i = 0; !done.load(); ++i) {
            host->SetParameter(0, static_cast<float>(i % 101) / 100.0f);
            Process();
            blocks.fetch_add(1);
        }
    });
    for (int i = 0; i < 500 || blocks.load() < 200; ++i)
        host->Dispatch(vst2::effSetProgram, 0, 0);
    done.store(true);
    audio.join();
    host->SetParameter(0, 0.25f);
    host->Dispatch(vst2::effSetProgram, 0, 0);
    EXPECT_FLOAT_EQ(host->GetParameter(0), 0.25f);
}

TEST_F(EffectControllerTest, ControllersMoveParametersWhileTheMainThreadReadsAndRebinds)
{
    // The audio thread turns controller messages into parameter changes through the bindings
    // while the main thread reads the values, learns controllers and binds them anew. Every
    // binding read must be one the main thread made; every value read must be one a controller
    // or the host could have set.
    const int32_t count = effect->GetParameterCount();
    ASSERT_GE(count, 3);
    effect->AssignMidiController(20, 0);
    effect->AssignMidiController(21, 1);
    std::atomic<bool> done {false};
    std::atomic<int> blocks {0};
    std::thread audio([&] {
        std::vector<float> in(128, 0.5f), out(128, 0.0f);
        float* ins[2] = {in.data(), in.data()};
        float* outs[2] = {out.data(), out.data()};
        std::array<vst2::VstMidiEvent, 4> messages {};
        struct {
            int32_t numEvents;
            intptr_t reserved;
            vst2::VstEvent* events[4];
        } list {4, 0, {}};
        for (int block = 0; !done.load() || block < 16; ++block) {
            for (int i = 0; i < 4; ++i) {
                messages[size_t(i)] = ControlChange(20 + i, (block * 7 + i * 31) % 128);
                list.events[i] = reinterpret_cast<vst2::VstEvent*>(&messages[size_t(i)]);
            }
            host->Dispatch(vst2::effProcessEvents, 0, 0, &list);
            host->Process(ins, outs, 128);
            blocks.fetch_add(1);
        }
    });
    char text[64] = {};
    for (int i = 0; i < 3000 || blocks.load() < 16; ++i) {
        const int32_t parameter = i % 3;
        switch (i % 6) {
        case 0:
            effect->AssignMidiController(20 + (i / 6) % 4, parameter);
            break;
        case 1:
            effect->AssignMidiControllerRange(22, parameter, (i & 1) != 0, 0.25f, 0.75f);
            break;
        case 2:
            effect->RemoveMidiAssignmentOfParameter(parameter);
            break;
        case 3:
            effect->StartMidiLearnMode2();
            effect->SetMidiLearnTarget(parameter);
            break;
        case 4:
            effect->StopMidiLearn();
            break;
        default:
            if (i % 600 == 5)
                effect->ClearMidiControllerMap();
            break;
        }
        const int32_t controller = effect->GetMidiController(parameter);
        ASSERT_TRUE(controller == -1 || (controller >= 20 && controller <= 23)) << controller;
        for (int32_t row = 0; row < 2; ++row) {
            const float value = effect->GetParameterValue(parameter, row);
            ASSERT_TRUE(value >= 0.0f && value <= 1.0f) << value;
        }
        const float hostValue = host->GetParameter(parameter);
        ASSERT_TRUE(hostValue >= 0.0f && hostValue <= 1.0f) << hostValue;
        host->Dispatch(vst2::effGetParamDisplay, parameter, 0, text);
    }
    done.store(true);
    audio.join();

    // The bindings made last are the ones that move: controller 23 with the full range, learned.
    effect->ClearMidiControllerMap();
    effect->StartMidiLearnMode2();
    effect->SetMidiLearnTarget(2);
    vst2::VstMidiEvent cc = ControlChange(23, 127);
    vst2::VstEvents events {};
    events.numEvents = 1;
    events.events[0] = reinterpret_cast<vst2::VstEvent*>(&cc);
    host->Dispatch(vst2::effProcessEvents, 0, 0, &events);
    Process();
    EXPECT_EQ(effect->GetMidiController(2), 23);
    EXPECT_FLOAT_EQ(host->GetParameter(2), 1.0f);
    effect->StopMidiLearn();
    cc = ControlChange(23, 0);
    host->Dispatch(vst2::effProcessEvents, 0, 0, &events);
    Process();
    EXPECT_FLOAT_EQ(host->GetParameter(2), 0.0f);
}

namespace {
// The audio thread's side of the learn races below: once in each round the main thread starts, it
// sends one controller message (the controller the round names) and then says it has answered.
class LearnerThread {
public:
    LearnerThread(CHalvornEffect& effect, std::function<int(int)> controllerOfRound)
        : thread_([this, &effect, controllerOfRound] {
              for (int seen = 0; !done_.load();) {
                  const int now = round_.load();
                  if (now == seen) {
                      std::this_thread::yield();
                      continue;
                  }
                  seen = now;
                  effect.MidiControllerInput(controllerOfRound(now), 0.5f);
                  answered_.store(now);
              }
          })
    {
    }
    ~LearnerThread()
    {
        done_.store(true);
        thread_.join();
    }
    void Start(int round) { round_.store(round); }
    bool Answered(int round) const { return answered_.load() == round; }

private:
    std::atomic<int> round_ {0};
    std::atomic<int> answered_ {0};
    std::atomic<bool> done_ {false};
    std::thread thread_;
};
}  // namespace

TEST_F(EffectControllerTest, SavedBindingsAreOnesTheMapHeldWhileTheAudioThreadLearns)
{
    // Round by round the main thread binds parameter 0 to controller 5 (inverted, 0.25..0.75),
    // then saves the bindings over and over, as a host's chunk save does, while the audio thread
    // learns controller 7 or 9 for it once. Each saved record must be whole: the main thread's
    // binding or the learned one (the learn widens a range that was not 0 to 1.0), never a mix.
    effect->AssignMidiControllerRange(5, 0, true, 0.25f, 0.75f);
    effect->StartMidiLearnMode2();
    effect->SetMidiLearnTarget(0);
    LearnerThread audio(*effect, [](int r) { return r % 2 == 0 ? 7 : 9; });
    int mixed = 0;
    int saves = 0;
    for (int r = 1; r <= 1000; ++r) {
        effect->AssignMidiControllerRange(5, 0, true, 0.25f, 0.75f);
        audio.Start(r);
        bool learned = false;
        do {
            learned = audio.Answered(r);
            Halvorn::MidiCCSettings saved;
            Halvorn::CollectMidiCCSettings(&saved, *effect);
            ++saves;
            ASSERT_EQ(saved.size(), 1u);
            const Halvorn::MidiCCSetting& s = saved[0];
            EXPECT_EQ(s.parameter, 0);
            EXPECT_TRUE(s.invert);
            const bool bound = s.cc == 5 && s.range_start == 0.25f && s.range_end == 0.75f;
            const bool relearned = (s.cc == 7 || s.cc == 9) && s.range_start == 1.0f && s.range_end == 1.0f;
            if (!bound && !relearned)
                ++mixed;
        } while (!learned);
    }
    EXPECT_EQ(mixed, 0) << "of " << saves << " saves";
}

TEST_F(EffectControllerTest, RemovingAParametersBindingWhileTheAudioThreadLearnsLeavesNoStrayEntry)
{
    // Round by round the main thread binds parameter 0 to controller 5 and then removes the
    // parameter's binding while the audio thread learns controller 7 for it. Either the learn
    // comes first and goes with the removal, or it comes after and stays whole; a controller's
    // list names parameter 0 only while the parameter's record names that controller.
    effect->StartMidiLearnMode2();
    effect->SetMidiLearnTarget(0);
    LearnerThread audio(*effect, [](int) { return 7; });
    int stray = 0;
    for (int r = 1; r <= 1000; ++r) {
        effect->ClearMidiControllerMap();
        effect->AssignMidiControllerRange(5, 0, false, 0.0f, 1.0f);
        audio.Start(r);
        effect->RemoveMidiAssignmentOfParameter(0);
        while (!audio.Answered(r))
            std::this_thread::yield();
        const CHalvornMidiControllerMap map = effect->GetMidiControllerMap();
        const int32_t controller = map.Record(0)->controller;
        ASSERT_TRUE(controller == -1 || controller == 7) << controller;
        for (int c : {5, 7}) {
            const bool listed = map.ListEntry(c, 0) == 0;
            if (listed != (controller == c))
                ++stray;
        }
    }
    EXPECT_EQ(stray, 0);
}

TEST_F(EffectControllerTest, ExtendedValueIsCopiedIntoTheCurrentProgram)
{
    effect->SetExtendedValueCount(20);
    effect->SetExtendedDefaultValue(12, 0.3f);
    effect->AddObserver(&recorder);
    struct Case {
        const char* what;
        int32_t index;
        bool notify;
        float value;
        float programValue;  // of index 12 afterwards
        bool programsFlag;
    };
    const Case cases[] = {
        {"new value, notified", 12, true, 0.7f, 0.7f, true},
        {"same value", 12, true, 0.7f, 0.7f, false},
        {"new value, quiet", 12, false, 0.2f, 0.2f, false},
        {"default marker", 12, true, -1.0f, 0.3f, true},
        {"not a number", 12, true, std::nanf(""), 0.3f, false},
        {"index outside", 20, true, 0.9f, 0.3f, false},
        {"negative index", -1, true, 0.9f, 0.3f, false},
    };
    for (const Case& c : cases) {
        recorder.flags_.clear();
        effect->SetExtendedValue(c.index, c.notify, c.value);
        EXPECT_FLOAT_EQ(effect->GetExtendedProgramValue(0, 12), c.programValue) << c.what;
        EXPECT_FLOAT_EQ(effect->GetExtendedValue(12), c.programValue) << c.what;
        EXPECT_EQ(recorder.Saw(ModelFlags::kPrograms), c.programsFlag) << c.what;
    }
    EXPECT_EQ(effect->GetExtendedProgramValue(0, 20), -1.0f);
}

TEST(EffectParameterNames, LongNamesAreCutToWhatTheHostTakes)
{
    // Hosts hand out buffers of different sizes: 63 characters at most reach any host, the
    // short name of at most 8 reaches hosts with 8-character name fields.
    const std::string longName(70, 'N');
    const std::string longShortName(12, 'S');
    struct Case {
        const char* product;
        std::string expected;
    };
    const Case cases[] = {{"Maschine 2", std::string(8, 'S')},
                          {"Komplete Kontrol", std::string(8, 'S')},
                          {"Ardour 8", std::string(63, 'N')},
                          {"Some Host", std::string(63, 'N')}};
    for (const Case& c : cases) {
        vsthost::HostInstance::Options options;
        options.productString = c.product;
        vsthost::HostInstance host(&HalvornPluginMain, options);
        ASSERT_TRUE(host.Valid());
        auto* effect = static_cast<CHalvornEffect*>(static_cast<vst2::AudioEffectX*>(host.Effect()->object));
        CHalvornAmpParameter* record = effect->GetEffectEngine()->GetCurrentRigBay()->GetParameter(0);
        ASSERT_NE(record, nullptr);
        record->SetName(longName);
        record->m_sShortName = longShortName;
        char text[256];
        std::memset(text, 'x', sizeof(text));
        host.Dispatch(vst2::effGetParamName, 0, 0, text);
        EXPECT_EQ(std::string(text), c.expected) << c.product;
        vst2::VstParameterProperties properties {};
        ASSERT_EQ(host.Dispatch(vst2::effGetParameterProperties, 0, 0, &properties), 1);
        EXPECT_EQ(std::string(properties.label), std::string(63, 'N')) << c.product;
    }
}

TEST(EffectLifetime, InstancesComeAndGoFromSeveralThreads)
{
    // Hosts create and destroy instances on their main thread while other instances process on
    // audio threads, and our own main thread runs its timers meanwhile.
    auto run = [] {
        for (int i = 0; i < 4; ++i) {
            vsthost::HostInstance host(&HalvornPluginMain, {});
            ASSERT_TRUE(host.Valid());
            host.Start(48000.0f, 64);
            host.SetParameter(0, 0.05f * static_cast<float>(i));
            std::vector<float> buffer(64, 0.25f);
            float* channels[2] = {buffer.data(), buffer.data()};
            std::thread audio([&] {
                for (int b = 0; b < 20; ++b)
                    host.Process(channels, channels, 64);
            });
            char text[256];
            for (int b = 0; b < 20; ++b)
                host.Dispatch(vst2::effGetParamDisplay, 1, 0, text);
            audio.join();
        }
    };
    std::thread a(run), b(run);
    a.join();
    b.join();
    EXPECT_EQ(CHalvornEffect::InstanceCount(), 0);
    EXPECT_EQ(Halvorn::OS::CHalvornMainThread::Get().GetUserCount(), 0);
}

TEST(EffectLifetime, LastInstanceHookRunsWhenTheLastEffectGoes)
{
    static int calls = 0;
    calls = 0;
    CHalvornEffect::SetLastInstanceHook([] { ++calls; });
    auto first = MakeEffect(false);
    auto second = MakeEffect(false);
    first.reset();
    EXPECT_EQ(calls, 0);  // another instance still lives
    second.reset();
    EXPECT_EQ(calls, 1);
    MakeEffect(false).reset();
    EXPECT_EQ(calls, 2);  // once for each time the count comes back to 0
    CHalvornEffect::SetLastInstanceHook(nullptr);
    MakeEffect(false).reset();
    EXPECT_EQ(calls, 2);
}

// Each instance takes the added and hidden preset packs from the settings as they are stored,
// replacing what the process's registry held.
TEST(EffectSettings, PresetPackListsAreRestoredAtConstruction)
{
    CHalvornPresetPackRegistry& registry = CHalvornPresetPackRegistry::Get();
    registry.ClearForTests();
    registry.RegisterPresetPack("Vintage");
    registry.RegisterPresetPack("Modern");
    {
        auto writer = MakeEffect(false);
        writer->AddPresetPack("Vintage");
        writer->HidePresetPack("Modern");
    }
    registry.ReplaceAdded({"Stale"});
    registry.ReplaceHidden({});
    auto reader = MakeEffect(false);
    EXPECT_EQ(registry.GetAdded(), (std::set<std::string> {"Vintage"}));
    EXPECT_EQ(registry.GetHidden(), (std::set<std::string> {"Modern"}));
    reader->RemoveAllAddedPresetPacks();
    reader->UnhideAllPresetPacks();
    reader.reset();
    registry.ReplaceAdded({"Stale"});
    MakeEffect(false).reset();
    EXPECT_TRUE(registry.GetAdded().empty());
    registry.ClearForTests();
}

TEST(EffectSettings, OutputLoudnessTargetIsReadAtConstructionWithExtendedFeatures)
{
    const float modelDefault = MakeEffect(false)->GetOutputLufsTarget();
    auto writer = MakeEffect(true);
    writer->SetOutputLufsTarget(true, 0.5f);  // saved in the settings
    writer.reset();
    EXPECT_FLOAT_EQ(MakeEffect(true)->GetOutputLufsTarget(), 0.5f);
    EXPECT_FLOAT_EQ(MakeEffect(false)->GetOutputLufsTarget(), modelDefault);  // not read without them
    EXPECT_NE(modelDefault, 0.5f);
}
