/*
 * Keeps hosted plug-ins in numbered slots and passes calls on to whichever plug-in a slot holds.
 * Callers know only the slot number; Forward finds the plug-in, runs the given lambda on it and
 * otherwise hands back a fallback value. A plug-in is replaced by swapping the slot's pointer and
 * then waiting until the slot's reader count is zero, and only then is the old one closed or
 * deleted. The free list of slots is shared state under m_mtxSlots. A slot normally comes from
 * LoadHostedPlugin, may be refilled by LoadPluginIntoSlot and goes back through UnloadPlugin.
 */
#include "CHalvornPluginMux.h"

#include <cstdio>
#include <thread>

#include "CHalvornPluginVST2.h"

namespace {

// Owns the process-wide multiplexer: CreateProcessMux fills it and DeleteProcessMux empties it.
std::atomic<CHalvornPluginMux*> g_pxProcessMux{nullptr};

}  // namespace

// The call is pasted behind the plug-in reference, so its arguments may contain commas only inside
// their own parentheses. The dummy zero lets a void call use the same Forward as the getters.
#define HALVORN_FORWARD_VOID(iSlot, call) \
    Forward<int>((iSlot), 0, [&](CHalvornPlugin& xPlugin) { xPlugin.call; return 0; })
// The fallback is written in the getter's own result type, such as -1.0f, -1.0 or
// std::string("NA"), since Forward also takes its type from it.
#define HALVORN_FORWARD(iSlot, empty, call) \
    Forward((iSlot), (empty), [&](CHalvornPlugin& xPlugin) { return xPlugin.call; })

CHalvornPluginMux* CHalvornPluginMux::GetProcessMux()
{
    return g_pxProcessMux.load();
}

// The arguments count only when no multiplexer exists yet; later calls return the existing one
// with its settings unchanged.
CHalvornPluginMux* CHalvornPluginMux::CreateProcessMux(int32_t iSampleRate, int32_t iInputs, int32_t iOutputs)
{
    if (CHalvornPluginMux* pxMux = g_pxProcessMux.load())
        return pxMux;
    auto* pxMux = new CHalvornPluginMux(iSampleRate, iInputs, iOutputs);
    g_pxProcessMux.store(pxMux);
    return pxMux;
}

void CHalvornPluginMux::DeleteProcessMux()
{
    // The pointer is cleared before the destructor starts, so GetProcessMux returns null during
    // the teardown. A second call deletes null, which does nothing.
    delete g_pxProcessMux.exchange(nullptr);
}

CHalvornPluginMux::CHalvornPluginMux(int32_t iSampleRate, int32_t iInputs, int32_t iOutputs)
    : m_iSampleRate(iSampleRate), m_iInputs(iInputs), m_iOutputs(iOutputs)
{
    // Slots are handed out from the front, so a new multiplexer starts with slot 0.
    for (int32_t i = 0; i < kSlotCount; ++i)
        m_xFreeSlots.push_back(i);
}

// Host callbacks are cut off first, because they would otherwise reach this object while its slots
// are being emptied.
CHalvornPluginMux::~CHalvornPluginMux()
{
    // Plug-ins may call back from threads of their own even after their host side is gone.
    CHalvornPluginVST2::ForgetHostCallbacks(this);
    std::lock_guard<std::mutex> xLock(m_mtxSlots);
    m_xFreeSlots.clear();
    // Each slot is drained before its plug-in is deleted. The plug-ins are deleted directly here,
    // without the Close call that UnloadPlugin makes.
    for (int32_t i = kSlotCount - 1; i >= 0; --i)
        delete SwapAndDrain(i, nullptr);
}

// Puts pxNew, which may be null, into the slot and returns the old plug-in, which then belongs to
// the caller. New calls see pxNew from the exchange on, so the wait concerns only calls already
// under way. Calling this from inside a forwarded call on the same slot would wait for that very
// call and never end. iSlot must be valid, as it is used as an index unchecked.
CHalvornPlugin* CHalvornPluginMux::SwapAndDrain(int32_t iSlot, CHalvornPlugin* pxNew)
{
    Slot& xSlot = m_axSlots[static_cast<size_t>(iSlot)];
    CHalvornPlugin* pxOld = xSlot.pxPlugin.exchange(pxNew);
    // A forwarder that counted itself in before the exchange may still use the old plug-in; it is
    // done within one forwarded call (at most an audio block).
    while (xSlot.iReaders.load() != 0)
        std::this_thread::yield();
    return pxOld;
}

// The plug-in must already be out of its slot and drained, since it is gone afterwards. Null is
// accepted, so an empty slot needs no special case.
void CHalvornPluginMux::CloseAndDestroy(CHalvornPlugin* pxPlugin, bool bSkipStop)
{
    if (!pxPlugin)
        return;
    try {
        pxPlugin->Close(bSkipStop);
    } catch (...) {
        // A plug-in that throws while it closes is still destroyed; nothing of ours depends on it.
    }
    delete pxPlugin;
}

// ---- Slots --------------------------------------------------------------------------------------

int32_t CHalvornPluginMux::LoadHostedPlugin(const std::string& sPath)
{
    // Held until the plug-in is in its slot, so two loads cannot pick the same free number.
    std::lock_guard<std::mutex> xLock(m_mtxSlots);
    if (m_xFreeSlots.empty())
        return kNoSlot;
    // The number is only read here and taken off the list after creation, so a throwing creation
    // leaves the slot free.
    const int32_t iSlot = m_xFreeSlots.front();
    std::unique_ptr<CHalvornPlugin> pxPlugin;
    try {
        pxPlugin = CreateHostedPlugin(sPath, iSlot, this, nullptr);
    } catch (...) {
        return kNoSlot;
    }
    m_xFreeSlots.pop_front();
    // Only the object is made here; its LoadPlugin has not run yet. PreloadPlugin shows the second
    // step.
    delete SwapAndDrain(iSlot, pxPlugin.release());
    return iSlot;
}

void CHalvornPluginMux::UnloadPlugin(int32_t iSlot, bool bSkipStop)
{
    std::lock_guard<std::mutex> xLock(m_mtxSlots);
    if (!IsValidSlot(iSlot))
        return;
    // The lock stays held while the old plug-in drains and closes, so other loads and unloads wait
    // that long.
    CloseAndDestroy(SwapAndDrain(iSlot, nullptr), bSkipStop);
    // The number joins the list only after its plug-in is destroyed, and at the back, so a slot
    // just freed is the last to be reused.
    m_xFreeSlots.push_back(iSlot);
}

size_t CHalvornPluginMux::GetFreeSlotCount()
{
    // The number is a snapshot: another thread may take or free a slot as soon as the lock is
    // released.
    std::lock_guard<std::mutex> xLock(m_mtxSlots);
    return m_xFreeSlots.size();
}

// Loads a plug-in once in a borrowed slot and unloads it straight away. With no free slot it does
// nothing, and the result of the load is not reported.
void CHalvornPluginMux::PreloadPlugin(const std::string& sPath, const CHalvornPluginPagetable* pxPagetable,
                                      int32_t iSampleRate)
{
    const int32_t iSlot = LoadHostedPlugin(sPath);
    if (!IsValidSlot(iSlot))
        return;
    Forward<int>(iSlot, 0, [&](CHalvornPlugin& xPlugin) {
        // An exception ends here so that UnloadPlugin below still runs and the borrowed slot
        // returns to the list.
        try {
            xPlugin.LoadPlugin(sPath, iSampleRate, true, 32, pxPagetable);
        } catch (...) {
        }
        return 0;
    });
    UnloadPlugin(iSlot, false);
}

// Creates and loads the new plug-in completely before it touches the slot. Until then the old
// plug-in keeps serving calls, and it stays in place if the load fails, in which case the
// unfinished one is destroyed with its unique_ptr.
int32_t CHalvornPluginMux::LoadPluginIntoSlot(const CHalvornPluginLoadRequest& xRequest, LoadFailure* pxFailure)
{
    std::unique_ptr<CHalvornPlugin> pxPlugin;
    int32_t iResult = kLoadNotCreated;
    LoadFailure xFailure;
    try {
        pxPlugin = CreateHostedPlugin(xRequest.sPath, xRequest.iSlot, this, xRequest.pxOwner);
        if (pxPlugin) {
            iResult = pxPlugin->LoadPlugin(xRequest.sPath, xRequest.iSampleRate, xRequest.bSkipStop,
                                           xRequest.iBlockSize, xRequest.pxPagetable);
            // Read after successful loads as well, so pxFailure then receives whatever reason and
            // text the plug-in reports.
            xFailure.eReason = pxPlugin->GetLoadFailure();
            xFailure.sText = pxPlugin->GetLoadFailureText();
        } else {
            // iResult still holds its initial kLoadNotCreated here, so the function returns that
            // code.
            xFailure = {HalvornLoadFailure::kNotCreated, xRequest.sPath + ": no plug-in could be made for it"};
        }
    } catch (...) {
        // A plug-in that throws out of its load is refused like one that fails it.
        iResult = kLoadNotCreated;
        xFailure = {HalvornLoadFailure::kEntryThrew, xRequest.sPath + ": the plug-in threw while it was loaded"};
    }
    // Filled before the result is checked, so the caller gets the details on every path; null
    // means the caller does not want them.
    if (pxFailure)
        *pxFailure = xFailure;
    if (iResult != CHalvornPlugin::kLoadOk) {
        std::fprintf(stderr, "Hosted plug-in not loaded (%s, result %d): %s\n",
                     HalvornLoadFailureName(xFailure.eReason), static_cast<int>(iResult), xFailure.sText.c_str());
        return iResult;
    }
    // The swap comes first and the closing second: calls already reach the new plug-in while the
    // old one shuts down. bSkipStop concerns the old plug-in's Close here.
    if (IsValidSlot(xRequest.iSlot))
        CloseAndDestroy(SwapAndDrain(xRequest.iSlot, pxPlugin.release()), xRequest.bSkipStop);
    return CHalvornPlugin::kLoadOk;
}

void CHalvornPluginMux::SetOwnerListener(int32_t iSlot, IHalvornPluginResponder* pxOwner)
{
    HALVORN_FORWARD_VOID(iSlot, SetOwnerListener(pxOwner));
}

// ---- Host callbacks -----------------------------------------------------------------------------

int32_t CHalvornPluginMux::ForwardToOwner(int32_t iSlot, const void* pData, int32_t iSize)
{
    return HALVORN_FORWARD(iSlot, -1, SendToOwner(pData, iSize));
}

int32_t CHalvornPluginMux::GetBlockSize(int32_t iSlot)
{
    return HALVORN_FORWARD(iSlot, 0, GetBlockSize());
}

float CHalvornPluginMux::GetTempo(int32_t iSlot)
{
    // A negative tempo tells the caller that no plug-in answered; the song position below does the
    // same.
    return HALVORN_FORWARD(iSlot, -1.0f, GetTempo());
}

double CHalvornPluginMux::GetSongPosition(int32_t iSlot)
{
    return HALVORN_FORWARD(iSlot, -1.0, GetSongPosition());
}

bool CHalvornPluginMux::IsPlaying(int32_t iSlot)
{
    // The fallback is true, so an empty slot counts as playing.
    return HALVORN_FORWARD(iSlot, true, IsPlaying());
}

void CHalvornPluginMux::AutomateParameter(int32_t iSlot, int32_t iIndex, float fValue)
{
    // Both steps share one forwarded call, so they reach the same plug-in even if the slot is
    // swapped meanwhile. The plug-in takes note of the value before the change is reported.
    Forward<int>(iSlot, 0, [&](CHalvornPlugin& xPlugin) {
        xPlugin.OnParameterAutomated(iIndex, fValue);
        xPlugin.ReportParameterChange(iIndex, fValue);
        return 0;
    });
}

int32_t CHalvornPluginMux::GetHostFormatType(int32_t iSlot)
{
    return HALVORN_FORWARD(iSlot, -1, GetHostFormatType());
}

void CHalvornPluginMux::LatencyChanged(int32_t iSlot)
{
    HALVORN_FORWARD_VOID(iSlot, NoteLatencyChange());
}

bool CHalvornPluginMux::FollowLatencyChange(int32_t iSlot)
{
    return HALVORN_FORWARD(iSlot, false, FollowLatencyChange());
}

// ---- Forwarders ---------------------------------------------------------------------------------

void CHalvornPluginMux::SetSampleRate(int32_t iSlot, int32_t iRate)
{
    HALVORN_FORWARD_VOID(iSlot, SetSampleRate(iRate));
}

void CHalvornPluginMux::SetBlockSize(int32_t iSlot, int32_t iFrames)
{
    HALVORN_FORWARD_VOID(iSlot, SetBlockSize(iFrames));
}

void CHalvornPluginMux::SetSpeakerArrangement(int32_t iSlot, int32_t iInputs, int32_t iOutputs)
{
    // These counts belong to the whole multiplexer, not to the slot: they are stored even when the
    // slot is empty, and the last caller's values stand.
    m_iInputs.store(iInputs);
    m_iOutputs.store(iOutputs);
    HALVORN_FORWARD_VOID(iSlot, SetSpeakerArrangement(iInputs, iOutputs));
}

float CHalvornPluginMux::GetMeterValue(int32_t iSlot, int32_t iIndex, bool bMeterNumbering)
{
    return HALVORN_FORWARD(iSlot, 0.0f, GetMeterValue(iIndex, bMeterNumbering));
}

float CHalvornPluginMux::GetParameter(int32_t iSlot, int32_t iIndex)
{
    return HALVORN_FORWARD(iSlot, 0.0f, GetParameter(iIndex));
}

float CHalvornPluginMux::GetAutoMakeup(int32_t iSlot)
{
    return HALVORN_FORWARD(iSlot, 0.0f, GetAutoMakeup());
}

bool CHalvornPluginMux::GetEstimateDisplayCurves(int32_t iSlot)
{
    return HALVORN_FORWARD(iSlot, false, GetEstimateDisplayCurves());
}

bool CHalvornPluginMux::CalculateDisplayData(int32_t iSlot, float* pfOut, float* pfIn, int32_t iCount, int32_t iMode,
                                             const float* pfParameters, float* pfMakeupOut, bool* pbPending)
{
    // Cleared here as well, because the plug-in's own clearing does not run for an empty slot and
    // the caller would read an unset flag.
    if (pbPending)
        *pbPending = false;
    return HALVORN_FORWARD(iSlot, false,
                           CalculateDisplayData(pfOut, pfIn, iCount, iMode, pfParameters, pfMakeupOut, pbPending));
}

void CHalvornPluginMux::SetExtendedValue(int32_t iSlot, int32_t iIndex, bool bViaPrivate, float fValue)
{
    HALVORN_FORWARD_VOID(iSlot, SetExtendedValue(iIndex, bViaPrivate, fValue));
}

std::string CHalvornPluginMux::GetParameterLabel(int32_t iSlot, int32_t iIndex, int32_t iMaxLength)
{
    return HALVORN_FORWARD(iSlot, std::string("NA"), GetParameterLabel(iIndex, iMaxLength));
}

std::string CHalvornPluginMux::GetParameterDisplay(int32_t iSlot, int32_t iIndex, int32_t iMaxLength)
{
    return HALVORN_FORWARD(iSlot, std::string("NA"), GetParameterDisplay(iIndex, iMaxLength));
}

std::string CHalvornPluginMux::GetParameterDisplayForValue(int32_t iSlot, int32_t iIndex, int32_t iMaxLength,
                                                           float fValue)
{
    return HALVORN_FORWARD(iSlot, std::string("NA"), GetParameterDisplayForValue(iIndex, iMaxLength, fValue));
}

bool CHalvornPluginMux::ParseParameterText(int32_t iSlot, int32_t iIndex, const std::string& sText, float* pfValue)
{
    // The plug-in reads a local copy, so a change to the caller's string during the call, for
    // example from a callback, does not reach it.
    const std::string sCopy = sText;
    return HALVORN_FORWARD(iSlot, false, ParseParameterText(iIndex, sCopy, pfValue));
}

std::string CHalvornPluginMux::GetParameterName(int32_t iSlot, int32_t iIndex, int32_t iMaxLength)
{
    return HALVORN_FORWARD(iSlot, std::string("NA"), GetParameterName(iIndex, iMaxLength));
}

int32_t CHalvornPluginMux::QueryParameterValue(int32_t iSlot, int32_t iIndex)
{
    // The value returned is the parameter's step count, not its current setting.
    return HALVORN_FORWARD(iSlot, -1, GetParameterStepCount(iIndex));
}

bool CHalvornPluginMux::QueryParameterFlag(int32_t iSlot, int32_t iIndex)
{
    // The flag tells whether the parameter is stepped.
    return HALVORN_FORWARD(iSlot, false, IsParameterStepped(iIndex));
}

int32_t CHalvornPluginMux::GetInputCount(int32_t iSlot)
{
    return HALVORN_FORWARD(iSlot, -1, GetInputCount());
}

int32_t CHalvornPluginMux::GetOutputCount(int32_t iSlot)
{
    return HALVORN_FORWARD(iSlot, -1, GetOutputCount());
}

void CHalvornPluginMux::SetTempo(int32_t iSlot, float fTempo)
{
    HALVORN_FORWARD_VOID(iSlot, SetTempo(fTempo));
}

void CHalvornPluginMux::SetHostSwitch(int32_t iSlot, bool bPlaying)
{
    // The switch passed on is the playing state.
    HALVORN_FORWARD_VOID(iSlot, SetPlaying(bPlaying));
}

void CHalvornPluginMux::SetHostValue(int32_t iSlot, double dSongPosition)
{
    // The value passed on is the song position.
    HALVORN_FORWARD_VOID(iSlot, SetSongPosition(dSongPosition));
}

bool CHalvornPluginMux::QueryEngineFlag(int32_t iSlot, int32_t iFlag)
{
    return HALVORN_FORWARD(iSlot, false, QueryEngineFlag(iFlag));
}

void CHalvornPluginMux::ResetProcessing(int32_t iSlot)
{
    HALVORN_FORWARD_VOID(iSlot, ResetProcessing());
}

void CHalvornPluginMux::SetBypass(int32_t iSlot, bool bOn)
{
    HALVORN_FORWARD_VOID(iSlot, SetBypass(bOn));
}

int32_t CHalvornPluginMux::GetLatency(int32_t iSlot)
{
    // An empty slot adds no delay, hence 0 here, whereas GetEngineLatency returns -1 when there is
    // no plug-in to ask.
    return HALVORN_FORWARD(iSlot, 0, GetLatency());
}

void CHalvornPluginMux::Process(int32_t iSlot, float** ppfInputs, float** ppfOutputs, int32_t iFrames,
                                float** ppfDryOutputs)
{
    // The whole block runs inside one forwarded call, so a swap of this slot may wait that long.
    // With an empty slot nothing is written, and the output buffers keep what the caller left in
    // them.
    HALVORN_FORWARD_VOID(iSlot, Process(ppfInputs, ppfOutputs, iFrames, ppfDryOutputs));
}

bool CHalvornPluginMux::QueryModelFlagWithArgs(int32_t iSlot, void* pFirst, void* pSecond, int32_t iThird,
                                               void* pFourth)
{
    return HALVORN_FORWARD(iSlot, false, QueryModelFlagWithArgs(pFirst, pSecond, iThird, pFourth));
}

void CHalvornPluginMux::NotifyEditor(int32_t iSlot)
{
    HALVORN_FORWARD_VOID(iSlot, NotifyEditor());
}

void CHalvornPluginMux::SendModuleVersions(int32_t iSlot, void* pFirst, void* pSecond, int32_t iThird)
{
    HALVORN_FORWARD_VOID(iSlot, SendModuleVersions(pFirst, pSecond, iThird));
}

void CHalvornPluginMux::SendHubMessage(int32_t iSlot, const Halvorn::Interface::Hub::Message& xMessage)
{
    HALVORN_FORWARD_VOID(iSlot, SendHubMessage(xMessage));
}

void CHalvornPluginMux::SetStringList(int32_t iSlot, const std::vector<std::string>& vsTexts)
{
    // Copied for the same reason as the text in ParseParameterText; the copy lives until the
    // forwarded call returns.
    const std::vector<std::string> vsCopy = vsTexts;
    HALVORN_FORWARD_VOID(iSlot, SetStringList(vsCopy));
}

bool CHalvornPluginMux::StateEquals(int32_t iSlot, const std::string& sState, bool bFlag)
{
    return HALVORN_FORWARD(iSlot, false, StateEquals(sState, bFlag));
}

std::vector<std::string> CHalvornPluginMux::GetStringList(int32_t iSlot)
{
    return HALVORN_FORWARD(iSlot, std::vector<std::string>(), GetStringList());
}

int32_t CHalvornPluginMux::GetParameterCountRaw(int32_t iSlot)
{
    return HALVORN_FORWARD(iSlot, -1, GetNumParams());
}

int32_t CHalvornPluginMux::GetVisibleParameterCount(int32_t iSlot)
{
    return HALVORN_FORWARD(iSlot, -1, GetVisibleParameterCount());
}

int32_t CHalvornPluginMux::GetFirstTypedParameter(int32_t iSlot)
{
    return HALVORN_FORWARD(iSlot, -1, GetFirstTypedParameter());
}

int32_t CHalvornPluginMux::GetEngineLatency(int32_t iSlot)
{
    return HALVORN_FORWARD(iSlot, -1, GetEngineLatency());
}

void* CHalvornPluginMux::CreateProbe(int32_t iSlot)
{
    return HALVORN_FORWARD(iSlot, static_cast<void*>(nullptr), CreateProbe());
}

bool CHalvornPluginMux::IsInstrument(int32_t iSlot)
{
    return HALVORN_FORWARD(iSlot, false, IsInstrument());
}

bool CHalvornPluginMux::HasSideChainInput(int32_t iSlot)
{
    return HALVORN_FORWARD(iSlot, false, HasSideChainInput());
}

std::string CHalvornPluginMux::GetInfoString(int32_t iSlot)
{
    return HALVORN_FORWARD(iSlot, std::string(), GetInfoString());
}

bool CHalvornPluginMux::HasChunks(int32_t iSlot)
{
    return HALVORN_FORWARD(iSlot, false, HasChunks());
}

std::vector<uint8_t> CHalvornPluginMux::GetState(int32_t iSlot)
{
    // The state is returned by value, so it remains usable after the plug-in has been swapped out.
    // An empty vector can also mean an empty slot.
    return HALVORN_FORWARD(iSlot, std::vector<uint8_t>(), GetState());
}

void CHalvornPluginMux::SetState(int32_t iSlot, const std::vector<uint8_t>& vuState)
{
    // The plug-in works from this copy, so the caller's buffer may change while the state is being
    // applied.
    const std::vector<uint8_t> vuCopy = vuState;
    HALVORN_FORWARD_VOID(iSlot, SetState(vuCopy));
}

std::string CHalvornPluginMux::GetVersionString(int32_t iSlot)
{
    return HALVORN_FORWARD(iSlot, std::string("N/A"), GetVersionString());
}

float CHalvornPluginMux::ValueToDisplayNumber(int32_t iSlot, int32_t iIndex, float fValue)
{
    // An empty slot gives 0, which cannot be told apart from a real result of 0; the reverse
    // conversion below behaves alike.
    return HALVORN_FORWARD(iSlot, 0.0f, ValueToDisplayNumber(iIndex, fValue));
}

float CHalvornPluginMux::DisplayNumberToValue(int32_t iSlot, int32_t iIndex, float fNumber)
{
    return HALVORN_FORWARD(iSlot, 0.0f, DisplayNumberToValue(iIndex, fNumber));
}
