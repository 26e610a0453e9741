// CHalvornEngineMulti: the engine that hosts other plug-ins as modules. Besides the product's own
// circuit model, which it runs exactly like CHalvornEngine, it keeps a row of modules, each able
// to hold one hosted plug-in (VST 2 or VST 3) in a slot of the process-wide plug-in multiplexer.
// The product's hardware mapping says which modules exist, which surface controls and meters
// belong to which module and which hosted parameter each control drives (its page tables).
//
// Host parameter i is at the same time model parameter i and surface parameter i; the surface
// parameter says what it does (drives a hosted parameter, switches a module, solos, is a macro).
//
// Threads: construction, destruction, module loads (LoadModule), text and range queries run on
// the host's main thread; the module load holds the busy spin flag and the engine mutex for its
// whole length. SetParameterValue never waits: concurrent setters do not exclude each other, the
// model takes every value at once, and a change that meets a reconfiguration (or changes held back
// before it) waits in a lock-free queue and reaches the plug-in, in order, once the reconfiguration
// is over. Hosted plug-ins report their own parameter changes from any thread (ReportModuleParameter):
// while a module is being reconfigured those wait in a lock-free queue that the load drains once
// it has released the mutex. Process runs on the audio thread without locks or allocation; it
// reaches hosted plug-ins only through the multiplexer's reader-counted slots, so a module may be
// loaded or emptied while the audio thread runs.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "CHalvornEngine.h"
#include "CHalvornHWMapping.h"
#include "CHalvornHWParameter.h"
#include "CHalvornHWSubSystem.h"
#include "CHalvornHeldChanges.h"
#include "CHalvornPendingReports.h"
#include "HalvornOSTypes.h"
#include "HalvornVersioned.h"

class CHalvornOS;
class CHalvornPluginMux;
struct CHalvornPluginLoadRequest;

// What a product (or a test) hands the multi-module engine besides the base engine's arguments.
struct HalvornMultiEngineSetup
{
    // The product's name; only the control surface's own product ("Mixdeck 1", exactly) takes
    // the multiplexer's sample rate at construction.
    std::string sProductName;
    // The hardware mapping; none means a mapping over the product's mapping source and the
    // installed map files.
    std::unique_ptr<CHalvornHWMapping> pxMapping;
    // The product's rig-bay factory; none means the registered process-wide one.
    HalvornRigBayFactory pfnRigBayFactory = nullptr;
    bool bMacrosEnabled = false;
    // Preload configuration of the product (all off in every deliverable): warm every module key
    // of the mapping source's collections, or every page table of the listed map types.
    bool bPreloadMappedKeys = false;
    bool bPreloadByType = false;
    std::vector<int32_t> viPreloadTypes;
    // The product's side-chain switch: the process's side-chain support while nothing has decided
    // it (the effect clears it when its settings turn external side chains off).
    bool bSideChainSupport = false;
};

// The class is built in four source files: CHalvornEngineMulti.cpp (construction, rate, block size,
// latency, visible parameters, macros, the pending-change queue, the audio path with the input and
// output processing blocks, module state and the processing blocks' queries),
// CHalvornEngineMultiLoad.cpp (LoadModule), CHalvornEngineMultiPages.cpp (module pages and their
// controls) and CHalvornEngineMultiParameters.cpp (module rows, surface parameters, texts,
// custom-value links, reports from hosted plug-ins, block prologue, solo, bypass).
// Where an operation overrides a base virtual of another name, the comment gives its other name.
class CHalvornEngineMulti : public CHalvornEngine
{
public:
    static constexpr const char* kSurfaceProductName = "Mixdeck 1";
    static constexpr int kReservedParameters = 20;
    static constexpr int kQueueSlots = 2048;
    static constexpr uint64_t kQueueLapShift = 11;
    // A slot parameter carries its module's mux slot id as id / kSlotScale; 1.0 for an empty module.
    static constexpr float kSlotScale = 100000.0f;
    static constexpr const char* kSlaveName = "---- Slave ----";
    static constexpr const char* kModuleTextSeparator = " ### ";

    // Load results of LoadModule.
    static constexpr int kLoadNoChange = 0;
    static constexpr int kLoadLoaded = 1;
    static constexpr int kLoadFailed = 2;
    static constexpr int kLoadEmptied = 3;

    // The same arguments as the base engine's; the product's setup from the instance factory.
    CHalvornEngineMulti(int iNoRigBays, PluginFormatSettings* pxSettings, int iRigBayArgument,
                        HalvornMultiEngineSetup xSetup = HalvornMultiEngineSetup());
    ~CHalvornEngineMulti() override;

    // ---- sample rate, block size, latency ----
    void SetSampleRate(int iRate) override;   // ApplySampleRate (rate, lock)
    void SetBlockSize(int iFrames) override;  // SetBlockSize (frames, no barrier)
    // With bBarrier it returns only after any holder of the engine mutex has let go.
    void SetBlockSize(int iFrames, bool bBarrier);
    int UpdateLatency() override;
    // Main thread: follows the latency changes hosted modules announced (their dry paths are
    // rebuilt, the engine's latency recomputed and the responder told). True when there was one.
    // A main-thread timer of the engine calls it.
    bool FollowModuleLatencyChanges();
    // The base's, then the processing blocks' channels: two inputs (four with side-chain support)
    // and two outputs.
    void SetHostChannels(int iInputs, int iOutputs) override;
    void ApplySampleRate(int iRate, bool bLock);

    // ---- module rows ----
    float GetModuleMeterValue(int iModule, int iIndex, bool bMeterNumbering) const override;
    bool QueryModuleEngineFlag(int iValue, int iModule) const override;
    int GetModuleParameterCount(int iModule) const override;
    int GetModuleVisibleParameterCount(int iModule) const override;
    int GetModuleFirstTypedParameter(int iModule) const override;
    float GetModuleLatencyMs(int iModule) const override;
    float GetModuleMakeupGain(int iModule) const override;
    bool GetModuleEstimatesDisplayCurves(int iModule) const override;
    bool ModuleStateEquals(int iModule, const std::string& sData, bool bFlag) const override;
    void NotifyModuleEditor(int iModule) override;
    // The model's request for the hosted modules: every module holding a plug-in is notified.
    void ForwardToModules() override;
    int GetModuleInputCount(int iModule) const override;
    int GetModuleOutputCount(int iModule) const override;
    bool IsModuleInstrument(int iModule) const override;
    bool ModuleHasSideChainInput(int iModule) const override;
    std::string GetModuleInfoString(int iModule) const override;
    bool QueryModuleModelFlag(void* pA, void* pB, int iModule, void* pD) const override;
    void SendModuleHubMessage(int iModule, const Halvorn::Interface::Hub::Message& xMessage) override;
    bool ModuleHasChunks(int iModule) const override;
    std::vector<uint8_t> GetModuleChunk(int iModule) const override;                   // GetModuleState
    void SetModuleChunk(int iModule, const std::vector<uint8_t>& vuBytes) override;    // SetModuleState
    void SendModuleVersions(int iModule, void* pA, void* pB, int iC) override;
    void SetModuleStringList(int iModule, const std::vector<std::string>& vsTexts) override;
    std::vector<std::string> GetModuleStringList(int iModule) const override;
    int FindModuleIndex(int iMuxSlotId) const override;                                 // FindModuleBySlot
    // Each module's key, layer and the display name the mapping gives them.
    std::vector<HalvornModuleListEntry> GetModuleList() const override;
    // The mapping's modules by key with their first map name; a module is usable when the mapping
    // has that page table and its plug-in is there.
    std::map<std::string, std::string> GetModuleMapNames() const override;
    bool IsModuleUsable(const std::string& sKey, const std::string& sMapName) const override;
    // The input processing block.
    int GetCurrentModuleIndex() const override { return m_iInputModule; }
    // Through the hosted plug-in's model-event request.
    int PostModuleEvent(int iModule, int iEventId, void* pData) override;
    // What the hosted plug-in's probe request answers; none for a plug-in without one.
    std::shared_ptr<CHalvornSignalMetering> GetModuleMetering(int iModule) const override;
    void SetPluginResponder(IPluginResponder* pxOwner) override;                       // SetModuleOwner

    // ---- surface parameters ----
    bool IsParameterControllable(int iIndex) const override;
    bool IsParameterPlainToggle(int iIndex) const override;
    void SetParameterValue(int iIndex, float fValue) override;   // flags 0
    void SetParameterValue(int iIndex, int iFlags, float fValue);
    float GetParameterDefault(int iIndex) const override;
    std::string GetParameterLabel(int iIndex, int iMaxLength) const override;         // GetParameterLongName
    std::string GetParameterDisplay(int iIndex, int iMaxLength) const override;
    std::string GetParameterDisplayForValue(int iIndex, int iMaxLength, float fValue) const override;
    bool ParseParameterText(int iIndex, const std::string& sText, float& fResult) const override;
    std::string GetHostParameterName(int iIndex, int iMaxLength) const override;
    // The changed flag of surface parameter iIndex as last published; any thread, no lock.
    bool GetHardwareParameterFlag(int iIndex) const override;
    int GetHostParameterStepCount(int iIndex) const override;
    int GetParameterQuantisation(int iIndex) const override;
    bool IsHostParameterStepped(int iIndex) const override;
    bool IsCustomParameterControl(int iIndex) const override;
    float ToParameterRange(int iIndex, float fX) const override;
    float FromParameterRange(int iIndex, float fValue) const override;
    bool IsDrivenParameter(int iIndex) const override;
    float GetDrivingValue(int iIndex) const override;
    int GetDrivingParameter(int iIndex) const override;
    int GetReservedParameterCount() const override { return kReservedParameters; }
    // The model sizes its second table (its reserved parameter range) with this count.
    int GetSecondTableCount() const override { return kReservedParameters; }
    int GetParameterState(int iIndex) const override;
    float ValueToDisplayNumber(int iIndex, float fValue) const override;
    float DisplayNumberToValue(int iIndex, float fNumber) const override;
    bool HasParameterTarget(int iIndex) const override;
    bool IsParameterHiddenFromHost(int iIndex) const override;
    void ForwardModuleParameterChange(int iMuxSlotId, int iTarget, float fValue) override;  // ReportModuleParameter
    void EnableModuleParameterMapping(bool bOn) override;                                   // SetParameterFeedback
    std::vector<HalvornSubpluginEntry> GetSubpluginsOfType(int iType) const override;
    void RebuildVisibleParameters() override;
    // The host sees the visible-parameter table: its count, and its entries in their order.
    int GetVisibleParameterCount() const override;
    int GetVisibleParameter(int iVisible) const override;
    int FindVisibleParameter(int iParameter) const override;

    // ---- mapping source forwards ----
    int MappingSourceCallA(int iA, int iB) override;
    int MappingSourceCallB(int iA, int iB) override;
    int MappingSourceCallC(int iA, int iB) override;
    int MappingSourceCallD(int iA, int iB) override;
    std::string GetHardwareDisplayName(const std::string& sKey, const std::string& sLayer) const override;
    std::vector<std::string> GetHardwarePluginKeys() const override;
    std::vector<std::string> GetHardwarePluginMapNames() const override;

    // ---- processing, bypass, model switch ----
    void Process(float** ppfIn, float** ppfOut, int iFrames, float** ppfSideChain, int iSideChainCount,
                 int iEventMode, void* pEvents, HalvornHostSync* pSync) override;
    void ProcessAlternate(double** ppdIn, double** ppdOut, int iFrames, double** ppdSideChain, int iSideChainCount,
                          int iEventMode, void* pEvents, HalvornHostSync* pSync) override;
    void RunModelControl(bool bChanged, int iA, int iB, int iC, int iD, void* p) override;
    void ResetProcessing() override;
    void SetBypass(bool bOn) override;
    // Transport: every module's hosted plug-in first (tempo, host switch, song position), then
    // the product's model.
    void SetTempo(float fBpm) override;
    void SetPositionMode(int iMode) override;
    void SetSongPosition(double dPosition) override;
    // The curve of module iModule when it hosts a plug-in (its display data through the
    // multiplexer; pbLater is set when the plug-in measures it and sends it later as a message);
    // otherwise the product model's curve. A curve index (CalculateDisplayCurve) is always the
    // product model's.
    bool CalculateModuleDisplayCurve(float* pfCurve, const float* pfPositions, int iCount, int iModule,
                                     const float* pfKnobValues, bool* pbLater = nullptr) override;
    bool GetControlFlagA() const override;        // GetModelSwitch: false
    void SetControlFlagA(bool b) override;        // SetModelSwitch: nothing
    bool IsMultiModule() const override { return true; }
    bool IsReconfiguring() const override { return m_bReconfiguring.load(); }

    // ---- modules ----
    // Fills, switches the layer of, reloads or empties module iModule (LoadSubpluginIntoModule):
    // kLoadNoChange, kLoadLoaded, kLoadFailed or kLoadEmptied.
    int LoadModule(const std::string& sKey, const std::string& sLayer, int iModule, bool bApplyStoredValues,
                   IPluginResponder* pxListener, bool bNotifyCleared) override;
    void SetModuleLayer(int iModule, const std::string& sLayer) override;
    // Why the module's last load failed, in words (empty when it loaded or was never loaded).
    std::string GetModuleLoadFailure(int iModule) const;
    // The module's status as the model's slot table and the surface carry it: its last load
    // result (1 loaded, otherwise the multiplexer's code of the failed load); -1 for a module that
    // holds no plug-in key or an index outside the modules.
    int GetModuleIntA(int iModule) const override;
    void SetModuleText(int iModule, const std::string& sText) override;
    std::string GetModuleName(int iIndex) const override;
    std::string GetModuleVersionText(int iIndex) const override;
    std::string GetModuleInfoText() const override;
    bool LoadProcessingBlocks() override;
    void ResetModuleParameters() override;
    float GetModuleParameter(int iIndex) const override;
    std::string GetModuleParameterName(int iIndex) const override;
    std::string GetModuleParameterDisplayForValue(int iIndex, float fValue) const override;
    std::string GetModuleParameterLabel(int iIndex) const override;
    bool ModuleStringToParameter(int iIndex, const std::string& sText, float& fResult) const override;
    std::string GetModuleVendorVersion() const override;
    std::string GetModuleProductName() const override;

    // ---- macros ----
    void SetMacros(const std::vector<Halvorn::Macro>& vxMacros) override;
    void SetMacro(const Halvorn::Macro& xMacro) override;
    void RemoveMacro(int iId) override;

    // ---- module pages and custom-value links ----
    void ApplyModulePage(int iModule, bool bApplyStoredValues);
    void SetModuleSwitchedOff(int iModule, bool bOff);
    void ApplyFixedModuleValues(int iModule) override;
    void RelinkModuleControls(int iModule);
    void ReleaseModuleLinks(int iModule);
    void ClearModuleControls(int iModule, bool bNotify);
    bool RefreshModuleControlStates(int iModule);
    void LinkCustomValue(int iControl, int iTarget);
    void UnlinkCustomValue(int iControl, bool bFollowUp);
    void ResendCustomValue(int iControl);

    // ---- inspection (tests, the model's queries) ----
    int GetModuleCount() const { return static_cast<int>(m_vxModules.size()); }
    // Copies taken under the engine mutex.
    std::vector<CHalvornHWSubSystem> GetModules() const;
    std::vector<CHalvornHWParameter> GetSurfaceParameters() const;
    std::vector<CHalvornHWParameter> GetSurfaceMeters() const;
    std::vector<int32_t> GetVisibleParameterTable() const;
    const std::vector<int32_t>& GetMeterParameterTable() const { return m_viMeterParameters; }
    const std::vector<int32_t>& GetModulePositionTable() const { return m_viModulePositions; }
    int GetInputModuleIndex() const override { return m_iInputModule; }
    int GetOutputModuleIndex() const override { return m_iOutputModule; }
    bool IsModuleOversampling() const { return m_bModuleOversampling; }
    bool GetSoloState() const { return m_bSoloState.load(); }
    const std::string& GetBlocksFailedMessage() const { return m_sBlocksFailedMessage; }
    int GetSoloControlIndex() const { return m_iSoloControl; }
    // The process-wide number of soloed instances.
    static int GetSoloCount();
    CHalvornHWMapping* GetMapping() const { return m_pxMapping.get(); }
    // The module rate factor of a module: the model's module rate while module oversampling is on,
    // 1 for the processing blocks or with oversampling off.
    int GetModuleRateFactor(int iModule) const;

    // Pending changes from hosted plug-ins while a module is reconfigured (lock-free, any thread).
    // A change queued with a mux slot is a report not yet resolved (iIndex is the hosted plug-in's
    // parameter): it is resolved against the modules' bindings when it is drained.
    bool QueuePendingChange(int32_t iIndex, float fValue, int32_t iSlot = -1);
    bool TakePendingChange(int32_t* piIndex, float* pfValue, int32_t* piSlot = nullptr);

protected:
    void RunInputProcessingBlock(float** ppfIn, float** ppfOut, int iFrames) override;
    void RunOutputProcessingBlock(float** ppfOut, int iFrames) override;

    // What runs ahead of every audio block: the solo mute and the oversampling switch.
    void RunBlockPrologue();
    bool IsValidModule(int iModule) const { return iModule >= 0 && iModule < static_cast<int>(m_vxModules.size()); }
    // The module's mux slot (-1 when the index is invalid or the module holds none).
    int32_t ModuleSlot(int iModule) const;
    // The model parameter whose name is sName; -1 when the current model has none.
    int FindModelParameter(const std::string& sName) const;
    void SetSlotParameter(int iModule);
    void LoadConstructionModules();
    void StartPreloader(const HalvornMultiEngineSetup& xSetup);
    void DrainPendingChanges(IPluginResponder* pxListener);
    // Drains them to the first module listener (every module has the model's responder); leaves
    // them while no module has one.
    void DrainToModuleListener();
    // The busy flag: held by whatever rebinds modules or controls (a module load, the macros'
    // refresh, a custom-linking control). AcquireBusy spins for the flag, then for the host
    // changes being applied to finish; the thread holding it may take it again. ReleaseBusy lets it
    // go and applies the host changes held back meanwhile.
    void AcquireBusy();
    void ReleaseBusy();
    bool HoldsBusy() const;
    // Applies the host changes held back, as far as it can without waiting (any thread).
    void ApplyHeldValues();

    void UnloadAllModules();
    // A module whose load failed gives its slot back: it is empty, its last load result says why.
    void ReleaseFailedSlot(int iModule);
    // Ends the probes the model added in the module's hosted plug-in (they point into its
    // metering); called before that plug-in is unloaded or replaced.
    void EndModuleProbes(int iModule);
    bool IsExtendedFeaturesOn() const;
    void BuildMeterTable();
    // The current model's module rate (1 without a model).
    int CurrentModuleRate() const;
    // The first (or last) page table of a key and layer ("<standard>" looked up as "Default").
    const CHalvornPluginPagetable* FindPagetable(const std::string& sKey, const std::string& sLayer, bool bLast) const;
    void RefreshModules(const std::set<int>& xModules);
    // The process multiplexer and the module's slot in it (read under the engine mutex); nullptr
    // when there is no multiplexer or the module holds no slot.
    CHalvornPluginMux* LockedModuleMux(int iModule, int32_t& iSlot) const;
    // A module row: asks the module's hosted plug-in through the multiplexer (without holding the
    // engine mutex) and gives its answer, or xNone when the module holds no slot.
    template <typename T, typename R, typename... Params, typename... Args>
    T AskModule(int iModule, T xNone, R (CHalvornPluginMux::*pfnAsk)(int32_t, Params...), Args&&... args) const
    {
        int32_t iSlot = -1;
        CHalvornPluginMux* pxMux = LockedModuleMux(iModule, iSlot);
        return pxMux ? static_cast<T>((pxMux->*pfnAsk)(iSlot, std::forward<Args>(args)...)) : xNone;
    }
    // The same for a row that only tells the plug-in something.
    template <typename... Params, typename... Args>
    void TellModule(int iModule, void (CHalvornPluginMux::*pfnTell)(int32_t, Params...), Args&&... args) const
    {
        int32_t iSlot = -1;
        if (CHalvornPluginMux* pxMux = LockedModuleMux(iModule, iSlot))
            (pxMux->*pfnTell)(iSlot, std::forward<Args>(args)...);
    }
    // Hands the processing blocks' slots to the audio thread and every module's slot and listener
    // to the lock-free views below; called whenever they change (under the engine mutex).
    void PublishBlockSlots();
    // Audio thread: one processing block through the multiplexer; false when nothing ran.
    bool RunBlock(int32_t iSlot, float** ppfIn, float** ppfOut, int iFrames, bool bSideChain);
    void SendEngineValues();

    // ---- base-engine data of the multi-module engine ----
    std::vector<CHalvornHWSubSystem> m_vxModules;
    std::vector<IPluginResponder*> m_vpxModuleListeners;   // one per module; null until a load names one
    mutable std::recursive_mutex m_mtxEngine;
    std::atomic<uint8_t> m_uBusy{0};
    int32_t m_iInputModule = -1;
    int32_t m_iOutputModule = -1;
    std::vector<int32_t> m_viVisibleParameters;
    int32_t m_iVisibleCount = 0;

    // The main-thread timer that follows the modules' latency changes, and the responder it tells.
    static constexpr int32_t kLatencyFollowIntervalMs = 50;
    static void OnLatencyTimer(void* pContext);
    TimerCallback m_xLatencyTimer;
    HalvornTimerHandle m_hLatencyTimer = nullptr;
    std::atomic<IPluginResponder*> m_pxLatencyResponder{nullptr};

    // ---- own fields ----
    std::atomic<uint8_t> m_uBypassState{0};   // the engine bypass; read by the automation thread
    std::unique_ptr<CHalvornOS> m_pxOS;
    std::unique_ptr<CHalvornHWMapping> m_pxMapping;
    std::vector<CHalvornHWParameter> m_vxSurfaceParameters;
    std::vector<CHalvornHWParameter> m_vxSurfaceMeters;
    int32_t m_iSoloControl = -1;
    int32_t m_iSoloMuteParameter = -1;
    int32_t m_iMuteParameter = -1;
    int32_t m_iOversamplingParameter = -1;
    std::atomic<bool> m_bModuleOversampling{true};   // read by the block prologue on the audio thread
    std::unique_ptr<IHalvornSpectrumAnalyser> m_pxFftA;
    std::unique_ptr<IHalvornSpectrumAnalyser> m_pxFftB;
    std::vector<std::string> m_vsModuleTexts;
    std::atomic<bool> m_bSoloState{false};
    std::vector<int32_t> m_viMeterParameters;
    std::vector<int32_t> m_viModulePositions;
    std::atomic<bool> m_bParameterFeedback{true};

    // Pending-change queue (changes reported by hosted plug-ins while modules are reconfigured).
    CHalvornPendingReports m_xReports;
    std::atomic<bool> m_bReconfiguring{false};
    // Whether queued reports must stay queued: a rebinding holds the busy flag, or the modules are
    // being reconfigured. Whoever ends that drains the queue.
    bool ReportsMustWait() const;

    // Host changes: the setters that are applying a change to the plug-ins now (a rebinding waits
    // for them) and the changes held back while the busy flag was held, in order.
    std::atomic<int32_t> m_iSettersIn{0};
    CHalvornHeldChanges m_xHeldChanges;
    std::atomic<uint64_t> m_uBusyOwner{0};   // the thread holding the busy flag (0: none)
    int m_iBusyDepth = 0;                    // touched by that thread only
    // Which surface parameters are custom-linking controls (they rebind others, so they are set as
    // a rebinding); written with the bindings, read by the setters without a lock.
    std::unique_ptr<std::atomic<bool>[]> m_abLinkingControlNow;
    // The surface parameters' changed flags for readers without the mutex (the host's parameter
    // path); copied whenever the module slots are published and whenever a page, a clear or a
    // refresh may have changed a control's state.
    std::unique_ptr<std::atomic<bool>[]> m_abHardwareFlagNow;
    size_t m_uHardwareFlagCount = 0;
    void PublishHardwareFlags();

    std::string m_sProductName;
    // Why each module's last load failed (under the engine mutex), by module index.
    std::map<int, std::string> m_xModuleLoadFailures;
    // Loads the module's plug-in through the multiplexer and keeps the reason of a failure.
    int32_t LoadIntoModuleSlot(int iModule, const CHalvornPluginLoadRequest& xRequest);
    // The product's side-chain switch. Whether the processing blocks take side-chain channels is
    // the process's side-chain support, read at each use: the effect, built after its engine, may
    // still clear it.
    bool m_bProductSideChainSupport = false;
    bool SideChainSupport() const;
    // What LoadProcessingBlocks told the user; empty while the blocks are loaded.
    std::string m_sBlocksFailedMessage;

    // The processing blocks' slots as the audio thread reads them (-1: none).
    std::atomic<int32_t> m_iInputSlot{-1};
    std::atomic<int32_t> m_iOutputSlot{-1};
    // Each module's slot and listener for threads that must not wait for the engine mutex (hosted
    // plug-ins report from their own threads, possibly while a load holding the mutex waits for
    // them to leave their slot): lock-free copies of the module records' fields.
    int ModuleCountNow() const { return m_iModuleCountNow.load(std::memory_order_acquire); }
    int32_t ModuleSlotNow(int iModule) const
    {
        return iModule >= 0 && iModule < ModuleCountNow() ? m_aiModuleSlotsNow[static_cast<size_t>(iModule)].load() : -1;
    }
    IPluginResponder* ModuleListenerNow(int iModule) const
    {
        return iModule >= 0 && iModule < ModuleCountNow() ? m_apxModuleListenersNow[static_cast<size_t>(iModule)].load()
                                                           : nullptr;
    }
    std::unique_ptr<std::atomic<int32_t>[]> m_aiModuleSlotsNow;
    std::unique_ptr<std::atomic<IPluginResponder*>[]> m_apxModuleListenersNow;
    // Whether the module holds a processing block (which runs at the host rate), for the same
    // readers; the module rate factor as GetModuleRateFactor gives it, without the mutex.
    std::unique_ptr<std::atomic<bool>[]> m_abModuleBlockNow;
    int ModuleRateFactorNow(int iModule) const;
    std::atomic<int> m_iModuleCountNow{0};
    // The visible-parameter table for the threads the host calls parameters from (its automation
    // and audio threads, and hosted plug-ins reporting changes, must not wait for the engine
    // mutex): the parameter shown at each position h, and the reverse, one entry per surface
    // parameter (-1: not shown). A rebuild publishes a new table whole: a reader sees the old one
    // or the new one, never one being filled.
    struct VisibleTable
    {
        std::vector<int32_t> viShown;
        std::vector<int32_t> viPosition;
    };
    HalvornVersioned<VisibleTable> m_xVisibleNow;
    // Each module's own on/off switch (its module on/off control). The host's automation writes it
    // and the bypass reads it on the main thread, so the engine keeps it here rather than in the
    // module record.
    std::unique_ptr<std::atomic<bool>[]> m_abModuleOffNow;
    int m_iModuleOffCount = 0;   // fixed at construction
    bool IsModuleOff(int iModule) const
    {
        return iModule >= 0 && iModule < m_iModuleOffCount && m_abModuleOffNow[static_cast<size_t>(iModule)].load();
    }
    void SetModuleOff(int iModule, bool bOff);
    // Switches the module's plug-in as its switch and the engine bypass ask, and again until both
    // read the same after the switch: whichever thread changed one last, its word stands.
    void ApplyModuleSwitch(int iModule);
    // The side-chain channels of the block being processed (audio thread only).
    float** m_ppfBlockSideChain = nullptr;
    int m_iBlockSideChainCount = 0;
    // The engine-level values last sent to the processing blocks (audio thread only).
    // Channel pointers handed to a processing block (audio thread only).
    static constexpr int kMaxBlockChannels = 32;
    std::array<float*, kMaxBlockChannels> m_apfBlockInputs{};
    std::array<float*, kMaxBlockChannels> m_apfBlockOutputs{};

    // ---- pages and parameters: helpers ----
private:
    // The fields of a surface parameter that the text queries need, copied under the engine mutex
    // so that the hosted plug-in is asked without holding it.
    struct SurfaceView
    {
        bool bValid = false;
        int32_t iState = 0;
        int32_t iModule = -1;
        int32_t iSlot = -1;
        int32_t iTarget = -1;
        float fMinimum = 0.0f;
        float fMaximum = 1.0f;
        bool bSquared = false;
        bool bCustom = false;
        std::string sCustomName;
        bool bCustomValue = false;
        int32_t iCustomGroup = -1;
        std::string sDisplayName;
        std::string sModuleText;   // of the module whose texts name a custom-value control
        bool HasModuleCall() const { return iSlot >= 0 && iTarget != -1; }
        float ToRange(float fX) const;   // squared first for a squared parameter
        float FromRange(float fValue) const;
    };
    SurfaceView ViewSurface(int iIndex) const;
    bool IsSurfaceIndex(int iIndex) const;
    IHalvornHWMapSource* MapSource() const;
    // The surface parameter a custom-parameter control's value names (index / 100000); -1 when the
    // value names none.
    static int ChosenParameter(float fValue);
    // The first custom-value control of a group that belongs to (or was linked from) a module.
    int FindCustomValueControl(int32_t iGroup, int iModule, int iExcept) const;
    // The module's page table by key and layer: the first match, or the last with bLast.
    const CHalvornPluginPagetable* FindModulePagetable(int iModule, bool bLast) const;
    void SendSurfaceValue(CHalvornPluginMux& xMux, int32_t iSlot, const CHalvornHWParameter& xParameter,
                          float fValue, bool bFlag);
    void ApplyCustomControl(int iIndex, int iModule, float fValue);
    void SendHostValue(int iIndex, int iModule, int iFlags, float fValue);
    void SetSolo(bool bOn);
    // Host changes: sent through the current bindings, held back while the busy flag is held, and
    // applied in order once it is free.
    bool EnterSetter();
    void LeaveSetter() { m_iSettersIn.fetch_sub(1, std::memory_order_seq_cst); }
    void ApplyHostValue(int iIndex, int iFlags, float fValue);
    // A macro control (state 8) drives the linked followers of the macro with its id.
    void DriveMacroFollowers(int iMacroId, float fValue);
    void HoldHostValue(int iIndex, int iFlags, float fValue);
    void PublishLinkingControls();
    bool IsLinkingControlNow(int iIndex) const;
    // A report of a hosted plug-in resolved against the bindings: the module's listener, the
    // surface parameter and its normalised value; false when the report names no control.
    bool ResolveReport(int32_t iSlot, int32_t iTarget, float fValue, IPluginResponder*& rpxListener, int& riIndex,
                       float& rfValue) const;
    void RememberOwnTarget(int iControl);
    void HandOver(int iControl, int iTarget);
};
