// The model of one instance bound to its engine. The constructor only adds members; the effect
// runs ModelWithEngineSetup once the engine has the host's sample rate: it copies the engine's
// parameter and meter layout, names and values into the model, installs the programs and takes
// the first undo state. The engine reports back through the IPluginResponder face.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "CHalvornEngine.h"
#include "CHalvornExtendedValues.h"
#include "CHalvornInstanceSettings.h"
#include "CHalvornModel.h"
#include "CHalvornMultistates.h"
#include "CHalvornUndoHistory.h"
#include "runtime/CHalvornOSMacAsyncService.h"

class CHalvornSettingsStore;

// One default program: its name and one value per visible parameter, in parameter order.
struct CHalvornEffectProgram {
    std::string name;
    std::vector<float> values;
};

class CHalvornModelWithEngine : public CHalvornModel, public CHalvornEngine::IPluginResponder
{
public:
    static constexpr int kProgramNameLength = 24;

    explicit CHalvornModelWithEngine(const PluginFormatSettings& settings);
    ~CHalvornModelWithEngine() override;

    void ModelWithEngineSetup(CHalvornEngine* engine, int32_t programNameLength);
    CHalvornEngine* GetEngine() const { return m_pEngine; }

    // ---- Engine responder --------------------------------------------------------------------
    void ParameterChanged(int index, float value) override { OnEngineParameterChanged(index, value); }
    void StoreParameterDefaultValue(int index, float value) override;
    void ParameterMidiAssignmentRemoved(int index) override { RemoveMidiAssignmentOfParameter(index); }
    int ModuleHubMessage(int muxSlotId, const void* data, int length) override;
    int GetModuleIndex(int muxSlotId) override { return m_pEngine ? m_pEngine->FindModuleIndex(muxSlotId) : -1; }
    void ModuleParameterChanged(int muxSlotId, int parameterIndex, float value) override {}

    void OnEngineParameterChanged(int32_t index, float value);

    // ---- Engine-backed answers ----------------------------------------------------------------
    bool IsParameterAutomatable(int32_t index) const override;
    bool IsParameterStepped(int32_t index) const;
    std::string GetParameterLabel(int32_t index, int32_t maxLength) const;
    std::string GetParameterShortName(int32_t index, int32_t maxLength) const;
    std::string GetParameterDisplay(int32_t index, int32_t maxLength) const;
    std::string GetParameterDisplayForValue(int32_t index, int32_t maxLength, float value) const;
    bool ParseParameterText(int32_t index, const std::string& text, float& result) const;
    float GetParameterDefault(int32_t index) const;
    std::string GetStatusText() const override;
    const std::vector<float>& GetMeterValues() const override;
    bool GetVisibleMeterValue(int32_t index, float& value) const;
    int32_t GetHostParameterCount() const { return GetParameterCount(); }
    int32_t RemapParameterIndex(int32_t index) const { return index; }
    std::vector<uint8_t> GetModelState() const;
    void SetDawFeatureFlags(int32_t value) override;

    // Reports the engine's latency; the effect also tells the host.
    virtual void UpdateLatency();

    void SetEnabled(bool enabled);
    void ResetProcessing();

    float GetOutputLufsTarget() const { return m_fOutputLufsTarget; }
    float GetLastHostTempo() const { return m_fLastHostTempo; }
    void SetLastHostTempo(float tempo) { m_fLastHostTempo = tempo; }
    int32_t GetLastTransportState() const { return m_iLastTransportState; }
    void SetLastTransportState(int32_t state) { m_iLastTransportState = state; }
    bool GetMirrorToRow1() const { return m_bMirrorToRow1; }

    // The settings store the effect creates and deletes; none before that.
    CHalvornSettingsStore* GetSettingsStore() const { return m_pSettingsStore; }
    void SetSettingsStore(CHalvornSettingsStore* store) { m_pSettingsStore = store; }

    // ---- Saved state (CHalvornModelWithEngineState.cpp) ---------------------------------------
    // Undo and redo of the current multistate. A positive count moves that many steps; counts
    // beyond either end stop at the first or last step.
    void CaptureUndoSnapshot() override;
    virtual void Undo(int32_t steps);
    virtual void Redo(int32_t steps);
    int32_t GetUndoRedoIndex() const;
    int32_t GetUndoRedoSize() const;
    bool CanUndo() const;
    bool CanRedo() const;
    int32_t GetLastUndoRedoAction() const { return m_iLastUndoRedoAction; }
    // Empties the history of every multistate (a host chunk is about to be loaded).
    void ResetStateUndoHistories();

    // Multistates.
    void StoreMultistate(int32_t index);
    void SwitchMultistate(int32_t index);
    void LoadMultistates(const std::vector<Halvorn::Data::Snapshot::Snapshot>& messages, int32_t current);
    void SetCurrentMultistate(int32_t index);
    int32_t GetCurrentMultistate() const { return m_xMultistates.iCurrent; }
    int32_t GetMultistateChangeKind() const { return m_xMultistates.iChangeKind; }
    std::vector<bool> GetVisitedMultistates() const { return m_xMultistates.vVisited; }
    void SetVisitedMultistates(const std::vector<bool>& visited);
    bool IsMultistateUnvisited(int32_t index) const;
    const Halvorn::Snapshot* GetMultistateSnapshot(int32_t index) const;
    void SetMultistateSnapshot(int32_t index, const Halvorn::Snapshot& snapshot);
    // Calls f(stored snapshot or null, is-current) for each multistate in order.
    void ForEachMultistate(const std::function<void(const Halvorn::Snapshot*, bool)>& f) const;
    // Replaces the stored snapshot of state i by snapshots[i] and makes active the current one.
    void SetStoredStates(const std::vector<Halvorn::Snapshot>& snapshots, int32_t active);
    static void SetMultistatesEnabled(bool enabled);
    static bool GetMultistatesEnabled();

    // Stores the flag as the model does, then posts the preset-changed notice on the hub.
    void SetPresetModified(bool modified) override;
    bool GetSmoothBypass() const { return m_bSmoothBypass; }
    void SetSmoothBypass(bool on) { m_bSmoothBypass = on; }
    // The engine's stored-state bytes and the bracket around loading them.
    std::string GetStoredState() const;
    void SetStoredState(const std::string& bytes);
    void BeginStateLoad() {}
    void EndStateLoad();

    // Parameter locks, remembered in the settings.
    bool SetPluginParameterLocked(int32_t index, bool locked);
    bool SetExtendedFeaturesParameterLocked(int32_t index, bool locked);
    void LockAllParameters();
    void UnlockAllParameters();
    const std::set<int32_t>& GetLockedPluginParameters(bool real = false) const;
    const std::set<int32_t>& GetLockedExtendedFeaturesParameters(bool real = false) const;
    bool IsPluginParameterLocked(int32_t index) const { return GetLockedPluginParameters().count(index) != 0; }
    bool IsExtendedFeaturesParameterLocked(int32_t index) const
    {
        return GetLockedExtendedFeaturesParameters().count(index) != 0;
    }
    // Replace a lock set without saving it (a host chunk's locked state).
    void SetLockedPluginParameters(const std::set<int32_t>& locked) { m_xLockedPluginParameters = locked; }
    void SetLockedExtendedFeaturesParameters(const std::set<int32_t>& locked)
    {
        m_xLockedExtendedFeaturesParameters = locked;
    }
    bool GetLocksSuspended() const { return m_bLocksSuspended; }
    void SetLocksSuspended(bool suspended) { m_bLocksSuspended = suspended; }
    bool GetDisregardLockedWhenComparingPresets() const;
    // Construction-time reads of the settings the model writes.
    void RestoreParameterLocks();
    void RestorePresetPackLists();

    // Preset packs of the process-wide registry, saved in the settings.
    void AddPresetPack(const std::string& name);
    void RemoveAddedPresetPack(const std::string& name);
    void HidePresetPack(const std::string& name);
    void UnhidePresetPack(const std::string& name);
    void RemoveAllAddedPresetPacks();
    void UnhideAllPresetPacks();

    // Instance settings that travel in the chunk.
    const CHalvornInstanceSettings& GetInstanceSettings() const { return m_xInstanceSettings; }
    void SetWindowSize(int32_t x, int32_t y);
    void SetPanelsShown(bool south, bool west, bool east);
    void SetMeterLayoutEntry(const std::string& name, int32_t value);
    void SetCalibrationFlag(bool flag);

    // Extended-features values.
    const CHalvornExtendedValues& GetExtendedValues() const { return m_xExtendedValues; }
    void SetExtendedValueCount(int32_t count) { m_xExtendedValues.SetCount(count); }
    void SetExtendedValue(int32_t index, bool notify, float value);
    void SetExtendedDefaultValue(int32_t index, float value) { m_xExtendedValues.SetDefaultValue(index, value); }

    // The process-wide state clipboard.
    void CopyStateToClipboard();
    void PasteStateFromClipboard();
    bool HasCopiedSnapshot() const;

protected:
    // The product's default programs (name and values); the effect supplies them.
    virtual std::vector<CHalvornEffectProgram> MakeDefaultPrograms(int32_t count, int32_t nameLength) const;

    CHalvornEngine* m_pEngine = nullptr;
    CHalvornSettingsStore* m_pSettingsStore = nullptr;

private:
    float m_fOutputLufsTarget = 0.76666f;
    float m_fLastHostTempo = -1.0f;
    int32_t m_iLastTransportState = -1;
    bool m_bMirrorToRow1 = false;

    // Saved state.
    CHalvornUndoHistory m_xUndoHistory;
    int32_t m_iLastUndoRedoAction = 0;
    CHalvornMultistates m_xMultistates;
    bool m_bSmoothBypass = false;
    std::set<int32_t> m_xLockedPluginParameters;
    std::set<int32_t> m_xLockedExtendedFeaturesParameters;
    bool m_bLocksSuspended = true;
    CHalvornInstanceSettings m_xInstanceSettings;
    CHalvornExtendedValues m_xExtendedValues;
};
