// CHalvornPluginVST2: a hosted VST 2 plug-in. It opens the plug-in's library through the OS layer,
// calls its entry with the static host callback below, and drives the returned effect record
// through its dispatcher, parameter and processReplacing functions. Our own plug-ins, which answer
// "hasHalvornExtensions", are also reached over the private extension protocol (effVendorSpecific
// with the negative codes of HalvornVst2PrivateCodes.h); plug-ins with the Cockos extensions give
// their value texts through those.
//
// A plug-in is untrusted: a load that throws, returns no effect or a record that does not look like
// one is refused with its result code, and nothing of ours is left half changed. Answers of the
// private protocol are used as addresses only for plug-ins that announced the protocol.
#pragma once

#include <atomic>
#include <memory>
#include <set>

#include "CHalvornPlugin.h"
#include "HalvornModules.h"
#include "vst2/Vst2Interface.h"

class CHalvornPluginVST2 : public CHalvornPlugin
{
public:
    // Load results of this format besides those of the base.
    static constexpr int32_t kLoadNoEffect = 2;
    static constexpr int32_t kLoadBadMagic = 3;
    static constexpr int32_t kLoadNoEntry = 5;

    static constexpr int32_t kEventCapacity = 1000;
    // A substitute buffer for a channel the caller leaves null holds this many frames; longer blocks
    // are processed in pieces of this length.
    static constexpr int32_t kScratchFrames = 1024;
    static constexpr int32_t kMaxScratchChannels = 16;

    CHalvornPluginVST2(int32_t iSlot, IHalvornPluginHostCallbacks* pxHostCallbacks, IOwnerListener* pxOwner);
    ~CHalvornPluginVST2() override;

    // The host callback every hosted VST 2 effect is given.
    static intptr_t HostCallback(vst2::AEffect* pxEffect, int32_t iOpcode, int32_t iIndex, intptr_t lValue,
                                 void* pPtr, float fOpt);
    // The callbacks the host callback answers through (the multiplexer); set by every constructor
    // that is given one.
    static IHalvornPluginHostCallbacks* GetProcessHostCallbacks();
    // Called by callbacks that go away, so the host callback never reaches them afterwards.
    static void ForgetHostCallbacks(IHalvornPluginHostCallbacks* pxHostCallbacks);

    // The smoothing coefficient of the bypass fades at a sample rate.
    static float SmoothingCoefficientFor(int32_t iRate);

    vst2::AEffect* GetEffect() const { return m_pxEffect; }
    bool HasPrivateExtensions() const { return m_bPrivateExtensions; }
    bool HasCockosExtensions() const { return m_bCockosExtensions; }
    bool IsProcessingStarted() const { return m_bProcessingStarted; }

    void UnloadBundle() override;
    void Close(bool bSkipStop) override;
    void SetSampleRate(int32_t iRate) override;
    void SetBlockSize(int32_t iFrames) override;
    void SetSpeakerArrangement(int32_t iInputs, int32_t iOutputs) override;
    void SetModelParameterValue(int32_t iIndex, float fValue) override;
    void SetExtendedValue(int32_t iIndex, bool bViaPrivate, float fValue) override;
    void SetParameter(int32_t iIndex, float fOffset) override;
    void SendParameterValue(int32_t iIndex, float fValue) override;
    float GetMeterValue(int32_t iIndex, bool bMeterNumbering) override;
    float GetParameter(int32_t iIndex) override;
    int32_t GetParameterCount() override;
    int32_t GetVisibleParameterCount() override;
    int32_t GetFirstTypedParameter() override;
    int32_t GetEngineLatency() override;
    void* CreateProbe() override;
    std::string GetParameterLabel(int32_t iIndex, int32_t iMaxLength) override;
    std::string GetParameterDisplay(int32_t iIndex, int32_t iMaxLength) override;
    std::string GetParameterDisplayForValue(int32_t iIndex, int32_t iMaxLength, float fValue) override;
    bool ParseParameterText(int32_t iIndex, const std::string& sText, float* pfValue) override;
    std::string GetParameterName(int32_t iIndex, int32_t iMaxLength) override;
    int32_t GetParameterStepCount(int32_t iIndex) override;
    int32_t GetNumParams() override;
    bool IsParameterStepped(int32_t iIndex) override;
    int32_t GetInputCount() override;
    int32_t GetOutputCount() override;
    void* GetEventStorage(int32_t* piCapacity) override;
    void* GetEventBlock() override;
    int32_t GetEventCount() override;
    void ClearEvents() override;
    void ResetProcessing() override;
    void SetBypass(bool bOn) override;
    void SetEnabled(bool bOn) override;
    bool HasExtraFeatureSwitch() override;
    int32_t GetLatency() override;
    void SetSharedBlock(int32_t iCount, void* pBlock) override;
    void SetModelDataA(void* pData, int32_t iSize) override;
    void SetModelDataB(void* pData, int32_t iSize) override;
    void SetSharedPointer(void* pShared) override;
    void Process(float** ppfInputs, float** ppfOutputs, int32_t iFrames, float** ppfDryOutputs) override;
    bool QueryModelFlag() override;
    bool QueryModelFlagWithArgs(void* pFirst, void* pSecond, int32_t iThird, void* pFourth) override;
    bool HasChunks() override;
    std::vector<uint8_t> GetState() override;
    void SetState(const std::vector<uint8_t>& vuState) override;
    void NotifyEditor() override;
    bool IsInstrument() override;
    bool HasSideChainInput() override;
    bool QueryEngineFlag(int32_t iFlag) override;
    int32_t QueryEngineValue() override;
    int32_t QueryParameterText(int32_t iIndex, void* pText) override;
    std::string GetInfoString() override;
    std::string GetVersionString() override;
    float ValueToDisplayNumber(int32_t iIndex, float fValue) override;
    float DisplayNumberToValue(int32_t iIndex, float fNumber) override;
    void SendModuleVersions(void* pFirst, void* pSecond, int32_t iThird) override;
    void SetStringList(const std::vector<std::string>& vsTexts) override;
    std::vector<std::string> GetStringList() override;
    bool StateEquals(const std::string& sState, bool bFlag) override;
    float OnParameterAutomated(int32_t iIndex, float fValue) override;
    void SendHubMessage(const Halvorn::Interface::Hub::Message& xMessage) override;
    void StopProcessing() override;
    void StartProcessing() override;
    void SetMonoArrangement() override;
    std::unique_ptr<CHalvornPlugin> CreateDisplayInstance() override;
    int32_t Load(const std::string& sPath, int32_t iSampleRate, bool bOpenOnly, int32_t iBlockSize,
                 const CHalvornPluginPagetable* pxPagetable) override;
    bool CalculateDisplayDataDirect(float* pfOut, float* pfIn, int32_t iCount, int32_t iMode,
                                    const float* pfParameters, float* pfMakeupOut) override;

    // The state of an effect without program chunks: its parameter values, as "HPV1", a 32-bit
    // little-endian count and that many 32-bit little-endian floats. Decode takes a state only
    // when it is whole, holds iCount values and every value is within 0..1; else false.
    static std::vector<uint8_t> EncodeParameterValues(const std::vector<float>& vfValues);
    static bool DecodeParameterValues(const uint8_t* puBytes, size_t uSize, int32_t iCount,
                                      std::vector<float>& vfValues);

    // The 58 ids of partner plug-ins (display data and value names from files); none are built in.
    const std::set<int32_t>& PartnerIds() const { return m_setPartnerIds; }

private:
    intptr_t Dispatch(int32_t iOpcode, int32_t iIndex = 0, intptr_t lValue = 0, void* pPtr = nullptr,
                      float fOpt = 0.0f);
    intptr_t Private(int32_t iCode, intptr_t lValue = 0, void* pPtr = nullptr, float fOpt = 0.0f);
    bool IsValidIndex(int32_t iIndex) const;
    std::string DispatcherText(int32_t iOpcode, int32_t iIndex, int32_t iMaxLength);
    std::string CommonDisplay(int32_t iIndex, int32_t iMaxLength, float fValue);
    void StopIfStarted();
    void Start();
    void SendParameterToEffect(int32_t iIndex);
    int32_t OpenStandard(int32_t iRate, int32_t iBlockSize, bool bOpenOnly);
    int32_t OpenPartner(int32_t iRate, int32_t iBlockSize);
    void ApplyRate(int32_t iRate);
    void TellBlockSize(int32_t iFrames);
    void ProcessWhole(float** ppfInputs, float** ppfOutputs, int32_t iFrames);
    void ProcessStages(float** ppfInputs, float** ppfOutputs, int32_t iFrames);
    void RunEffect(float** ppfInputs, float** ppfOutputs, int32_t iFrames);
    void AllocateBuffers();

    HalvornLibraryHandle m_hLibrary = nullptr;
    vst2::AEffect* m_pxEffect = nullptr;
    // Event records and the event block (a VstEvents with room for kEventCapacity pointers).
    std::unique_ptr<vst2::VstMidiEvent[]> m_pxEventStorage;
    bool m_bProcessingStarted = false;
    // The block size the effect was last told with effSetBlockSize (0: none yet).
    int32_t m_iToldBlockSize = 0;
    bool m_bCockosExtensions = false;
    bool m_bPrivateExtensions = false;
    std::unique_ptr<uint8_t[]> m_puEventBlock;
    std::set<int32_t> m_setPartnerIds;
    // Base values and offsets of the hosted parameters; the plug-in receives their clamped sum.
    int32_t m_iParameterCount = 0;
    std::unique_ptr<std::atomic<float>[]> m_pfBaseValues;
    std::unique_ptr<std::atomic<float>[]> m_pfOffsets;
    std::atomic<float> m_fBypassTarget{0.0f};
    std::atomic<float> m_fSmoothing{0.99928790f};
    std::atomic<float> m_fInputBypassState{0.0f};
    std::atomic<float> m_fOutputBypassState{0.0f};
    // Stand-ins for channels the caller leaves null: silence in, a sink out.
    std::unique_ptr<float[]> m_pfScratch;
};
