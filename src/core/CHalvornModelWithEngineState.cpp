// The model-with-engine's saved-state operations: undo and redo, multistates, parameter locks and
// preset packs remembered in the settings, the instance settings and extended values that travel
// in the chunk, and the state clipboard.
#include <algorithm>
#include <cmath>

#include "CHalvornModelWithEngine.h"
#include "CHalvornPresetPackRegistry.h"
#include "CHalvornSettingsStore.h"
#include "HalvornStateCapture.h"
#include "HalvornStateClipboard.h"

namespace {

constexpr int32_t kUndoRedoFlag = 0x100000;
constexpr int32_t kLocksFlag = static_cast<int32_t>(0x80000000u);
constexpr int32_t kCalibrationFlag = 0x10000000;
constexpr int32_t kActionRedo = 1;
constexpr int32_t kActionUndo = 2;
constexpr int32_t kActionCaptured = 3;
constexpr float kExtendedChangeThreshold = 1e-6f;

bool g_bMultistatesEnabled = true;
const std::set<int32_t> kNoLockedParameters;

std::vector<int32_t> ToList(const std::set<int32_t>& set)
{
    return std::vector<int32_t>(set.begin(), set.end());
}

std::vector<std::string> ToList(const std::set<std::string>& set)
{
    return std::vector<std::string>(set.begin(), set.end());
}

} // namespace

// ---- Undo and redo ------------------------------------------------------------------------------

void CHalvornModelWithEngine::CaptureUndoSnapshot()
{
    auto message = std::make_unique<Halvorn::Data::Snapshot::Snapshot>(
        Halvorn::SnapshotToMessage(Halvorn::CaptureSnapshot(*this)));
    if (m_xUndoHistory.Capture(m_xMultistates.iCurrent, GetMultistateCount(), std::move(message))) {
        m_iLastUndoRedoAction = kActionCaptured;
        Notify(kUndoRedoFlag);
    }
}

namespace {

void MoveInHistory(CHalvornModelWithEngine& model, CHalvornUndoHistory& history, int32_t multistate, int64_t delta,
                   int32_t action, int32_t* lastAction)
{
    const Halvorn::Data::Snapshot::Snapshot* target = history.Move(multistate, delta);
    if (target) {
        const bool captureWasSuppressed = model.GetSuppressUndoCapture();
        model.SetSuppressUndoCapture(true);
        model.SetSuppressPresetCompare(true);
        Halvorn::ApplySnapshot(Halvorn::SnapshotFromMessage(*target, model), model);
        model.SetCurrentPresetUUIDQuietly(target->preset_uuid());
        *lastAction = action;
        model.Notify(kUndoRedoFlag);
        model.SetSuppressUndoCapture(captureWasSuppressed);
        model.SetSuppressPresetCompare(false);
    }
    model.GetPresetCompareAction().Trigger();
}

} // namespace

void CHalvornModelWithEngine::Undo(int32_t steps)
{
    if (!GetFormatSettings().bUndoEnabled)
        return;
    MoveInHistory(*this, m_xUndoHistory, m_xMultistates.iCurrent, -static_cast<int64_t>(steps), kActionUndo,
                  &m_iLastUndoRedoAction);
}

void CHalvornModelWithEngine::Redo(int32_t steps)
{
    if (!GetFormatSettings().bUndoEnabled)
        return;
    MoveInHistory(*this, m_xUndoHistory, m_xMultistates.iCurrent, static_cast<int64_t>(steps), kActionRedo,
                  &m_iLastUndoRedoAction);
}

int32_t CHalvornModelWithEngine::GetUndoRedoIndex() const
{
    return m_xUndoHistory.GetIndex(m_xMultistates.iCurrent);
}

int32_t CHalvornModelWithEngine::GetUndoRedoSize() const
{
    return m_xUndoHistory.GetSize(m_xMultistates.iCurrent);
}

bool CHalvornModelWithEngine::CanUndo() const
{
    return GetFormatSettings().bUndoEnabled && m_xUndoHistory.CanUndo(m_xMultistates.iCurrent);
}

bool CHalvornModelWithEngine::CanRedo() const
{
    return GetFormatSettings().bUndoEnabled && m_xUndoHistory.CanRedo(m_xMultistates.iCurrent);
}

void CHalvornModelWithEngine::ResetStateUndoHistories()
{
    if (GetFormatSettings().bUndoEnabled)
        m_xUndoHistory.Reset(std::max(GetMultistateCount(), 1));
}

// ---- Multistates --------------------------------------------------------------------------------

void CHalvornModelWithEngine::SetMultistatesEnabled(bool enabled)
{
    g_bMultistatesEnabled = enabled;
}

bool CHalvornModelWithEngine::GetMultistatesEnabled()
{
    return g_bMultistatesEnabled;
}

namespace {

bool ValidMultistate(const CHalvornModelWithEngine& model, int32_t index)
{
    return index >= 0 && index < std::max(model.GetMultistateCount(), 1);
}

} // namespace

void CHalvornModelWithEngine::SetVisitedMultistates(const std::vector<bool>& visited)
{
    // One flag per multistate, whatever a chunk holds.
    m_xMultistates.vVisited = visited;
    m_xMultistates.vVisited.resize(static_cast<size_t>(std::max(GetMultistateCount(), 1)), false);
}

bool CHalvornModelWithEngine::IsMultistateUnvisited(int32_t index) const
{
    if (!g_bMultistatesEnabled || index < 0)
        return false;
    return static_cast<size_t>(index) >= m_xMultistates.vVisited.size() || !m_xMultistates.vVisited[size_t(index)];
}

const Halvorn::Snapshot* CHalvornModelWithEngine::GetMultistateSnapshot(int32_t index) const
{
    auto found = m_xMultistates.xSnapshots.find(index);
    return found == m_xMultistates.xSnapshots.end() ? nullptr : found->second.get();
}

void CHalvornModelWithEngine::SetMultistateSnapshot(int32_t index, const Halvorn::Snapshot& snapshot)
{
    if (ValidMultistate(*this, index))
        m_xMultistates.xSnapshots[index] = std::make_unique<Halvorn::Snapshot>(snapshot);
}

void CHalvornModelWithEngine::ForEachMultistate(const std::function<void(const Halvorn::Snapshot*, bool)>& f) const
{
    const int32_t count = std::max(GetMultistateCount(), 1);
    for (int32_t i = 0; i < count; ++i)
        f(GetMultistateSnapshot(i), i == m_xMultistates.iCurrent);
}

void CHalvornModelWithEngine::SetStoredStates(const std::vector<Halvorn::Snapshot>& snapshots, int32_t active)
{
    for (size_t i = 0; i < snapshots.size(); ++i)
        SetMultistateSnapshot(static_cast<int32_t>(i), snapshots[i]);
    if (ValidMultistate(*this, active))
        m_xMultistates.iCurrent = active;
}

void CHalvornModelWithEngine::StoreMultistate(int32_t index)
{
    if (!g_bMultistatesEnabled || !ValidMultistate(*this, index))
        return;
    m_xMultistates.iChangeKind = CHalvornMultistates::kAboutToChange;
    Notify(ModelFlags::kMultistate);
    m_xMultistates.iBeingStored = index;
    SetVisitedMultistates(m_xMultistates.vVisited);
    m_xMultistates.vVisited[size_t(index)] = true;
    SetMultistateSnapshot(index, Halvorn::CaptureSnapshot(*this));
    m_xMultistates.iChangeKind = CHalvornMultistates::kStored;
    Notify(ModelFlags::kMultistate);
}

void CHalvornModelWithEngine::SwitchMultistate(int32_t index)
{
    if (!g_bMultistatesEnabled || !ValidMultistate(*this, index))
        return;
    m_xMultistates.iChangeKind = CHalvornMultistates::kAboutToChange;
    Notify(ModelFlags::kMultistate);
    m_xMultistates.iBeingStored = m_xMultistates.iCurrent;
    m_xMultistates.iCurrent = index;
    SetMultistateSnapshot(m_xMultistates.iBeingStored, Halvorn::CaptureSnapshot(*this));
    SetVisitedMultistates(m_xMultistates.vVisited);
    m_xMultistates.vVisited[size_t(index)] = true;
    // A multistate that was never stored keeps the state as it is.
    if (const Halvorn::Snapshot* target = GetMultistateSnapshot(index)) {
        const Halvorn::Snapshot copy(*target);
        Halvorn::ApplySnapshot(copy, *this);
    }
    m_xMultistates.iChangeKind = CHalvornMultistates::kSwitched;
    Notify(ModelFlags::kMultistate);
    if (const Halvorn::Snapshot* applied = GetMultistateSnapshot(index))
        SetCurrentPresetUUIDQuietly(applied->preset_uuid);
}

void CHalvornModelWithEngine::LoadMultistates(const std::vector<Halvorn::Data::Snapshot::Snapshot>& messages,
                                              int32_t current)
{
    for (size_t i = 0; i < messages.size(); ++i)
        SetMultistateSnapshot(static_cast<int32_t>(i), Halvorn::SnapshotFromMessage(messages[i], *this));
    SetCurrentMultistate(current);
}

void CHalvornModelWithEngine::SetCurrentMultistate(int32_t index)
{
    if (ValidMultistate(*this, index))
        m_xMultistates.iCurrent = index;
    m_xMultistates.iChangeKind = CHalvornMultistates::kLoaded;
    Notify(ModelFlags::kMultistate);
}

// ---- Engine state bytes -------------------------------------------------------------------------

std::string CHalvornModelWithEngine::GetStoredState() const
{
    const std::vector<uint8_t> bytes = GetModelState();
    return std::string(bytes.begin(), bytes.end());
}

void CHalvornModelWithEngine::SetStoredState(const std::string& bytes)
{
    if (m_pEngine)
        m_pEngine->SetModelState(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

void CHalvornModelWithEngine::EndStateLoad()
{
    ResetProcessing();
}

// ---- Locks --------------------------------------------------------------------------------------

namespace {

void SaveIntList(CHalvornSettingsStore* store, const char* key, const std::set<int32_t>& set)
{
    if (!store)
        return;
    store->FindProductSetting(key).SetIntList(ToList(set));
    store->SaveAllGroups();
}

void SaveStringList(CHalvornSettingsStore* store, const char* key, const std::set<std::string>& set)
{
    if (!store)
        return;
    store->FindProductSetting(key).SetStringList(ToList(set));
    store->SaveAllGroups();
}

} // namespace

const std::set<int32_t>& CHalvornModelWithEngine::GetLockedPluginParameters(bool real) const
{
    return m_bLocksSuspended && !real ? kNoLockedParameters : m_xLockedPluginParameters;
}

const std::set<int32_t>& CHalvornModelWithEngine::GetLockedExtendedFeaturesParameters(bool real) const
{
    return m_bLocksSuspended && !real ? kNoLockedParameters : m_xLockedExtendedFeaturesParameters;
}

bool CHalvornModelWithEngine::SetPluginParameterLocked(int32_t index, bool locked)
{
    if (index < 0 || index >= GetParameterCount() || !IsParameterAutomatable(index))
        return false;
    const bool changed = locked ? m_xLockedPluginParameters.insert(index).second
                                : m_xLockedPluginParameters.erase(index) != 0;
    if (!changed)
        return false;
    SaveIntList(m_pSettingsStore, "LOCKED_PLUGIN_PARAMETERS", m_xLockedPluginParameters);
    Notify(kLocksFlag);
    return true;
}

bool CHalvornModelWithEngine::SetExtendedFeaturesParameterLocked(int32_t index, bool locked)
{
    if (index < 0 || index >= m_xExtendedValues.GetCount())
        return false;
    const bool changed = locked ? m_xLockedExtendedFeaturesParameters.insert(index).second
                                : m_xLockedExtendedFeaturesParameters.erase(index) != 0;
    if (!changed)
        return false;
    if (GetExtendedFeaturesSupport())
        SaveIntList(m_pSettingsStore, "LOCKED_EXTENDED_FEATURES_PARAMETERS", m_xLockedExtendedFeaturesParameters);
    Notify(kLocksFlag);
    return true;
}

void CHalvornModelWithEngine::LockAllParameters()
{
    bool inserted = false;
    for (int32_t i = 0; i < GetParameterCount(); ++i)
        if (IsParameterAutomatable(i))
            inserted |= m_xLockedPluginParameters.insert(i).second;
    if (GetExtendedFeaturesSupport())
        for (int32_t i = 0; i < m_xExtendedValues.GetCount(); ++i)
            inserted |= m_xLockedExtendedFeaturesParameters.insert(i).second;
    if (!inserted)
        return;
    SaveIntList(m_pSettingsStore, "LOCKED_PLUGIN_PARAMETERS", m_xLockedPluginParameters);
    if (GetExtendedFeaturesSupport())
        SaveIntList(m_pSettingsStore, "LOCKED_EXTENDED_FEATURES_PARAMETERS", m_xLockedExtendedFeaturesParameters);
    Notify(kLocksFlag);
}

void CHalvornModelWithEngine::UnlockAllParameters()
{
    if (m_xLockedPluginParameters.empty() && m_xLockedExtendedFeaturesParameters.empty())
        return;
    m_xLockedPluginParameters.clear();
    m_xLockedExtendedFeaturesParameters.clear();
    SaveIntList(m_pSettingsStore, "LOCKED_PLUGIN_PARAMETERS", m_xLockedPluginParameters);
    if (GetExtendedFeaturesSupport())
        SaveIntList(m_pSettingsStore, "LOCKED_EXTENDED_FEATURES_PARAMETERS", m_xLockedExtendedFeaturesParameters);
    Notify(kLocksFlag);
}

bool CHalvornModelWithEngine::GetDisregardLockedWhenComparingPresets() const
{
    return m_pSettingsStore ? m_pSettingsStore->FindGlobalSetting("DISREGARD_FROM_LOCKED_PARAMETERS_WHEN_COMPARING_PRESETS")
                                  .GetBool()
                            : true;
}

void CHalvornModelWithEngine::RestoreParameterLocks()
{
    if (!m_pSettingsStore || !m_pSettingsStore->FindProductSetting("REMEMBER_PARAMETER_LOCKS").GetBool())
        return;
    const std::vector<int32_t> plugin = m_pSettingsStore->FindProductSetting("LOCKED_PLUGIN_PARAMETERS").GetIntList();
    m_xLockedPluginParameters = std::set<int32_t>(plugin.begin(), plugin.end());
    if (GetExtendedFeaturesSupport()) {
        const std::vector<int32_t> extended =
            m_pSettingsStore->FindProductSetting("LOCKED_EXTENDED_FEATURES_PARAMETERS").GetIntList();
        m_xLockedExtendedFeaturesParameters = std::set<int32_t>(extended.begin(), extended.end());
    }
}

void CHalvornModelWithEngine::RestorePresetPackLists()
{
    if (!m_pSettingsStore)
        return;
    const std::vector<std::string> added = m_pSettingsStore->FindProductSetting("ADDITIONAL_PRESET_PACKS_ADDED").GetStringList();
    const std::vector<std::string> hidden =
        m_pSettingsStore->FindProductSetting("ADDITIONAL_PRESET_PACKS_HIDDEN").GetStringList();
    // Under the registry's mutex: a preset scan of another instance may be reading the sets.
    CHalvornPresetPackRegistry::Get().ReplaceAdded(std::set<std::string>(added.begin(), added.end()));
    CHalvornPresetPackRegistry::Get().ReplaceHidden(std::set<std::string>(hidden.begin(), hidden.end()));
}

// ---- Preset packs -------------------------------------------------------------------------------

void CHalvornModelWithEngine::AddPresetPack(const std::string& name)
{
    if (CHalvornPresetPackRegistry::Get().Add(name))
        SaveStringList(m_pSettingsStore, "ADDITIONAL_PRESET_PACKS_ADDED", CHalvornPresetPackRegistry::Get().GetAdded());
}

void CHalvornModelWithEngine::RemoveAddedPresetPack(const std::string& name)
{
    if (CHalvornPresetPackRegistry::Get().RemoveAdded(name))
        SaveStringList(m_pSettingsStore, "ADDITIONAL_PRESET_PACKS_ADDED", CHalvornPresetPackRegistry::Get().GetAdded());
}

void CHalvornModelWithEngine::HidePresetPack(const std::string& name)
{
    if (CHalvornPresetPackRegistry::Get().Hide(name))
        SaveStringList(m_pSettingsStore, "ADDITIONAL_PRESET_PACKS_HIDDEN", CHalvornPresetPackRegistry::Get().GetHidden());
}

void CHalvornModelWithEngine::UnhidePresetPack(const std::string& name)
{
    if (CHalvornPresetPackRegistry::Get().Unhide(name))
        SaveStringList(m_pSettingsStore, "ADDITIONAL_PRESET_PACKS_HIDDEN", CHalvornPresetPackRegistry::Get().GetHidden());
}

void CHalvornModelWithEngine::RemoveAllAddedPresetPacks()
{
    if (!CHalvornPresetPackRegistry::Get().TakeAllAdded().empty())
        SaveStringList(m_pSettingsStore, "ADDITIONAL_PRESET_PACKS_ADDED", {});
}

void CHalvornModelWithEngine::UnhideAllPresetPacks()
{
    if (!CHalvornPresetPackRegistry::Get().TakeAllHidden().empty())
        SaveStringList(m_pSettingsStore, "ADDITIONAL_PRESET_PACKS_HIDDEN", {});
}

// ---- Instance settings and extended values ------------------------------------------------------

void CHalvornModelWithEngine::SetWindowSize(int32_t x, int32_t y)
{
    m_xInstanceSettings.iWindowSizeX = x;
    m_xInstanceSettings.iWindowSizeY = y;
}

void CHalvornModelWithEngine::SetPanelsShown(bool south, bool west, bool east)
{
    m_xInstanceSettings.bShowSouthPanel = south;
    m_xInstanceSettings.bShowWestPanel = west;
    m_xInstanceSettings.bShowEastPanel = east;
}

void CHalvornModelWithEngine::SetMeterLayoutEntry(const std::string& name, int32_t value)
{
    m_xInstanceSettings.xMeterLayout[name] = value;
}

void CHalvornModelWithEngine::SetCalibrationFlag(bool flag)
{
    if (flag != m_xInstanceSettings.bCalibrationFlag)
        Notify(kCalibrationFlag);
    m_xInstanceSettings.bCalibrationFlag = flag;
}

void CHalvornModelWithEngine::SetExtendedValue(int32_t index, bool notify, float value)
{
    float previous = 0.0f;
    if (!std::isfinite(value) || !m_xExtendedValues.SetValue(index, value, &previous))
        return;
    if (std::fabs(m_xExtendedValues.GetValue(index) - previous) >= kExtendedChangeThreshold) {
        TriggerStateChangeActions();
        if (notify)
            Notify(ModelFlags::kExtendedValues);
    }
}

// ---- State clipboard ----------------------------------------------------------------------------

void CHalvornModelWithEngine::CopyStateToClipboard()
{
    HalvornStateClipboard() = Halvorn::CaptureSnapshot(*this);
}

void CHalvornModelWithEngine::PasteStateFromClipboard()
{
    const Halvorn::Snapshot copy(HalvornStateClipboard());
    Halvorn::ApplySnapshot(copy, *this);
    Notify(ModelFlags::kProgramLoaded);
}

bool CHalvornModelWithEngine::HasCopiedSnapshot() const
{
    return !HalvornStateClipboard().IsEmpty();
}
