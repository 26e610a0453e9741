// The model of one instance bound to its engine. The constructor only adds members; the effect
// runs ModelWithEngineSetup once the engine has the host's sample rate: it copies the engine's
// parameter and meter layout, names and values into the model, installs the programs and takes
// the first undo state. The engine reports back through the IPluginResponder face.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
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
    // Called once by the constructor: one visited flag and one empty snapshot per multistate, the
    // product's panel defaults.
    void InitialiseSavedState();
    // Called by the setup once the model holds the engine's state: the initial-state snapshot, a
    // snapshot of it under every multistate, and the process-wide default-preset text read from
    // the preferences file.
    void TakeInitialSnapshots();
    const Halvorn::Snapshot& GetInitialSnapshot() const { return m_xInitialSnapshot; }
    static const std::string& GetDefaultPresetText();

    // Undo and redo of the current multistate. Counts beyond either end (of either sign) stop at
    // the first or last step.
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

    // The comparison with the current preset, run after a burst of changes. It needs the preset
    // manager and stops without one.
    void ComparePresetState() override;

    // Multistates.
    void StoreMultistate(int32_t index);
    void SwitchMultistate(int32_t index);
    void LoadMultistates(const std::vector<Halvorn::Data::Snapshot::Snapshot>& messages, int32_t current);
    void SetCurrentMultistate(int32_t index);
    // Makes the preset of program index the current preset (action 5) when the program file names
    // one; false otherwise.
    bool LoadProgramPreset(int32_t index);
    int32_t GetCurrentMultistate() const { return m_xMultistates.iCurrent; }
    bool IsFirstMultistateCurrent() const { return m_xMultistates.iCurrent == 0; }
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

    // Parameter locks, remembered in the settings. The queries answer "nothing locked" while
    // locks are suspended, unless real is true.
    bool SetPluginParameterLocked(int32_t index, bool locked);
    bool SetExtendedFeaturesParameterLocked(int32_t index, bool locked);
    void LockAllParameters();
    void UnlockAllParameters();
    const std::set<int32_t>& GetLockedPluginParameters(bool real = false) const;
    const std::set<int32_t>& GetLockedExtendedFeaturesParameters(bool real = false) const;
    bool IsPluginParameterLocked(int32_t index, bool real = false) const
    {
        return GetLockedPluginParameters(real).count(index) != 0;
    }
    bool IsExtendedFeaturesParameterLocked(int32_t index, bool real = false) const
    {
        return GetLockedExtendedFeaturesParameters(real).count(index) != 0;
    }
    bool AnyParameterLocked() const;
    bool AllParametersLocked() const;
    // Whether extended-features value index exists in this product (and can be locked).
    bool IsFeatureAvailable(int32_t index) const;
    int32_t GetLockableExtendedParameterCount() const { return m_iLockableExtendedFeaturesParameterCount; }
    // Replace a lock set without saving it (a host chunk's locked state).
    void SetLockedPluginParameters(const std::set<int32_t>& locked) { m_xLockedPluginParameters = locked; }
    void SetLockedExtendedFeaturesParameters(const std::set<int32_t>& locked)
    {
        m_xLockedExtendedFeaturesParameters = locked;
    }
    bool GetLocksSuspended() const { return m_bLocksSuspended; }
    void SetLocksSuspended(bool suspended) { m_bLocksSuspended = suspended; }
    bool GetDisregardLockedWhenComparingPresets() const;
    virtual void SaveLockedPluginParameters();
    virtual void SaveLockedExtendedFeaturesParameters();
    // Construction-time reads of the settings the model writes.
    void RestoreParameterLocks();
    void RestorePresetPackLists();
    void ReadOutputLufsTarget();

    // Preset packs of the process-wide registry, saved in the settings.
    void AddPresetPack(const std::string& name);
    void RemoveAddedPresetPack(const std::string& name);
    void HidePresetPack(const std::string& name);
    void UnhidePresetPack(const std::string& name);
    void RemoveAllAddedPresetPacks();
    void UnhideAllPresetPacks();
    void RegisterPresetPack(const std::string& name);
    virtual void SaveAddedPresetPacks();
    virtual void SaveHiddenPresetPacks();

    // The default preset: setting the stored one again clears it and brings back the factory
    // defaults. Announced as preset action 31.
    void SetDefaultPresetUUID(const std::string& uuid);
    void SetOutputLufsTarget(bool save, float target);

    // Instance settings that travel in the chunk.
    const CHalvornInstanceSettings& GetInstanceSettings() const { return m_xInstanceSettings; }
    void SetWindowSize(int32_t x, int32_t y);
    std::pair<int32_t, int32_t> GetWindowSize() const;
    void SetPanelsShown(bool south, bool west, bool east);
    std::vector<bool> GetPanelsShown() const;
    bool GetFourthPanelByte() const { return m_xInstanceSettings.bFourthPanelByte; }
    void SetFourthPanelByte(bool on) { m_xInstanceSettings.bFourthPanelByte = on; }
    void SetMeterLayoutEntry(const std::string& name, int32_t value);
    std::set<std::string> GetMeterLayout() const;
    int32_t GetMeterLayoutValue(const std::string& name) const;
    void SetCalibrationFlag(bool flag);
    bool GetCalibrationFlag() const { return m_xInstanceSettings.bCalibrationFlag; }

    // Extended-features values.
    const CHalvornExtendedValues& GetExtendedValues() const { return m_xExtendedValues; }
    void SetExtendedValueCount(int32_t count);
    void SetModuleValueCount(int32_t count) { m_xExtendedValues.SetModuleValueCount(count); }
    virtual void SetExtendedValue(int32_t index, bool notify, float value);
    void SetExtendedDefaultValue(int32_t index, float value) { m_xExtendedValues.SetDefaultValue(index, value); }
    void SetExtendedFactoryValue(int32_t index, float value) { m_xExtendedValues.SetFactoryValue(index, value); }
    void SetExtendedProgramValue(int32_t program, int32_t index, bool notify, float value);
    void ResetExtendedValues();
    void ResetExtendedValuesToFactory();
    void SetExtendedTextA(int32_t index, const std::string& text) { m_xExtendedValues.SetTextA(index, text); }
    void SetExtendedTextB(int32_t index, const std::string& text) { m_xExtendedValues.SetTextB(index, text); }
    float GetExtendedValue(int32_t index) const { return m_xExtendedValues.GetValue(index); }
    float GetExtendedDefaultValue(int32_t index) const { return m_xExtendedValues.GetDefaultValue(index); }
    float GetExtendedFactoryValue(int32_t index) const { return m_xExtendedValues.GetFactoryValue(index); }
    float GetExtendedProgramValue(int32_t program, int32_t index) const
    {
        return m_xExtendedValues.GetProgramValue(program, index);
    }
    std::string GetExtendedTextA(int32_t index) const { return m_xExtendedValues.GetTextA(index); }
    std::string GetExtendedTextB(int32_t index) const { return m_xExtendedValues.GetTextB(index); }
    bool ExtendedValuesAtDefault() const;
    bool ExtendedValuesAtFactory() const;
    // Queues the value for the audio thread; false when there is no engine or its ring is full.
    virtual bool PostExtendedValue(int32_t index, float value);
    // A value read back from the engine's input (or, for 9 to 17, output) module; 0.0 when the
    // engine hosts no such module.
    virtual float GetModuleValue(int32_t index) const;
    const std::vector<float>& RefreshModuleValues();

    // The process-wide state clipboard and the per-instance copy counter.
    void CopyStateToClipboard();
    void PasteStateFromClipboard();
    bool HasCopiedSnapshot() const;
    void CountCopiedSnapshot();
    bool HasCopyCount() const { return m_iCopyCounter != 0; }
    static void SetSharedFlag(bool on);
    static bool GetSharedFlag();

protected:
    // The product's default programs (name and values); the effect supplies them.
    virtual std::vector<CHalvornEffectProgram> MakeDefaultPrograms(int32_t count, int32_t nameLength) const;
    // The preset UUID of program index in the product's program file; empty when there is none.
    // The program file is the preset manager's, so without one there is nothing to read.
    virtual std::string GetProgramPresetUUID(int32_t index) const;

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
    Halvorn::Snapshot m_xInitialSnapshot;
    bool m_bSmoothBypass = false;
    std::set<int32_t> m_xLockedPluginParameters;
    std::set<int32_t> m_xLockedExtendedFeaturesParameters;
    bool m_bLocksSuspended = true;
    int32_t m_iLockableExtendedFeaturesParameterCount = -1;
    int32_t m_iCopyCounter = -1;
    CHalvornInstanceSettings m_xInstanceSettings;
    CHalvornExtendedValues m_xExtendedValues;
};
