// CHalvornPluginVST3: a hosted VST 3 effect. The bundle's module is loaded once per process (and
// kept: its library stays open and its factory alive); each instance creates the effect's
// component and edit controller through the module's factory, connects them when they are
// separate objects, activates the audio buses and the processing set-up, and then serves the
// CHalvornPlugin operations through the effect's interfaces. Towards the effect this object is the
// host: its component handler, its host application and the maker of its messages.
//
// Parameter values travel in pending words (one atomic 64-bit word per parameter: the float's bits
// and a pending mark), so the audio thread exchanges values with other threads without a lock: the
// engine's values wait for the next block in the to-processor words, and the processor's own changes
// wait in the from-processor words until the host service hands them to the controller on the main
// thread.
//
// Threads: Process on the audio thread; SetExtendedValue from any thread; everything else on the
// thread that loads, unloads or edits the slot (usually the main thread).
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "CHalvornPlugin.h"
#include "CHalvornVST3HostObjects.h"
#include "vst3/Vst3Interfaces.h"

class CHalvornVST3HostService;

class CHalvornPluginVST3 : public CHalvornPlugin,
                           public Steinberg::Vst::IComponentHandler,
                           public Steinberg::Vst::IComponentHandler2,
                           public Steinberg::Vst::IHostApplication
{
public:
    // Load result for everything the effect refuses (factory, component, controller, processor,
    // no parameters).
    static constexpr int32_t kLoadRefused = 0;

    CHalvornPluginVST3(int32_t iSlot, IHalvornPluginHostCallbacks* pxHostCallbacks, IOwnerListener* pxOwner);
    ~CHalvornPluginVST3() override;

    // The bundle folder of a load path: the path up to and including its last ".vst3" (the whole
    // path when it has none).
    static std::string ModulePathOf(const std::string& sPath);
    // The registry form of a class identifier: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
    static std::string ClassIdText(const Steinberg::TUID cid);
    // Number of modules loaded in this process (each bundle counts once).
    static size_t GetLoadedModuleCount();

    // ---- CHalvornPlugin ----------------------------------------------------------------------
    void UnloadBundle() override {}
    void Close(bool bSkipStop) override;
    void SetSampleRate(int32_t iRate) override;
    void SetBlockSize(int32_t iFrames) override;
    void SetSpeakerArrangement(int32_t, int32_t) override {}
    void SetModelParameterValue(int32_t, float) override {}
    void SetExtendedValue(int32_t iIndex, bool bFromSurface, float fValue) override;
    void SetParameter(int32_t, float) override {}
    void SendParameterValue(int32_t, float) override {}
    float GetMeterValue(int32_t iIndex, bool bMeterNumbering) override;
    float GetParameter(int32_t iIndex) override;
    int32_t GetParameterCount() override;
    int32_t GetVisibleParameterCount() override { return 0; }
    int32_t GetFirstTypedParameter() override { return -1; }
    int32_t GetEngineLatency() override { return -1; }
    void* CreateProbe() override { return nullptr; }
    std::string GetParameterLabel(int32_t iIndex, int32_t iMaxLength) override;
    std::string GetParameterDisplay(int32_t iIndex, int32_t iMaxLength) override;
    std::string GetParameterDisplayForValue(int32_t iIndex, int32_t iMaxLength, float fValue) override;
    bool ParseParameterText(int32_t iIndex, const std::string& sText, float* pfValue) override;
    std::string GetParameterName(int32_t iIndex, int32_t iMaxLength) override;
    int32_t GetParameterStepCount(int32_t iIndex) override;
    int32_t GetNumParams() override { return 0; }
    bool IsParameterStepped(int32_t iIndex) override;
    int32_t GetInputCount() override;
    int32_t GetOutputCount() override;
    void* GetEventStorage(int32_t*) override { return nullptr; }
    void* GetEventBlock() override { return nullptr; }
    int32_t GetEventCount() override { return 0; }
    void ClearEvents() override {}
    void ResetProcessing() override;
    void SetBypass(bool bOn) override;
    void SetEnabled(bool) override {}
    bool HasExtraFeatureSwitch() override { return false; }
    int32_t GetLatency() override;
    void SetSharedBlock(int32_t, void*) override {}
    void SetModelDataA(void*, int32_t) override {}
    void SetModelDataB(void*, int32_t) override {}
    void SetSharedPointer(void*) override {}
    void Process(float** ppfInputs, float** ppfOutputs, int32_t iFrames, float** ppfDryOutputs) override;
    bool QueryModelFlag() override { return true; }
    bool QueryModelFlagWithArgs(void*, void*, int32_t, void*) override { return false; }
    bool HasChunks() override { return true; }
    std::vector<uint8_t> GetState() override;
    void SetState(const std::vector<uint8_t>& vuState) override;
    void NotifyEditor() override {}
    bool IsInstrument() override { return false; }
    bool HasSideChainInput() override;
    int32_t QueryParameterText(int32_t, void*) override { return 0; }
    std::string GetInfoString() override { return std::string(); }
    std::string GetVersionString() override { return m_sVersion; }
    float ValueToDisplayNumber(int32_t, float) override { return 0.0f; }
    float DisplayNumberToValue(int32_t, float) override { return 0.0f; }
    void SendModuleVersions(void*, void*, int32_t) override {}
    void SetStringList(const std::vector<std::string>&) override {}
    std::vector<std::string> GetStringList() override { return {}; }
    bool StateEquals(const std::string& sState, bool bFlag) override;
    float OnParameterAutomated(int32_t, float) override { return 0.0f; }
    void SendHubMessage(const Halvorn::Interface::Hub::Message&) override {}
    void StopProcessing() override;
    void StartProcessing() override;
    void SetMonoArrangement() override;
    std::unique_ptr<CHalvornPlugin> CreateDisplayInstance() override;
    int32_t Load(const std::string& sPath, int32_t iSampleRate, bool bOpenOnly, int32_t iBlockSize,
                 const CHalvornPluginPagetable* pxPagetable) override;
    bool CalculateDisplayDataDirect(float*, float*, int32_t, int32_t, const float*, float*) override { return false; }

    // ---- FUnknown (one implementation for the three host interfaces) --------------------------
    Steinberg::tresult queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 addRef() override { return 1; }
    Steinberg::uint32 release() override { return 1; }

    // ---- IComponentHandler, IComponentHandler2 ------------------------------------------------
    Steinberg::tresult beginEdit(Steinberg::Vst::ParamID) override { return Steinberg::kResultOk; }
    Steinberg::tresult performEdit(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue valueNormalized) override;
    Steinberg::tresult endEdit(Steinberg::Vst::ParamID) override { return Steinberg::kResultOk; }
    Steinberg::tresult restartComponent(Steinberg::int32 flags) override;
    Steinberg::tresult setDirty(Steinberg::TBool) override { return Steinberg::kNotImplemented; }
    Steinberg::tresult requestOpenEditor(Steinberg::FIDString) override { return Steinberg::kNotImplemented; }
    Steinberg::tresult startGroupEdit() override { return Steinberg::kNotImplemented; }
    Steinberg::tresult finishGroupEdit() override { return Steinberg::kNotImplemented; }

    // ---- IHostApplication ---------------------------------------------------------------------
    Steinberg::tresult getName(Steinberg::Vst::String128 name) override;
    Steinberg::tresult createInstance(Steinberg::TUID cid, Steinberg::TUID iid, void** obj) override;

    // A loaded module (kept for the life of the process).
    struct ModuleRecord;

    // ---- What tests and the host service look at ----------------------------------------------
    const std::string& GetModulePath() const { return m_sModulePath; }
    const std::string& GetClassIdText() const { return m_sClassId; }
    bool HasSeparateController() const { return m_bSeparateController; }
    int32_t GetBypassIndex() const { return m_iBypassIndex; }
    bool IsProcessingStopped() const { return m_bProcessingStopped.load(); }
    bool IsRegistered() const { return m_bRegistered; }
    Steinberg::Vst::IEditController* GetController() const { return m_pxController; }
    Steinberg::Vst::IComponent* GetComponent() const { return m_pxComponent; }

    // Pending words: float bits in bits 0..31, the pending mark in bit 32.
    static constexpr uint64_t kPendingMark = uint64_t(1) << 32;
    static uint64_t PendingWord(float fValue);
    // Takes the waiting value of a word (read-and-clear); false when none was waiting.
    static bool TakePending(std::atomic<uint64_t>& ruWord, float* pfValue);

private:
    friend class CHalvornVST3HostService;
    struct RegistrationTicket;
    class RegistrationJob;

    int32_t LoadModule(const std::string& sLibraryPath, ModuleRecord** ppxRecord);
    bool AcquireController(const ModuleRecord& xRecord);
    void ConnectAndSynchronise();
    void BuildParameterTable();
    void SetUpBuses(Steinberg::Vst::BusDirection iDirection, std::vector<Steinberg::Vst::AudioBusBuffers>& rvxBuses);
    void Reconfigure();
    void DeriveDescriptiveData(const ModuleRecord& xRecord);
    bool IsValidIndex(int32_t iIndex) const;
    Steinberg::Vst::ParamID IdOf(int32_t iIndex) const;
    int32_t IndexOf(Steinberg::Vst::ParamID uId) const;
    // One piece of a block, at most the block size long.
    void ProcessPiece(float** ppfInputs, float** ppfOutputs, int32_t iFrames, bool bFirstPiece);
    void RampGain(float** ppfChannels, int32_t iChannels, int32_t iFrames, float fTarget, float& rfCurrent);
    void CollectOutputChanges();
    void DeliverPendingToController();

    std::string m_sModulePath;
    Steinberg::Vst::IComponent* m_pxComponent = nullptr;
    Steinberg::Vst::IAudioProcessor* m_pxProcessor = nullptr;
    Steinberg::Vst::IEditController* m_pxController = nullptr;
    Steinberg::Vst::IConnectionPoint* m_pxComponentConnection = nullptr;
    Steinberg::Vst::IConnectionPoint* m_pxControllerConnection = nullptr;
    IHalvornVST3ControllerExtension* m_pxExtension = nullptr;
    Steinberg::Vst::ProcessSetup m_xSetup{Steinberg::Vst::kRealtime, Steinberg::Vst::kSample32, 512, 44100.0};
    bool m_bSeparateController = false;
    std::vector<Steinberg::Vst::ParameterInfo> m_vxParameterInfos;
    int32_t m_iBypassIndex = -1;
    std::unordered_map<Steinberg::Vst::ParamID, int32_t> m_mapIndexOf;
    std::unique_ptr<std::atomic<uint64_t>[]> m_puToProcessor;
    std::unique_ptr<std::atomic<uint64_t>[]> m_puFromProcessor;
    size_t m_uWordCount = 0;
    CHalvornVST3HostParameterChanges m_xInputChanges;
    CHalvornVST3HostParameterChanges m_xOutputChanges;
    bool m_bRegistrationPosted = false;
    bool m_bRegistered = false;
    std::vector<Steinberg::Vst::AudioBusBuffers> m_vxInputBuses;
    std::vector<Steinberg::Vst::AudioBusBuffers> m_vxOutputBuses;
    std::vector<Steinberg::Vst::BusInfo> m_vxInputBusInfos;
    std::string m_sVersion;
    std::string m_sClassId;
    // Changed under the host service's lock (the registration reads it there, on the main thread),
    // atomic so the owner's own reads need no lock.
    std::atomic<bool> m_bProcessingStopped{true};

    // Channel pointers of one piece of a long block (sized by Load: one per channel).
    std::vector<float*> m_vpfInputPiece;
    std::vector<float*> m_vpfOutputPiece;
    std::vector<float*> m_vpfDryPiece;
    // Held by whoever runs the processor's process call (the audio thread, or GetState handing the
    // waiting values over), so the two never overlap.
    std::atomic<bool> m_bProcessBusy{false};
    // The registration with the host service: prepared by Load so the audio thread only posts it.
    RegistrationTicket* m_pxTicket = nullptr;
    RegistrationJob* m_pxRegistrationJob = nullptr;
};
