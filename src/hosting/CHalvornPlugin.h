// CHalvornPlugin: one hosted plug-in (a sub-plug-in run as a module inside one of our engines),
// whatever its format. The format classes (CHalvornPluginVST2) implement the operations that
// reach the plug-in; this base keeps what is the same for every format: the factory that picks the
// format from a bundle path, loads serialised per path, the transport values a hosted plug-in may
// ask for, the link to the owner that receives its reports, the host-side threshold parameter and
// the delay-compensated dry path of parallel compressor modules.
//
// Hosted plug-ins live in the plug-in multiplexer (CHalvornPluginMux), which is the only way the
// engines reach them; an operation that needs a loaded plug-in answers a neutral value without one.
//
// Threads: Process, CopyDry and the transport setters run on the audio thread; SetExtendedValue
// and the meter query on the audio or the main thread; the transport getters on whatever thread
// the hosted plug-in asks from; everything else on the main thread (or the preloader's task).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "IHalvornPluginResponder.h"
#include "CHalvornPluginPagetable.h"
#include "IHalvornPluginHostCallbacks.h"

namespace Halvorn::Interface::Hub {
class Message;
}
class CHalvornDisplayTable;
class CHalvornPluginCurve;

// Why a load failed. The result codes stay as they are (several reasons share one); the reason
// and its text tell a user what went wrong.
enum class HalvornLoadFailure : int32_t {
    kNone = 0,
    kNoPagetable,           // no page table was given, or one of another plug-in
    kMissing,               // no file to load at the path
    kNotALibrary,           // the file is there but the dynamic loader refused it
    kNoEntry,               // the library exports no entry
    kEntryReturnedNothing,  // the entry returned no plug-in
    kEntryThrew,            // the entry, or the plug-in while it was opened, threw
    kWrongMagic,            // the entry returned a record that is no VST 2 effect
    kRefused,               // the plug-in refused a step of its set-up
    kNotCreated,            // no plug-in could be made for the path
};

// The reason's short name ("missing", "not a library", ...).
const char* HalvornLoadFailureName(HalvornLoadFailure eFailure);

class CHalvornPlugin
{
public:
    using IOwnerListener = IHalvornPluginResponder;

    // Load results shared by every format.
    static constexpr int32_t kLoadOk = 1;
    static constexpr int32_t kLoadLibraryFailed = 4;
    static constexpr int32_t kLoadNoPagetable = 7;

    // The Qlx type of compressor modules, the only ones that run a dry path.
    static constexpr int32_t kMapTypeCompressor = 6;
    // A delay line holds the latency plus this many samples, so one block may carry at most these.
    static constexpr int32_t kDryPathSpare = 1025;

    // Numbers a hosted plug-in reports are outside input: each is bounded before the host does
    // arithmetic with it or sizes anything by it. A latency above kMaxReportedLatency counts as
    // that many samples (the dry path holds one line of it per channel); a step count outside
    // 0..kMaxReportedStepCount (a float cannot tell more steps apart) is no answer.
    static constexpr int32_t kMaxReportedLatency = 1 << 18;
    static constexpr int64_t kMaxReportedStepCount = int64_t(1) << 24;
    static int32_t BoundedLatency(int64_t llReported)
    {
        return static_cast<int32_t>(std::clamp<int64_t>(llReported, 0, kMaxReportedLatency));
    }
    static bool IsStepCountBelievable(int64_t llReported)
    {
        return llReported >= 0 && llReported <= kMaxReportedStepCount;
    }

    CHalvornPlugin(int32_t iSlot, IHalvornPluginHostCallbacks* pxHostCallbacks, IOwnerListener* pxOwner);
    virtual ~CHalvornPlugin();

    CHalvornPlugin(const CHalvornPlugin&) = delete;
    CHalvornPlugin& operator=(const CHalvornPlugin&) = delete;

    // ---- format operations -------------------------------------------------------------------
    virtual void UnloadBundle() = 0;
    virtual void Close(bool bSkipStop) = 0;
    virtual void SetSampleRate(int32_t iRate) = 0;
    virtual void SetBlockSize(int32_t iFrames) = 0;
    virtual int32_t GetBlockSize() const { return m_iBlockSize.load(); }
    virtual void SetSpeakerArrangement(int32_t iInputs, int32_t iOutputs) = 0;
    virtual void SetModelParameterValue(int32_t iIndex, float fValue) = 0;
    virtual void SetExtendedValue(int32_t iIndex, bool bViaPrivate, float fValue) = 0;
    virtual void SetParameter(int32_t iIndex, float fOffset) = 0;
    virtual void SendParameterValue(int32_t iIndex, float fValue) = 0;
    virtual float GetMeterValue(int32_t iIndex, bool bMeterNumbering) = 0;
    virtual float GetParameter(int32_t iIndex) = 0;
    virtual int32_t GetParameterCount() = 0;
    virtual int32_t GetVisibleParameterCount() = 0;
    virtual int32_t GetFirstTypedParameter() = 0;
    virtual int32_t GetEngineLatency() = 0;
    // The address of a probe object made inside one of our own hosted plug-ins; null otherwise.
    virtual void* CreateProbe() = 0;
    virtual std::string GetParameterLabel(int32_t iIndex, int32_t iMaxLength) = 0;
    virtual std::string GetParameterDisplay(int32_t iIndex, int32_t iMaxLength) = 0;
    virtual std::string GetParameterDisplayForValue(int32_t iIndex, int32_t iMaxLength, float fValue) = 0;
    virtual bool ParseParameterText(int32_t iIndex, const std::string& sText, float* pfValue) = 0;
    virtual std::string GetParameterName(int32_t iIndex, int32_t iMaxLength) = 0;
    virtual int32_t GetParameterStepCount(int32_t iIndex) = 0;
    virtual int32_t GetNumParams() = 0;
    virtual bool IsParameterStepped(int32_t iIndex) = 0;
    virtual int32_t GetInputCount() = 0;
    virtual int32_t GetOutputCount() = 0;
    virtual void* GetEventStorage(int32_t* piCapacity) = 0;
    virtual void* GetEventBlock() = 0;
    virtual int32_t GetEventCount() = 0;
    virtual void ClearEvents() = 0;
    virtual void ResetProcessing() = 0;
    virtual void SetBypass(bool bOn) = 0;
    virtual void SetEnabled(bool bOn) = 0;
    virtual bool HasExtraFeatureSwitch() = 0;
    virtual int32_t GetLatency() = 0;
    virtual void SetSharedBlock(int32_t iCount, void* pBlock) = 0;
    virtual void SetModelDataA(void* pData, int32_t iSize) = 0;
    virtual void SetModelDataB(void* pData, int32_t iSize) = 0;
    virtual void SetSharedPointer(void* pShared) = 0;
    virtual void Process(float** ppfInputs, float** ppfOutputs, int32_t iFrames, float** ppfDryOutputs) = 0;
    virtual bool QueryModelFlag() = 0;
    virtual bool QueryModelFlagWithArgs(void* pFirst, void* pSecond, int32_t iThird, void* pFourth) = 0;
    virtual bool HasChunks() = 0;
    virtual std::vector<uint8_t> GetState() = 0;
    virtual void SetState(const std::vector<uint8_t>& vuState) = 0;
    virtual void NotifyEditor() = 0;
    virtual bool IsInstrument() = 0;
    virtual bool HasSideChainInput() = 0;
    virtual void SetTempo(float fTempo) { m_fTempo.store(fTempo); }
    virtual float GetTempo() const { return m_fTempo.load(); }
    virtual void SetPlaying(bool bPlaying) { m_bPlaying.store(bPlaying); }
    virtual bool IsPlaying() const { return m_bPlaying.load(); }
    virtual void SetSongPosition(double dPosition) { m_dSongPosition.store(dPosition); }
    virtual double GetSongPosition() const { return m_dSongPosition.load(); }
    virtual bool QueryEngineFlag(int32_t /*iFlag*/) { return false; }
    virtual int32_t QueryEngineValue() { return 1; }
    virtual int32_t QueryParameterText(int32_t iIndex, void* pText) = 0;
    virtual std::string GetInfoString() = 0;
    virtual std::string GetVersionString() = 0;
    virtual float ValueToDisplayNumber(int32_t iIndex, float fValue) = 0;
    virtual float DisplayNumberToValue(int32_t iIndex, float fNumber) = 0;
    virtual void SendModuleVersions(void* pFirst, void* pSecond, int32_t iThird) = 0;
    virtual void SetStringList(const std::vector<std::string>& vsTexts) = 0;
    virtual std::vector<std::string> GetStringList() = 0;
    virtual bool StateEquals(const std::string& sState, bool bFlag) = 0;
    virtual float OnParameterAutomated(int32_t iIndex, float fValue) = 0;
    virtual void SendHubMessage(const Halvorn::Interface::Hub::Message& xMessage) = 0;
    virtual void StopProcessing() = 0;
    virtual void StartProcessing() = 0;
    virtual void SetMonoArrangement() = 0;
    virtual std::unique_ptr<CHalvornPlugin> CreateDisplayInstance() = 0;
    virtual int32_t Load(const std::string& sPath, int32_t iSampleRate, bool bOpenOnly, int32_t iBlockSize,
                         const CHalvornPluginPagetable* pxPagetable) = 0;
    virtual bool CalculateDisplayDataDirect(float* pfOut, float* pfIn, int32_t iCount, int32_t iMode,
                                            const float* pfParameters, float* pfMakeupOut) = 0;

    // ---- shared operations ---------------------------------------------------------------------

    // Loads the bundle with the path's named mutex held: 1 loaded, 7 no page table, or the
    // format's failure code.
    int32_t LoadPlugin(const std::string& sPath, int32_t iSampleRate, bool bOpenOnly, int32_t iBlockSize,
                       const CHalvornPluginPagetable* pxPagetable);

    // A data block from the hosted plug-in to the owner: the owner's answer, -1 without owner or
    // for an empty block.
    int32_t SendToOwner(const void* pData, int32_t iSize);
    // The process-wide plug-in format type (the plug-in core's) when an owner is set, else -1.
    int32_t GetHostFormatType() const;
    void ReportParameterChange(int32_t iIndex, float fValue);
    bool IsThresholdParameter(int32_t iIndex) const;
    void PrepareDryPath();
    // A change of the plug-in's latency it announced: noted on any thread without lock or
    // allocation, followed on the main thread (the dry path is rebuilt for the new latency). True
    // when the latency differs from the one last followed (or found at the load): plug-ins also
    // announce a change of their channels, or of nothing.
    void NoteLatencyChange() { m_bLatencyChanged.store(true); }
    bool FollowLatencyChange();
    void CopyDry(float** ppfInputs, int32_t iFrames, float** ppfDryOutputs);
    float GetAutoMakeup() const { return m_xPagetable.m_fAutoMakeup; }
    bool GetEstimateDisplayCurves() const { return m_xPagetable.m_bEstimateDisplayCurves; }

    // ---- display data -------------------------------------------------------------------------
    // The curve of the plug-in's settings for a display (main thread): iCount values into pfOut
    // for the inputs pfIn. pfParameters: one normalised value per hosted parameter, or null for
    // the current values. True when pfOut holds the curve now; *pbPending (when given) is set when
    // the curve is being measured and comes later as a SendDisplayData hub message to the owner.
    bool CalculateDisplayData(float* pfOut, float* pfIn, int32_t iCount, int32_t iMode, const float* pfParameters,
                              float* pfMakeupOut, bool* pbPending);
    // The curve from the display table (partner plug-ins), on the caller's thread without
    // allocation; pfOut and pfIn may be the same array. Always true.
    bool ComputeFromDisplayTable(float* pfOut, const float* pfIn, int32_t iCount, const float* pfParameters);
    void SetDisplayTable(std::unique_ptr<const CHalvornDisplayTable> pxTable);
    bool HasDisplayTable() const { return m_pxDisplayTable != nullptr; }
    bool HasDisplayCurve() const;
    void SetValueNames(std::vector<std::vector<std::string>> vvsNames) { m_vvsValueNames = std::move(vvsNames); }
    const std::vector<std::vector<std::string>>& GetValueNames() const { return m_vvsValueNames; }
    bool IsPartner() const { return m_bPartner; }

    // Why the last load failed (kNone after a load that succeeded) and the text that says so,
    // with the loader's own words where it gave any.
    HalvornLoadFailure GetLoadFailure() const { return m_eLoadFailure; }
    const std::string& GetLoadFailureText() const { return m_sLoadFailureText; }

    int32_t GetSlot() const { return m_iSlot; }
    IOwnerListener* GetOwnerListener() const { return m_pxOwner.load(); }
    void SetOwnerListener(IOwnerListener* pxOwner) { m_pxOwner.store(pxOwner); }
    const std::string& GetBundlePath() const { return m_sBundlePath; }
    const CHalvornPluginPagetable& GetPagetable() const { return m_xPagetable; }
    float GetThresholdValue() const { return m_fThresholdValue.load(); }
    float GetThresholdInputGain() const { return m_fThresholdInputGain.load(); }
    float GetThresholdOutputGain() const { return m_fThresholdOutputGain.load(); }
    bool IsDisplayInstance() const { return m_bDisplayInstance; }

protected:
    // The threshold parameter's texts and its setter, shared by the formats. The target gains are
    // 10 to the power of the level g in dB, and -g, over 20: the VST 2 host forms the exponent as
    // 0.05 g, the VST 3 host as g / 20 (in single precision the two differ for some levels).
    enum class ThresholdExponent { kTimesOneTwentieth, kOverTwenty };
    static std::string ThresholdText(float fValue);
    static float ParseThresholdText(const std::string& sText);
    void SetThreshold(float fValue, ThresholdExponent eExponent);

    struct DryLine {
        bool bActive = true;
        int32_t iLength = 0;
        std::unique_ptr<float[]> pfStorage;
        float* pfAligned = nullptr;
        int32_t iWrite = 0;
        int32_t iRead = 0;
    };
    struct DryPath {
        int32_t iLatency = 0;
        std::vector<DryLine> vxLines;
    };
    void ReplaceDryPath(DryPath* pxNew);
    // Records why a load failed and returns iResult, so a failing step reads "return Fail(...)".
    int32_t Fail(int32_t iResult, HalvornLoadFailure eFailure, const std::string& sText);
    // The library's failure after Halvorn::OS::LoadLibrary gave none: missing or not a library.
    int32_t FailLibrary(int32_t iResult, const std::string& sPath);

    // The value-name list of a parameter (partner plug-ins); empty when none.
    std::vector<std::vector<std::string>> m_vvsValueNames;
    const int32_t m_iSlot;
    std::atomic<float> m_fTempo{-1.0f};
    std::atomic<bool> m_bPlaying{true};
    std::atomic<double> m_dSongPosition{-1.0};
    CHalvornPluginPagetable m_xPagetable;
    std::vector<CHalvornParamMapValue> m_vxParameterMaps;
    std::atomic<bool> m_bBypass{false};
    std::atomic<IOwnerListener*> m_pxOwner;
    std::string m_sBundlePath;
    std::atomic<int32_t> m_iBlockSize{0};
    // Threshold: normalised value, target input and output gains, the ramped gains (audio thread
    // only), the level in dB and its negation.
    std::atomic<float> m_fThresholdValue{0.5f};
    std::atomic<float> m_fThresholdInputGain{1.0f};
    std::atomic<float> m_fThresholdOutputGain{1.0f};
    float m_fCurrentInputGain = 1.0f;
    float m_fCurrentOutputGain = 1.0f;
    std::atomic<float> m_fThresholdDb{0.0f};
    std::atomic<float> m_fThresholdDbNegated{-0.0f};
    bool m_bPartner = false;
    std::atomic<DryPath*> m_pxDryPath{nullptr};
    std::atomic<int32_t> m_iDryPathReaders{0};
    std::atomic<bool> m_bLatencyChanged{false};
    std::atomic<int32_t> m_iDryPathLatency{-1};  // the latency of the dry path last built, -1 for none
    int32_t m_iFollowedLatency = 0;   // main thread
    bool m_bDisplayInstance = false;
    HalvornLoadFailure m_eLoadFailure = HalvornLoadFailure::kNone;
    std::string m_sLoadFailureText;

private:
    // The measuring way: a display curve on a display instance, measured by a worker job.
    bool RequestMeasuredCurve(const float* pfIn, int32_t iCount, int32_t iMode, const float* pfParameters,
                              bool* pbPending);

    std::unique_ptr<const CHalvornDisplayTable> m_pxDisplayTable;
    // Guards the display curve's creation and the posting of display jobs (display requests may
    // come from more than one thread); the curve itself is used only by the worker's jobs.
    mutable std::mutex m_mtxDisplayCurve;
    std::unique_ptr<CHalvornPluginCurve> m_pxDisplayCurve;
};

// A hosted plug-in for the bundle path, created but not loaded: VST 3 for a path that contains
// ".vst3", VST 2 for any other.
std::unique_ptr<CHalvornPlugin> CreateHostedPlugin(const std::string& sPath, int32_t iSlot,
                                                   IHalvornPluginHostCallbacks* pxHostCallbacks,
                                                   IHalvornPluginResponder* pxOwner);

// True when the path names a VST 3 bundle (the text ".vst3" anywhere in it).
bool IsVst3Path(const std::string& sPath);
