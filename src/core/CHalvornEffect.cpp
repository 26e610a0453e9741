#include "CHalvornEffect.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "CHalvornMXClient.h"
#include "CHalvornSettingDefinition.h"
#include "CHalvornSettingsStore.h"
#include "HalvornHostChunk.h"
#include "HalvornLegacyImport.h"
#include "HalvornProductHooks.h"
#include "HalvornProductSettings.h"
#include "HalvornSharedGlobals.h"
#include "HostIdentity.h"
#include "HostText.h"
#include "HubCommandHandlers.h"
#include "PluginEntry.h"
#include "Project.h"

namespace {

struct ChannelConfig {
    int32_t inputs;
    int32_t outputs;
};

// Supported channel configurations, ended by a (0, 0) marker.
constexpr ChannelConfig kChannelConfigs[] = {{1, 1}, {2, 2}, {0, 0}};

constexpr int32_t kProgramCount = 1;
constexpr const char* kVendor = "Halvorn";
constexpr const char* kFrameworkVersion = "2.6.10";
constexpr float kDefaultMarker = -0.5f;  // values below stand for "the parameter's default"
constexpr int kMaxSideChainChannels = 16;

std::atomic<int32_t> g_iInstanceCount {0};
void (*g_pfnLastInstanceHook)() = nullptr;
HalvornCreatePresetManager g_pfnCreatePresetManager = nullptr;
HalvornDestroyPresetManager g_pfnDestroyPresetManager = nullptr;
// The process's side-chain flag (g_iSideChainSupport) is decided from the product's switch at its
// first use here. Constructors write it under the main lock while the audio threads of other
// instances and the engines read it.
bool SideChainOn()
{
    int support = g_iSideChainSupport.load(std::memory_order_relaxed);
    if (support < 0) {
        const int fallback = GetHalvornProduct().sideChainSupport ? 1 : 0;
        g_iSideChainSupport.compare_exchange_strong(support, fallback, std::memory_order_relaxed);
        support = g_iSideChainSupport.load(std::memory_order_relaxed);
    }
    return support == 1;
}

void FillPin(vst2::VstPinProperties* p, const char* label, const char* shortLabel, int32_t channelConfig)
{
    CopyHostText(p->label, label, vst2::kVstMaxLabelLen - 1);
    CopyHostText(p->shortLabel, shortLabel, vst2::kVstMaxShortLabelLen - 1);
    p->flags = vst2::kVstPinIsActive;
    if (channelConfig == 1) {
        p->arrangementType = vst2::kSpeakerArrMono;
    } else if (channelConfig == 2) {
        p->flags = vst2::kVstPinIsActive | vst2::kVstPinIsStereo;
        p->arrangementType = vst2::kSpeakerArrStereo;
    } else {
        p->arrangementType = vst2::kSpeakerArrEmpty;
    }
}

// Reads a run of decimal digits; false when there is none or it does not fit a 32-bit integer.
bool ReadChannelCount(std::string_view& text, int64_t& out)
{
    size_t n = 0;
    int64_t value = 0;
    while (n < text.size() && text[n] >= '0' && text[n] <= '9') {
        value = value * 10 + (text[n] - '0');
        if (value > INT32_MAX)
            return false;
        ++n;
    }
    if (n == 0)
        return false;
    out = value;
    text.remove_prefix(n);
    return true;
}

// A channel-configuration text "<I>in<O>out". Texts of that form whose numbers do not fit a
// 32-bit integer are answered like configurations the effect does not support.
enum class ChannelText { NotChannelText, Valid, TooLarge };

ChannelText ParseChannelText(std::string_view text, int64_t& inputs, int64_t& outputs)
{
    auto digitsThen = [](std::string_view t, std::string_view suffix) {
        size_t n = 0;
        while (n < t.size() && t[n] >= '0' && t[n] <= '9')
            ++n;
        return n > 0 && t.substr(n, suffix.size()) == suffix ? n + suffix.size() : 0;
    };
    const size_t first = digitsThen(text, "in");
    if (first == 0)
        return ChannelText::NotChannelText;
    const size_t second = digitsThen(text.substr(first), "out");
    if (second == 0 || first + second != text.size())
        return ChannelText::NotChannelText;
    std::string_view rest = text;
    if (!ReadChannelCount(rest, inputs))
        return ChannelText::TooLarge;
    rest.remove_prefix(2);  // "in"
    if (!ReadChannelCount(rest, outputs))
        return ChannelText::TooLarge;
    return ChannelText::Valid;
}

constexpr const char* kSideChainSettingKey = "ENABLE_SIDECHAIN_SUPPORT";
constexpr const char* kSideChainSettingText =
    "Enable External Sidechain support. Changing this setting requires a DAW restart for it to have effect.";
constexpr int32_t kSideChainSettingSection = 10;

void SetFormatType(int32_t code)
{
    SetPluginFormatType(code);
}

// The product's settings switches and defaults, as the settings record holds them.
struct SettingsSwitches {
    bool presetCollection, dawFeatures, withoutInputSide, westPanel, eastPanel;
    int32_t windowWidth, windowHeight;  // of the Preset Collection
    bool operator!=(const SettingsSwitches& o) const
    {
        return presetCollection != o.presetCollection || dawFeatures != o.dawFeatures ||
               withoutInputSide != o.withoutInputSide || westPanel != o.westPanel || eastPanel != o.eastPanel ||
               windowWidth != o.windowWidth || windowHeight != o.windowHeight;
    }
};

SettingsSwitches ProductSettingsSwitches()
{
    const HalvornProductInfo& product = GetHalvornProduct();
    return {product.settingsPresetCollection, product.settingsDawFeatures, product.settingsWithoutInputSide,
            product.defaultWestPanel, product.defaultEastPanel, product.presetCollectionWindowWidth,
            product.presetCollectionWindowHeight};
}

void ApplySettingsSwitches(Halvorn::Settings::ProductSettingsConfig& config, const SettingsSwitches& switches)
{
    config.bPresetCollection = switches.presetCollection;
    config.bDawFeatures = switches.dawFeatures;
    config.bOmitInputSideExtendedFeatures = switches.withoutInputSide;
    config.bDefaultWestPanel = switches.westPanel;
    config.bDefaultEastPanel = switches.eastPanel;
    config.iPresetCollectionWindowWidth = switches.windowWidth;
    config.iPresetCollectionWindowHeight = switches.windowHeight;
}

// The settings store learns once per process which product it serves. The product's settings
// switches are constants of a deliverable; a test product may change them between instances, and
// the next instance then registers its settings as they say.
void InstallProductSettingsOnce()
{
    static SettingsSwitches applied = [] {
        const SettingsSwitches switches = ProductSettingsSwitches();
        Halvorn::Settings::ProductSettingsConfig config =
            Halvorn::Settings::MakeBrackwenSettingsConfig(GetHalvornProduct().productString);
        config.pfnSideChainSupport = &CHalvornEffect::SideChainSupport;
        config.pfnSetPluginFormatType = &SetFormatType;
        config.viPartnerPluginIds = GetHalvornProduct().partnerPluginIds;
        ApplySettingsSwitches(config, switches);
        Halvorn::Product::InstallProductHooks(GetHalvornProduct().productHooks);
        Halvorn::Settings::SetProductSettingsConfig(config);
        return switches;
    }();
    const SettingsSwitches switches = ProductSettingsSwitches();
    if (switches != applied) {
        Halvorn::Settings::ProductSettingsConfig config = Halvorn::Settings::GetProductSettingsConfig();
        ApplySettingsSwitches(config, switches);
        Halvorn::Settings::SetProductSettingsConfig(config);
        applied = switches;
    }
}

// The format settings the model is built with. An instance with services installs the product's
// settings record first, so the model starts from the product's defaults.
PluginFormatSettings ModelFormatSettings(bool withServices, const PluginFormatSettings* settings)
{
    if (withServices)
        InstallProductSettingsOnce();
    return settings ? *settings : PluginFormatSettings {};
}

// The parameter count the host sees: the engine's visible parameters and the effect class's
// extra ones, or the product's own count when host parameters are remapped.
int32_t HostParameterCount(CHalvornEngine* engine, int extraParameters)
{
    const HalvornProductInfo& product = GetHalvornProduct();
    if (product.hostParameterRemapping)
        return std::max(product.hostParameterCount, 0);
    return (engine ? engine->GetVisibleParameterCount() : 0) + extraParameters;
}

int32_t ExtraOutputCount()
{
    return std::max(GetHalvornProduct().extraOutputCount, 0);
}

}  // namespace

namespace {
thread_local CHalvornEngineHandOver* t_pEngineHandOver = nullptr;
}

CHalvornEngineHandOver::CHalvornEngineHandOver(CHalvornEngine* engine)
    : m_pEngine(engine), m_pFactorySettings(engine ? engine->GetFormatSettings() : nullptr), m_pOuter(t_pEngineHandOver)
{
    t_pEngineHandOver = this;
}

CHalvornEngineHandOver::~CHalvornEngineHandOver()
{
    t_pEngineHandOver = m_pOuter;
    if (!m_pEngine)
        return;
    // An effect that threw before taking the engine over is gone, and with it the settings record
    // its constructor may have pointed the engine at: the engine's teardown reads the factory's.
    m_pEngine->SetFormatSettings(m_pFactorySettings);
    delete m_pEngine;
}

void CHalvornEngineHandOver::TakenOver(CHalvornEngine* engine)
{
    for (CHalvornEngineHandOver* hold = t_pEngineHandOver; hold && engine; hold = hold->m_pOuter)
        if (hold->m_pEngine == engine) {
            hold->m_pEngine = nullptr;
            return;
        }
}

void CHalvornEffect::InstallProductSettings()
{
    InstallProductSettingsOnce();
}

int32_t CHalvornEffect::InstanceCount()
{
    return g_iInstanceCount.load();
}

bool CHalvornEffect::SideChainSupport()
{
    return SideChainOn();
}

void CHalvornEffect::SetSideChainSupport(bool on)
{
    g_iSideChainSupport.store(on ? 1 : 0, std::memory_order_relaxed);
}

void CHalvornEffect::SetLastInstanceHook(void (*hook)())
{
    g_pfnLastInstanceHook = hook;
}

void CHalvornEffect::SetPresetManagerHooks(HalvornCreatePresetManager create, HalvornDestroyPresetManager destroy)
{
    g_pfnCreatePresetManager = create;
    g_pfnDestroyPresetManager = destroy;
}

void CHalvornEffect::CreatePresetManager()
{
    if (!GetPresetManager())
    {
        CHalvornPresetManager* manager = g_pfnCreatePresetManager ? g_pfnCreatePresetManager(*this) : nullptr;
        if (!manager)
            return;
        SetPresetManager(manager);
    }
    AddObserver(GetPresetManager());
    AddController(GetPresetManager());
}

void CHalvornEffect::ResetProcessStateForTests()
{
    g_iSideChainSupport.store(-1, std::memory_order_relaxed);
}

CHalvornEffect::CHalvornEffect(vst2::HostCallback host, bool withServices, CHalvornEngine* engine,
                               PluginFormatSettings* settings, int extraParameters)
    : vst2::AudioEffectX(host, kProgramCount, HostParameterCount(engine, extraParameters)),
      CHalvornModelWithEngine(ModelFormatSettings(withServices, settings))
{
    // The project's filter answers the hub commands with the handlers of the plug-in core.
    InstallHubCommandHandlers();
    // From here on the engine reads the model's own copy of the format settings.
    if (engine)
        engine->SetFormatSettings(GetFormatSettingsRecord());
    m_pOwnedEngine = engine;
    m_pEditor = nullptr;

    // Channel configuration: running maxima over the table; a configuration wider than stereo
    // counts as symmetric.
    int32_t maxIn = 0;
    int32_t maxOut = 0;
    for (const ChannelConfig& c : kChannelConfigs) {
        if (c.inputs < 1 && c.outputs < 1)
            break;
        if (c.inputs <= 2 && c.outputs <= 2) {
            maxIn = std::max(maxIn, c.inputs);
            maxOut = std::max(maxOut, c.outputs);
        } else {
            const int32_t widest = std::max({maxIn, maxOut, c.inputs, c.outputs});
            maxIn = maxOut = widest;
        }
    }
    setNumInputs(maxIn);
    setNumOutputs(maxOut + ExtraOutputCount());
    m_iMainInputCount = maxIn;
    m_iOutputCount = maxOut + ExtraOutputCount();
    SetMainInputCount(m_iMainInputCount);
    SetOutputCount(m_iOutputCount);

    if (withServices) {
        m_pOwnedSettingsStore = std::make_unique<CHalvornSettingsStore>(0, GetFormatSettingsRecord());
        SetSettingsStore(m_pOwnedSettingsStore.get());

        // The side-chain inputs exist only while the setting allows them; once a store answers
        // false, no later instance of the process has them either.
        if (SideChainOn()) {
            CHalvornSettingDefinition definition =
                CHalvornSettingDefinition::MakeBoolean(kSideChainSettingKey, kSideChainSettingText, true);
            definition.SetSection(kSideChainSettingSection);
            m_pOwnedSettingsStore->AddProductSetting(definition);
            if (!m_pOwnedSettingsStore->FindProductSetting(kSideChainSettingKey).GetBool())
                SetSideChainSupport(false);
        }
        if (GetExtendedFeaturesSupport())
            ReadOutputLufsTarget();
        RestoreParameterLocks();
        RestorePresetPackLists();

        // Host identification: a host that does not answer may still have left text behind.
        char product[256] = {};
        int32_t hostId = kHostUnknown;
        if (getHostProductString(product)) {
            product[sizeof(product) - 1] = 0;
            hostId = IdentifyHostFromProductText(product);
        } else {
            hostId = IdentifyHostFromUnansweredBuffer(product, sizeof(product));
        }
        SetHostIdentifier(hostId);
        Notify(ModelFlags::kHostIdentifier);

        canProcessReplacing(true);
        setInitialDelay(0);
        if (engine)
            engine->SetControlFlagA(true);
        if (GetHalvornProduct().isInstrument)
            isSynth(true);

        if (SideChainOn()) {
            setNumInputs(2 * m_iMainInputCount);
            SetSideChainInputCount(m_iMainInputCount);
        }
    }

    m_fHostTempo = -1.0f;
    programsAreChunks(true);
    m_bHostHasCockosExtensions = false;
    m_bHostHasHalvornExtensions = false;
    ++g_iInstanceCount;
    // Complete: the teardown runs from here on whatever a later step does, and it deletes the engine.
    CHalvornEngineHandOver::TakenOver(engine);
}

void CHalvornEffect::FinishConstruction()
{
    ModelWithEngineSetup(m_pOwnedEngine, kProgramNameLength);
    setProgram(0);
    if (m_pOwnedEngine)
        m_pOwnedEngine->SetHostChannels(m_iMainInputCount, m_iOutputCount);
    if (GetHalvornProduct().surfaceClient && !m_pSurfaceClient) {
        m_pSurfaceClient = std::make_unique<CHalvornMXClient>();
        AddObserver(m_pSurfaceClient.get());
        AddController(m_pSurfaceClient.get());
    }
    CreatePresetManager();
    m_bConstructed = true;
}

CHalvornEffect::~CHalvornEffect()
{
    // Hosted plug-ins stop reaching the engine through this instance before anything goes (closed
    // already when the host closed the instance first); what they report from their own threads
    // from now on is dropped.
    CloseModuleReports();
    if (--g_iInstanceCount == 0 && g_pfnLastInstanceHook)
        g_pfnLastInstanceHook();
    // Cleared before any observer leaves: the observers hear of each removal, and that notice
    // must not advance the change counter (and so ask the host for an edit) of a closing instance.
    SetEnableA(false);
    SetEnableB(false);
    if (m_pSurfaceClient) {
        RemoveController(m_pSurfaceClient.get());
        RemoveObserver(m_pSurfaceClient.get());
        m_pSurfaceClient.reset();
    }
    if (CHalvornPresetManager* manager = GetPresetManager())
    {
        RemoveController(manager);
        RemoveObserver(manager);
        SetPresetManager(nullptr);
        if (g_pfnDestroyPresetManager)
            g_pfnDestroyPresetManager(manager);
    }
    // The engine goes before the model: nothing reports into a half-destroyed model.
    m_pEngine = nullptr;
    delete m_pOwnedEngine;
    m_pOwnedEngine = nullptr;
    SetSettingsStore(nullptr);
    m_pOwnedSettingsStore.reset();
}

std::vector<CHalvornEffectProgram> CHalvornEffect::MakeDefaultPrograms(int32_t count, int32_t) const
{
    const std::vector<float>& values = GetHalvornProduct().defaultProgram;
    return std::vector<CHalvornEffectProgram>(static_cast<size_t>(std::max(count, 0)),
                                              CHalvornEffectProgram {"Default", values});
}

// ---- Dispatcher ---------------------------------------------------------------------------------

intptr_t CHalvornEffect::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    // processEvents may come from the audio thread; everything else is a main-thread call.
    if (opcode == vst2::effProcessEvents)
        return vst2::AudioEffectX::dispatcher(opcode, index, value, ptr, opt);
    Halvorn::OS::CHalvornMainLock mainLock;
    return vst2::AudioEffectX::dispatcher(opcode, index, value, ptr, opt);
}

void CHalvornEffect::close()
{
    // The preset manager is attached again; it is attached already, so the only effect is the
    // observers' list notice. Without a preset manager nothing happens.
    if (GetPresetManager())
        CreatePresetManager();
    // The host deletes the instance next: hosted plug-ins' threads stop reaching the engine
    // through it before its destruction begins (the teardown closes them too, for an instance
    // deleted without a close).
    CloseModuleReports();
}

void CHalvornEffect::suspend()
{
    ResetProcessing();
}

void CHalvornEffect::resume()
{
    vst2::AudioEffectX::resume();
    for (int32_t j = 0; j < GetParameterCount(); ++j)
        setParameter(j, GetParameterValue(j, 1));
}

void CHalvornEffect::setSampleRate(float sampleRate)
{
    vst2::AudioEffectX::setSampleRate(sampleRate);
    int32_t rate = 0;
    if (!m_pEngine || !EngineRateFromHost(sampleRate, rate))
        return;
    const int32_t before = m_pEngine->GetSampleRate();
    m_pEngine->SetSampleRate(rate);
    if (rate != before) {
        UpdateLatency();
        GetProject()->AdjustSampleRateValue(this, rate);
        Notify(ModelFlags::kSampleRate);
    }
}

bool CHalvornEffect::EngineRateFromHost(float rate, int32_t& engineRate)
{
    // 2^31 is the first float above every int32; NaN fails both comparisons.
    if (!(rate >= 1.0f && rate < 2147483648.0f))
        return false;
    engineRate = static_cast<int32_t>(rate);
    return true;
}

void CHalvornEffect::setBlockSize(int32_t blockSize)
{
    vst2::AudioEffectX::setBlockSize(blockSize);
    if (m_pEngine) {
        m_pEngine->SetBlockSize(blockSize);
        setInitialDelay(m_pEngine->GetLatency());
    }
    ioChanged();
}

// ---- Audio path ---------------------------------------------------------------------------------

void CHalvornEffect::processReplacing(float** inputs, float** outputs, int32_t frames)
{
    m_xBlockGate.EnterBlock();
    if (GetHalvornProduct().perBlockLatency)
        UpdateLatency();
    vst2::VstEvents* const events = m_pKeptHostPointer.Take();
    ApplyMidiEvents(events);
    float* sideChain[kMaxSideChainChannels] = {};
    float** sideChainChannels = nullptr;
    int32_t sideChainCount = 0;
    const int32_t s = GetSideChainInputCount();
    if (SideChainOn() && s > 0 && s <= kMaxSideChainChannels && inputs) {
        bool complete = true;
        for (int32_t i = 0; i < s; ++i) {
            sideChain[i] = inputs[m_iMainInputCount + i];
            complete = complete && sideChain[i] != nullptr;
        }
        if (complete) {
            sideChainChannels = sideChain;
            sideChainCount = s;
        }
    }
    Process(inputs, outputs, frames, sideChainChannels, sideChainCount, events);
    // An event list applies to exactly one block, whatever the event mode it came with: the host
    // may free it once the block is done.
    m_pKeptHostPointer.ClearIf(events);
    m_xBlockGate.LeaveBlock();
}

int32_t CHalvornEffect::processEvents(vst2::VstEvents* events)
{
    m_iKeptHostValue.store(0);
    m_pKeptHostPointer.StoreFromAudio(events);
    return 1;
}

void CHalvornEffect::ApplyMidiEvents(const vst2::VstEvents* events)
{
    if (m_iKeptHostValue != 0 || !events || events->numEvents <= 0)
        return;
    // The list runs past the record's two declared entries, as far as numEvents says.
    vst2::VstEvent* const* list = events->events;
    for (int32_t i = 0; i < events->numEvents; ++i) {
        const vst2::VstEvent* event = list[i];
        if (!event || event->type != vst2::kVstMidiType)
            continue;
        const auto* midi = reinterpret_cast<const vst2::VstMidiEvent*>(event);
        const uint8_t status = static_cast<uint8_t>(midi->midiData[0]) & 0xF0;
        const uint8_t d1 = static_cast<uint8_t>(midi->midiData[1]);
        const uint8_t d2 = static_cast<uint8_t>(midi->midiData[2]);
        // MIDI data bytes are 7-bit: a message with a larger one is malformed and moves nothing
        // (channel pressure has only its first data byte).
        if (d1 > 0x7F || (status != 0xD0 && d2 > 0x7F))
            continue;
        switch (status) {
        case 0xA0:
            MidiPolyPressure(d2 / 127.0f);
            break;
        case 0xB0:
            MidiControllerInput(d1, d2 / 127.0f);
            break;
        case 0xD0:
            MidiChannelPressure(d1 / 127.0f);
            break;
        case 0xE0:
            MidiPitchBend((d2 * 128 + d1) / 16384.0f);
            break;
        default:
            break;
        }
    }
}

// ---- Parameters ---------------------------------------------------------------------------------

float CHalvornEffect::SetParameterValue(int32_t index, int32_t row, float value)
{
    // Whatever the source (host, MIDI binding, program, chunk), a value that is not a number
    // moves nothing; on the host's row a value outside 0..1 counts as its nearest end, and on the
    // controllers' row too, apart from the marker of the default.
    if (!std::isfinite(value))
        return GetParameterValue(index, row);
    if (row == 1 || (row == 0 && value >= kDefaultMarker))
        value = std::clamp(value, 0.0f, 1.0f);
    CHalvornModelWithEngine::SetParameterValue(index, row, value);
    if (row == 0) {
        if (value < kDefaultMarker)
            value = GetStoredDefaultValue(index);
        if (m_pEngine && index != -1 && m_pEngine->IsParameterAutomatable(EngineParameterIndex(index))) {
            setParameterAutomated(index, value);
        } else {
            SetParameterValue(index, 1, value);
            Notify(ModelFlags::kParameters);
        }
        return value;
    }
    if (row != 1 || !m_pEngine)
        return value;
    if (index < 0 || index >= GetParameterCount())
        return value;
    const int32_t parameter = EngineParameterIndex(index);
    Project* project = GetProject();
    // A parameter the project guards keeps the engine's value when the change is that small.
    const float engineValue = m_pEngine->GetParameterValue(parameter);
    if (project->SkipParameterRestore(index, engineValue) && std::fabs(engineValue - value) < 1e-4f)
        return value;
    m_pEngine->SetParameterValue(parameter, value);
    project->ParameterChanged(this, index, value);
    const int32_t program = getProgram();
    if (GetProgramCount() > 0 && program >= 0 && program < GetProgramCount())
        SetProgramValue(program, index, value);  // notifies 4 when the stored value changes
    if (m_pEngine->GetHardwareParameterFlag(parameter))
        Notify(ModelFlags::kSubPluginSlots);
    return value;
}

void CHalvornEffect::SetExtendedValue(int32_t index, bool notify, float value)
{
    CHalvornModelWithEngine::SetExtendedValue(index, notify, value);
    // The current program keeps its own copy (a value below -0.5 stores the default there too);
    // the copy ignores indexes outside the program's values and values that are not numbers.
    const int32_t program = getProgram();
    if (GetProgramCount() > 0 && program >= 0 && program < GetProgramCount())
        SetExtendedProgramValue(program, index, notify, value);
}

void CHalvornEffect::setParameter(int32_t index, float value)
{
    SetParameterValue(index, 1, value);
}

float CHalvornEffect::getParameter(int32_t index)
{
    return GetParameterValue(index, 1);
}

int32_t CHalvornEffect::getProgram()
{
    return m_iProgramInEffect.load(std::memory_order_relaxed);
}

void CHalvornEffect::BeginParameterEdit(int32_t index)
{
    if (m_pEngine && index != -1 && m_pEngine->IsParameterAutomatable(EngineParameterIndex(index)))
        beginEdit(index);
}

void CHalvornEffect::EndParameterEdit(int32_t index)
{
    if (m_pEngine && index != -1 && m_pEngine->IsParameterAutomatable(EngineParameterIndex(index)))
        endEdit(index);
}

void CHalvornEffect::UpdateLatency()
{
    if (!m_pEngine)
        return;
    m_pEngine->UpdateLatency();
    setInitialDelay(m_pEngine->GetLatency());
    ioChanged();
}

bool CHalvornEffect::Notify(int32_t flags)
{
    return CHalvornModelWithEngine::Notify(flags);
}

void CHalvornEffect::setProgram(int32_t program)
{
    // Hosted modules' own parameter reports stay out of the program while it changes.
    if (m_pEngine)
        m_pEngine->EnableModuleParameterMapping(false);
    SetEnableA(false);
    SetEnableB(false);
    const int32_t outgoing = getProgram();
    // With host-parameter remapping each program keeps its own table.
    const bool remapping = GetHalvornProduct().hostParameterRemapping;
    if (remapping)
        StoreParameterRemappingInProgram(outgoing);
    const int32_t slots = GetSubPluginSlotCount();
    // The outgoing program keeps what its sub-plug-ins hold now.
    if (program != outgoing && slots > 0 && m_pEngine)
        for (int32_t s = 0; s < slots; ++s)
            SetProgramSlotChunk(outgoing, s, m_pEngine->GetModuleChunk(s));
    SetProgramMarker(program);
    m_iProgramInEffect.store(program, std::memory_order_relaxed);
    if (!GetHalvornProduct().skipProgramSlotReload)
        ReloadProgramSlots(program);
    if (remapping)
        TakeParameterRemappingFromProgram(program);
    // A program outside the table has no values: the parameters keep theirs.
    if (program >= 0 && program < GetProgramCount()) {
        for (int32_t j = 0; j < GetParameterCount(); ++j)
            SetParameterValue(j, 1, GetProgramValue(program, j));
    }
    if (remapping)
        RefreshParameterRemapping();
    if (GetExtendedFeaturesSupport()) {
        for (int32_t k = 0; k < CHalvornExtendedValues::kEndStoredIndex; ++k)
            CHalvornModelWithEngine::SetExtendedValue(k, false, GetExtendedProgramValue(program, k));
        Notify(ModelFlags::kExtendedValues);
    }
    if (m_pEngine)
        m_pEngine->EnableModuleParameterMapping(true);
    SetEnableA(true);
    SetEnableB(true);
    if (remapping || !GetModelState().empty())
        ResetProcessing();
    Notify(ModelFlags::kProgramLoaded);
    TriggerStateChangeActions();
}

bool CHalvornEffect::getProgramNameIndexed(int32_t category, int32_t index, char* text)
{
    if (index >= GetProgramCount())
        return false;
    CopyHostText(text, index < 0 ? std::string() : GetProgramName(index), vst2::kVstMaxProgNameLen);
    return true;
}

void CHalvornEffect::getParameterLabel(int32_t index, char* label)
{
    if (index >= 0 && index < GetParameterCount())
        CopyHostText(label, GetParameterLabel(index, vst2::kVstMaxParamStrLen), vst2::kVstMaxParamStrLen);
}

void CHalvornEffect::getParameterDisplay(int32_t index, char* text)
{
    if (index < GetParameterCount() && m_pEngine) {
        const float value = index < 0 ? -1.0f : GetParameterValue(index, 1);
        CopyHostText(text,
                     m_pEngine->GetParameterDisplayForValue(EngineParameterIndex(index), vst2::kVstMaxParamStrLen, value),
                     vst2::kVstMaxParamStrLen);
    }
}

void CHalvornEffect::getParameterName(int32_t index, char* text)
{
    if (index >= GetParameterCount())
        return;
    // Hosts hand out name buffers well beyond the interface's nominal eight characters, but
    // nothing guarantees more than a label's 64 bytes: names are cut to that.
    const int length = std::min(ParameterNameLengthForHost(GetHostIdentifier(), GetHalvornProduct().allowNksEffect),
                                vst2::kVstMaxLabelLen - 1);
    // A product built on hosted modules shows the name its mapping gives the control.
    const std::string name = GetHalvornProduct().alwaysUseMultiEngine
                                 ? GetModuleText(EngineParameterIndex(index), length)
                                 : GetParameterShortName(index, length);
    CopyHostText(text, name, static_cast<size_t>(length));
}

bool CHalvornEffect::canParameterBeAutomated(int32_t index)
{
    return index >= 0 && index < GetParameterCount() && m_pEngine &&
           m_pEngine->IsParameterAutomatable(EngineParameterIndex(index));
}

bool CHalvornEffect::getParameterProperties(int32_t index, vst2::VstParameterProperties* p)
{
    if (index < 0 || index >= GetParameterCount() || !m_pEngine)
        return false;
    const int32_t parameter = EngineParameterIndex(index);
    const int kind = m_pEngine->GetParameterStepKind(parameter);
    if (kind == 1) {
        p->flags = 0;
        const int steps = m_pEngine->GetParameterStepCount(parameter);
        if (steps == 2) {
            p->flags = vst2::kVstParameterIsSwitch;
        } else if (steps > 2) {
            p->flags = vst2::kVstParameterUsesFloatStep;
            const float step = 1.0f / static_cast<float>(steps - 1);
            p->stepFloat = p->smallStepFloat = p->largeStepFloat = step;
        }
    } else if (kind == 0) {
        p->flags = 0;
    }
    CopyHostText(p->label, GetParameterShortName(index, vst2::kVstMaxLabelLen - 1), vst2::kVstMaxLabelLen - 1);
    CopyHostText(p->shortLabel, GetParameterShortName(index, vst2::kVstMaxShortLabelLen - 1),
                 vst2::kVstMaxShortLabelLen - 1);
    return true;
}

// ---- Pins and channels --------------------------------------------------------------------------

bool CHalvornEffect::getInputProperties(int32_t index, vst2::VstPinProperties* properties)
{
    // The main inputs come first; the side-chain pins follow them.
    char label[64];
    char shortLabel[16];
    if (index >= 0 && index < m_iMainInputCount) {
        std::snprintf(label, sizeof(label), "Main Input %d", index + 1);
        std::snprintf(shortLabel, sizeof(shortLabel), index < 9 ? "Main %d" : "Main%d", index + 1);
    } else if (SideChainOn() && index >= m_iMainInputCount && index < 2 * m_iMainInputCount) {
        const int32_t s = index - m_iMainInputCount;
        std::snprintf(label, sizeof(label), "Side Chain Input %d", s + 1);
        std::snprintf(shortLabel, sizeof(shortLabel), s < 8 ? "Side %d" : "Side%d", s + 1);
    } else {
        return false;
    }
    FillPin(properties, label, shortLabel, GetMainInputCount());
    return true;
}

bool CHalvornEffect::getOutputProperties(int32_t index, vst2::VstPinProperties* properties)
{
    if (index < 0 || index >= m_effect.numOutputs)
        return false;
    if (ExtraOutputCount() > 0) {
        // Stereo pairs: the main pair, then the product's extra outputs by name.
        const bool even = index % 2 == 0;
        properties->arrangementType = vst2::kSpeakerArrStereo;
        properties->flags = even ? vst2::kVstPinIsActive | vst2::kVstPinIsStereo : vst2::kVstPinIsActive;
        std::memset(properties->label, 0, sizeof(properties->label));
        const std::vector<std::string>& names = GetHalvornProduct().extraOutputNames;
        if (index < 2)
            CopyHostText(properties->label, "Main Output", vst2::kVstMaxLabelLen - 1);
        else if (static_cast<size_t>(index - 2) < names.size())
            CopyHostText(properties->label, names[size_t(index - 2)], vst2::kVstMaxLabelLen - 1);
        return true;
    }
    char label[64];
    char shortLabel[16];
    std::snprintf(label, sizeof(label), "Main Output %d", index + 1);
    std::snprintf(shortLabel, sizeof(shortLabel), index < 9 ? "Main %d" : "Main%d", index + 1);
    FillPin(properties, label, shortLabel, GetOutputCount());
    return true;
}

bool CHalvornEffect::MatchesChannelRule(int64_t inputs, int64_t outputs) const
{
    for (const ChannelConfig& c : kChannelConfigs) {
        if (c.inputs < 0 || c.outputs < 1)
            break;
        if (c.inputs <= 2 && c.outputs <= 2) {
            if (inputs == c.inputs && outputs == c.outputs)
                return true;
        } else {
            const int32_t widest = std::max(c.inputs, c.outputs);
            if (inputs == widest && outputs == widest)
                return true;
        }
    }
    if (SideChainOn() && inputs == 2 * int64_t(m_iMainInputCount) && outputs == m_iOutputCount)
        return true;
    if (ExtraOutputCount() > 0 && inputs == m_iMainInputCount && outputs == m_iOutputCount)
        return true;
    return false;
}

bool CHalvornEffect::setSpeakerArrangement(vst2::VstSpeakerArrangement* input, vst2::VstSpeakerArrangement* output)
{
    if (!input || !output)
        return false;
    int64_t inputs = input->numChannels;
    int64_t outputs = output->numChannels;
    bool accepted = inputs != 0 && outputs != 0 && inputs <= m_iMainInputCount && outputs <= m_iOutputCount;
    if (!accepted)
        accepted = SideChainOn() && inputs == 2 * int64_t(m_iMainInputCount) && outputs == m_iOutputCount;
    if (!accepted) {
        inputs = m_iMainInputCount;
        outputs = m_iOutputCount;
    }
    return MatchesChannelRule(inputs, outputs) ? accepted : false;
}

bool CHalvornEffect::setBypass(bool onOff)
{
    SetBypass(onOff);
    if (m_pEngine)
        m_pEngine->SetBypass(onOff);
    return true;
}

// ---- Identity and capabilities ------------------------------------------------------------------

bool CHalvornEffect::getVendorString(char* text)
{
    CopyHostText(text, kVendor, vst2::kVstMaxVendorStrLen);
    return true;
}

bool CHalvornEffect::getProductString(char* text)
{
    CopyHostText(text, GetHalvornProduct().productString, vst2::kVstMaxProductStrLen);
    return true;
}

int32_t CHalvornEffect::getVendorVersion()
{
    int major = 0, minor = 0, patch = 0;
    if (std::sscanf(kFrameworkVersion, "%d.%d.%d", &major, &minor, &patch) != 3)
        return 0;
    return major * 1000 + minor * 100 + patch;
}

int32_t CHalvornEffect::canDo(char* text)
{
    const std::string_view what(text);
    const HalvornProductInfo& product = GetHalvornProduct();
    if (what == "receiveVstEvents" || what == "receiveVstMidiEvent")
        return -1;
    if (what == "receiveVstTimeInfo")
        return product.usesHostTempo || product.usesHostTransport || product.usesHostPosition ? 1 : -1;
    if (what == "MPE")
        return product.supportsMpe ? 1 : -1;
    if (what == "bypass" || what == "POWERCORE")
        return 1;
    if (what == "hasCockosExtensions") {
        m_bHostHasCockosExtensions = true;
        return static_cast<int32_t>(0xBEEF0000u);
    }
    if (what == "hasHalvornExtensions") {
        m_bHostHasHalvornExtensions = true;
        return 1;
    }
    if (what == "hasCockosViewAsConfig") {
        m_bHostHasCockosViewAsConfig = true;
        return static_cast<int32_t>(0xBEEF0000u);
    }
    int64_t inputs = 0;
    int64_t outputs = 0;
    switch (ParseChannelText(what, inputs, outputs)) {
    case ChannelText::Valid:
        return MatchesChannelRule(inputs, outputs) ? 1 : -1;
    case ChannelText::TooLarge:
        return -1;
    case ChannelText::NotChannelText:
        break;
    }
    return 0;
}

// ---- State chunks -------------------------------------------------------------------------------

int32_t CHalvornEffect::getChunk(void** data, bool isPreset)
{
    if (!data)
        return 0;
    // A bank carries the current program's sub-plug-ins as they are now.
    if (!isPreset && m_pEngine) {
        const int32_t program = getProgram();
        for (int32_t s = 0; s < GetSubPluginSlotCount(); ++s)
            SetProgramSlotChunk(program, s, m_pEngine->GetModuleChunk(s));
    }
    m_sChunkBuffer = Halvorn::SaveHostChunk(*this);
    *data = m_sChunkBuffer.data();
    return static_cast<int32_t>(m_sChunkBuffer.size());
}

int32_t CHalvornEffect::setChunk(void* data, int32_t byteSize, bool isPreset)
{
    if (!data)
        return 0;
    const std::string bytes(static_cast<const char*>(data), static_cast<size_t>(std::max(byteSize, 0)));
    if (Halvorn::LoadHostChunk(bytes, *this))
        return 1;
    // Not a host chunk: projects saved before it hold the older binary layout.
    if (!Halvorn::LoadLegacyChunk(bytes, *this, !isPreset))
        return 0;
    if (!isPreset)
        setProgram(getProgram());  // the bank's values of the current program reach the engine
    Notify(ModelFlags::kSubPluginSlots);
    if (!GetModelState().empty())
        ResetProcessing();
    return 1;
}
