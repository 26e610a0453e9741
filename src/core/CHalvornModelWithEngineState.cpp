// The model-with-engine's saved-state operations: undo and redo, multistates, parameter locks,
// preset packs and the default preset remembered in the settings, the instance settings and
// extended values that travel in the chunk, and the state clipboard.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "CHalvornModelWithEngine.h"
#include "CHalvornPresetPackRegistry.h"
#include "CHalvornSettingsStore.h"
#include "HalvornPreferencesFile.h"
#include "HalvornProduct.h"
#include "HalvornProductSettings.h"
#include "HalvornSharedGlobals.h"
#include "HalvornStateCapture.h"
#include "HalvornStateClipboard.h"

namespace {

// Moves the model's state in and out of snapshots for undo, multistates and the clipboard, and
// keeps locks, preset packs, the default preset and the loudness target in the settings store.
// CaptureSnapshot and ApplySnapshot are the shared path: the undo history holds the results as
// messages per multistate, the multistate table holds them as objects. Observers learn of changes
// through Notify and its flags. The multistate switch and the program hooks are shared by all
// instances, while locks and instance settings belong to one model. InitialiseSavedState must run
// before TakeInitialSnapshots, because it fills the multistate table with empty snapshots.
constexpr int32_t kUndoRedoFlag = 0x100000;
// This flag is the sign bit, so as int32_t it is negative. A mask test for it has to compare with
// != 0; a test for > 0 would miss it.
constexpr int32_t kLocksFlag = static_cast<int32_t>(0x80000000u);
constexpr int32_t kCalibrationFlag = 0x10000000;
constexpr int32_t kOutputLufsTargetFlag = 0x20000000;
constexpr int32_t kCopyCounterFlag = 0x40000000;
constexpr int32_t kActionRedo = 1;
constexpr int32_t kActionUndo = 2;
constexpr int32_t kActionCaptured = 3;
constexpr float kExtendedChangeThreshold = 1e-6f;
constexpr float kExtendedResetThreshold = 1e-4f;
constexpr float kLufsTargetScale = 100000.0f;
constexpr const char* kDefaultPresetKey = "DEFAULT_PRESET_UUID";
constexpr const char* kOutputLufsTargetKey = "EXTENDED_FEATURES_OUTPUT_LUFS_TARGET";

// One switch for the process. InitialiseSavedState reads it to decide whether snapshots are made,
// so it should be set before a model is set up.
bool g_bMultistatesEnabled = true;
bool g_bSharedFlag = false;
// Handed out by reference while locks are suspended, so it has to outlive the call; a local empty
// set would leave the caller with a dangling reference.
const std::set<int32_t> kNoLockedParameters;

// A set iterates in order, so the saved list is ascending and free of duplicates.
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
    // The history takes over the message. Only when it answers true do the last action and the
    // observers change.
    if (m_xUndoHistory.Capture(m_xMultistates.iCurrent, GetMultistateCount(), std::move(message))) {
        m_iLastUndoRedoAction = kActionCaptured;
        Notify(kUndoRedoFlag);
    }
}

namespace {

// Shared by Undo and Redo, which differ only in the sign of delta and the action code. When Move
// finds no target, the model, the last action and the observers are left alone.
void MoveInHistory(CHalvornModelWithEngine& model, CHalvornUndoHistory& history, int32_t multistate, int64_t delta,
                   int32_t action, int32_t* lastAction)
{
    const Halvorn::Data::Snapshot::Snapshot* target = history.Move(multistate, delta);
    if (target) {
        // Applying a snapshot changes the model as an edit would, and must not be captured as a
        // new undo step. The earlier setting is put back afterwards, so a caller that had already
        // suppressed capture keeps it suppressed.
        const bool captureWasSuppressed = model.GetSuppressUndoCapture();
        model.SetSuppressUndoCapture(true);
        model.SetSuppressPresetCompare(true);
        Halvorn::ApplySnapshot(Halvorn::SnapshotFromMessage(*target, model), model);
        model.SetCurrentPresetUUIDQuietly(target->preset_uuid());
        *lastAction = action;
        // Sent while capture is still suppressed, so that changes observers make in answer do not
        // become undo steps.
        model.Notify(kUndoRedoFlag);
        model.SetSuppressUndoCapture(captureWasSuppressed);
        model.SetSuppressPresetCompare(false);
    }
}

} // namespace

void CHalvornModelWithEngine::Undo(int32_t steps)
{
    if (!GetFormatSettings().bUndoEnabled)
        return;
    // The count is widened before it is negated, because negating the lowest 32-bit value would
    // overflow. Undo(2) thus moves by -2 and Redo(2) by +2.
    MoveInHistory(*this, m_xUndoHistory, m_xMultistates.iCurrent, -static_cast<int64_t>(steps), kActionUndo,
                  &m_iLastUndoRedoAction);
    // Also at either end of the history, unless a caller holds the comparison back.
    TriggerPresetCompare();
}

void CHalvornModelWithEngine::Redo(int32_t steps)
{
    if (!GetFormatSettings().bUndoEnabled)
        return;
    MoveInHistory(*this, m_xUndoHistory, m_xMultistates.iCurrent, static_cast<int64_t>(steps), kActionRedo,
                  &m_iLastUndoRedoAction);
    TriggerPresetCompare();
}

// Each multistate has its own history, so this index, the size and the two Can queries change
// their answers when the current multistate changes, even if nothing was undone.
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
    // A model with no multistates still needs one history, hence the lower bound of 1.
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

// A model with a count of 0 still has state 0: counts 0 and 1 both accept only index 0, and a
// count of 4 accepts 0 to 3.
bool ValidMultistate(const CHalvornModelWithEngine& model, int32_t index)
{
    return index >= 0 && index < std::max(model.GetMultistateCount(), 1);
}

} // namespace

void CHalvornModelWithEngine::SetVisitedMultistates(const std::vector<bool>& visited)
{
    // One flag per multistate, whatever a chunk holds.
    m_xMultistates.vVisited = visited;
    // With 4 multistates, a list of 2 gets two false flags appended, and a list of 6 loses its
    // last two.
    m_xMultistates.vVisited.resize(static_cast<size_t>(std::max(GetMultistateCount(), 1)), false);
}

void CHalvornModelWithEngine::SetStateImage(int32_t state, const std::vector<uint8_t>& bytes)
{
    // Only the model's own plug-in states keep an image.
    if (state >= 0 && state < std::max(GetMultistateCount(), 1))
        m_xStateImages[state] = bytes;
}

std::vector<uint8_t> CHalvornModelWithEngine::GetStateImage(int32_t state) const
{
    // Looked up with find, so that asking for a state without an image adds no entry and gives
    // empty bytes.
    const auto found = m_xStateImages.find(state);
    return found != m_xStateImages.end() ? found->second : std::vector<uint8_t>();
}

bool CHalvornModelWithEngine::IsMultistateUnvisited(int32_t index) const
{
    if (!g_bMultistatesEnabled || index < 0)
        return false;
    // An index past the end of the list counts as unvisited, whereas a negative index, or
    // multistates being switched off, has already answered false above.
    return static_cast<size_t>(index) >= m_xMultistates.vVisited.size() || !m_xMultistates.vVisited[size_t(index)];
}

// The snapshot stays owned by the table, and null means that nothing is stored there.
// SetMultistateSnapshot destroys the object it replaces, so a caller must not keep this pointer
// across a call that may store.
const Halvorn::Snapshot* CHalvornModelWithEngine::GetMultistateSnapshot(int32_t index) const
{
    auto found = m_xMultistates.xSnapshots.find(index);
    return found == m_xMultistates.xSnapshots.end() ? nullptr : found->second.get();
}

void CHalvornModelWithEngine::SetMultistateSnapshot(int32_t index, const Halvorn::Snapshot& snapshot)
{
    // Stores a copy of its own, so the caller's snapshot need not live on. An index out of range
    // is dropped without a sign, and the loading methods count on that for lists longer than the
    // table.
    if (ValidMultistate(*this, index))
        m_xMultistates.xSnapshots[index] = std::make_unique<Halvorn::Snapshot>(snapshot);
}

// f is called in index order, at least once even with a count of 0. Its pointer is null for a
// multistate without a snapshot, and its flag is true for the current one.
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
    // Restored states are announced as loaded states are.
    SetCurrentMultistate(active);
}

// Stores the present state under index without making that multistate current. Observers are
// notified twice, before and after, and tell the two apart by iChangeKind, which is therefore set
// ahead of each Notify.
void CHalvornModelWithEngine::StoreMultistate(int32_t index)
{
    if (!g_bMultistatesEnabled || !ValidMultistate(*this, index))
        return;
    m_xMultistates.iChangeKind = CHalvornMultistates::kAboutToChange;
    Notify(ModelFlags::kMultistate);
    m_xMultistates.iBeingStored = index;
    // Brings the list to one flag per multistate, so that the indexed write below is within range.
    SetVisitedMultistates(m_xMultistates.vVisited);
    m_xMultistates.vVisited[size_t(index)] = true;
    SetMultistateSnapshot(index, Halvorn::CaptureSnapshot(*this));
    m_xMultistates.iChangeKind = CHalvornMultistates::kStored;
    Notify(ModelFlags::kMultistate);
}

// Saves the present state under the old index and then applies the one stored under the new index.
// Going from 0 to 2 overwrites snapshot 0 and applies snapshot 2. Switching to the current index
// saves the state and applies that same state back.
void CHalvornModelWithEngine::SwitchMultistate(int32_t index)
{
    if (!g_bMultistatesEnabled || !ValidMultistate(*this, index))
        return;
    m_xMultistates.iChangeKind = CHalvornMultistates::kAboutToChange;
    Notify(ModelFlags::kMultistate);
    // The old index has to be noted before iCurrent is overwritten, since the snapshot below is
    // stored under it.
    m_xMultistates.iBeingStored = m_xMultistates.iCurrent;
    m_xMultistates.iCurrent = index;
    // Captured before anything is applied; later, it would record the new multistate's values
    // under the old index.
    SetMultistateSnapshot(m_xMultistates.iBeingStored, Halvorn::CaptureSnapshot(*this));
    SetVisitedMultistates(m_xMultistates.vVisited);
    m_xMultistates.vVisited[size_t(index)] = true;
    // A multistate that was never stored keeps the state as it is.
    if (const Halvorn::Snapshot* target = GetMultistateSnapshot(index)) {
        // Applied from a copy, because the stored object would be destroyed if anything set off by
        // the apply stored a snapshot at this index.
        const Halvorn::Snapshot copy(*target);
        Halvorn::ApplySnapshot(copy, *this);
    }
    m_xMultistates.iChangeKind = CHalvornMultistates::kSwitched;
    Notify(ModelFlags::kMultistate);
    // Looked up again instead of reusing target, as the apply and the observers have run since and
    // may have replaced the entry.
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
    // An index out of range leaves the current one as it was, but the loaded notice below still
    // goes out, since the snapshots may have changed.
    if (ValidMultistate(*this, index))
        m_xMultistates.iCurrent = index;
    m_xMultistates.iChangeKind = CHalvornMultistates::kLoaded;
    Notify(ModelFlags::kMultistate);
}

bool CHalvornModelWithEngine::LoadProgramPreset(int32_t index)
{
    // An instance hosted by another plug-in of the maker (format code 5) selects no program by number.
    if (GetFormatSettings().iFormatCode == kSubPluginFormatCode)
        return false;
    // Both a missing hook and a program without a preset give an empty text here. The method then
    // answers false with nothing changed.
    const std::string uuid = GetProgramPresetUUID(index);
    if (uuid.empty())
        return false;
    SetCurrentProgramIndex(index);
    SetCurrentPresetUUIDQuietly(uuid);
    // No preset is applied here. The index, the identifier and the action code are set first,
    // because the notice carries only a flag and observers have to read the rest from the model.
    SetPresetActionCode(kLoadPresetCode);
    Notify(kPresetActionFlag);
    m_xMultistates.iChangeKind = CHalvornMultistates::kProgramPresetLoaded;
    Notify(ModelFlags::kMultistate);
    return true;
}

namespace {
// Shared by all instances. Either hook may be left empty: LoadProgramPreset then answers false,
// and LoadStartupPreset does nothing.
HalvornPresetProgramHooks g_xProgramHooks;
}

void CHalvornModelWithEngine::SetPresetProgramHooks(const HalvornPresetProgramHooks& hooks)
{
    g_xProgramHooks = hooks;
}

std::string CHalvornModelWithEngine::GetProgramPresetUUID(int32_t index) const
{
    return g_xProgramHooks.programPresetUuid ? g_xProgramHooks.programPresetUuid(index) : std::string();
}

void CHalvornModelWithEngine::LoadStartupPreset()
{
    if (!g_xProgramHooks.loadProgramFile)
        return;
    // While the start-up preset is applied, values the engine reports back also become the
    // values of row 1.
    m_bMirrorToRow1 = true;
    // The mirroring covers just this call, so the hook has to apply the preset before it returns.
    // The text it gets is empty when no default preset is set.
    g_xProgramHooks.loadProgramFile(*this, GetDefaultPresetText());
    m_bMirrorToRow1 = false;
}

// ---- Construction and setup ---------------------------------------------------------------------

void CHalvornModelWithEngine::InitialiseSavedState()
{
    const size_t states = static_cast<size_t>(std::max(GetMultistateCount(), 1));
    m_xMultistates.vVisited.assign(states, false);
    // With multistates off, or a count of 0, no snapshots are made here and GetMultistateSnapshot
    // answers null until one is stored.
    if (g_bMultistatesEnabled && GetMultistateCount() >= 1) {
        // The current multistate counts as visited; every multistate starts with an empty state.
        m_xMultistates.vVisited[size_t(m_xMultistates.iCurrent)] = true;
        for (int32_t i = 0; i < GetMultistateCount(); ++i)
            m_xMultistates.xSnapshots[i] = std::make_unique<Halvorn::Snapshot>();
    }
    const Halvorn::Settings::ProductSettingsConfig& product = Halvorn::Settings::GetProductSettingsConfig();
    m_xInstanceSettings.bShowWestPanel = product.bDefaultWestPanel;
    m_xInstanceSettings.bShowEastPanel = product.bDefaultEastPanel;
}

void CHalvornModelWithEngine::TakeInitialSnapshots()
{
    // Kept beyond set-up: SetDefaultPresetUUID puts this snapshot back into unvisited multistates
    // when the default preset is cleared. The model must therefore hold its starting values by the
    // time this runs.
    m_xInitialSnapshot = Halvorn::CaptureSnapshot(*this);
    if (g_bMultistatesEnabled && GetMultistateCount() > 0)
        for (int32_t i = 0; i < GetMultistateCount(); ++i)
            SetMultistateSnapshot(i, m_xInitialSnapshot);
    const std::string group = m_pSettingsStore ? m_pSettingsStore->GetGroupFileName(CHalvornSettingsStore::PRODUCT)
                                               : std::string();
    g_sDefaultPresetUuid = ReadPreferenceString(kDefaultPresetKey, group);
}

// ---- Preset comparison --------------------------------------------------------------------------

void CHalvornModelWithEngine::ComparePresetState()
{
    CHalvornPresetManager* manager = GetPresetManager();
    if (!manager)
        return;
    const std::string uuid = GetCurrentPresetUUID();
    // With no current preset there is nothing to compare, and the modified flag keeps its last
    // value.
    if (uuid.empty())
        return;
    // The preset's stored state against the model's current one. Every run ends with a verdict:
    // a preset the database does not hold (or that holds no state) compares nothing and so is
    // not modified.
    bool modified = false;
    if (const std::unique_ptr<Halvorn::ProcessState> stored = manager->FindPresetProcessState(uuid)) {
        const Halvorn::ProcessState current = Halvorn::CaptureProcessState(*this);
        // A stored state without details counts as not translated.
        const bool translated = stored->details && stored->details->translated_from_old_format;
        modified = Halvorn::CompareProcessStates(*stored, current, *this, translated) != 0;
    }
    SetPresetModified(modified);
}

// ---- Engine state bytes -------------------------------------------------------------------------

std::string CHalvornModelWithEngine::GetStoredState() const
{
    const std::vector<uint8_t> bytes = GetModelState();
    // Built from iterators, so zero bytes inside the state survive; the length comes from the
    // vector and not from a terminator.
    return std::string(bytes.begin(), bytes.end());
}

void CHalvornModelWithEngine::SetStoredState(const std::string& bytes)
{
    SetModelState(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

void CHalvornModelWithEngine::EndStateLoad()
{
    ResetProcessing();
}

// ---- Locks --------------------------------------------------------------------------------------

namespace {

// Writes the whole set each time, which makes an emptied set clear the stored list. Without a
// store, locks last only as long as the model.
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

// While locks are suspended this answers an empty set, unless real asks for the actual one. The
// result is a reference to the live member, so later lock changes show through it; copy it before
// changing locks in a loop.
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
    // insert and erase both report whether the set really changed. Locking a parameter that is
    // already locked therefore answers false and neither writes the settings nor notifies.
    const bool changed = locked ? m_xLockedPluginParameters.insert(index).second
                                : m_xLockedPluginParameters.erase(index) != 0;
    if (!changed)
        return false;
    SaveLockedPluginParameters();
    Notify(kLocksFlag);
    return true;
}

// Follows the same rule as the plug-in parameters, with IsFeatureAvailable in place of the
// automatable test.
bool CHalvornModelWithEngine::SetExtendedFeaturesParameterLocked(int32_t index, bool locked)
{
    if (index < 0 || index >= m_xExtendedValues.GetCount() || !IsFeatureAvailable(index))
        return false;
    const bool changed = locked ? m_xLockedExtendedFeaturesParameters.insert(index).second
                                : m_xLockedExtendedFeaturesParameters.erase(index) != 0;
    if (!changed)
        return false;
    SaveLockedExtendedFeaturesParameters();
    Notify(kLocksFlag);
    return true;
}

void CHalvornModelWithEngine::LockAllParameters()
{
    bool inserted = false;
    // The |= operator runs insert on each pass; a short-circuiting || would stop inserting after
    // the first success. Saving and notifying wait until the end, so the whole batch costs one of
    // each.
    for (int32_t i = 0; i < GetParameterCount(); ++i)
        if (IsParameterAutomatable(i))
            inserted |= m_xLockedPluginParameters.insert(i).second;
    if (GetExtendedFeaturesSupport())
        for (int32_t i = 0; i < m_xExtendedValues.GetCount(); ++i)
            if (IsFeatureAvailable(i))
                inserted |= m_xLockedExtendedFeaturesParameters.insert(i).second;
    if (!inserted)
        return;
    SaveLockedPluginParameters();
    SaveLockedExtendedFeaturesParameters();
    Notify(kLocksFlag);
}

void CHalvornModelWithEngine::UnlockAllParameters()
{
    if (m_xLockedPluginParameters.empty() && m_xLockedExtendedFeaturesParameters.empty())
        return;
    m_xLockedPluginParameters.clear();
    m_xLockedExtendedFeaturesParameters.clear();
    SaveLockedPluginParameters();
    SaveLockedExtendedFeaturesParameters();
    Notify(kLocksFlag);
}

// Looks at the sets themselves, so suspended locks still count as locked.
bool CHalvornModelWithEngine::AnyParameterLocked() const
{
    return !m_xLockedPluginParameters.empty() || !m_xLockedExtendedFeaturesParameters.empty();
}

bool CHalvornModelWithEngine::AllParametersLocked() const
{
    // Compared by size only, not by member. The total for the extended features is the one
    // SetExtendedValueCount last worked out, so that method has to run before this answer means
    // anything.
    if (static_cast<int64_t>(m_xLockedPluginParameters.size()) != GetLockableParameterCount())
        return false;
    return !GetExtendedFeaturesSupport() ||
           static_cast<int64_t>(m_xLockedExtendedFeaturesParameters.size()) == m_iLockableExtendedFeaturesParameterCount;
}

// Decides which extended values can be locked. Without an engine every index is available.
bool CHalvornModelWithEngine::IsFeatureAvailable(int32_t index) const
{
    if (!m_pEngine)
        return true;
    // The engine's fixed table. An instrument has no input-side features, and a product may turn
    // off the input side's gain features; the side-chain features follow the process-wide
    // side-chain switch.
    const bool instrument = GetHalvornProduct().isInstrument;
    const bool inputGainOff = GetHalvornProduct().inputGainFeaturesOff;
    switch (index) {
    case 10:
        return !instrument;
    case 11:
        return true;
    case 12:
    case 13:
        return !instrument && !inputGainOff;
    case 14:
        return !inputGainOff;
    case 16:
    case 17:
    case 18: {
        const Halvorn::Settings::ProductSettingsConfig& product = Halvorn::Settings::GetProductSettingsConfig();
        // A product that gives no function for this has no side-chain features.
        return product.pfnSideChainSupport && product.pfnSideChainSupport();
    }
    // With an engine, indexes such as 9, 15 and 19 end here and so cannot be locked.
    default:
        return false;
    }
}

void CHalvornModelWithEngine::SaveLockedPluginParameters()
{
    SaveIntList(m_pSettingsStore, "LOCKED_PLUGIN_PARAMETERS", m_xLockedPluginParameters);
}

void CHalvornModelWithEngine::SaveLockedExtendedFeaturesParameters()
{
    if (GetExtendedFeaturesSupport())
        SaveIntList(m_pSettingsStore, "LOCKED_EXTENDED_FEATURES_PARAMETERS", m_xLockedExtendedFeaturesParameters);
}

bool CHalvornModelWithEngine::GetDisregardLockedWhenComparingPresets() const
{
    // Without a store the answer is true: locked parameters are then left out of preset
    // comparisons.
    return m_pSettingsStore ? m_pSettingsStore->FindGlobalSetting("DISREGARD_FROM_LOCKED_PARAMETERS_WHEN_COMPARING_PRESETS")
                                  .GetBool()
                            : true;
}

void CHalvornModelWithEngine::RestoreParameterLocks()
{
    if (!m_pSettingsStore || !m_pSettingsStore->FindProductSetting("REMEMBER_PARAMETER_LOCKS").GetBool())
        return;
    const std::vector<int32_t> plugin = m_pSettingsStore->FindProductSetting("LOCKED_PLUGIN_PARAMETERS").GetIntList();
    // Replaces the set directly instead of going through SetPluginParameterLocked, so that
    // restoring does not write the same list back or notify once per entry.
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

void CHalvornModelWithEngine::ReadOutputLufsTarget()
{
    if (m_pSettingsStore)
        m_fOutputLufsTarget =
            static_cast<float>(m_pSettingsStore->FindProductSetting(kOutputLufsTargetKey).GetInt()) / kLufsTargetScale;
}

// ---- Preset packs -------------------------------------------------------------------------------
// A change of the added or hidden packs is saved, then the preset manager rescans its database (and
// a removed pack's preset files are deleted through that database). Without a preset manager
// nothing is rescanned or deleted.

void CHalvornModelWithEngine::AddPresetPack(const std::string& name)
{
    // A false answer from the registry ends it here, which spares the settings write and the
    // rescan; the other pack methods work the same way.
    if (CHalvornPresetPackRegistry::Get().Add(name)) {
        SaveAddedPresetPacks();
        RescanPresets();
    }
}

void CHalvornModelWithEngine::RemoveAddedPresetPack(const std::string& name)
{
    if (CHalvornPresetPackRegistry::Get().RemoveAdded(name)) {
        SaveAddedPresetPacks();
        // The files go before the rescan starts, or the scan could pick up presets of the removed
        // pack again.
        if (CHalvornPresetManager* manager = GetPresetManager())
            manager->DeleteGroupFiles(name);
        RescanPresets();
    }
}

void CHalvornModelWithEngine::HidePresetPack(const std::string& name)
{
    if (CHalvornPresetPackRegistry::Get().Hide(name)) {
        SaveHiddenPresetPacks();
        RescanPresets();
    }
}

void CHalvornModelWithEngine::UnhidePresetPack(const std::string& name)
{
    if (CHalvornPresetPackRegistry::Get().Unhide(name)) {
        SaveHiddenPresetPacks();
        RescanPresets();
    }
}

void CHalvornModelWithEngine::RemoveAllAddedPresetPacks()
{
    // The names are taken out and the set emptied in one call. The copy is needed to delete each
    // pack's files, while the save below already writes the emptied list.
    const std::set<std::string> removed = CHalvornPresetPackRegistry::Get().TakeAllAdded();
    if (removed.empty())
        return;
    if (CHalvornPresetManager* manager = GetPresetManager())
        for (const std::string& name : removed)
            manager->DeleteGroupFiles(name);
    SaveAddedPresetPacks();
    RescanPresets();
}

void CHalvornModelWithEngine::UnhideAllPresetPacks()
{
    if (!CHalvornPresetPackRegistry::Get().TakeAllHidden().empty()) {
        SaveHiddenPresetPacks();
        RescanPresets();
    }
}

void CHalvornModelWithEngine::RescanPresets()
{
    if (CHalvornPresetManager* manager = GetPresetManager())
        manager->StartJobThread();
}

void CHalvornModelWithEngine::RegisterPresetPack(const std::string& name)
{
    CHalvornPresetPackRegistry::Get().RegisterPresetPack(name);
}

// The sets are copied under the registry's mutex; the settings are written after it is released.
void CHalvornModelWithEngine::SaveAddedPresetPacks()
{
    SaveStringList(m_pSettingsStore, "ADDITIONAL_PRESET_PACKS_ADDED", CHalvornPresetPackRegistry::Get().GetAdded());
}

void CHalvornModelWithEngine::SaveHiddenPresetPacks()
{
    SaveStringList(m_pSettingsStore, "ADDITIONAL_PRESET_PACKS_HIDDEN", CHalvornPresetPackRegistry::Get().GetHidden());
}

// ---- Default preset and loudness target ---------------------------------------------------------

const std::string& CHalvornModelWithEngine::GetDefaultPresetText()
{
    return g_sDefaultPresetUuid;
}

// Works as a toggle: naming the present default again removes it. The outcome is kept in memory,
// saved if there is a store, and announced through the preset action code.
void CHalvornModelWithEngine::SetDefaultPresetUUID(const std::string& uuid)
{
    // The stored default is read afresh, so instances need not agree on it in memory.
    const std::string group = m_pSettingsStore ? m_pSettingsStore->GetGroupFileName(CHalvornSettingsStore::PRODUCT)
                                               : std::string();
    g_sDefaultPresetUuid = ReadPreferenceString(kDefaultPresetKey, group);
    // With "A" stored, a call with "A" leaves no default and a call with "B" makes "B" the
    // default. An empty text clears it in either case.
    g_sDefaultPresetUuid = g_sDefaultPresetUuid == uuid ? std::string() : uuid;

    if (g_sDefaultPresetUuid.empty()) {
        // No default preset: the factory defaults come back.
        const int32_t engineCount = m_pEngine ? m_pEngine->GetParameterCount() : GetParameterCount();
        // Bounded by both counts, since the engine and the model need not have the same number of
        // parameters.
        for (int32_t i = 0; i < engineCount && i < GetParameterCount(); ++i)
            SetStoredDefaultValue(i, GetParameterDefault(i));
        if (GetExtendedFeaturesSupport())
            for (int32_t i = 0; i < CHalvornEngine::GetExtraParameterEnd(); ++i)
                SetExtendedDefaultValue(i, m_xExtendedValues.GetFactoryValue(i));
        // Only unvisited multistates return to the initial snapshot; one that has been visited may
        // hold the user's own state and is kept.
        if (g_bMultistatesEnabled && GetMultistateCount() > 0)
            for (int32_t i = 0; i < GetMultistateCount(); ++i)
                if (IsMultistateUnvisited(i))
                    SetMultistateSnapshot(i, m_xInitialSnapshot);
    }

    if (m_pSettingsStore) {
        m_pSettingsStore->FindProductSetting(kDefaultPresetKey).SetString(g_sDefaultPresetUuid);
        m_pSettingsStore->SaveAllGroups();
    }
    SetPresetActionCode(kDefaultPresetCode);
    Notify(kPresetActionFlag);
}

void CHalvornModelWithEngine::SetOutputLufsTarget(bool save, float target)
{
    if (!GetExtendedFeaturesSupport())
        return;
    // The setting holds the target times 100000 as an integer: a target that is not a number or
    // does not fit is refused.
    const float scaled = target * kLufsTargetScale;
    // 2147483648 is 2^31, one past the largest int32_t, and is exact as a float. Targets beyond
    // about 21474 either way are refused, while -14 scales to -1400000 and passes.
    if (!std::isfinite(scaled) || std::fabs(scaled) >= 2147483648.0f)
        return;
    // The tolerance grows with the values: near 14 a difference of up to about 0.0000033 counts as
    // equal. The FLT_MIN test covers values at zero, where the relative tolerance vanishes. The
    // new target is stored below even when no notice is sent.
    const float difference = std::fabs(target - m_fOutputLufsTarget);
    if (difference >= FLT_MIN &&
        difference > 2.0f * FLT_EPSILON * std::max(std::fabs(target), std::fabs(m_fOutputLufsTarget)))
        Notify(kOutputLufsTargetFlag);
    m_fOutputLufsTarget = target;
    if (save && m_pSettingsStore) {
        // The range check above is what makes this cast defined. With save false the target lasts
        // only in memory.
        m_pSettingsStore->FindProductSetting(kOutputLufsTargetKey).SetInt(static_cast<int32_t>(scaled));
        m_pSettingsStore->SaveAllGroups();
    }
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

std::pair<int32_t, int32_t> CHalvornModelWithEngine::GetWindowSize() const
{
    return {m_xInstanceSettings.iWindowSizeX, m_xInstanceSettings.iWindowSizeY};
}

std::vector<bool> CHalvornModelWithEngine::GetPanelsShown() const
{
    // Same order as the parameters of SetPanelsShown: south, west, east.
    return {m_xInstanceSettings.bShowSouthPanel, m_xInstanceSettings.bShowWestPanel, m_xInstanceSettings.bShowEastPanel};
}

std::set<std::string> CHalvornModelWithEngine::GetMeterLayout() const
{
    std::set<std::string> names;
    // Only the names are given, in sorted order; GetMeterLayoutValue looks up the number for each.
    for (const auto& entry : m_xInstanceSettings.xMeterLayout)
        names.insert(entry.first);
    return names;
}

int32_t CHalvornModelWithEngine::GetMeterLayoutValue(const std::string& name) const
{
    const auto found = m_xInstanceSettings.xMeterLayout.find(name);
    // -1 stands for a name that is not in the layout; find keeps the lookup from adding it.
    return found == m_xInstanceSettings.xMeterLayout.end() ? -1 : found->second;
}

void CHalvornModelWithEngine::SetCalibrationFlag(bool flag)
{
    if (flag != m_xInstanceSettings.bCalibrationFlag)
        Notify(kCalibrationFlag);
    m_xInstanceSettings.bCalibrationFlag = flag;
}

void CHalvornModelWithEngine::SetProgramCount(int32_t count)
{
    // Sized first, so observers of the new count find each program's values in place.
    m_xExtendedValues.SetCount(m_xExtendedValues.GetCount(), count);
    CHalvornModel::SetProgramCount(count);
}

void CHalvornModelWithEngine::SetExtendedValueCount(int32_t count)
{
    m_xExtendedValues.SetCount(count, GetProgramCount());
    int32_t lockable = 0;
    // Counts what AllParametersLocked must reach. For an instrument with an engine, 15 values and
    // its input gain features on, only 11 and 14 are available, which gives 2.
    for (int32_t i = 0; i < m_xExtendedValues.GetCount(); ++i)
        lockable += IsFeatureAvailable(i) ? 1 : 0;
    m_iLockableExtendedFeaturesParameterCount = lockable;
}

void CHalvornModelWithEngine::SetExtendedValue(int32_t index, bool notify, float value)
{
    // A value that is not a number reaches neither the model nor the audio thread.
    float previous = 0.0f;
    if (!std::isfinite(value) || !m_xExtendedValues.SetValue(index, value, &previous))
        return;
    // Read back because the container decides what is stored, which need not be the value passed
    // in. The comparison and the engine both use the stored number.
    const float stored = m_xExtendedValues.GetValue(index);
    // A step smaller than 0.000001 does not count as a change. A real one triggers the
    // state-change actions even when notify is false; notify governs only the observers.
    if (std::fabs(stored - previous) >= kExtendedChangeThreshold) {
        TriggerStateChangeActions();
        if (notify)
            Notify(ModelFlags::kExtendedValues);
    }
    // Posted even when the value did not change, so the engine is brought into line in any case.
    PostExtendedValue(index, stored);
}

void CHalvornModelWithEngine::SetExtendedProgramValue(int32_t program, int32_t index, bool notify, float value)
{
    float previous = 0.0f;
    if (!std::isfinite(value) || !m_xExtendedValues.SetProgramValue(program, index, value, &previous))
        return;
    // Compares what the program now holds with what it held before. Unlike SetExtendedValue, this
    // posts nothing to the engine, as it only edits the stored program.
    if (notify && std::fabs(m_xExtendedValues.GetProgramValue(program, index) - previous) >= kExtendedChangeThreshold)
        Notify(ModelFlags::kPrograms);
}

namespace {

// Sets every extended value to its reference (the default or the factory value) and answers
// whether any of them was away from it.
template <class TReference>
bool ResetExtended(CHalvornModelWithEngine& model, const CHalvornExtendedValues& values, TReference reference,
                   bool toDefault)
{
    bool differed = false;
    for (int32_t i = 0; i < values.GetCount(); ++i) {
        const float target = reference(i);
        // Read before the reset overwrites the value. Written as a negated "less than", so that a
        // value that is not a number also counts as different.
        differed |= !(std::fabs(values.GetValue(i) - target) < kExtendedResetThreshold);
        // Each value is set quietly, and the caller sends a single notice if the result is true.
        // For the default the argument is -1 and not the reference itself.
        model.SetExtendedValue(i, false, toDefault ? -1.0f : target);
    }
    return differed;
}

} // namespace

void CHalvornModelWithEngine::ResetExtendedValues()
{
    if (!GetExtendedFeaturesSupport() || m_xExtendedValues.GetCount() == 0)
        return;
    const CHalvornExtendedValues& values = m_xExtendedValues;
    if (ResetExtended(*this, values, [&values](int32_t i) { return values.GetDefaultValue(i); }, true))
        Notify(ModelFlags::kExtendedValues);
}

void CHalvornModelWithEngine::ResetExtendedValuesToFactory()
{
    if (!GetExtendedFeaturesSupport() || m_xExtendedValues.GetCount() == 0)
        return;
    const CHalvornExtendedValues& values = m_xExtendedValues;
    if (ResetExtended(*this, values, [&values](int32_t i) { return values.GetFactoryValue(i); }, false))
        Notify(ModelFlags::kExtendedValues);
}

namespace {

// Compares only the engine's extra parameters, and exactly, while ResetExtended walks all values
// with a tolerance of 0.0001. The member pointer chooses between default and factory value.
bool ExtendedValuesMatch(const CHalvornExtendedValues& values, float (CHalvornExtendedValues::*reference)(int32_t) const)
{
    for (int32_t i = CHalvornEngine::GetFirstExtraParameter(); i < CHalvornEngine::GetExtraParameterEnd(); ++i)
        if (!(values.GetValue(i) == (values.*reference)(i)))
            return false;
    return true;
}

} // namespace

bool CHalvornModelWithEngine::ExtendedValuesAtDefault() const
{
    return ExtendedValuesMatch(m_xExtendedValues, &CHalvornExtendedValues::GetDefaultValue);
}

bool CHalvornModelWithEngine::ExtendedValuesAtFactory() const
{
    return ExtendedValuesMatch(m_xExtendedValues, &CHalvornExtendedValues::GetFactoryValue);
}

// False means there is no engine or the engine did not accept the value.
bool CHalvornModelWithEngine::PostExtendedValue(int32_t index, float value)
{
    return m_pEngine && m_pEngine->PostEngineParameter(index, value);
}

float CHalvornModelWithEngine::GetModuleValue(int32_t index) const
{
    // Indexes 9 to 17 belong to the output module, the others to the input module; the value is
    // the hosted plug-in's own read of it (0.0 when the module holds none).
    if (!m_pEngine)
        return 0.0f;
    // Index 9 and index 17 go to the output module, 8 and 18 to the input module. A negative
    // module index means there is no such module, and the answer is 0.0.
    const int32_t module = index >= 9 && index <= 17 ? m_pEngine->GetOutputModuleIndex() : m_pEngine->GetInputModuleIndex();
    return module < 0 ? 0.0f : m_pEngine->GetModuleMeterValue(module, index, true);
}

// Reads each module value anew and returns the container's own list, so the next refresh
// overwrites what the caller sees; copy it to compare two readings.
const std::vector<float>& CHalvornModelWithEngine::RefreshModuleValues()
{
    const int32_t count = static_cast<int32_t>(m_xExtendedValues.GetModuleValues().size());
    for (int32_t i = 0; i < count; ++i)
        m_xExtendedValues.SetModuleValue(i, GetModuleValue(i));
    return m_xExtendedValues.GetModuleValues();
}

// ---- State clipboard ----------------------------------------------------------------------------

void CHalvornModelWithEngine::CopyStateToClipboard()
{
    // The clipboard lives outside the model and is replaced as a whole. No notice is sent from
    // here; that is left to CountCopiedSnapshot.
    HalvornStateClipboard() = Halvorn::CaptureSnapshot(*this);
}

void CHalvornModelWithEngine::PasteStateFromClipboard()
{
    // Applied from a copy, so that a change to the clipboard during the apply cannot alter the
    // state halfway through.
    const Halvorn::Snapshot copy(HalvornStateClipboard());
    Halvorn::ApplySnapshot(copy, *this);
    Notify(ModelFlags::kProgramLoaded);
}

bool CHalvornModelWithEngine::HasCopiedSnapshot() const
{
    return !HalvornStateClipboard().IsEmpty();
}

void CHalvornModelWithEngine::CountCopiedSnapshot()
{
    // Raised before the notice, so observers that read the counter see the new number.
    ++m_iCopyCounter;
    Notify(kCopyCounterFlag);
}

void CHalvornModelWithEngine::SetSharedFlag(bool on)
{
    g_bSharedFlag = on;
}

bool CHalvornModelWithEngine::GetSharedFlag()
{
    return g_bSharedFlag;
}
