// The effect's product switches, each turned on in the test product and checked against the same
// effect with the switch off (as every deliverable has it): host time information, the MPE
// answer, the per-block latency report, instrument mode, host-parameter remapping, extra outputs
// and the NKS effect's extra parameter. Also the block's event list, which applies to one block
// whatever its event mode, the block's side-chain channels, the host's window-size request, and the build named in a saved chunk and
// the product hooks that shape it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CHalvornEffectNKS.h"
#include "CHalvornEffectVST.h"
#include "CHalvornEngineMulti.h"
#include "CHalvornHWMapping.h"
#include "HalvornMapLookup.h"
#include "CHalvornSettingsStore.h"
#include "CHalvornSignalMetering.h"
#include "HalvornBuildRevision.h"
#include "HalvornHostChunk.h"
#include "HalvornProductHooks.h"
#include "MultiEngineTestSupport.h"
#include "HostChunkFormat.h"
#include "PluginEntry.h"
#include "TestGainModel.h"
#include "TestProduct.h"
#include "VstHost.h"

namespace {

using enginetest::ScopedTestProduct;

// A host that records the calls it gets and answers the time request with its own record.
struct RecordingHost {
    static inline std::vector<int32_t> opcodes;
    static inline std::vector<intptr_t> values;
    static inline vst2::VstTimeInfo time {};
    static inline bool answersTime = true;
    static inline intptr_t sizeWindowAnswer = 1;

    static intptr_t Callback(vst2::AEffect*, int32_t opcode, int32_t index, intptr_t value, void*, float)
    {
        opcodes.push_back(opcode);
        values.push_back(opcode == vst2::audioMasterSizeWindow ? (intptr_t(index) << 16) | value : value);
        switch (opcode) {
        case vst2::audioMasterVersion: return 2400;
        case vst2::audioMasterGetTime: return answersTime ? reinterpret_cast<intptr_t>(&time) : 0;
        case vst2::audioMasterSizeWindow: return sizeWindowAnswer;
        default: return 0;
        }
    }
    static void Reset()
    {
        opcodes.clear();
        values.clear();
        time = vst2::VstTimeInfo {};
        answersTime = true;
        sizeWindowAnswer = 1;
    }
    static int Count(int32_t opcode)
    {
        int n = 0;
        for (int32_t o : opcodes)
            n += o == opcode;
        return n;
    }
};

// The plain effect, recording the events each block hands to the engine.
class RecordingEffect : public CHalvornEffectVST
{
public:
    using CHalvornEffectVST::CHalvornEffectVST;
    void Process(float** inputs, float** outputs, int32_t frames, float** sideChain, int32_t sideChainCount,
                 void* events) override
    {
        blockEvents.push_back(events);
        sideChainChannels.clear();
        for (int32_t c = 0; sideChain && c < sideChainCount; ++c)
            sideChainChannels.push_back(sideChain[c]);
        sideChainHanded = sideChain != nullptr;
        CHalvornEffectVST::Process(inputs, outputs, frames, sideChain, sideChainCount, events);
    }
    std::vector<void*> blockEvents;
    // The side-chain channels of the last block; whether it got any.
    std::vector<float*> sideChainChannels;
    bool sideChainHanded = false;
};

template <class Effect = RecordingEffect>
std::unique_ptr<Effect> MakeEffect(int extraParameters = 0)
{
    RecordingHost::Reset();
    HalvornRegisterRigBayFactory(&enginetest::MakeTestRigBay);
    PluginFormatSettings settings;
    settings.bUndoEnabled = 1;
    CHalvornEngine* engine = CreateSingleModelEngine(0, &settings, 0);
    return std::make_unique<Effect>(&RecordingHost::Callback, true, engine, &settings, extraParameters);
}

void RunBlock(CHalvornEffect& effect)
{
    std::vector<float> left(64, 0.25f), right(64, 0.25f);
    float* channels[2] = {left.data(), right.data()};
    effect.processReplacing(channels, channels, 64);
}

int32_t CanDo(CHalvornEffect& effect, const char* what)
{
    std::string text(what);
    return effect.canDo(text.data());
}

}  // namespace

// An event list handed over through the private channel with an event mode applies to the next
// block only, as one from processEvents does: the host may free it after that block.
TEST(EffectBlockEvents, AnEventListAppliesToOneBlockWhateverItsEventMode)
{
    auto effect = MakeEffect();
    char halvorn[] = "hasHalvornExtensions";
    ASSERT_EQ(effect->canDo(halvorn), 1);
    vst2::VstEvents events {};
    for (intptr_t mode : {3, 0}) {
        SCOPED_TRACE(mode);
        effect->blockEvents.clear();
        effect->vendorSpecific(-5993, static_cast<int32_t>(mode), &events, 0.0f);
        RunBlock(*effect);
        RunBlock(*effect);
        ASSERT_EQ(effect->blockEvents.size(), 2u);
        EXPECT_EQ(effect->blockEvents[0], &events);
        EXPECT_EQ(effect->blockEvents[1], nullptr);
    }
    // The same for a list from processEvents.
    effect->blockEvents.clear();
    effect->processEvents(&events);
    RunBlock(*effect);
    RunBlock(*effect);
    EXPECT_EQ(effect->blockEvents, (std::vector<void*> {&events, nullptr}));
}

// With the host-time switches each block asks the host for the time information it uses and hands
// tempo, transport and song position to the engine; the model hears of a new tempo or transport
// state once. Without them the host is never asked and canDo answers -1.
TEST(EffectSwitches, HostTimeInformationReachesTheEngineWithEachBlock)
{
    {
        auto effect = MakeEffect();
        EXPECT_EQ(CanDo(*effect, "receiveVstTimeInfo"), -1);
        EXPECT_EQ(CanDo(*effect, "MPE"), -1);
        RunBlock(*effect);
        EXPECT_EQ(RecordingHost::Count(vst2::audioMasterGetTime), 0);
        EXPECT_EQ(effect->GetEffectEngine()->GetCurrentModel()->GetTempo(), 120.0f);  // the model's own
    }
    const struct {
        bool tempo, transport, position;
        intptr_t request;
    } rows[] = {
        {true, false, false, 0x400},
        {false, true, false, 0x2},
        {false, false, true, 0x200},
        {true, true, true, 0x602},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << "request " << row.request);
        ScopedTestProduct product([&](HalvornProductInfo& p) {
            p.usesHostTempo = row.tempo;
            p.usesHostTransport = row.transport;
            p.usesHostPosition = row.position;
        });
        auto effect = MakeEffect();
        EXPECT_EQ(CanDo(*effect, "receiveVstTimeInfo"), 1);
        EXPECT_EQ(CanDo(*effect, "MPE"), -1);
        CHalvornAmp* model = effect->GetEffectEngine()->GetCurrentModel();
        ASSERT_NE(model, nullptr);

        RecordingHost::time.tempo = 133.5;
        RecordingHost::time.ppqPos = 17.25;
        RecordingHost::time.flags = vst2::kVstTransportPlaying | vst2::kVstTempoValid;
        RecordingHost::opcodes.clear();
        RecordingHost::values.clear();
        RunBlock(*effect);
        ASSERT_EQ(RecordingHost::Count(vst2::audioMasterGetTime), 1);
        for (size_t i = 0; i < RecordingHost::opcodes.size(); ++i)
            if (RecordingHost::opcodes[i] == vst2::audioMasterGetTime)
            {
                EXPECT_EQ(RecordingHost::values[i], row.request);
            }
        EXPECT_EQ(model->GetTempo(), row.tempo ? 133.5f : 120.0f);
        EXPECT_EQ(effect->GetLastHostTempo(), row.tempo ? 133.5f : -1.0f);
        EXPECT_EQ(model->m_iPositionMode, row.transport ? 1 : -1);
        EXPECT_EQ(model->m_dSongPosition, row.position ? 17.25 : 0.0);
        EXPECT_EQ(effect->GetLastTransportState(), row.transport ? 1 : -1);

        // A host without time information: tempo, transport and position read as unknown.
        RecordingHost::answersTime = false;
        RunBlock(*effect);
        if (row.tempo) {
            EXPECT_FALSE(effect->GetEffectEngine()->IsTempoValid());
            EXPECT_EQ(effect->GetLastHostTempo(), -1.0f);
        }
        if (row.transport) {
            EXPECT_EQ(model->m_iPositionMode, -1);
            EXPECT_EQ(effect->GetLastTransportState(), -1);
        }
        if (row.position)
        {
            EXPECT_EQ(model->m_dSongPosition, -1.0);
        }
    }
    ScopedTestProduct mpe([](HalvornProductInfo& p) { p.supportsMpe = true; });
    auto effect = MakeEffect();
    EXPECT_EQ(CanDo(*effect, "MPE"), 1);
    EXPECT_EQ(CanDo(*effect, "receiveVstTimeInfo"), -1);
}

// A tempo change tells the model's observers once; one within a few float steps is no change.
TEST(EffectSwitches, ObserversHearOfANewTempoAndTransportStateOnce)
{
    ScopedTestProduct product([](HalvornProductInfo& p) {
        p.usesHostTempo = true;
        p.usesHostTransport = true;
    });
    auto effect = MakeEffect();
    struct Recorder : CHalvornObserver {
        bool OnNotify(int32_t flags) override
        {
            if (flags != -1)
                seen.push_back(flags);
            return true;
        }
        int Count(int32_t flag) const
        {
            int n = 0;
            for (int32_t f : seen)
                n += (f & flag) != 0;
            return n;
        }
        std::vector<int32_t> seen;
    } recorder;
    effect->AddObserver(&recorder);
    RecordingHost::time.tempo = 120.0;
    RecordingHost::time.flags = 0;
    RunBlock(*effect);
    RunBlock(*effect);
    EXPECT_EQ(recorder.Count(ModelFlags::kHostTempo), 1);
    EXPECT_EQ(recorder.Count(ModelFlags::kTransport), 1);  // -1 to 0
    RecordingHost::time.tempo = 120.00001;  // below the tolerance
    RunBlock(*effect);
    EXPECT_EQ(recorder.Count(ModelFlags::kHostTempo), 1);
    RecordingHost::time.tempo = 121.0;
    RecordingHost::time.flags = vst2::kVstTransportPlaying;
    RunBlock(*effect);
    EXPECT_EQ(recorder.Count(ModelFlags::kHostTempo), 2);
    EXPECT_EQ(recorder.Count(ModelFlags::kTransport), 2);
    EXPECT_EQ(effect->GetLastHostTempo(), 121.0f);
    effect->RemoveObserver(&recorder);
}

// A probe that notes each feed: the position, the frames, the channels and channel 0's samples.
class PositionRecordingProbe : public IHalvornProbe
{
public:
    struct Fed {
        int position, frames, channels;
        std::vector<float> first;
    };
    static inline std::vector<Fed> fed;

    explicit PositionRecordingProbe(const HalvornProbeSetting& setting) : m_xSetting(setting) {}
    void Feed(float* const* channels, int position, int frames, int count) override
    {
        fed.push_back({position, frames, count, std::vector<float>(channels[0], channels[0] + frames)});
    }
    const HalvornProbeSetting* GetResult(float) override { return &m_xSetting; }
    const HalvornProbeSetting& GetSetting() const override { return m_xSetting; }

private:
    HalvornProbeSetting m_xSetting;
};

// With a probe slot the product feeds, each sub-block of a host block reaches the probe three
// times, in order: the model's input at position 1, the silent spare channel at position 2 (no
// side chain), the model's output at position 200; together the sub-blocks cover the host block.
TEST(EffectSwitches, AFedProbeSlotHearsInputSideChainAndOutputOfEverySubBlock)
{
    ScopedTestProduct product([](HalvornProductInfo& p) { p.fedGeneralProbeSlots = 1; });
    vsthost::HostInstance host(&HalvornPluginMain, vsthost::HostInstance::Options {});
    ASSERT_TRUE(host.Valid());
    host.Start(44100.0f, 1024);
    auto* effect = static_cast<CHalvornEffect*>(static_cast<vst2::AudioEffectX*>(host.Effect()->object));
    // After the entry, which registers the analysis layer's probes.
    HalvornRegisterProbeFactory([](const HalvornProbeSetting& setting, int, int, const HalvornProcessHook*) {
        return std::unique_ptr<IHalvornProbe>(new PositionRecordingProbe(setting));
    });
    HalvornProbeSetting setting;
    setting.iType = HalvornProbeSetting::PEAK_METER;
    ASSERT_EQ(effect->AddProbe(setting), 0);
    PositionRecordingProbe::fed.clear();
    PositionRecordingProbe::fed.reserve(64);

    const int frames = 600;  // more than the model's control interval of 256
    std::vector<std::vector<float>> in(2, std::vector<float>(frames)), out(2, std::vector<float>(frames));
    for (int i = 0; i < frames; ++i) {
        in[0][size_t(i)] = 0.001f * float(i + 1);
        in[1][size_t(i)] = -0.5f;
    }
    float* inputs[2] = {in[0].data(), in[1].data()};
    float* outputs[2] = {out[0].data(), out[1].data()};
    host.Process(inputs, outputs, frames);
    HalvornRegisterProbeFactory(nullptr);

    const auto& fed = PositionRecordingProbe::fed;
    ASSERT_EQ(fed.size() % 3, 0u);
    ASSERT_GE(fed.size(), 9u) << "at least three sub-blocks";
    size_t offset = 0;
    for (size_t k = 0; k < fed.size(); k += 3) {
        SCOPED_TRACE(::testing::Message() << "sub-block at " << offset);
        const int n = fed[k].frames;
        ASSERT_GT(n, 0);
        ASSERT_LE(offset + size_t(n), size_t(frames));
        EXPECT_EQ(fed[k].position, kProbePositionInput);
        EXPECT_EQ(fed[k].channels, 2);
        EXPECT_EQ(fed[k].first, std::vector<float>(in[0].begin() + long(offset), in[0].begin() + long(offset) + n));
        EXPECT_EQ(fed[k + 1].position, kProbePositionSideChain);
        EXPECT_EQ(fed[k + 1].frames, n);
        EXPECT_EQ(fed[k + 1].channels, 1);
        EXPECT_EQ(fed[k + 1].first, std::vector<float>(size_t(n), 0.0f));
        EXPECT_EQ(fed[k + 2].position, kProbePositionOutput);
        EXPECT_EQ(fed[k + 2].frames, n);
        EXPECT_EQ(fed[k + 2].channels, 2);
        EXPECT_EQ(fed[k + 2].first, std::vector<float>(out[0].begin() + long(offset), out[0].begin() + long(offset) + n));
        offset += size_t(n);
    }
    EXPECT_EQ(offset, size_t(frames));
    EXPECT_NE(out[0], in[0]) << "the output is the model's, not the input";
}

// With side-chain support the block's side-chain channels are the host's inputs after the main
// ones; when one of them is missing, or without side-chain support, the block gets none.
TEST(EffectSideChain, TheChannelsAfterTheMainInputsAreTheSideChainUnlessOneIsMissing)
{
    CHalvornEffect::ResetProcessStateForTests();
    ScopedTestProduct product([](HalvornProductInfo& p) { p.sideChainSupport = true; });
    auto effect = MakeEffect();
    ASSERT_EQ(effect->getAeffect()->numInputs, 4);
    ASSERT_EQ(effect->GetSideChainInputCount(), 2);
    std::vector<std::vector<float>> in(4, std::vector<float>(64, 0.25f)), out(2, std::vector<float>(64));
    float* outputs[2] = {out[0].data(), out[1].data()};
    const struct {
        const char* what;
        bool present[4];
        bool support;
        bool sideChain;  // channels 2 and 3 handed as the side chain
    } cases[] = {
        {"every channel", {true, true, true, true}, true, true},
        {"third channel missing", {true, true, false, true}, true, false},
        {"fourth channel missing", {true, true, true, false}, true, false},
        {"without side-chain support", {true, true, true, true}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CHalvornEffect::SetSideChainSupport(c.support);
        float* inputs[4];
        for (int i = 0; i < 4; ++i)
            inputs[i] = c.present[i] ? in[size_t(i)].data() : nullptr;
        effect->sideChainChannels = {nullptr};
        effect->processReplacing(inputs, outputs, 64);
        EXPECT_EQ(effect->sideChainHanded, c.sideChain);
        const std::vector<float*> expected =
            c.sideChain ? std::vector<float*> {in[2].data(), in[3].data()} : std::vector<float*> {};
        EXPECT_EQ(effect->sideChainChannels, expected);
    }
    effect.reset();
    CHalvornEffect::ResetProcessStateForTests();
}

// With the per-block latency switch each block first reports the engine's latency to the host.
TEST(EffectSwitches, PerBlockLatencyIsReportedBeforeEachBlock)
{
    for (bool on : {false, true}) {
        SCOPED_TRACE(on);
        ScopedTestProduct product([on](HalvornProductInfo& p) { p.perBlockLatency = on; });
        auto effect = MakeEffect();
        ASSERT_EQ(effect->getAeffect()->initialDelay, 0);
        RecordingHost::opcodes.clear();
        RunBlock(*effect);
        RunBlock(*effect);
        EXPECT_EQ(RecordingHost::Count(vst2::audioMasterIOChanged), on ? 2 : 0);
        EXPECT_EQ(effect->getAeffect()->initialDelay, on ? effect->GetEffectEngine()->GetLatency() : 0);
    }
}

namespace {

// A host for an effect used from two threads at once: it answers the version and counts nothing.
intptr_t TwoThreadHost(vst2::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float)
{
    return opcode == vst2::audioMasterVersion ? 2400 : 0;
}

// One module, empty at first, and one page that hosts the recorder in it.
class LatchModuleSource : public IHalvornHWMapSource
{
public:
    std::string GetMapFileBaseName() override { return "latch"; }
    void GetSubSystems(const PluginFormatSettings&, std::vector<CHalvornHWSubSystem>& modules) override
    {
        modules.assign(1, CHalvornHWSubSystem("", "", "Modules", 0));
    }
};

}  // namespace

// With the per-block latency report every block first asks the engine for its latency. A module
// load on the main thread, here one whose hosted plug-in is held while it opens, keeps the engine
// mutex for its whole length: the block does not wait for it.
TEST(EffectSwitches, PerBlockLatencyDoesNotWaitForAModuleLoad)
{
    void* recorder = dlopen(HALVORN_TEST_RECORDER, RTLD_NOW);
    ASSERT_NE(recorder, nullptr) << dlerror();
    const auto holdEntries = reinterpret_cast<void (*)(int)>(dlsym(recorder, "RecorderHoldEntries"));
    const auto entriesInside = reinterpret_cast<int (*)()>(dlsym(recorder, "RecorderEntriesInside"));
    ASSERT_NE(holdEntries, nullptr);
    ASSERT_NE(entriesInside, nullptr);

    ScopedTestProduct product([](HalvornProductInfo& p) { p.perBlockLatency = true; });
    HalvornRegisterRigBayFactory(&enginetest::MakeTestRigBay);
    static multitest::NullMapLookup lookup;
    CHalvornPluginPagetable page;
    page.m_sPluginId = "latch";
    page.m_sPluginName = "latch";
    page.m_sMapName = "Default";
    page.m_sPluginPath = HALVORN_TEST_RECORDER;
    HalvornMultiEngineSetup setup;
    setup.sProductName = "Latch";
    setup.pfnRigBayFactory = &enginetest::MakeTestRigBay;
    setup.pxMapping = std::make_unique<CHalvornHWMapping>(new LatchModuleSource, lookup,
                                                          std::vector<CHalvornPluginPagetable> {page});
    PluginFormatSettings settings;
    auto* engine = new CHalvornEngineMulti(0, &settings, 0, std::move(setup));
    auto effect = std::make_unique<CHalvornEffectVST>(&TwoThreadHost, true, engine, &settings, 0);
    RunBlock(*effect);

    holdEntries(1);
    bool returnedDuringTheLoad = false;
    std::thread audio([&] {
        while (entriesInside() == 0)
            std::this_thread::yield();
        auto block = std::async(std::launch::async, [&] { RunBlock(*effect); });
        returnedDuringTheLoad =
            block.wait_for(std::chrono::seconds(5)) == std::future_status::ready && entriesInside() > 0;
        holdEntries(0);
    });
    const int result = engine->LoadModule("latch", "Default", 0, false, effect.get(), false);
    audio.join();
    EXPECT_TRUE(returnedDuringTheLoad) << "the block waited for the module load";
    EXPECT_EQ(result, CHalvornEngineMulti::kLoadLoaded);
    RunBlock(*effect);
    EXPECT_EQ(effect->getAeffect()->initialDelay, engine->GetLatency());
    effect.reset();
}

namespace {

// An engine that holds the one module report it gets inside, as a hosted plug-in's slot does while
// the plug-in's thread reports: until its own teardown begins (the slots are emptied then, which
// waits for the calls inside them), or for half a second when nothing tears it down. Then it hands
// the change to its responder, the model, as the multi-module engine does with a bound control.
class ReportHoldingEngine : public CHalvornEngine
{
public:
    using CHalvornEngine::CHalvornEngine;
    ~ReportHoldingEngine() override
    {
        // Relaxed: the report learns of the teardown, but nothing the teardown wrote before it
        // is ordered before what the report reads next.
        teardownStarted.store(true, std::memory_order_relaxed);
        while (inside.load(std::memory_order_acquire))
            std::this_thread::yield();
    }
    void ForwardModuleParameterChange(int, int, float value) override
    {
        inside.store(true, std::memory_order_seq_cst);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        while (!teardownStarted.load(std::memory_order_relaxed) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (IPluginResponder* responder = GetPluginResponder())
            responder->ParameterChanged(0, value);
        inside.store(false, std::memory_order_release);
    }
    std::atomic<bool> inside {false};
    std::atomic<bool> teardownStarted {false};
};

}  // namespace

// A hosted plug-in reports a change from a thread of its own while the host closes the instance:
// the close waits for the report that had started, so the teardown neither clears the engine
// pointer under it (which it reads) nor destroys the instance it calls into.
TEST(EffectSwitches, AModuleReportFromAPluginsThreadMeetsTheTeardownWithoutARace)
{
    HalvornRegisterRigBayFactory(&enginetest::MakeTestRigBay);
    PluginFormatSettings settings;
    auto* engine = new ReportHoldingEngine(0, &settings, 0, &enginetest::MakeTestRigBay);
    auto effect = std::make_unique<CHalvornEffectVST>(&TwoThreadHost, true, engine, &settings, 0);
    CHalvornEngine::IPluginResponder* owner = effect.get();
    std::thread plugin([owner] {
        // The multiplexer hands a hosted plug-in's automation to its owner listener, the model.
        owner->ModuleParameterChanged(7, 0, 0.25f);
    });
    while (!engine->inside.load(std::memory_order_acquire))
        std::this_thread::yield();
    // The host closes the instance: close, then delete.
    vst2::AEffect* closing = effect.release()->getAeffect();
    closing->dispatcher(closing, vst2::effClose, 0, 0, nullptr, 0.0f);
    plugin.join();
}

TEST(EffectSwitches, InstrumentModeDeclaresTheEffectAnInstrument)
{
    for (bool on : {false, true}) {
        ScopedTestProduct product([on](HalvornProductInfo& p) { p.isInstrument = on; });
        auto effect = MakeEffect();
        EXPECT_EQ((effect->getAeffect()->flags & vst2::effFlagsIsSynth) != 0, on);
        // An instrument asks the host for its events when processing resumes.
        RecordingHost::opcodes.clear();
        effect->resume();
        EXPECT_EQ(RecordingHost::Count(vst2::audioMasterWantMidi), on ? 1 : 0);
    }
}

// With host-parameter remapping the host sees the product's parameter count, the model starts
// from the product's table, and each program keeps its own table across program changes.
TEST(EffectSwitches, HostParameterRemappingKeepsATablePerProgram)
{
    {
        auto effect = MakeEffect();
        EXPECT_EQ(effect->getAeffect()->numParams, 3);
        EXPECT_EQ(effect->GetHostParameterCount(), 3);
        EXPECT_FALSE(effect->IsParameterRemappingOn());
        EXPECT_TRUE(effect->GetRemappingForward().empty());
        // A model that keeps no state is not reset by a program change.
        ASSERT_TRUE(effect->GetModelState().empty());
        CHalvornAmp* model = effect->GetEffectEngine()->GetCurrentModel();
        RunBlock(*effect);  // the block takes any reset still pending
        ASSERT_FALSE(model->m_bSwapPending.load());
        effect->setProgram(0);
        EXPECT_FALSE(model->m_bSwapPending.load());
    }
    ScopedTestProduct product([](HalvornProductInfo& p) {
        p.hostParameterRemapping = true;
        p.hostParameterCount = 5;
        p.initialParameterRemapping = {2, 0, -1, 1, -1};
        p.defaultProgram = {0.25f, 0.5f, 1.0f};
    });
    auto effect = MakeEffect();
    EXPECT_EQ(effect->getAeffect()->numParams, 5);
    EXPECT_EQ(effect->GetHostParameterCount(), 5);
    EXPECT_EQ(effect->GetParameterCount(), 3);
    ASSERT_TRUE(effect->IsParameterRemappingOn());
    EXPECT_EQ(effect->GetRemappingForward(), (std::vector<int32_t> {2, 0, -1, 1, -1}));
    EXPECT_EQ(effect->GetRemappingReverse(), (std::vector<int32_t> {1, 3, 0}));

    // The current program (0) keeps the table in force when another program is selected; its
    // table comes back when it is selected again.
    effect->SetParameterRemapping(4, 2);
    EXPECT_EQ(effect->GetRemappingForward(), (std::vector<int32_t> {2, 0, -1, 1, 2}));
    effect->setProgram(0);
    EXPECT_EQ(effect->GetRemappingForward(), (std::vector<int32_t> {2, 0, -1, 1, 2}));
    EXPECT_EQ(effect->GetRemappingReverse(), (std::vector<int32_t> {1, 3, 4}));
    effect->ResetParameterRemapping();
    EXPECT_EQ(effect->GetRemappingForward(), (std::vector<int32_t> {2, 0, -1, 1, -1}));
    effect->setProgram(0);
    EXPECT_EQ(effect->GetRemappingForward(), (std::vector<int32_t> {2, 0, -1, 1, -1}));
    effect->SetProgramParameterRemapping(0, 4, 1);
    effect->setProgram(0);  // the outgoing table is stored first: the program's edit is replaced
    EXPECT_EQ(effect->GetRemappingForward(), (std::vector<int32_t> {2, 0, -1, 1, -1}));
    // The program's values are set once, as without remapping.
    EXPECT_FLOAT_EQ(effect->GetParameterValue(0, 1), 0.25f);
    EXPECT_FLOAT_EQ(effect->GetParameterValue(2, 1), 1.0f);
    // With remapping every program change resets the engine's processing, state or no state.
    ASSERT_TRUE(effect->GetModelState().empty());
    CHalvornAmp* model = effect->GetEffectEngine()->GetCurrentModel();
    RunBlock(*effect);
    ASSERT_FALSE(model->m_bSwapPending.load());
    effect->setProgram(0);
    EXPECT_TRUE(model->m_bSwapPending.load());
}

// Extra outputs are described as stereo pairs: the main pair by one label, then the product's
// names; without them each output is a numbered main output.
TEST(EffectSwitches, ExtraOutputsAreDescribedAsStereoPairs)
{
    {
        auto effect = MakeEffect();
        vst2::VstPinProperties pin {};
        ASSERT_TRUE(effect->getOutputProperties(1, &pin));
        EXPECT_STREQ(pin.label, "Main Output 2");
        EXPECT_STREQ(pin.shortLabel, "Main 2");
        EXPECT_FALSE(effect->getOutputProperties(2, &pin));
        char fourOut[] = "2in4out";
        EXPECT_EQ(effect->canDo(fourOut), -1);
    }
    ScopedTestProduct product([](HalvornProductInfo& p) {
        p.extraOutputCount = 2;
        p.extraOutputNames = {"Room Left", "Room Right"};
    });
    auto effect = MakeEffect();
    EXPECT_EQ(effect->getAeffect()->numOutputs, 4);
    char fourOut[] = "2in4out";
    EXPECT_EQ(effect->canDo(fourOut), 1);
    const struct {
        int32_t index;
        const char* label;
        int32_t flags;
    } rows[] = {
        {0, "Main Output", vst2::kVstPinIsActive | vst2::kVstPinIsStereo},
        {1, "Main Output", vst2::kVstPinIsActive},
        {2, "Room Left", vst2::kVstPinIsActive | vst2::kVstPinIsStereo},
        {3, "Room Right", vst2::kVstPinIsActive},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.index);
        vst2::VstPinProperties pin;
        std::memset(&pin, 0x55, sizeof(pin));
        ASSERT_TRUE(effect->getOutputProperties(row.index, &pin));
        EXPECT_STREQ(pin.label, row.label);
        for (size_t b = std::strlen(row.label); b < sizeof(pin.label); ++b)
            ASSERT_EQ(pin.label[b], 0) << "label byte " << b;
        EXPECT_EQ(pin.flags, row.flags);
        EXPECT_EQ(pin.arrangementType, vst2::kSpeakerArrStereo);
        EXPECT_EQ(pin.shortLabel[0], 0x55);  // not written
    }
    vst2::VstPinProperties pin {};
    EXPECT_FALSE(effect->getOutputProperties(4, &pin));
    EXPECT_FALSE(effect->getOutputProperties(-1, &pin));
}

// The NKS effect shows the host one parameter beyond the engine's, whatever the factory passes.
TEST(EffectSwitches, NksEffectShowsOneExtraParameter)
{
    auto plain = MakeEffect<CHalvornEffectVST>();
    EXPECT_EQ(plain->getAeffect()->numParams, 3);
    auto nks = MakeEffect<CHalvornEffectNKS>(0);
    EXPECT_EQ(nks->getAeffect()->numParams, 4);
    EXPECT_EQ(nks->GetParameterCount(), 3);
    EXPECT_EQ(nks->getParameter(3), -1.0f);
}

// The set-up gives each parameter the engine's value through the instance's parameter entry, so
// the program keeps it too: a default program naming fewer values than there are parameters
// leaves the others at the engine's values instead of driving them to 0.
TEST(EffectSwitches, ADefaultProgramOfFewerValuesLeavesTheOthersAtTheEnginesValues)
{
    ScopedTestProduct product([](HalvornProductInfo& p) { p.defaultProgram = {0.25f}; });
    auto effect = MakeEffect();
    CHalvornEngine* engine = effect->GetEffectEngine();
    const float expected[] = {0.25f, 0.0f, 0.5f};  // Gain from the program, Mode and Level as built
    for (int32_t j = 0; j < 3; ++j) {
        EXPECT_FLOAT_EQ(effect->GetProgramValue(0, j), expected[j]) << j;
        EXPECT_FLOAT_EQ(effect->getParameter(j), expected[j]) << j;
        EXPECT_FLOAT_EQ(engine->GetParameterValue(j), expected[j]) << j;
    }
}

// The product's settings switches decide which settings an instance registers, and its panel
// defaults where the instance's panels start; every deliverable has them off.
TEST(EffectSwitches, SettingsSwitchesDecideWhichSettingsAnInstanceHas)
{
    const struct {
        const char* what;
        bool presetCollection, dawFeatures, withoutInputSide, west, east;
        int32_t windowWidth, windowHeight;
        size_t presetCollectionSettings;
        int32_t dawFeaturesValue;
        bool inputSide;
    } rows[] = {
        {"all off", false, false, false, false, false, 1200, 880, 0, -1, true},
        {"Preset Collection", true, false, false, false, false, 1200, 880, 21, -1, true},
        {"Preset Collection window", true, false, false, false, false, 1000, 640, 21, -1, true},
        {"DAW features", false, true, false, false, false, 1200, 880, 0, 255, true},
        {"without the input side", false, false, true, false, false, 1200, 880, 0, -1, false},
        {"west panel", false, false, false, true, false, 1200, 880, 0, -1, true},
        {"east panel", false, false, false, false, true, 1200, 880, 0, -1, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ScopedTestProduct product([&](HalvornProductInfo& p) {
            p.settingsPresetCollection = row.presetCollection;
            p.settingsDawFeatures = row.dawFeatures;
            p.settingsWithoutInputSide = row.withoutInputSide;
            p.defaultWestPanel = row.west;
            p.defaultEastPanel = row.east;
            p.presetCollectionWindowWidth = row.windowWidth;
            p.presetCollectionWindowHeight = row.windowHeight;
        });
        RecordingHost::Reset();
        HalvornRegisterRigBayFactory(&enginetest::MakeTestRigBay);
        PluginFormatSettings settings;
        settings.bUndoEnabled = 1;
        settings.bExtendedFeaturesSupport = 1;
        CHalvornEngine* engine = CreateSingleModelEngine(0, &settings, 0);
        CHalvornEffectVST effect(&RecordingHost::Callback, true, engine, &settings, 0);
        CHalvornSettingsStore* store = effect.GetSettingsStore();
        ASSERT_NE(store, nullptr);
        EXPECT_EQ(store->GetGroupDefinitions(CHalvornSettingsStore::PRESET_COLLECTION)->size(),
                  row.presetCollectionSettings);
        if (row.presetCollection) {
            EXPECT_EQ(store->FindPresetCollectionSetting("PRESET_COLLECTION_WINDOW_WIDTH").GetInt(), row.windowWidth);
            EXPECT_EQ(store->FindPresetCollectionSetting("PRESET_COLLECTION_WINDOW_HEIGHT").GetInt(), row.windowHeight);
        }
        EXPECT_EQ(store->FindHybridPlatformSetting("DAW_FEATURES_SETTINGS").GetInt(), row.dawFeaturesValue);
        EXPECT_EQ(store->FindProductSetting("EXTENDED_FEATURES_INPUT_PEAK_METER_TYPE").GetKey() != "UNKNOWN",
                  row.inputSide);
        EXPECT_EQ(store->FindProductSetting("EXTENDED_FEATURES_OUTPUT_PEAK_METER_TYPE").GetInt(), 1);
        EXPECT_EQ(effect.GetPanelsShown(), (std::vector<bool> {false, row.west, row.east}));
    }
}

// A product's probe tap factors reach its engine's metering, which hands them to the probes it
// makes; the products have none, so each of their factors is 1.
static int32_t ThreeForEveryTap(int32_t, int32_t)
{
    return 3;
}

TEST(EffectSwitches, TheProductsProbeTapFactorsReachItsMetering)
{
    const struct {
        HalvornProbeTapFactorTable table;
        int expected;
    } rows[] = {{nullptr, 1}, {&ThreeForEveryTap, 3}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.expected);
        ScopedTestProduct product([&](HalvornProductInfo& p) { p.probeTapFactor = row.table; });
        RecordingHost::Reset();
        vst2::AEffect* plugin = HalvornPluginMain(&RecordingHost::Callback);
        ASSERT_NE(plugin, nullptr);
        auto* effect = static_cast<CHalvornEffect*>(static_cast<vst2::AudioEffectX*>(plugin->object));
        const auto metering = effect->GetEngine()->GetMetering();
        ASSERT_NE(metering, nullptr);
        EXPECT_EQ(metering->TapFactor(105), row.expected);
        EXPECT_EQ(metering->TapFactor(160), row.expected);
        plugin->dispatcher(plugin, vst2::effClose, 0, 0, nullptr, 0.0f);
    }
}

// The window-size request goes to the host as width and height, and the host's answer decides.
TEST(EffectWindow, SizeWindowAsksTheHost)
{
    auto effect = MakeEffect();
    for (intptr_t answer : {1, 0, -7}) {
        RecordingHost::sizeWindowAnswer = answer;
        RecordingHost::opcodes.clear();
        RecordingHost::values.clear();
        EXPECT_EQ(effect->sizeWindow(640, 480), answer != 0);
        ASSERT_EQ(RecordingHost::Count(vst2::audioMasterSizeWindow), 1);
        EXPECT_EQ(RecordingHost::values.back(), (intptr_t(640) << 16) | 480);
    }
    // Through the NKS effect as well (it derives from the plain one).
    auto nks = MakeEffect<CHalvornEffectNKS>();
    RecordingHost::sizeWindowAnswer = 1;
    EXPECT_TRUE(nks->sizeWindow(10, 20));

    // Without a host callback there is no one to ask.
    PluginFormatSettings settings;
    auto alone = std::make_unique<CHalvornEffectVST>(nullptr, true, CreateSingleModelEngine(0, &settings, 0), &settings, 0);
    EXPECT_FALSE(alone->sizeWindow(640, 480));
}

// The product's hooks decide whether the chunk a host saves is compressed and whether it carries
// the instance's state; the test product answers the other way round from every deliverable.
TEST(EffectChunk, TheProductsChunkHooksShapeTheSavedChunk)
{
    using Halvorn::Data::Chunk::HostChunk;
    static const Halvorn::Product::ProductHookTable kHooks = [] {
        Halvorn::Product::ProductHookTable hooks;
        hooks.pfnCompressHostChunk = [](int32_t) { return false; };
        hooks.pfnOmitInternalChunk = [] { return true; };
        return hooks;
    }();
    for (bool on : {false, true}) {
        SCOPED_TRACE(on);
        ScopedTestProduct product([on](HalvornProductInfo& p) { p.productHooks = on ? &kHooks : nullptr; });
        vsthost::HostInstance host(&HalvornPluginMain, vsthost::HostInstance::Options {});
        ASSERT_TRUE(host.Valid());
        void* data = nullptr;
        const intptr_t size = host.Dispatch(vst2::effGetChunk, 0, 0, &data);
        ASSERT_GT(size, 0);
        HostChunk chunk;
        ASSERT_TRUE(chunk.ParseFromArray(data, static_cast<int>(size)));
        EXPECT_EQ(chunk.data_compression(), on ? HostChunk::HOST_CHUNK_INTERNAL_COMPRESSION_NONE
                                               : HostChunk::HOST_CHUNK_INTERNAL_COMPRESSION_ZSTANDARD);
        EXPECT_EQ(Halvorn::DecompressHostChunkPayload(chunk).bytes.empty(), on);
    }
    Halvorn::Product::InstallProductHooks(nullptr);
}

// The host chunk names the build it was saved by: the version, then in parentheses the build
// number and the source revision this build was configured with.
TEST(EffectChunk, RevisionTextNamesTheBuild)
{
    auto effect = MakeEffect();
    void* data = nullptr;
    const int32_t size = effect->getChunk(&data, false);
    ASSERT_GT(size, 0);
    const std::string bytes(static_cast<const char*>(data), static_cast<size_t>(size));
    const std::optional<Halvorn::InternalChunk> chunk = Halvorn::ParseHostChunk(bytes, *effect);
    ASSERT_TRUE(chunk && chunk->plugin_metadata);
    EXPECT_EQ(chunk->plugin_metadata->revision,
              std::string("2.6.10 (b") + HALVORN_BUILD_NUMBER_TEXT + " " + HALVORN_SOURCE_REVISION_TEXT + ")");
    EXPECT_EQ(chunk->plugin_metadata->version, "2.6.10");
    // Eight hexadecimal digits, from the checkout or the fixed fallback.
    const std::string source = HALVORN_SOURCE_REVISION_TEXT;
    EXPECT_EQ(source.size(), 8u);
    EXPECT_EQ(source.find_first_not_of("0123456789abcdef"), std::string::npos);
}
