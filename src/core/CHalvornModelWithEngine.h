// The model of one instance bound to its engine. The constructor only adds members; the effect
// runs ModelWithEngineSetup once the engine has the host's sample rate: it copies the engine's
// parameter and meter layout, names and values into the model, installs the programs and takes
// the first undo state. The engine reports back through the IPluginResponder face.
#pragma once

#include <atomic>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "CHalvornEngine.h"
#include "CHalvornExtendedValues.h"
#include "CHalvornInstanceSettings.h"
#include "CHalvornModel.h"
#include "CHalvornMultistates.h"
#include "CHalvornPresetManager.h"
#include "CHalvornUndoHistory.h"
#include "HalvornMacro.h"
#include "HubMessage.h"
#include "runtime/CHalvornOSMacAsyncService.h"

class CHalvornAmpParameter;
class CHalvornSettingsStore;
namespace google {
namespace protobuf {
class Message;
}  // namespace protobuf
}  // namespace google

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
    // The controller of the modulation wheel.
    static constexpr int32_t kModulationWheelController = 1;
    CHalvornEngine* GetEngine() const { return m_pEngine; }

    // ---- Engine responder --------------------------------------------------------------------
    // The engine reports by its own parameter index; the model keeps the host's order.
    void ParameterChanged(int index, float value) override
    {
        const int32_t shown = HostParameterIndex(index);
        if (shown >= 0)
            OnEngineParameterChanged(shown, value);
    }
    void StoreParameterDefaultValue(int index, float value) override;
    void ParameterMidiAssignmentRemoved(int index) override;
    int ModuleHubMessage(int muxSlotId, const void* data, int length) override
    {
        return DeliverModuleHubMessage(muxSlotId, data, length);
    }
    bool PostHubMessage(std::unique_ptr<google::protobuf::Message> message, int flag) override
    {
        HubMessage posted {std::move(message)};
        return PostHubMessage(&posted, flag != 0);
    }
    int GetModuleIndex(int muxSlotId) override
    {
        const ModuleReportScope scope(*this);
        return scope.Open() ? FindModuleIndex(muxSlotId) : -1;
    }
    void ModuleParameterChanged(int muxSlotId, int parameterIndex, float value) override
    {
        ForwardModuleParameterChange(muxSlotId, parameterIndex, value);
    }
    // A hosted module's latency changed (main thread): the latency the host is told follows.
    void ModuleLatencyChanged() override { UpdateLatency(); }

    void OnEngineParameterChanged(int32_t index, float value);

    // Hosted plug-ins report into the model from threads of their own (their editor, automation or
    // audio threads) while the main thread may be closing the instance. From this call on (main
    // thread, at the start of the teardown) such a report finds no engine, and the reports already
    // using the engine have ended when it returns: the engine pointer can then be cleared.
    void CloseModuleReports();

    // The engine parameter shown to the host at index, and the host index of an engine parameter
    // (-1 where there is none). The engine decides the order its parameters reach the host in.
    int32_t EngineParameterIndex(int32_t index) const { return m_pEngine ? m_pEngine->GetVisibleParameter(index) : index; }
    int32_t HostParameterIndex(int32_t parameter) const
    {
        return m_pEngine ? m_pEngine->FindVisibleParameter(parameter) : parameter;
    }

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
    // The parameter count the host sees: N, or the product's count with host-parameter remapping.
    int32_t GetHostParameterCount() const;
    int32_t RemapParameterIndex(int32_t index) const { return index; }
    std::vector<uint8_t> GetModelState() const;
    void SetDawFeatureFlags(int32_t value) override;
    // The project's text for (a, b), else the engine's; empty without an engine.
    std::string GetModuleText(int32_t a, int32_t b) const;
    // The engine's parameter record of index; none without an engine or outside the records.
    CHalvornAmpParameter* GetEngineParameterRecord(int32_t index) const;

    // ---- Display curve -------------------------------------------------------------------------
    // The curve of the settings in value row 1. The setup installs this as the engine's process
    // callback, which the equaliser-curve probes call with slot -1 and their curve index (0 to 8);
    // a slot of 0 or more asks for that slot's curve. True only when the engine drew a curve.
    bool CalculateDisplayCurve(float* curve, const float* frequencies, int count, int slot, int curveIndex,
                               bool* flag) override;
    // The surface's request for the curve of the sub-plug-in slot at curveIndex, drawn from the
    // engine's current settings, then handed to the project's display-curve hook with the slot's
    // makeup gain and estimate flag.
    bool CalculateDisplayCurveFor(float* curve, const float* frequencies, int count, int curveIndex, int extra,
                                  bool* flag);

    // ---- Sub-plug-in slots and module queries (CHalvornModelSlots.cpp) ------------------------
    // Also takes the slot's two engine ints from the engine.
    void SetSubPluginTextB(int32_t slot, const std::string& text) override;
    using CHalvornModel::SetSubPluginIdentity;
    // Loads the sub-plug-in into the engine's slot, keeps the slot's loaded flag and engine ints,
    // and records the identity in the model. Answers whether the slot holds a loaded sub-plug-in.
    virtual bool SetSubPluginIdentity(const std::string& identifier, const std::string& textB, int32_t slot,
                                      bool b1, bool b2, int64_t extra);
    // The model's text C, then the engine's module text.
    void SetSubPluginTextC(int32_t slot, const std::string& text) override;
    // The text through the engine into the current module's parameter, then the preset comparison.
    void SetModuleParameterText(int32_t index, const std::string& text) override;
    // Raises the parameter area, then hands copies of the buffers to the engine.
    void SubmitModuleBuffers(int32_t slot, const std::vector<std::vector<float>>& buffers) override;
    // A value of a module's hosted plug-in, for index below the module's parameter count.
    bool GetModuleMeterValue(int32_t module, int32_t index, float& value) const override;
    // The model's state-change checks, then the engine's module state.
    void SetSubPluginChunk(int32_t slot, const std::vector<uint8_t>& bytes) override;
    // The loading SetSubPluginIdentity.
    bool LoadSubPlugin(const std::string& pluginId, const std::string& pagetable, int32_t slot, bool resetDefaults,
                       bool clearMidiCC, int64_t option) override
    {
        return SetSubPluginIdentity(pluginId, pagetable, slot, resetDefaults, clearMidiCC, option);
    }
    // The module's own verdict; a module that gives none (a plug-in without our private calls)
    // is equal when its state bytes are. A slot without a loaded plug-in is equal when it was
    // given these bytes last (an empty slot: no bytes).
    bool CompareSubPluginState(int32_t slot, const std::string& bytes, bool translated) const override;
    void SendMessageToSubPlugin(int32_t slot, const google::protobuf::Message& envelope) override;
    void NotifySubPluginLoadedPreset(int32_t slot) override;
    void SetEngineLoadFlag(bool on) override { EnableModuleParameterMapping(on); }
    // One module entry: two key texts and the text shown for them.
    struct ModuleEntry {
        std::string a;
        std::string b;
        std::string text;
    };
    // The engine's module list; the single-model engine lists none.
    std::vector<ModuleEntry> GetModuleList() const;
    // The text of the first module entry whose keys are a and b; "Unknown" when none matches.
    std::string FindModuleText(const std::string& a, const std::string& b) const;
    std::string GetModuleInfoText() const;
    // A hardware mapping exists only with a multi-module engine.
    std::string GetHardwareDisplayName(const std::string& key, const std::string& layer) const
    {
        return m_pEngine && m_pEngine->IsMultiModule() ? m_pEngine->GetHardwareDisplayName(key, layer) : std::string();
    }
    std::vector<std::string> GetHardwarePluginKeys() const
    {
        return m_pEngine && m_pEngine->IsMultiModule() ? m_pEngine->GetHardwarePluginKeys() : std::vector<std::string>();
    }
    std::vector<std::string> GetHardwarePluginMapNames() const
    {
        return m_pEngine && m_pEngine->IsMultiModule() ? m_pEngine->GetHardwarePluginMapNames()
                                                       : std::vector<std::string>();
    }
    // Queries about the current module's hosted plug-in (the engine's input processing block);
    // without hosted modules they answer empty texts, false and -1.
    int32_t GetCurrentModuleIndex() const { return m_pEngine ? m_pEngine->GetCurrentModuleIndex() : -1; }
    std::string GetModuleParameterDisplayForValue(int32_t index, float value) const
    {
        return m_pEngine && m_pEngine->IsMultiModule() ? m_pEngine->GetModuleParameterDisplayForValue(index, value)
                                                       : std::string();
    }
    bool ModuleStringToParameter(int32_t index, const std::string& text, float& value) const
    {
        return m_pEngine && m_pEngine->IsMultiModule() && m_pEngine->ModuleStringToParameter(index, text, value);
    }
    std::string GetModuleVendorVersion() const { return m_pEngine ? m_pEngine->GetModuleVendorVersion() : std::string(); }
    std::string GetModuleProductName() const
    {
        return m_pEngine && m_pEngine->IsMultiModule() ? m_pEngine->GetModuleProductName() : std::string();
    }
    std::vector<std::string> GetModuleStringList(int32_t key);
    std::map<int32_t, std::vector<std::string>> GetModuleStringLists() const { return m_xModuleStringLists; }

    // ---- Engine operations (CHalvornModelEngineOps.cpp) ---------------------------------------
    // Macros; each change raises the sub-plug-in area (32).
    std::vector<PatchForwardNodeRecord> GetPatchNodes() const;
    void SetMacros(const std::vector<Halvorn::Macro>& macros);
    bool HasMacro(int32_t id) const;
    void SetMacro(const Halvorn::Macro& macro);
    void UpdateMacro(int32_t id, const Halvorn::MacroMetadata& metadata);
    Halvorn::Macro GetMacro(int32_t id) const;
    void RemoveMacro(int32_t id);
    std::vector<Halvorn::Macro> GetMacros() const;
    std::vector<int32_t> GetMacroIdsOfModule(int32_t moduleId) const;
    std::vector<int32_t> GetMacroIds() const;
    std::vector<int32_t> GetMacroFollowerMappings(int32_t macroId) const;
    std::vector<Halvorn::MacroFollowerValue> GetMacroValueRange(int32_t macroId, bool includeUnlinked,
                                                                float macroValue) const;
    // Analysis probes of the engine's metering.
    bool UpdateProbe(int32_t id, const HalvornProbeSetting& setting);
    int32_t AddProbe(const HalvornProbeSetting& setting);
    int32_t AddModuleProbe(bool input, const HalvornProbeSetting& setting);
    int32_t AddProbeForModule(int32_t module, const HalvornProbeSetting& setting);
    bool RemoveProbe(int32_t id);
    void ResetProbe(int32_t id);
    // The setting a probe reports; nothing for id -1 or without an engine.
    std::optional<HalvornProbeSetting> GetProbeData(int32_t id) const;
    // Hosted modules and hub messages.
    int32_t FindModuleIndex(int32_t muxSlotId) const;
    void SendModuleCommand(int32_t module, const google::protobuf::Message& message);
    void ForwardModuleParameterChange(int32_t muxSlotId, int32_t parameter, float value);
    int32_t PostModuleEvent(int32_t module, int32_t eventId, const std::vector<uint8_t>& data);
    void PostInputModuleEvent(int32_t eventId);
    void PostOutputModuleEvent(int32_t eventId);
    void SetModuleStrings(int32_t module, const std::vector<std::string>& strings);
    void SetModuleStringList(int32_t key, const std::vector<std::string>& strings) { m_xModuleStringLists[key] = strings; }
    // A serialised hub message of the module behind muxSlotId, posted to this model's hub with
    // the module's index; 0 when posted, -1 without engine or for bytes that do not parse.
    int32_t DeliverModuleHubMessage(int32_t muxSlotId, const void* data, int32_t length);
    // Whether hub messages from hosted modules must wait in the queue (the engine is reconfiguring
    // its modules).
    bool HubDeliveryMustWait() const { return m_pEngine && m_pEngine->IsReconfiguring(); }
    bool PostHubMessage(HubMessage* message, bool dispatchNow);
    bool GetModuleParameterFlag(int32_t index) const;
    void ForwardToModules();
    void EnableModuleParameterMapping(bool on);
    // Engine switches, events and state.
    void NotifyModulesChanged() { Notify(ModelFlags::kModulesChanged); }
    void SetEngineFlag60(bool) {}
    int32_t PostModelEvent(int32_t eventId, int64_t data, float value);
    void SetModelState(const std::vector<uint8_t>& bytes);
    void SetImpulseResponses(const std::vector<std::vector<float>>& responses);
    void ReloadImpulseResponses(float** buffers, const int* lengths, int count)
    {
        if (m_pEngine)
            m_pEngine->ReloadImpulseResponses(buffers, lengths, count);
    }
    // Host-parameter remapping: the tables act only with the product's remapping switch (off in
    // every product); a product that has it gives its initial forward table here, which switches
    // the remapping on.
    // The tables are sized for parameterCount model parameters and programCount programs (-1:
    // the model's counts now).
    void InitialiseParameterRemapping(const std::vector<int32_t>& initialForward, int32_t parameterCount = -1,
                                      int32_t programCount = -1);
    void ResetParameterRemapping();
    void CopyRemappingToPrograms();
    void SetParameterRemapping(int32_t hostIndex, int32_t modelIndex);
    void SetProgramParameterRemapping(int32_t program, int32_t hostIndex, int32_t modelIndex);
    void RefreshParameterRemapping() {}
    // A program change with remapping: the forward table is kept as the outgoing program's, then
    // the incoming program's table becomes the forward table (the reverse table follows it).
    void StoreParameterRemappingInProgram(int32_t program);
    void TakeParameterRemappingFromProgram(int32_t program);
    bool IsParameterRemappingOn() const { return m_bRemappingOn; }
    const std::vector<int32_t>& GetRemappingForward() const { return m_viRemapForward; }
    const std::vector<int32_t>& GetRemappingReverse() const { return m_viRemapReverse; }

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
    // Called by the setup (not in plug-in format 5): applies the default preset named by the
    // settings, else the program file's first available program, through the program hooks.
    void LoadStartupPreset();
    const Halvorn::Snapshot& GetInitialSnapshot() const { return m_xInitialSnapshot; }
    static const std::string& GetDefaultPresetText();
    // The product's program-file hooks (process-wide; set before the first instance).
    static void SetPresetProgramHooks(const HalvornPresetProgramHooks& hooks);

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

    // The image kept with each plug-in state (an entry is made when new).
    virtual void SetStateImage(int32_t state, const std::vector<uint8_t>& bytes);
    std::vector<uint8_t> GetStateImage(int32_t state) const;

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
    // Replaces the stored snapshot of state i by snapshots[i], makes active the current one and
    // announces the states as loaded (change kind 2, 0x40000); the caller applies the active one.
    void SetStoredStates(const std::vector<Halvorn::Snapshot>& snapshots, int32_t active);
    static void SetMultistatesEnabled(bool enabled);
    static bool GetMultistatesEnabled();

    // Stores the flag as the model does, then posts the preset-changed notice on the hub.
    void SetPresetModified(bool modified) override;
    // The current circuit model's smooth-bypass flag (with its "_smoothbypass" parameter), which
    // the saved state carries; false without an engine.
    bool GetSmoothBypass() const;
    // Sets that flag; extended-features value 15 mirrors it without notification (1.0 meaning
    // off), and a change notifies 0x1000000.
    void SetSmoothBypass(bool on);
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
    // Has the preset manager (when there is one) read the preset folders again.
    void RescanPresets();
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
    // A new program gets one extended-features value per current one, all 0.0.
    void SetProgramCount(int32_t count) override;
    void SetModuleValueCount(int32_t count) { m_xExtendedValues.SetModuleValueCount(count); }
    virtual void SetExtendedValue(int32_t index, bool notify, float value);
    void SetExtendedDefaultValue(int32_t index, float value) { m_xExtendedValues.SetDefaultValue(index, value); }
    // Hosted modules presets may name (module key to map name) and whether one can be used; the
    // engine answers when it hosts modules, otherwise the map is empty and nothing is usable.
    std::map<std::string, std::string> GetModuleMapNames() const
    {
        return m_pEngine && m_pEngine->IsMultiModule() ? m_pEngine->GetModuleMapNames()
                                                       : std::map<std::string, std::string>();
    }
    bool IsModuleUsable(const std::string& key, const std::string& mapName) const
    {
        return m_pEngine && m_pEngine->IsModuleUsable(key, mapName);
    }
    // Writes into the value table alone: no notification, no default rule, nothing to the engine;
    // an index outside the table or a value that is not finite changes nothing.
    void StoreExtendedFeatureValue(int32_t index, float value)
    {
        if (std::isfinite(value))
            m_xExtendedValues.StoreValue(index, value);
    }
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
    // A value read back from the plug-in hosted by the engine's input (or, for 9 to 17, output)
    // module; 0.0 when the engine hosts no such plug-in.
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

    // Values an older chunk brings along: whether it held more than the model could take, its
    // default program number, its leading word and its impulse-response names.
    void SetChunkSurplus(bool surplus);
    bool GetChunkSurplus() const { return m_bChunkSurplus; }
    void SetDefaultProgramNumber(int32_t number) { m_iDefaultProgramNumber = number; }
    int32_t GetDefaultProgramNumber() const { return m_iDefaultProgramNumber; }
    void SetLegacyLeadingValue(int32_t value) { m_iLegacyLeadingValue = value; }
    int32_t GetLegacyLeadingValue() const { return m_iLegacyLeadingValue; }
    void SetImpulseResponseNames(const std::vector<std::string>& names) { m_vImpulseResponseNames = names; }
    const std::vector<std::string>& GetImpulseResponseNames() const { return m_vImpulseResponseNames; }

protected:
    // Calls to with copies of the buffers as arrays, their lengths and their count.
    static void HandOverBufferCopies(const std::vector<std::vector<float>>& buffers,
                                     const std::function<void(float**, const int*, int)>& to);
    // The product's pitch-bend and modulation-wheel parameters take their controllers, full range.
    void AssignProductMidiDefaults();
    // The product's default programs (name and values); the effect supplies them.
    virtual std::vector<CHalvornEffectProgram> MakeDefaultPrograms(int32_t count, int32_t nameLength) const;
    // The preset UUID of program index in the product's program file; empty when there is none.
    // Read through the product's program-file hooks; without them there is nothing to read.
    virtual std::string GetProgramPresetUUID(int32_t index) const;

    CHalvornEngine* m_pEngine = nullptr;
    CHalvornSettingsStore* m_pSettingsStore = nullptr;

private:
    // A call from a hosted plug-in's thread, counted in while it may use the engine. It uses the
    // engine only when the reports are open (from the setup until CloseModuleReports).
    class ModuleReportScope
    {
    public:
        explicit ModuleReportScope(const CHalvornModelWithEngine& model) : m_model(model)
        {
            // Counted in before looking: a teardown that closed the reports after this sees the
            // count and waits; one that closed them before is seen here.
            m_model.m_iModuleReportsInside.fetch_add(1, std::memory_order_seq_cst);
            m_bOpen = m_model.m_bModuleReportsOpen.load(std::memory_order_seq_cst);
        }
        ~ModuleReportScope() { m_model.m_iModuleReportsInside.fetch_sub(1, std::memory_order_release); }
        ModuleReportScope(const ModuleReportScope&) = delete;
        ModuleReportScope& operator=(const ModuleReportScope&) = delete;
        bool Open() const { return m_bOpen; }

    private:
        const CHalvornModelWithEngine& m_model;
        bool m_bOpen = false;
    };
    std::atomic<bool> m_bModuleReportsOpen {false};
    mutable std::atomic<int32_t> m_iModuleReportsInside {0};

    float m_fOutputLufsTarget = 0.76666f;
    std::map<int32_t, std::vector<std::string>> m_xModuleStringLists;
    // Alive as long as this model: a main-thread job that pumps the hub later holds it weakly and
    // does nothing once the model is gone.
    std::shared_ptr<char> m_pHubPumpToken = std::make_shared<char>(0);
    // Host-parameter remapping: host index to model index, model index to host index, the
    // product's initial forward table and one forward table per program (-1: unmapped).
    std::vector<int32_t> m_viRemapForward;
    std::vector<int32_t> m_viRemapReverse;
    std::vector<int32_t> m_viRemapInitial;
    std::vector<std::vector<int32_t>> m_vviRemapPrograms;
    bool m_bRemappingOn = false;
    // Makes forward the forward table and rebuilds the reverse table from it.
    void TakeForwardRemapping(const std::vector<int32_t>& forward);
    float m_fLastHostTempo = -1.0f;
    int32_t m_iLastTransportState = -1;
    bool m_bMirrorToRow1 = false;

    // Saved state.
    CHalvornUndoHistory m_xUndoHistory;
    int32_t m_iLastUndoRedoAction = 0;
    CHalvornMultistates m_xMultistates;
    std::map<int32_t, std::vector<uint8_t>> m_xStateImages;
    Halvorn::Snapshot m_xInitialSnapshot;
    std::set<int32_t> m_xLockedPluginParameters;
    std::set<int32_t> m_xLockedExtendedFeaturesParameters;
    bool m_bLocksSuspended = true;
    int32_t m_iLockableExtendedFeaturesParameterCount = -1;
    int32_t m_iCopyCounter = -1;
    CHalvornInstanceSettings m_xInstanceSettings;
    CHalvornExtendedValues m_xExtendedValues;
    bool m_bChunkSurplus = false;
    int32_t m_iDefaultProgramNumber = -1;
    int32_t m_iLegacyLeadingValue = 0;
    std::vector<std::string> m_vImpulseResponseNames;
};
