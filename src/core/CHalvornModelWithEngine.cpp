#include "CHalvornModelWithEngine.h"

#include <algorithm>
#include <cstdio>

#include "CHalvornEngine.h"
#include "CHalvornMidiControllerMap.h"
#include "HalvornProduct.h"
#include "HubCommands.h"
#include "Project.h"

CHalvornModelWithEngine::CHalvornModelWithEngine(const PluginFormatSettings& settings) : CHalvornModel(settings)
{
    InitialiseSavedState();
}

CHalvornModelWithEngine::~CHalvornModelWithEngine() = default;

std::vector<CHalvornEffectProgram> CHalvornModelWithEngine::MakeDefaultPrograms(int32_t count, int32_t) const
{
    return std::vector<CHalvornEffectProgram>(static_cast<size_t>(std::max(count, 0)), CHalvornEffectProgram {"Default", {}});
}

void CHalvornModelWithEngine::ModelWithEngineSetup(CHalvornEngine* engine, int32_t programNameLength)
{
    // The main-thread service for the instance's posted work.
    SetAsyncService(Halvorn::OS::CreateAsyncService());

    m_pEngine = engine;
    // Hosted plug-ins reach the engine through the model from here on (before the first load
    // hands them the model as their owner).
    m_bModuleReportsOpen.store(engine != nullptr, std::memory_order_seq_cst);
    if (engine)
        engine->SetPluginResponder(this);
    SetMeterCount(engine ? engine->GetMeterCount(false) : 0);

    const int32_t programCount = 1;
    // Host-parameter remapping, only with the product's switch: the product's initial table.
    if (GetHalvornProduct().hostParameterRemapping)
        InitialiseParameterRemapping(GetHalvornProduct().initialParameterRemapping,
                                     engine ? engine->GetVisibleParameterCount() : 0, programCount);
    int32_t parameterCount = 0;
    if (engine) {
        SetProgramCount(programCount);
        parameterCount = engine->GetVisibleParameterCount();
        SetParameterCount(parameterCount);
        SetMeterCount(engine->GetMeterCount(true));
        SetSecondTableCount(engine->GetSecondTableCount());
        // The engine's modules become the sub-plug-in slots, each with the plug-in it holds.
        const std::vector<HalvornModuleListEntry> modules = engine->GetModuleList();
        SetSubPluginSlotCount(static_cast<int32_t>(modules.size()));
        for (size_t m = 0; m < modules.size(); ++m)
            SetSubPluginIdentity(modules[m].sKey, modules[m].sLayer, static_cast<int32_t>(m), false, false, 0);
        for (int32_t i = 0; i < parameterCount; ++i) {
            const int32_t parameter = EngineParameterIndex(i);
            SetParameterName(i, engine->GetParameterName(parameter, -1));
            const float value = engine->GetParameterValue(parameter);
            // The instance's own parameter entry: in an effect the current program keeps the
            // value too, so a default program that names fewer values leaves the rest as they are.
            SetParameterValue(i, 1, value);
            SetStoredDefaultValue(i, value);
        }
    }

    // Extended features: the engine-level values start from what the engine's modules hold.
    if (engine && GetExtendedFeaturesSupport()) {
        const int32_t end = engine->GetExtraParameterEnd();
        SetExtendedValueCount(end);
        SetModuleValueCount(engine->GetTotalParameterCount());
        for (int32_t i = 0; i < end; ++i) {
            const float value = engine->GetModuleParameter(i);
            SetExtendedValue(i, false, value);
            SetExtendedDefaultValue(i, value);
            SetExtendedFactoryValue(i, value);
            SetExtendedTextA(i, engine->GetModuleParameterDisplayForValue(i, value));
            SetExtendedTextB(i, engine->GetModuleParameterLabel(i));
        }
    }

    // Programs: names ("Init" programs are numbered) and values.
    const std::vector<CHalvornEffectProgram> programs = MakeDefaultPrograms(GetProgramCount(), programNameLength);
    for (size_t p = 0; p < programs.size() && p < static_cast<size_t>(GetProgramCount()); ++p) {
        std::string name = programs[p].name.substr(0, static_cast<size_t>(std::max(programNameLength, 0)));
        if (name == "Init") {
            char numbered[1000];
            std::snprintf(numbered, sizeof(numbered), "%s %d", name.c_str(), static_cast<int>(p) + 1);
            name = numbered;
        }
        SetProgramName(static_cast<int32_t>(p), name);
        for (int32_t j = 0; j < parameterCount && static_cast<size_t>(j) < programs[p].values.size(); ++j)
            SetProgramValue(static_cast<int32_t>(p), j, programs[p].values[size_t(j)]);
        if (GetExtendedFeaturesSupport())
            for (int32_t k = 0; k < CHalvornExtendedValues::kEndStoredIndex; ++k)
                SetExtendedProgramValue(static_cast<int32_t>(p), k, false, GetExtendedDefaultValue(k));
    }

    // The display curve of probes and hosts is drawn from the settings the user interface shows.
    if (engine)
        engine->SetModelProcessCallback(
            [this](float* curve, const float* frequencies, int count, int slot, int curveIndex, bool* flag) {
                return CalculateDisplayCurve(curve, frequencies, count, slot, curveIndex, flag);
            });

    // The surface mode starts at 0 (from -1 after construction, so this notifies once); with the
    // multi-module engine the project names it.
    SetModeValue(engine && engine->IsMultiModule() ? GetProject()->GetProjectSetupValue(this) : 0);

    TakeInitialSnapshots();
    // The start-up preset: the default preset, else the program file's first available program.
    if (GetFormatSettings().iFormatCode != kSubPluginFormatCode) {
        GetProject()->ModelSetUp(this);
        LoadStartupPreset();
    }
    AssignProductMidiDefaults();
    CaptureUndoSnapshot();
    GetPresetCompareAction().SetSuppressed(false);
    SetSuppressUndoCapture(false);
}

void CHalvornModelWithEngine::AssignProductMidiDefaults()
{
    const HalvornProductInfo& product = GetHalvornProduct();
    const std::pair<const char*, int32_t> defaults[] = {
        {product.pitchBendParameter, CHalvornMidiControllerMap::kPitchBend},
        {product.modulationWheelParameter, kModulationWheelController},
    };
    for (const auto& entry : defaults) {
        if (!entry.first)
            continue;
        for (int32_t i = 0; i < GetParameterCount(); ++i)
            if (GetParameterName(i) == entry.first) {
                AssignMidiControllerRange(entry.second, i, false, 0.0f, 1.0f);
                break;
            }
    }
}

void CHalvornModelWithEngine::SetPresetModified(bool modified)
{
    CHalvornModel::SetPresetModified(modified);
    SendPresetChanged(this, modified);
}

void CHalvornModelWithEngine::StoreParameterDefaultValue(int index, float value)
{
    const int32_t shown = HostParameterIndex(index);
    if (shown >= 0)
        SetStoredDefaultValue(shown, value);
}

void CHalvornModelWithEngine::ParameterMidiAssignmentRemoved(int index)
{
    const int32_t shown = HostParameterIndex(index);
    if (shown >= 0)
        RemoveMidiAssignmentOfParameter(shown);
    else
        Notify(ModelFlags::kMidiMap);
}

void CHalvornModelWithEngine::OnEngineParameterChanged(int32_t index, float value)
{
    BeginParameterEdit(index);
    SetParameterValue(index, 0, value);
    if (m_bMirrorToRow1)
        SetParameterValue(index, 1, value);
    EndParameterEdit(index);
}

bool CHalvornModelWithEngine::IsParameterAutomatable(int32_t index) const
{
    if (!m_pEngine)
        return true;
    const int32_t parameter = EngineParameterIndex(index);
    if (m_pEngine->GetParameterName(parameter, 1000) == kChangeCounterName)
        return false;
    if (!GetProject()->IsParameterAllowed(index))
        return false;
    return m_pEngine->IsParameterAutomatable(parameter);
}

bool CHalvornModelWithEngine::IsParameterStepped(int32_t index) const
{
    return m_pEngine && m_pEngine->GetParameterStepKind(EngineParameterIndex(index)) == 1;
}

std::string CHalvornModelWithEngine::GetParameterLabel(int32_t index, int32_t maxLength) const
{
    return m_pEngine ? m_pEngine->GetParameterLabel(EngineParameterIndex(index), maxLength) : std::string();
}

std::string CHalvornModelWithEngine::GetParameterShortName(int32_t index, int32_t maxLength) const
{
    if (m_pEngine && index >= 0 && index < m_pEngine->GetVisibleParameterCount())
        return m_pEngine->GetParameterShortName(EngineParameterIndex(index), maxLength);
    return GetParameterName(index);
}

std::string CHalvornModelWithEngine::GetParameterDisplay(int32_t index, int32_t maxLength) const
{
    return GetParameterDisplayForValue(index, maxLength, GetParameterValue(index, 0));
}

std::string CHalvornModelWithEngine::GetParameterDisplayForValue(int32_t index, int32_t maxLength, float value) const
{
    return m_pEngine ? m_pEngine->GetParameterDisplayForValue(EngineParameterIndex(index), maxLength, value)
                     : std::string();
}

bool CHalvornModelWithEngine::ParseParameterText(int32_t index, const std::string& text, float& result) const
{
    return m_pEngine && m_pEngine->ParseParameterText(EngineParameterIndex(index), text, result);
}

float CHalvornModelWithEngine::GetParameterDefault(int32_t index) const
{
    return m_pEngine ? m_pEngine->GetParameterDefault(EngineParameterIndex(index)) : 0.0f;
}

std::string CHalvornModelWithEngine::GetStatusText() const
{
    if (GetVersionWarning())
        return kNewerVersionWarning;
    return m_pEngine ? m_pEngine->GetWarningText() : std::string();
}

const std::vector<float>& CHalvornModelWithEngine::GetMeterValues() const
{
    return m_pEngine ? m_pEngine->GetMeterValues() : CHalvornModel::GetMeterValues();
}

bool CHalvornModelWithEngine::GetVisibleMeterValue(int32_t index, float& value) const
{
    if (!m_pEngine || index < 0 || index >= m_pEngine->GetMeterCount(false) || !m_pEngine->IsMeterVisible(index))
        return false;
    value = m_pEngine->GetMeterValue(index, false);
    return true;
}

std::vector<uint8_t> CHalvornModelWithEngine::GetModelState() const
{
    return m_pEngine ? m_pEngine->GetModelState() : std::vector<uint8_t> {};
}

void CHalvornModelWithEngine::SetDawFeatureFlags(int32_t value)
{
    CHalvornModel::SetDawFeatureFlags(value);
    if (m_pEngine)
        m_pEngine->SetDawFeatureFlags(GetDawFeatureFlags());
}

void CHalvornModelWithEngine::UpdateLatency()
{
    if (m_pEngine)
        m_pEngine->UpdateLatency();
}

void CHalvornModelWithEngine::SetEnabled(bool enabled)
{
    if (!m_pEngine)
        return;
    const bool changed = GetSmoothBypass() != enabled;
    SetSmoothBypass(enabled);
    if (changed)
        TriggerStateChangeActions();
}

bool CHalvornModelWithEngine::GetSmoothBypass() const
{
    return m_pEngine && m_pEngine->GetSmoothBypass();
}

void CHalvornModelWithEngine::SetSmoothBypass(bool on)
{
    if (!m_pEngine)
        return;
    const bool changed = m_pEngine->GetSmoothBypass() != on;
    m_pEngine->SetSmoothBypass(on);
    // Extended-features value 15 mirrors the switch, 1.0 meaning off.
    if (GetExtendedFeaturesSupport())
        SetExtendedValue(15, false, on ? 0.0f : 1.0f);
    if (changed)
        Notify(ModelFlags::kSmoothBypass);
}

void CHalvornModelWithEngine::ResetProcessing()
{
    if (m_pEngine)
        m_pEngine->ResetProcessing();
}

std::string CHalvornModelWithEngine::GetModuleText(int32_t a, int32_t b) const
{
    // The engine's answer is the name the host is shown for parameter a (at most b characters):
    // with hosted modules, the mapping's display, custom or macro name.
    std::string text = GetProject()->GetProjectString(a, b);
    if (text.empty() && m_pEngine)
        text = m_pEngine->GetHostParameterName(a, b);
    return text;
}

CHalvornAmpParameter* CHalvornModelWithEngine::GetEngineParameterRecord(int32_t index) const
{
    if (!m_pEngine || index < 0)
        return nullptr;
    CHalvornRigBay* bay = m_pEngine->GetCurrentRigBay();
    return bay ? bay->GetParameter(index) : nullptr;
}

bool CHalvornModelWithEngine::CalculateDisplayCurve(float* curve, const float* frequencies, int count, int slot,
                                                    int curveIndex, bool* flag)
{
    if (!m_pEngine)
        return false;
    std::vector<float> settings(static_cast<size_t>(GetParameterCount()));
    for (int32_t i = 0; i < GetParameterCount(); ++i)
        settings[size_t(i)] = GetParameterValue(i, 1);
    const float* knobs = settings.empty() ? nullptr : settings.data();
    // Callers name either a slot with curve 0 (the surface's display request for a sub-plug-in
    // slot) or, with slot -1, one of the circuit model's curves 0 to 8 (the equaliser-curve
    // probes). A curve index never addresses a slot.
    if (slot >= 0)
        return m_pEngine->CalculateModuleDisplayCurve(curve, frequencies, count, slot, knobs, flag);
    return m_pEngine->CalculateDisplayCurve(curve, frequencies, count, curveIndex, knobs, flag);
}

bool CHalvornModelWithEngine::CalculateDisplayCurveFor(float* curve, const float* frequencies, int count,
                                                       int curveIndex, int extra, bool* later)
{
    // The surface's request: the curve of the sub-plug-in slot at curveIndex, handed to the
    // project with that slot's makeup gain and estimate flag.
    if (!m_pEngine || !m_pEngine->CalculateModuleDisplayCurve(curve, frequencies, count, curveIndex, nullptr, later))
        return false;
    GetProject()->DisplayCurveCalculated(this, {curve, frequencies, count, curveIndex, extra, later},
                                         m_pEngine->GetModuleMakeupGain(curveIndex),
                                         m_pEngine->GetModuleEstimatesDisplayCurves(curveIndex) ? 1 : 0);
    return true;
}
