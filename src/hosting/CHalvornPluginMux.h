// CHalvornPluginMux: the process-wide table of hosted plug-ins. It hands out slot identifiers
// (0 to 9999), creates plug-ins into slots, swaps them in and out, and forwards every operation an
// engine performs on a hosted plug-in to the plug-in in that slot. It also answers the questions
// and reports of the hosted plug-ins' own host sides (IHalvornPluginHostCallbacks).
//
// Forwarding takes no lock: each slot pairs an atomic plug-in pointer with an atomic reader count.
// A forwarder counts itself in before it reads the pointer and out when it is done (also when the
// plug-in throws); whoever removes or replaces a plug-in exchanges the pointer and spins until the
// count is 0 before it closes and destroys the old one. So the audio thread processes hosted
// plug-ins while the main thread loads and unloads others. An empty slot, or an identifier above
// 9999 (-1 included), gets each forwarder's neutral answer.
//
// A plug-in operation must not remove or replace its own slot (it would wait for itself).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "CHalvornPlugin.h"

class CHalvornHWMapping;

// What the multi-module engine asks for when it loads a plug-in into a slot.
struct CHalvornPluginLoadRequest {
    int32_t iSlot = -1;
    std::string sPath;
    int32_t iSampleRate = 44100;
    int32_t iBlockSize = 512;
    bool bSkipStop = false;
    const CHalvornPluginPagetable* pxPagetable = nullptr;
    IHalvornPluginResponder* pxOwner = nullptr;
    CHalvornHWMapping* pxMapping = nullptr;  // not used by the load itself
    std::string sKey;                        // not used by the load itself
};

class CHalvornPluginMux : public IHalvornPluginHostCallbacks
{
public:
    static constexpr int32_t kSlotCount = 10000;
    // The identifier LoadHostedPlugin gives when every slot is in use; every forwarder treats it as
    // empty.
    static constexpr int32_t kNoSlot = kSlotCount;
    // LoadPluginIntoSlot's result when no plug-in could be made for the path, or loading it threw.
    static constexpr int32_t kLoadNotCreated = 0;

    CHalvornPluginMux(int32_t iSampleRate, int32_t iInputs, int32_t iOutputs);
    ~CHalvornPluginMux() override;

    CHalvornPluginMux(const CHalvornPluginMux&) = delete;
    CHalvornPluginMux& operator=(const CHalvornPluginMux&) = delete;

    // ---- the process's multiplexer --------------------------------------------------------------
    // Created by the first engine that hosts modules and deleted by the last engine of the process;
    // the engines call these under their engine-count mutex.
    static CHalvornPluginMux* GetProcessMux();
    static CHalvornPluginMux* CreateProcessMux(int32_t iSampleRate, int32_t iInputs, int32_t iOutputs);
    static void DeleteProcessMux();

    // ---- slots ----------------------------------------------------------------------------------
    int32_t LoadHostedPlugin(const std::string& sPath);
    void UnloadPlugin(int32_t iSlot, bool bSkipStop);
    void PreloadPlugin(const std::string& sPath, const CHalvornPluginPagetable* pxPagetable, int32_t iSampleRate);
    // Loads the request's plug-in and swaps it into its slot: 1, or the failure's result code. A
    // failure is written to standard error with its reason; pxFailure (when given) receives it.
    struct LoadFailure {
        HalvornLoadFailure eReason = HalvornLoadFailure::kNone;
        std::string sText;
    };
    int32_t LoadPluginIntoSlot(const CHalvornPluginLoadRequest& xRequest, LoadFailure* pxFailure = nullptr);
    void SetOwnerListener(int32_t iSlot, IHalvornPluginResponder* pxOwner);
    void StoreSampleRate(int32_t iRate) { m_iSampleRate.store(iRate); }
    int32_t GetInputChannelCount() const { return m_iInputs.load(); }
    int32_t GetOutputChannelCount() const { return m_iOutputs.load(); }
    size_t GetFreeSlotCount();

    // ---- host callbacks -------------------------------------------------------------------------
    int32_t ForwardToOwner(int32_t iSlot, const void* pData, int32_t iSize) override;
    int32_t GetSampleRate() override { return m_iSampleRate.load(); }
    int32_t GetBlockSize(int32_t iSlot) override;
    float GetTempo(int32_t iSlot) override;
    double GetSongPosition(int32_t iSlot) override;
    bool IsPlaying(int32_t iSlot) override;
    void AutomateParameter(int32_t iSlot, int32_t iIndex, float fValue) override;
    int32_t GetHostFormatType(int32_t iSlot) override;
    void LatencyChanged(int32_t iSlot) override;

    // ---- forwarders -----------------------------------------------------------------------------
    void SetSampleRate(int32_t iSlot, int32_t iRate);
    void SetBlockSize(int32_t iSlot, int32_t iFrames);
    void SetSpeakerArrangement(int32_t iSlot, int32_t iInputs, int32_t iOutputs);
    float GetMeterValue(int32_t iSlot, int32_t iIndex, bool bMeterNumbering);
    float GetParameter(int32_t iSlot, int32_t iIndex);
    float GetAutoMakeup(int32_t iSlot);
    bool GetEstimateDisplayCurves(int32_t iSlot);
    // The slot's display curve (CHalvornPlugin::CalculateDisplayData); false for an empty slot.
    bool CalculateDisplayData(int32_t iSlot, float* pfOut, float* pfIn, int32_t iCount, int32_t iMode,
                              const float* pfParameters, float* pfMakeupOut, bool* pbPending);
    void SetExtendedValue(int32_t iSlot, int32_t iIndex, bool bViaPrivate, float fValue);
    std::string GetParameterLabel(int32_t iSlot, int32_t iIndex, int32_t iMaxLength);
    std::string GetParameterDisplay(int32_t iSlot, int32_t iIndex, int32_t iMaxLength);
    std::string GetParameterDisplayForValue(int32_t iSlot, int32_t iIndex, int32_t iMaxLength, float fValue);
    bool ParseParameterText(int32_t iSlot, int32_t iIndex, const std::string& sText, float* pfValue);
    std::string GetParameterName(int32_t iSlot, int32_t iIndex, int32_t iMaxLength);
    int32_t QueryParameterValue(int32_t iSlot, int32_t iIndex);
    bool QueryParameterFlag(int32_t iSlot, int32_t iIndex);
    int32_t GetInputCount(int32_t iSlot);
    int32_t GetOutputCount(int32_t iSlot);
    void SetTempo(int32_t iSlot, float fTempo);
    void SetHostSwitch(int32_t iSlot, bool bPlaying);
    void SetHostValue(int32_t iSlot, double dSongPosition);
    bool QueryEngineFlag(int32_t iSlot, int32_t iFlag);
    void ResetProcessing(int32_t iSlot);
    void SetBypass(int32_t iSlot, bool bOn);
    int32_t GetLatency(int32_t iSlot);
    // Main thread: follows a latency change the slot's plug-in announced; true when there was one.
    bool FollowLatencyChange(int32_t iSlot);
    void Process(int32_t iSlot, float** ppfInputs, float** ppfOutputs, int32_t iFrames, float** ppfDryOutputs);
    bool QueryModelFlagWithArgs(int32_t iSlot, void* pFirst, void* pSecond, int32_t iThird, void* pFourth);
    void NotifyEditor(int32_t iSlot);
    void SendModuleVersions(int32_t iSlot, void* pFirst, void* pSecond, int32_t iThird);
    void SendHubMessage(int32_t iSlot, const Halvorn::Interface::Hub::Message& xMessage);
    void SetStringList(int32_t iSlot, const std::vector<std::string>& vsTexts);
    bool StateEquals(int32_t iSlot, const std::string& sState, bool bFlag);
    std::vector<std::string> GetStringList(int32_t iSlot);
    int32_t GetParameterCountRaw(int32_t iSlot);
    int32_t GetVisibleParameterCount(int32_t iSlot);
    int32_t GetFirstTypedParameter(int32_t iSlot);
    int32_t GetEngineLatency(int32_t iSlot);
    void* CreateProbe(int32_t iSlot);
    bool IsInstrument(int32_t iSlot);
    bool HasSideChainInput(int32_t iSlot);
    std::string GetInfoString(int32_t iSlot);
    bool HasChunks(int32_t iSlot);
    std::vector<uint8_t> GetState(int32_t iSlot);
    void SetState(int32_t iSlot, const std::vector<uint8_t>& vuState);
    std::string GetVersionString(int32_t iSlot);
    float ValueToDisplayNumber(int32_t iSlot, int32_t iIndex, float fValue);
    float DisplayNumberToValue(int32_t iSlot, int32_t iIndex, float fNumber);

    // Runs an operation on the slot's plug-in under its reader count; the empty answer when the
    // slot is empty or the identifier is out of range.
    template <typename TResult, typename TOperation>
    TResult Forward(int32_t iSlot, TResult xEmpty, TOperation&& fnOperation);

private:
    struct Slot {
        std::atomic<CHalvornPlugin*> pxPlugin{nullptr};
        std::atomic<int32_t> iReaders{0};
    };

    static bool IsValidSlot(int32_t iSlot) { return static_cast<uint32_t>(iSlot) < static_cast<uint32_t>(kSlotCount); }
    // Exchanges the slot's plug-in and waits until no forwarder uses the old one; returns it.
    CHalvornPlugin* SwapAndDrain(int32_t iSlot, CHalvornPlugin* pxNew);
    static void CloseAndDestroy(CHalvornPlugin* pxPlugin, bool bSkipStop);

    std::atomic<int32_t> m_iSampleRate;
    std::atomic<int32_t> m_iInputs;
    std::atomic<int32_t> m_iOutputs;
    std::mutex m_mtxSlots;
    std::array<Slot, kSlotCount> m_axSlots;
    std::deque<int32_t> m_xFreeSlots;
};

template <typename TResult, typename TOperation>
TResult CHalvornPluginMux::Forward(int32_t iSlot, TResult xEmpty, TOperation&& fnOperation)
{
    if (!IsValidSlot(iSlot))
        return xEmpty;
    Slot& xSlot = m_axSlots[static_cast<size_t>(iSlot)];
    xSlot.iReaders.fetch_add(1);
    struct CountOut {
        std::atomic<int32_t>& riReaders;
        ~CountOut() { riReaders.fetch_sub(1); }
    } xCountOut{xSlot.iReaders};
    CHalvornPlugin* pxPlugin = xSlot.pxPlugin.load();
    if (!pxPlugin)
        return xEmpty;
    return fnOperation(*pxPlugin);
}
