// The effect driven from the controller side (surface, MIDI, hosting plug-in) and watched from the
// host side: controller changes become host automation framed by begin and end edit; MIDI learn
// binds a controller; observers see the flags of the areas that changed; instances come and go
// cleanly, also from several threads.
#include <gtest/gtest.h>

#include <thread>

#include "CHalvornEffect.h"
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

}  // namespace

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

TEST_F(EffectControllerTest, ObserversSeeTheFlagsOfTheAreasThatChanged)
{
    effect->AddObserver(&recorder);
    struct Case {
        const char* what;
        std::function<void()> act;
        int32_t flag;
    };
    const Case cases[] = {
        {"host parameter", [&] { host->SetParameter(0, 0.1f); }, ModelFlags::kParameters},
        {"bypass", [&] { host->Dispatch(vst2::effSetBypass, 0, 1); }, ModelFlags::kBypass},
        {"program", [&] { host->Dispatch(vst2::effSetProgram, 0, 0); }, ModelFlags::kProgramLoaded},
        {"sample rate", [&] { host->Dispatch(vst2::effSetSampleRate, 0, 0, nullptr, 88200.0f); },
         ModelFlags::kSampleRate},
        {"midi learn", [&] { effect->ToggleMidiLearn(); }, ModelFlags::kMidiMap},
    };
    for (const Case& c : cases) {
        recorder.flags_.clear();
        c.act();
        EXPECT_TRUE(recorder.Saw(c.flag)) << c.what;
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
