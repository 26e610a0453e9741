// CHalvornEngine stands between the effect and its model on one side and the per-rate circuit
// models on the other. It keeps one rig bay per sample rate it has met, switches between them
// (carrying parameter values and state over), forwards every parameter, name, value-text, meter,
// transport and processing request to the current model, and runs that model on each audio block
// without locks or allocation. It owns the signal metering, two spectrum taps, the engine-level
// parameter ring, the patch-graph queue and (when the product enables macros) the macro set.
//
// Threads: construction, destruction, SetSampleRate and every parameter operation run on the
// control side (host main thread); Process / ProcessAlternate run on the audio thread. The current
// rig bay is published through an atomic pointer; SetSampleRate waits until the audio thread has
// left the previous one before it returns.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CHalvornMacroSet.h"
#include "CHalvornPatchQueue.h"
#include "CHalvornRingBufferIndex.h"
#include "CHalvornRigBay.h"
#include "CHalvornSignalMetering.h"
#include "HalvornSpectrumTap.h"
#include "IHalvornPluginResponder.h"
#include "PluginFormatSettings.h"

namespace Halvorn::Interface::Hub {
class Message;
}

// One entry of a sub-plug-in list: a page table's display name, plug-in key and map name.
struct HalvornSubpluginEntry
{
    std::string sDisplayName;
    std::string sPluginKey;
    std::string sMapName;
    bool operator==(const HalvornSubpluginEntry& o) const
    {
        return sDisplayName == o.sDisplayName && sPluginKey == o.sPluginKey && sMapName == o.sMapName;
    }
};

// One module of an engine's module list: the plug-in key it holds, the layer of its maps and the
// display name the two give in the engine's hardware mapping.
struct HalvornModuleListEntry
{
    std::string sKey;
    std::string sLayer;
    std::string sText;
};

class CHalvornEngine
{
public:
    // The interface through which an engine (and its hosted modules) report to the model.
    using IPluginResponder = IHalvornPluginResponder;

    struct EngineParameterEntry
    {
        int32_t iIndex = 0;
        float fValue = 0.0f;
    };

    static constexpr int kParameterRingCapacity = 20000;
    static constexpr int kFirstExtraParameter = 10;
    static constexpr int kExtraParameterEnd = 20;

    // noRigBays: when non-zero no rig bay is ever created. rigBayArgument is handed to every rig
    // bay. pfnFactory: the product's rig-bay factory; none means the registered process-wide one.
    CHalvornEngine(int iNoRigBays, PluginFormatSettings* pxSettings, int iRigBayArgument,
                   HalvornRigBayFactory pfnFactory = nullptr, bool bMacrosEnabled = false);
    virtual ~CHalvornEngine();

    CHalvornEngine(const CHalvornEngine&) = delete;
    CHalvornEngine& operator=(const CHalvornEngine&) = delete;

    // ---- construction, sample rate, latency ----
    virtual void SetSampleRate(int iRate);
    int GetSampleRate() const { return m_iSampleRate; }
    virtual bool IsRateNative() const;
    virtual std::string GetWarningText() const;
    virtual int UpdateLatency();
    int GetLatency() const { return m_iLatency.load(); }
    void SetFormatSettings(PluginFormatSettings* pxSettings) { m_pxFormatSettings = pxSettings; }
    PluginFormatSettings* GetFormatSettings() const { return m_pxFormatSettings; }
    virtual void SetHostChannels(int iInputs, int iOutputs);
    virtual void SetBlockSize(int iFrames);
    virtual int GetBlockSize() const { return m_iBlockSize; }
    virtual void SetHostFlag(bool b) { m_bHostFlag = b; }
    virtual bool GetHostFlag() const { return m_bHostFlag; }
    virtual std::vector<uint8_t> GetModelState() const;
    virtual void SetModelState(const std::vector<uint8_t>& vuBytes);
    static int GetEngineCount();

    // ---- parameters ----
    virtual int GetVisibleParameterCount() const;
    virtual int GetParameterCount() const;
    virtual std::string GetParameterName(int iIndex, int iMaxLength) const;
    virtual int GetParameterStepCount(int iIndex) const;
    virtual int64_t GetParameterId(int iIndex) const;
    virtual int GetParameterStepKind(int iIndex) const;
    virtual void SetParameterName(int iIndex, const std::string& sName);
    virtual void SetParameterValueByName(const std::string& sName, float fValue);
    virtual void SetParameterValue(int iIndex, float fValue);
    virtual float GetParameterValue(int iIndex) const;
    virtual float GetParameterDefault(int iIndex) const;
    virtual std::string GetParameterLabel(int iIndex, int iMaxLength) const;
    virtual std::string GetParameterShortName(int iIndex, int iMaxLength) const;
    virtual std::string GetParameterDisplay(int iIndex, int iMaxLength) const;
    virtual std::string GetParameterDisplayForValue(int iIndex, int iMaxLength, float fValue) const;
    virtual bool ParseParameterText(int iIndex, const std::string& sText, float& fResult) const;
    virtual std::string GetParameterIdString(int iIndex) const;
    virtual int FindParameterById(const std::string& sId) const;
    virtual void SetParameterValueQuantised(int iIndex, float fValue);
    virtual bool IsParameterAutomatable(int iIndex) const;
    virtual float DisplayNumberToValue(int iIndex, float fNumber) const { return 0.0f; }
    virtual float ValueToDisplayNumber(int iIndex, float fValue) const { return 0.0f; }
    virtual bool GetHardwareParameterFlag(int iIndex) const { return false; }
    // The name the host is shown for parameter iIndex when the project gives none (the model's
    // module text); the multi-module engine answers from its mapping.
    virtual std::string GetHostParameterName(int iIndex, int iMaxLength) const { return "Not Implemented"; }
    static int GetFirstExtraParameter() { return kFirstExtraParameter; }
    static int GetExtraParameterEnd() { return kExtraParameterEnd; }
    static int GetTotalParameterCount() { return kExtraParameterEnd; }
    virtual int GetReservedParameterCount() const { return 0; }
    virtual int GetSecondTableCount() const { return 0; }
    // The model's engine-level value (10..19) for the audio thread; false when the ring is full.
    bool PostEngineParameter(int iIndex, float fValue);

    // ---- meters ----
    virtual int GetMeterCount(bool bVisibleOnly) const;
    virtual int FindFirstMeterOfKind1() const;
    virtual std::string GetMeterName(int iIndex, bool bVisibleOnly) const;
    virtual float GetMeterValue(int iIndex, bool bVisibleOnly);
    virtual void SetMeterValue(int iIndex, float fValue);
    virtual int GetMeterKind(int iIndex, bool bVisibleOnly) const;
    virtual bool IsMeterVisible(int iIndex) const;
    virtual const std::vector<float>& GetMeterValues() const;

    // ---- bypass, transport, model inputs ----
    virtual void SetTempo(float fBpm);
    virtual bool IsTempoValid() const;
    virtual void SetPositionMode(int iMode);
    virtual void SetSongPosition(double dPosition);
    virtual void SetAuxTableA(uint8_t* pTable);
    virtual void SetAuxTableB(uint8_t* pTable);
    virtual int PostModelEvent(int iId, int64_t llValue, float fValue);
    virtual void SetModelWord(int iWord);
    virtual void SetBypass(bool bOn);
    virtual bool GetBypass() const;
    virtual void SetSmoothBypass(bool bOn);
    virtual bool GetSmoothBypass() const;
    virtual bool GetControlFlagA() const;
    virtual void SetControlFlagA(bool b);
    bool GetModelSwitch() const { return GetControlFlagA(); }
    void SetModelSwitch(bool b) { SetControlFlagA(b); }
    virtual bool IsOutputSilent() const;
    virtual bool IsEnabled() const;
    virtual void SetSmoothing(bool bOn);
    void SetParameterSmoothing(bool bOn) { SetSmoothing(bOn); }
    virtual bool TakeModelStateReset() { return false; }
    virtual int GetMaxBlockSize() const;
    // Display curve iCurveIndex of the running circuit model: what the equaliser-curve probes and
    // the host's display-curve request draw. pbLater, when given, says whether the curve will come
    // later as a message (never here).
    virtual bool CalculateDisplayCurve(float* pfCurve, const float* pfFrequencies, int iCount, int iCurveIndex,
                                       const float* pfKnobValues, bool* pbLater = nullptr);
    // The curve of sub-plug-in slot iSlot as the surface asks for it. The single-model engine's
    // slots are its circuit model's curves; the multi-module engine asks the module's hosted
    // plug-in. Its makeup gain and estimate flag (GetModuleMakeupGain and
    // GetModuleEstimatesDisplayCurves) travel with the curve.
    virtual bool CalculateModuleDisplayCurve(float* pfCurve, const float* pfPositions, int iCount, int iSlot,
                                             const float* pfKnobValues, bool* pbLater = nullptr)
    {
        return CalculateDisplayCurve(pfCurve, pfPositions, iCount, iSlot, pfKnobValues, pbLater);
    }
    // The version text of the plug-in hosted in a module; "N/A" without one.
    virtual std::string GetModuleVersionText(int iIndex) const { return "N/A"; }

    // ---- audio path ----
    virtual void Process(float** ppfIn, float** ppfOut, int iFrames, float** ppfSideChain, int iSideChainCount,
                         int iEventMode, void* pEvents, HalvornHostSync* pSync);
    virtual void ProcessAlternate(double** ppdIn, double** ppdOut, int iFrames, double** ppdSideChain,
                                  int iSideChainCount, int iEventMode, void* pEvents, HalvornHostSync* pSync);
    virtual void ResetProcessing();
    virtual void RunModelControl(bool bChanged, int iA, int iB, int iC, int iD, void* p);
    bool IsModelRunning() const { return m_bModelRunning.load(); }

    // ---- spectrum taps ----
    virtual int ConfigureSpectrumTap(const SpectrumTapSetting& xSetting);
    void FeedSpectrumTap(int iFrames, float* const* ppfChannels, int iChannels);
    void FeedSpectrumTap(int iFrames, double* const* ppdChannels, int iChannels);
    void TapBlock(float* const* ppfIn, float* const* ppfOut, int iFrames, bool bBefore);
    void TapBlock(double* const* ppdIn, double* const* ppdOut, int iFrames, bool bBefore);
    virtual bool ReadSpectrum(float* pfDestination, const SpectrumTapSetting& xRequest);
    int GetTapMode() const { return m_iTapMode.load(); }

    // ---- patch graph ----
    // Builds the depth-ordered nodes and queues them for the audio thread. False when the graph
    // has a cycle (nothing queued) or the queue is full (the graph is dropped).
    virtual bool BuildPatchGraph(const std::vector<PatchForwardNodeRecord>& vxNodes);
    bool PushPatchNodes(const std::vector<PatchNode>& vxNodes) { return m_xPatchQueue.Push(vxNodes); }
    const std::vector<PatchNode>& GetCurrentPatchSet() const { return m_vvxPatchSets[m_iPatchSet]; }
    int GetPatchSetIndex() const { return m_iPatchSet; }
    // The node list of the last patch command, as it was sent (control side).
    const std::vector<PatchForwardNodeRecord>& GetPatchForwardNodes() const { return m_vxPatchMessages; }

    // ---- macros (do nothing / neutral answers when the product has no macro set) ----
    virtual void SetMacros(const std::vector<Halvorn::Macro>& vxMacros);
    virtual void SetMacro(const Halvorn::Macro& xMacro);
    virtual void RemoveMacro(int iId);
    void UpdateMacro(int iId, const Halvorn::MacroMetadata& xMetadata);
    Halvorn::Macro GetMacro(int iId) const;
    std::vector<Halvorn::Macro> GetMacros() const;
    CHalvornMacroSet* GetMacroSet() const { return m_pxMacros.get(); }

    // ---- model inputs from the model ----
    virtual void SetDawFeatureFlags(int iFlags) { m_iDawFeatureFlags = iFlags; }
    virtual int GetDawFeatureFlags() const { return m_iDawFeatureFlags; }
    virtual void SetPluginResponder(IPluginResponder* pResponder) { m_pxResponder = pResponder; }
    IPluginResponder* GetPluginResponder() const { return m_pxResponder; }
    void SetModelProcessCallback(HalvornProcessHook fnCallback);
    std::shared_ptr<CHalvornSignalMetering> GetProcessingHook() const { return m_pxMetering; }
    std::shared_ptr<CHalvornSignalMetering> GetMetering() const { return m_pxMetering; }

    // ---- modules (the multi-module engine overrides these; neutral here) ----
    virtual bool IsMultiModule() const { return false; }
    // The engine's modules in order (none here); the model takes its sub-plug-in slots from them.
    virtual std::vector<HalvornModuleListEntry> GetModuleList() const { return {}; }
    // Hosted modules presets may name: module key (plug-in id) to map name, and whether a module
    // can be used; none with a single model.
    virtual std::map<std::string, std::string> GetModuleMapNames() const { return {}; }
    virtual bool IsModuleUsable(const std::string& /*key*/, const std::string& /*mapName*/) const { return false; }
    // The module the module queries address (the input processing block); -1 without one.
    virtual int GetCurrentModuleIndex() const { return -1; }
    // A model event for the plug-in hosted by a module: 0 when delivered, -1 when the module holds
    // none. The input and output forms address the processing blocks.
    virtual int PostModuleEvent(int iModule, int iEventId, void* pData) { return -1; }
    virtual int GetInputModuleIndex() const { return -1; }
    virtual int GetOutputModuleIndex() const { return -1; }
    // The signal metering of the plug-in hosted by a module; none here.
    virtual std::shared_ptr<CHalvornSignalMetering> GetModuleMetering(int iModule) const { return nullptr; }
    // Host-visible parameter h is engine parameter GetVisibleParameter (h), and engine parameter p
    // is shown to the host at FindVisibleParameter (p); -1 where there is none. This engine shows
    // its parameters in their own order.
    virtual int GetVisibleParameter(int iVisible) const { return iVisible; }
    virtual int FindVisibleParameter(int iParameter) const { return iParameter; }
    virtual void ForwardToModules() {}
    virtual int GetModuleIntA(int iSlot) const { return -1; }
    virtual int GetModuleIntB(int iSlot) const { return -1; }
    virtual void SendModuleCommand(const std::vector<uint8_t>& vuCommand) {}
    virtual std::vector<uint8_t> GetModuleChunk(int iModule) const { return {}; }
    virtual void SetModuleChunk(int iModule, const std::vector<uint8_t>& vuBytes) {}
    // Float buffers for the modules (their lengths and count); the multi-module engine's business.
    virtual void SubmitModuleBuffers(float** ppfBuffers, const int* piLengths, int iCount) {}
    virtual void SetModuleStrings(const std::vector<std::string>& vsStrings) {}
    virtual int FindModuleIndex(int iMuxSlotId) const { return -1; }
    virtual void ForwardModuleParameterChange(int iMuxSlotId, int iIndex, float fValue) {}
    virtual void EnableModuleParameterMapping(bool bOn) {}
    virtual std::string GetModuleName(int iIndex) const { return std::string(); }
    virtual std::string GetModuleInfoText() const { return std::string(); }
    virtual bool LoadProcessingBlocks() { return true; }
    virtual void ReloadImpulseResponses(float** ppfBuffers, const int* piLengths, int iCount) {}
    // Loads a sub-plug-in into a module slot: 0 nothing loaded, 1 loaded and the model's values
    // must be pushed to it, 3 loaded and the project must be told, any other value loaded without
    // further work. The single-model engine hosts nothing and answers 2.
    virtual int LoadModule(const std::string& sIdentifier, const std::string& sTextB, int iSlot, bool b1,
                           IPluginResponder* pxResponder, bool b2) { return 2; }
    // The text C of a module slot; nothing in the single-model engine.
    virtual void SetModuleText(int iSlot, const std::string& sText) {}

    // ---- module rows, surface-parameter queries and module reconfiguration ----
    // Answered by the multi-module engine from its modules' hosted plug-ins and its surface
    // parameters; the single-model engine hosts nothing and gives these neutral answers.
    virtual float GetModuleMeterValue(int iModule, int iIndex, bool bMeterNumbering) const { return 0.0f; }
    virtual bool QueryModuleEngineFlag(int iValue, int iModule) const { return false; }
    virtual int GetModuleParameterCount(int iModule) const { return -1; }
    virtual int GetModuleVisibleParameterCount(int iModule) const { return -1; }
    virtual int GetModuleFirstTypedParameter(int iModule) const { return -1; }
    virtual float GetModuleLatencyMs(int iModule) const { return 0.0f; }
    virtual bool IsParameterControllable(int iIndex) const { return true; }
    virtual bool IsParameterPlainToggle(int iIndex) const { return false; }
    virtual float GetModuleMakeupGain(int iModule) const { return 1.0f; }
    virtual bool GetModuleEstimatesDisplayCurves(int iModule) const { return false; }
    virtual bool ModuleStateEquals(int iModule, const std::string& sData, bool bFlag) const { return false; }
    // Forwards to the product's mapping source, whose meaning it defines; 0 without one.
    virtual int MappingSourceCallA(int iA, int iB) { return 0; }
    virtual int MappingSourceCallB(int iA, int iB) { return 0; }
    virtual int MappingSourceCallC(int iA, int iB) { return 0; }
    virtual int MappingSourceCallD(int iA, int iB) { return 0; }
    virtual void SetModuleLayer(int iModule, const std::string& sLayer) {}
    virtual void NotifyModuleEditor(int iModule) {}
    virtual int GetHostParameterStepCount(int iIndex) const { return GetParameterStepCount(iIndex); }
    virtual int GetParameterQuantisation(int iIndex) const { return -1; }
    // The step flag the surface is told: the single-model engine reports no parameter as stepped.
    virtual bool IsHostParameterStepped(int iIndex) const { return false; }
    virtual int GetModuleInputCount(int iModule) const { return -1; }
    virtual int GetModuleOutputCount(int iModule) const { return -1; }
    virtual bool IsCustomParameterControl(int iIndex) const { return false; }
    virtual bool IsModuleInstrument(int iModule) const { return false; }
    virtual bool ModuleHasSideChainInput(int iModule) const { return false; }
    virtual std::string GetModuleInfoString(int iModule) const { return std::string(); }
    virtual float ToParameterRange(int iIndex, float fX) const { return fX; }
    virtual float FromParameterRange(int iIndex, float fValue) const { return fValue; }
    virtual bool IsDrivenParameter(int iIndex) const { return false; }
    virtual float GetDrivingValue(int iIndex) const { return 0.0f; }
    virtual int GetDrivingParameter(int iIndex) const { return -1; }
    virtual bool QueryModuleModelFlag(void* pA, void* pB, int iModule, void* pD) const { return false; }
    // {display name, plug-in key, map name} of every page table of a map type.
    virtual std::vector<HalvornSubpluginEntry> GetSubpluginsOfType(int iType) const { return {}; }
    virtual int GetParameterState(int iIndex) const { return 0; }
    virtual void SendModuleHubMessage(int iModule, const Halvorn::Interface::Hub::Message& xMessage) {}
    virtual bool ModuleHasChunks(int iModule) const { return false; }
    virtual void SendModuleVersions(int iModule, void* pA, void* pB, int iC) {}
    virtual void SetModuleStringList(int iModule, const std::vector<std::string>& vsTexts) {}
    virtual std::vector<std::string> GetModuleStringList(int iModule) const { return {}; }
    virtual void ApplyFixedModuleValues(int iModule) {}
    virtual bool HasParameterTarget(int iIndex) const { return true; }
    virtual bool IsParameterHiddenFromHost(int iIndex) const { return false; }
    // True while a module is being loaded or the bypass is being switched (the model's hub then
    // holds its deliveries back).
    virtual bool IsReconfiguring() const { return false; }
    virtual void RebuildVisibleParameters() {}
    // Sets the input and output processing blocks' hosted values to their starting values.
    virtual void ResetModuleParameters() {}
    // The input processing block's hosted plug-in (empty answers without one).
    virtual float GetModuleParameter(int iIndex) const { return 0.0f; }
    virtual std::string GetModuleParameterName(int iIndex) const { return "NA"; }
    virtual std::string GetModuleParameterDisplayForValue(int iIndex, float fValue) const { return "NA"; }
    virtual std::string GetModuleParameterLabel(int iIndex) const { return "NA"; }
    virtual bool ModuleStringToParameter(int iIndex, const std::string& sText, float& fResult) const { return false; }
    virtual std::string GetModuleVendorVersion() const { return "N/A"; }
    virtual std::string GetModuleProductName() const { return std::string(); }
    // The long display name of a plug-in key and map name in the engine's hardware mapping; empty
    // without one.
    virtual std::string GetHardwareDisplayName(const std::string& sKey, const std::string& sLayer) const
    {
        return std::string();
    }
    // The plug-in keys and their map names of the engine's hardware mapping; empty without one.
    virtual std::vector<std::string> GetHardwarePluginKeys() const { return {}; }
    virtual std::vector<std::string> GetHardwarePluginMapNames() const { return {}; }

    // Makes the process's plug-in multiplexer unless it exists (the last engine deletes it).
    static void EnsureProcessMux(int iRate);

    // ---- current rig bay ----
    // The rig bay of the current rate (control side); none before the first switch.
    CHalvornRigBay* GetCurrentRigBay() const { return m_pxCurrentRigBay.load(std::memory_order_acquire); }
    CHalvornAmp* GetCurrentModel() const
    {
        CHalvornRigBay* p = GetCurrentRigBay();
        return p ? p->GetModel() : nullptr;
    }
    size_t GetRigBayCount() const { return m_xRigBays.size(); }

protected:
    // Multi-module hooks on the audio thread; nothing in the single-model engine.
    virtual void RunInputProcessingBlock(float** ppfIn, float** ppfOut, int iFrames) {}
    virtual void RunOutputProcessingBlock(float** ppfOut, int iFrames) {}
    void DrainEngineParameters();
    // The engine-level values 10..19 the audio thread last drained (-1 until the model sets one).
    const std::vector<float>& GetEngineParameterValues() const { return m_vfEngineParameters; }
    void StoreLatency(int iLatency) { m_iLatency.store(iLatency); }
    // The channel counts the host announced (0 until then).
    int GetHostInputCount() const { return m_iHostInputs; }
    int GetHostOutputCount() const { return m_iHostOutputs; }
    // The module paths run only in an engine that hosts modules and has the flag on.
    bool IsMultiModuleFlagOn() const
    {
        return IsMultiModule() && m_pxFormatSettings && m_pxFormatSettings->bExtendedFeaturesSupport != 0;
    }

private:
    std::unique_ptr<CHalvornRigBay> MakeRigBay(int64_t llRate);
    void CarryOver(CHalvornAmp* pxOld, CHalvornRigBay* pxNewBay);
    void PublishRigBay(CHalvornRigBay* pxBay);
    // Writes a model-state image into the model's bind-time copy of kind 15 (whole elements, at
    // most its size) and marks it loaded; false (and no change) when there is nothing to write.
    // A reset of the model then hands it to the audio thread.
    static bool WriteModelState(CHalvornAmp* pxModel, const std::vector<uint8_t>& vuBytes);
    void PopPatchNodes(CHalvornAmp* pxModel);
    CHalvornAmpParameter* Record(int iIndex) const;
    ModelMeter* FindMeter(int iIndex, bool bVisibleOnly) const;
    void ClearOutputs(float** ppfOut, int iFrames);

    std::vector<int32_t> m_viParameterMap;
    int32_t m_iNumParameters = 0;
    PluginFormatSettings* m_pxFormatSettings = nullptr;
    int32_t m_iNoRigBays = 0;
    int32_t m_iSampleRate = -1;
    bool m_bHostFlag = false;
    int32_t m_iBlockSize = 1024;
    std::map<int32_t, std::unique_ptr<CHalvornRigBay>> m_xRigBays;
    int32_t m_iRigBayArgument = 0;
    HalvornRigBayFactory m_pfnRigBayFactory = nullptr;
    std::atomic<CHalvornRigBay*> m_pxCurrentRigBay{nullptr};
    std::atomic<CHalvornRigBay*> m_pxAudioRigBay{nullptr};   // the rig bay the audio thread is in
    std::unique_ptr<IHalvornSpectrumAnalyser> m_pxSpectrumA;
    std::unique_ptr<IHalvornSpectrumAnalyser> m_pxSpectrumB;
    std::atomic<int32_t> m_iTapMode{0};
    SpectrumTapSetting m_xTapSetting;
    std::atomic<bool> m_bTapOn{false};
    std::atomic<bool> m_bTapInUse{false};
    int32_t m_iDawFeatureFlags = 0;
    std::atomic<bool> m_bModelRunning{false};
    std::shared_ptr<CHalvornSignalMetering> m_pxMetering;
    std::vector<float> m_vfEngineParameters;
    CHalvornRingBufferIndex m_xParameterRing{kParameterRingCapacity};
    std::vector<EngineParameterEntry> m_vxParameterRingStorage;
    std::atomic<int32_t> m_iLatency{0};
    std::unique_ptr<CHalvornMacroSet> m_pxMacros;
    int32_t m_iHostInputs = 0;    // as the host announced them; 0 until then
    int32_t m_iHostOutputs = 0;
    int32_t m_iPatchSet = 0;
    std::vector<std::vector<PatchNode>> m_vvxPatchSets;
    std::vector<PatchForwardNodeRecord> m_vxPatchMessages;
    CHalvornAmp* m_pxPatchModel = nullptr;   // audio thread: the model the patch sets were last offered to
    std::vector<PatchNode> m_vxPatchScratch;
    CHalvornPatchQueue m_xPatchQueue;
    IPluginResponder* m_pxResponder = nullptr;
    std::vector<float> m_vfNoMeters;
};

// Creates the single-model engine; none when it cannot be built.
CHalvornEngine* CreateSingleModelEngine(int iNoRigBays, PluginFormatSettings* pxSettings, int iRigBayArgument);
