/*
 * Runs one VST 2 effect from a shared library: loads and checks it, opens it, passes parameters,
 * state and audio to it, and answers the calls it makes back. Outgoing calls go through Dispatch,
 * or through the effect's own function pointers for parameters and audio. Incoming ones reach the
 * static HostCallback, which finds the plug-in by a thread-local while it loads and by the slot
 * number in the effect record afterwards. Load has to succeed before the effect does anything;
 * Close comes before UnloadBundle. Process trims and ramps gains around the effect in
 * ProcessStages.
 */
#include "CHalvornPluginVST2.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Halvorn.Interface.Hub.pb.h"
#include "HalvornDisplayData.h"
#include "HalvornProductSettings.h"
#include "HalvornVersionText.h"
#include "HalvornVst2PrivateCodes.h"

using namespace vst2;
namespace Private = Halvorn::Vst2Private;

namespace {

// Process-wide because the effect's callback is a plain function that is handed the effect but no
// host object. Atomic because effects may call from the audio thread while another thread sets or
// clears it.
std::atomic<IHalvornPluginHostCallbacks*> g_pxHostCallbacks{nullptr};

// The plug-in being loaded on this thread. It is not in its slot yet: its calls during the entry
// (often with a null effect) and while it opens are answered by the plug-in itself, so the values
// it reports while it opens reach its owner.
thread_local CHalvornPluginVST2* t_pxLoading = nullptr;
// Set while this thread runs an effect's idle on its request, so a nested request is not run again.
thread_local bool t_bInIdle = false;
// The time record answered to audioMasterGetTime; one per thread, so a plug-in reads it undisturbed
// by plug-ins asking from other threads.
thread_local VstTimeInfo t_xTimeInfo{};

// Marks a plug-in as loading for the lifetime of the scope. The earlier value is put back instead
// of null, so a load nested inside another on the same thread does not unmark the outer one, and
// this also happens on an early return or an exception.
struct LoadingScope {
    CHalvornPluginVST2* pxPrevious;
    explicit LoadingScope(CHalvornPluginVST2* pxPlugin) : pxPrevious(t_pxLoading) { t_pxLoading = pxPlugin; }
    ~LoadingScope() { t_pxLoading = pxPrevious; }
};

// Larger than the 255 characters kept from it, so a text that runs somewhat long still lands
// inside the buffer before Cut shortens it.
constexpr int32_t kTextBufferBytes = 264;
constexpr int32_t kMaxTextLength = 255;
// Limits beyond which a record is not a plausible effect.
constexpr int32_t kMaxParameters = 1 << 16;
constexpr int32_t kMaxChannels = 256;
// The largest state or text taken from a plug-in.
constexpr intptr_t kMaxChunkBytes = intptr_t(1) << 28;
constexpr size_t kMaxForeignText = 1 << 16;
// 64 MiB, which fits an int32_t: HostCallback checks against this before it narrows the size an
// effect passes.
constexpr intptr_t kMaxForwardBytes = intptr_t(1) << 26;

// The effect record stays the plug-in's after the load, and its counts may change: each reading
// is bounded again before a loop runs over it.
int32_t BoundedChannels(int32_t iReported)
{
    // A reported -3 becomes 0 and 1000 becomes 256, so a loop over the result stays within the
    // limit the load accepted.
    return std::clamp(iReported, 0, kMaxChannels);
}

// Makes a float from its exact bit pattern, so the constants do not depend on how a decimal
// literal is rounded; memcpy does this without breaking the aliasing rules.
float FromBits(uint32_t uBits)
{
    float f;
    std::memcpy(&f, &uBits, sizeof f);
    return f;
}

float Clamp01(float f)
{
    return f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
}

// The length counts bytes. A negative maximum gives an empty text, and a maximum above 255 is
// treated as 255.
std::string Cut(std::string s, int32_t iMaxLength)
{
    const int32_t iLimit = std::clamp(iMaxLength, 0, kMaxTextLength);
    if (s.size() > static_cast<size_t>(iLimit))
        s.resize(static_cast<size_t>(iLimit));
    return s;
}

// Tells whether a gain may be skipped. Near 1 the tolerance is two float steps, about 2.4e-7: a
// gain one step above 1 counts as unity, 1.001 does not.
bool IsUnity(float fGain)
{
    const float fDistance = std::fabs(fGain - 1.0f);
    return fDistance < FLT_MIN || fDistance <= 2.0f * FLT_EPSILON * std::max(1.0f, std::fabs(fGain));
}

// Decides whether a call comes from the plug-in this thread is loading. A null effect, or a
// loading plug-in that has no record yet, is taken as a match because there is nothing to compare;
// once both are known they must be the same, so another effect calling on this thread is still
// answered through its slot.
CHalvornPluginVST2* LoadingPluginOf(AEffect* pxEffect)
{
    CHalvornPluginVST2* pxLoading = t_pxLoading;
    if (!pxLoading)
        return nullptr;
    AEffect* pxLoadingEffect = pxLoading->GetEffect();
    return !pxEffect || !pxLoadingEffect || pxEffect == pxLoadingEffect ? pxLoading : nullptr;
}

// Load wrote the slot number into resvd1. The record belongs to the effect, so the value is
// range-checked before it is narrowed; -1 stands for no slot, and the multiplexer answers that as
// it does an empty slot.
int32_t SlotOfCaller(AEffect* pxEffect)
{
    if (!pxEffect)
        return -1;
    const intptr_t lSlot = pxEffect->resvd1;
    return lSlot >= INT32_MIN && lSlot <= INT32_MAX ? static_cast<int32_t>(lSlot) : -1;
}

}  // namespace

// ---- Host callback ------------------------------------------------------------------------------

IHalvornPluginHostCallbacks* CHalvornPluginVST2::GetProcessHostCallbacks()
{
    return g_pxHostCallbacks.load();
}

void CHalvornPluginVST2::ForgetHostCallbacks(IHalvornPluginHostCallbacks* pxHostCallbacks)
{
    // Clears the pointer only while it is still the given host, so a host that is going away does
    // not wipe out one registered after it.
    g_pxHostCallbacks.compare_exchange_strong(pxHostCallbacks, nullptr);
}

// The function every effect is given at its entry. It can run on whatever thread the effect calls
// from, the audio thread included, and during loading before any record exists, so each case copes
// with a null host and picks between the loading plug-in and the slot. Opcodes without a case get
// 0.
intptr_t CHalvornPluginVST2::HostCallback(AEffect* pxEffect, int32_t iOpcode, int32_t iIndex, intptr_t lValue,
                                          void* pPtr, float fOpt)
{
    IHalvornPluginHostCallbacks* pxHost = g_pxHostCallbacks.load();
    CHalvornPluginVST2* pxLoading = LoadingPluginOf(pxEffect);
    const int32_t iSlot = pxLoading ? pxLoading->GetSlot() : SlotOfCaller(pxEffect);
    switch (iOpcode) {
    case audioMasterAutomate:
        if (pxLoading) {
            // The slot does not hold this plug-in yet, so going through the multiplexer would find
            // it empty. The value is stored as the parameter's base first and then reported to the
            // owner.
            pxLoading->OnParameterAutomated(iIndex, fOpt);
            pxLoading->ReportParameterChange(iIndex, fOpt);
        } else if (pxHost) {
            pxHost->AutomateParameter(iSlot, iIndex, fOpt);
        }
        return 0;
    case audioMasterVersion:
        return kVstVersion;
    case audioMasterIdle:
        // Idle runs the effect's editor idle, which may ask for idle again: that is not run twice.
        if (pxEffect && pxEffect->dispatcher && !t_bInIdle) {
            t_bInIdle = true;
            // An exception is stopped here so that it does not travel back through the effect's
            // own code, and so that the flag below is cleared; left set, it would make this thread
            // ignore later idle requests.
            try {
                pxEffect->dispatcher(pxEffect, effEditIdle, 0, 0, nullptr, 0.0f);
            } catch (...) {
            }
            t_bInIdle = false;
        }
        return 0;
    case audioMasterGetTime: {
        // Only the tempo, the song position and the flags are given; every other field stays 0.
        VstTimeInfo& xInfo = t_xTimeInfo;
        // The record is reused by later requests on this thread, so it is cleared first; otherwise
        // a song position from an earlier call could remain in it.
        xInfo = VstTimeInfo{};
        const float fTempo = pxHost ? pxHost->GetTempo(iSlot) : -1.0f;
        const double dPosition = pxHost ? pxHost->GetSongPosition(iSlot) : -1.0;
        // Without a host the transport counts as running.
        const bool bPlaying = pxHost ? pxHost->IsPlaying(iSlot) : true;
        xInfo.tempo = static_cast<double>(fTempo);
        xInfo.flags = kVstTempoValid;
        // The host's "no position" is -1, and the comparison leaves room for rounding: 0.0 is a
        // valid start of song and gets the flag, -1.0 does not.
        if (dPosition > -0.5) {
            xInfo.ppqPos = dPosition;
            xInfo.flags |= kVstPpqPosValid;
        }
        if (bPlaying)
            xInfo.flags |= kVstTransportPlaying;
        // The answer is the record's address. Its contents hold until the next time request on the
        // same thread overwrites them.
        return reinterpret_cast<intptr_t>(&xInfo);
    }
    case audioMasterIOChanged:
        // The effect changed its latency (LSP plug-ins announce theirs from their first block): it
        // is noted here, on whatever thread the effect asks from, and followed on the main thread,
        // which rebuilds the dry path and recomputes the engine's latency.
        if (pxLoading)
            pxLoading->NoteLatencyChange();
        else if (pxHost)
            pxHost->LatencyChanged(iSlot);
        return 1;
    case audioMasterGetSampleRate:
        // One rate serves all slots, so a loading plug-in needs no branch of its own here. The
        // block size below is kept per slot and does need one.
        return pxHost ? pxHost->GetSampleRate() : 0;
    case audioMasterGetBlockSize:
        if (pxLoading)
            return pxLoading->GetBlockSize();
        return pxHost ? pxHost->GetBlockSize(iSlot) : 0;
    case audioMasterGetVendorString:
        if (!pPtr)
            return 0;
        // Eight bytes are the seven letters and the terminating zero.
        std::memcpy(pPtr, "Halvorn", 8);
        return 1;
    case audioMasterGetProductString:
        if (!pPtr)
            return 0;
        std::strncpy(static_cast<char*>(pPtr), Halvorn::Settings::GetProductSettingsConfig().strDisplayName.c_str(),
                     kVstMaxProductStrLen);
        return 1;
    case audioMasterGetVendorVersion:
        return HALVORN_HOST_VERSION_NUMBER;
    case audioMasterVendorSpecific:
        if (iIndex == Private::kHostForwardToOwner) {
            // Rejects null, zero, negative and oversized blocks before the cast to int32_t, which
            // is then lossless. The owner's side reports success as 0, whereas the effect is told
            // 1 for success, hence the comparisons with 0 below.
            if (!pPtr || lValue <= 0 || lValue > kMaxForwardBytes)
                return 0;
            const int32_t iSize = static_cast<int32_t>(lValue);
            if (pxLoading)
                return pxLoading->SendToOwner(pPtr, iSize) == 0 ? 1 : 0;
            return pxHost && pxHost->ForwardToOwner(iSlot, pPtr, iSize) == 0 ? 1 : 0;
        }
        if (iIndex == Private::kHostFormatType) {
            if (pxLoading)
                return pxLoading->GetHostFormatType();
            return pxHost ? pxHost->GetHostFormatType(iSlot) : -1;
        }
        return 0;
    case audioMasterCanDo: {
        if (!pPtr)
            return 0;
        const size_t uLength = std::strlen(Private::kHostCanDo);
        // Comparing one character more than the length includes the terminating zero, so a longer
        // text that merely begins with the expected one is not accepted.
        return std::strncmp(static_cast<const char*>(pPtr), Private::kHostCanDo, uLength + 1) == 0 ? 1 : 0;
    }
    default:
        return 0;
    }
}

// ---- Construction -------------------------------------------------------------------------------

CHalvornPluginVST2::CHalvornPluginVST2(int32_t iSlot, IHalvornPluginHostCallbacks* pxHostCallbacks,
                                       IOwnerListener* pxOwner)
    : CHalvornPlugin(iSlot, pxHostCallbacks, pxOwner)
{
    // The most recent non-null host becomes the process's host; a plug-in made without one leaves
    // the present registration alone.
    if (pxHostCallbacks)
        g_pxHostCallbacks.store(pxHostCallbacks);
    // Copied into a set because Load looks the effect's id up there to choose between OpenPartner
    // and OpenStandard.
    const std::vector<int32_t>& viPartners = Halvorn::Settings::GetProductSettingsConfig().viPartnerPluginIds;
    m_setPartnerIds.insert(viPartners.begin(), viPartners.end());
}

void CHalvornPluginVST2::AllocateBuffers()
{
    // Made when an effect is loaded, not before: a table may hold many plug-ins that never load.
    if (!m_pxEventStorage)
        m_pxEventStorage.reset(new VstMidiEvent[kEventCapacity]);
    if (!m_puEventBlock) {
        // VstEvents ends in a short pointer array, so the size is taken as the bytes before that
        // array plus one pointer for each of kEventCapacity events. make_unique zeroes the block,
        // so its event count starts at 0.
        const size_t uBlockBytes = offsetof(VstEvents, events) + sizeof(VstEvent*) * kEventCapacity;
        m_puEventBlock = std::make_unique<uint8_t[]>(uBlockBytes);
    }
    if (!m_pfScratch)
        m_pfScratch = std::make_unique<float[]>(static_cast<size_t>(kScratchFrames) * 2 * kMaxScratchChannels);
}

// Sends the effect nothing. A loaded plug-in has to be closed before it is destroyed.
CHalvornPluginVST2::~CHalvornPluginVST2() = default;

// Makes an instance outside the slot table: slot -1 and no owner, so callbacks that reach the
// multiplexer for it get the neutral answers. It still has to be loaded like any other.
std::unique_ptr<CHalvornPlugin> CHalvornPluginVST2::CreateDisplayInstance()
{
    auto pxInstance = std::make_unique<CHalvornPluginVST2>(-1, g_pxHostCallbacks.load(), nullptr);
    pxInstance->m_bDisplayInstance = true;
    return pxInstance;
}

// Rates without a case of their own, 44100 among them, get the default. ApplyTrim uses the result
// per frame, which is why ApplyRate looks it up again whenever the rate changes.
float CHalvornPluginVST2::SmoothingCoefficientFor(int32_t iRate)
{
    switch (iRate) {
    case 48000: return FromBits(0x3F7FD51F);
    case 88200: return FromBits(0x3F7FE8AA);
    case 96000: return FromBits(0x3F7FEA8E);
    case 176400: return FromBits(0x3F7FF454);
    case 192000: return FromBits(0x3F7FF547);
    default: return FromBits(0x3F7FD155);
    }
}

// ---- Dispatch helpers ---------------------------------------------------------------------------

intptr_t CHalvornPluginVST2::Dispatch(int32_t iOpcode, int32_t iIndex, intptr_t lValue, void* pPtr, float fOpt)
{
    // Without an effect the answer is 0, so callers that can live with 0 need no check of their
    // own. Exceptions from the effect are not caught here; Load catches them for the opening
    // calls.
    if (!m_pxEffect || !m_pxEffect->dispatcher)
        return 0;
    return m_pxEffect->dispatcher(m_pxEffect, iOpcode, iIndex, lValue, pPtr, fOpt);
}

// Sends a private code as a vendor-specific call: the code takes the index argument, which leaves
// value, pointer and float for its data. An effect of another maker may answer with any number, so
// callers that would use the answer as an address test m_bPrivateExtensions first.
intptr_t CHalvornPluginVST2::Private(int32_t iCode, intptr_t lValue, void* pPtr, float fOpt)
{
    return Dispatch(effVendorSpecific, iCode, lValue, pPtr, fOpt);
}

// Checks against the count taken at load, not the record's present numParams, because the base and
// offset arrays have that size.
bool CHalvornPluginVST2::IsValidIndex(int32_t iIndex) const
{
    return m_pxEffect && iIndex >= 0 && iIndex < m_iParameterCount;
}

// Stops processing before switching the effect off, the reverse of Start. The flag keeps a second
// call from sending the pair again.
void CHalvornPluginVST2::StopIfStarted()
{
    if (m_bProcessingStarted) {
        Dispatch(effStopProcess);
        Dispatch(effMainsChanged, 0, 0);
    }
    m_bProcessingStarted = false;
}

// Switches the effect on before processing starts. The flag is not tested here: callers either
// test it or have called StopIfStarted just before, and they make sure there is an effect.
void CHalvornPluginVST2::Start()
{
    Dispatch(effMainsChanged, 0, 1);
    Dispatch(effStartProcess);
    m_bProcessingStarted = true;
}

// ---- Loading ------------------------------------------------------------------------------------

int32_t CHalvornPluginVST2::Load(const std::string& sPath, int32_t iSampleRate, bool bOpenOnly, int32_t iBlockSize,
                                 const CHalvornPluginPagetable* pxPagetable)
{
    // Stored before the library is opened, since the effect may ask for its block size as early as
    // in its entry.
    m_iBlockSize.exchange(iBlockSize);
    // Without a page table nothing is opened, so there is nothing to undo.
    if (!pxPagetable)
        return kLoadNoPagetable;
    m_xPagetable = *pxPagetable;
    m_bProcessingStarted = false;
    m_bCockosExtensions = false;
    m_bPrivateExtensions = false;

    m_hLibrary = Halvorn::OS::LoadLibrary(sPath);
    if (!m_hLibrary)
        return FailLibrary(kLoadLibraryFailed, sPath);
    // Linux plug-ins export VSTPluginMain, many only the older name main.
    void* pEntry = Halvorn::OS::GetSymbol(m_hLibrary, "VSTPluginMain");
    if (!pEntry)
        pEntry = Halvorn::OS::GetSymbol(m_hLibrary, "main");
    if (!pEntry)
        return Fail(kLoadNoEntry, HalvornLoadFailure::kNoEntry, sPath + ": exports neither VSTPluginMain nor main");

    // Covers the entry and the whole opening below. It ends with this function on each return
    // path, after which calls are matched by slot.
    LoadingScope xLoading(this);
    AEffect* pxEffect = nullptr;
    // The entry is foreign code and may throw; what it throws becomes a load failure with a reason
    // instead of leaving Load.
    try {
        pxEffect = reinterpret_cast<PluginEntryProc>(pEntry)(&CHalvornPluginVST2::HostCallback);
    } catch (...) {
        return Fail(kLoadNoEffect, HalvornLoadFailure::kEntryThrew, sPath + ": the plug-in's entry threw");
    }
    if (!pxEffect)
        return Fail(kLoadNoEffect, HalvornLoadFailure::kEntryReturnedNothing,
                    sPath + ": the plug-in's entry returned no effect");
    // A record without the magic, or with counts no effect has, is not called at all: its functions
    // cannot be trusted to be functions.
    if (pxEffect->magic != kEffectMagic || !pxEffect->dispatcher || pxEffect->numParams < 0 ||
        pxEffect->numParams > kMaxParameters || pxEffect->numInputs < 0 || pxEffect->numInputs > kMaxChannels ||
        pxEffect->numOutputs < 0 || pxEffect->numOutputs > kMaxChannels) {
        PrepareDryPath();
        // "0x", eight hex digits and the terminating zero take 11 of the 16 bytes.
        char acMagic[16];
        std::snprintf(acMagic, sizeof acMagic, "0x%08x", static_cast<unsigned>(pxEffect->magic));
        return Fail(kLoadBadMagic, HalvornLoadFailure::kWrongMagic,
                    sPath + ": the entry returned no VST 2 effect (magic " + acMagic + ")");
    }
    // The slot is written at once, so automation the effect sends while it opens reaches its owner.
    pxEffect->resvd1 = static_cast<intptr_t>(m_iSlot);
    // From here on Dispatch reaches the effect, and the loading plug-in is matched by its record
    // and no longer by the absence of one.
    m_pxEffect = pxEffect;

    try {
        AllocateBuffers();
        // Taken once, from a count already checked to lie between 0 and 65536. The arrays below
        // are sized by it and IsValidIndex tests against it, so it must not follow later changes
        // of the record.
        m_iParameterCount = pxEffect->numParams;
        m_pfBaseValues = std::make_unique<std::atomic<float>[]>(static_cast<size_t>(m_iParameterCount));
        m_pfOffsets = std::make_unique<std::atomic<float>[]>(static_cast<size_t>(m_iParameterCount));
        // Both arrays are ready before the first dispatcher call, because the effect may automate
        // a parameter from inside it and OnParameterAutomated then writes to them.
        for (int32_t i = 0; i < m_iParameterCount; ++i) {
            m_pfBaseValues[static_cast<size_t>(i)].store(0.0f);
            m_pfOffsets[static_cast<size_t>(i)].store(0.0f);
        }
        char acCanDo[kTextBufferBytes] = {};
        std::strncpy(acCanDo, Private::kPluginCanDo, sizeof acCanDo - 1);
        // Only an answer of exactly 1 counts. The flag guards the calls whose answers are used as
        // addresses, so a vague answer must not set it.
        m_bPrivateExtensions = Dispatch(effCanDo, 0, 0, acCanDo) == 1;

        // The two kinds are opened in different orders. The open-only request is not passed to
        // partners: they are configured and started in any case.
        if (m_setPartnerIds.count(pxEffect->uniqueID) != 0)
            OpenPartner(iSampleRate, iBlockSize);
        else
            OpenStandard(iSampleRate, iBlockSize, bOpenOnly);
        // Comes after the opening, because an effect may settle its initialDelay only while it
        // opens and the dry path has to match that latency.
        PrepareDryPath();

        // The effect could have written into the buffer during the first question. strncpy refills
        // all but the last byte, so this is what makes sure that one is zero again.
        std::memset(acCanDo, 0, sizeof acCanDo);
        std::strncpy(acCanDo, Private::kCockosCanDo, sizeof acCanDo - 1);
        m_bCockosExtensions = Dispatch(effCanDo, 0, 0, acCanDo) == Private::kCockosAnswer;
    } catch (...) {
        // The effect is in no known state: it is neither used nor closed; the caller drops us.
        m_pxEffect = nullptr;
        m_bProcessingStarted = false;
        m_bPrivateExtensions = false;
        m_bCockosExtensions = false;
        return Fail(kLoadNoEffect, HalvornLoadFailure::kEntryThrew, sPath + ": the effect threw while it was opened");
    }
    return kLoadOk;
}

// The smoothing coefficient depends on the rate and changes with it. Both trim states jump to the
// bypass target, so audio after the change starts at the settled gain instead of finishing a glide
// begun at the old rate. Callers do this while the effect is stopped.
void CHalvornPluginVST2::ApplyRate(int32_t iRate)
{
    Dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(iRate));
    m_fSmoothing.store(SmoothingCoefficientFor(iRate));
    m_fInputBypassState.store(m_fBypassTarget.load());
    m_fOutputBypassState.store(m_fBypassTarget.load());
}

// Opens first and configures afterwards. With bOpenOnly it ends after effOpen: the effect has been
// told no rate or block size and is not started, so m_iToldBlockSize is untouched and SetBlockSize
// has nothing to compare with.
int32_t CHalvornPluginVST2::OpenStandard(int32_t iRate, int32_t iBlockSize, bool bOpenOnly)
{
    Dispatch(effOpen);
    if (bOpenOnly)
        return kLoadOk;
    ApplyRate(iRate);
    TellBlockSize(iBlockSize);
    VstSpeakerArrangement xInputs{};
    VstSpeakerArrangement xOutputs{};
    xInputs.type = kSpeakerArrStereo;
    xInputs.numChannels = 4;  // two main inputs and two side-chain inputs
    xOutputs.type = kSpeakerArrStereo;
    xOutputs.numChannels = 2;
    // The input arrangement travels as an address in the value argument and the output arrangement
    // in the pointer. Both are locals, valid only during the call.
    Dispatch(effSetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&xInputs), &xOutputs);
    // Program 0 is chosen only when the effect has programs; with none, index 0 would name
    // nothing.
    if (m_pxEffect->numPrograms > 0)
        Dispatch(effSetProgram, 0, 0);
    Private(Private::kSetMapType, m_xPagetable.m_iMapType);
    if (!m_bProcessingStarted)
        Start();
    return kLoadOk;
}

// Unlike OpenStandard, this reads the display files and sets rate and block size before effOpen.
// The steps are not interchangeable between the two functions.
int32_t CHalvornPluginVST2::OpenPartner(int32_t iRate, int32_t iBlockSize)
{
    m_bPartner = true;
    const auto uId = static_cast<uint32_t>(m_pxEffect->uniqueID);
    // Takes the id's bytes from the highest down, so 0x41424344 gives "ABCD" on any byte order.
    const char acId[4] = {static_cast<char>(uId >> 24), static_cast<char>(uId >> 16), static_cast<char>(uId >> 8),
                          static_cast<char>(uId)};
    // The length is given because acId has no terminating zero.
    const std::string sId(acId, sizeof acId);
    const std::string sFolder = Halvorn::Hosting::GetDisplayDataFolder();
    Halvorn::Hosting::ReadDisplayDataFile(*this, sFolder, sId, m_xPagetable.m_iMapType);
    Halvorn::Hosting::ReadParamValuesFile(*this, sFolder, sId);
    ApplyRate(iRate);
    TellBlockSize(iBlockSize);
    Dispatch(effOpen);
    if (m_pxEffect->numPrograms > 0)
        Dispatch(effSetProgram, 0, 0);
    if (!m_bProcessingStarted)
        Start();
    return kLoadOk;
}

// ---- Lifecycle and configuration ----------------------------------------------------------------

void CHalvornPluginVST2::Close(bool bSkipStop)
{
    if (!m_pxEffect)
        return;
    // With bSkipStop the effect is closed without being told to stop first.
    if (!bSkipStop)
        StopIfStarted();
    Dispatch(effClose);
    // Dropping the pointer after effClose makes later dispatches answer 0 and a second Close do
    // nothing; the record must not be used once the effect has been closed.
    m_pxEffect = nullptr;
}

// Call it after Close: the effect's functions live in this library and can no longer be called
// once it is freed. Clearing the handle makes a second call do nothing.
void CHalvornPluginVST2::UnloadBundle()
{
    if (!m_hLibrary)
        return;
    Halvorn::OS::FreeLibrary(m_hLibrary);
    m_hLibrary = nullptr;
}

// The rate is changed only while the effect is stopped. Start runs unconditionally, so an effect
// that was stopped before is running afterwards.
void CHalvornPluginVST2::SetSampleRate(int32_t iRate)
{
    if (!m_pxEffect)
        return;
    StopIfStarted();
    ApplyRate(iRate);
    Start();
}

// Remembers what the effect was told, which can be larger than the current m_iBlockSize;
// SetBlockSize compares against it.
void CHalvornPluginVST2::TellBlockSize(int32_t iFrames)
{
    Dispatch(effSetBlockSize, 0, iFrames);
    m_iToldBlockSize = iFrames;
}

void CHalvornPluginVST2::SetBlockSize(int32_t iFrames)
{
    // The same size again costs nothing: no restart and no new dry path.
    if (iFrames == m_iBlockSize.load())
        return;
    m_iBlockSize.exchange(iFrames);
    // A partner hears of every change, shorter blocks included, and is running afterwards.
    if (m_pxEffect && m_bPartner) {
        StopIfStarted();
        TellBlockSize(iFrames);
        // Told 512, a change to 256 sends nothing and leaves 512 as the told size; going on to
        // 1024 then stops the effect, tells it 1024 and restarts it. The test for a told size
        // above 0 leaves out an effect that was only opened.
        Start();
    } else if (m_pxEffect && m_iToldBlockSize > 0 && iFrames > m_iToldBlockSize) {
        // A plug-in may size its buffers by the block size it was told: it hears of a longer block
        // before it gets one (a shorter block is always allowed, so nothing is restarted for it).
        const bool bWasStarted = m_bProcessingStarted;
        StopIfStarted();
        TellBlockSize(iFrames);
        // Restarts only what was running, so a plug-in stopped through StopProcessing stays
        // stopped.
        if (bWasStarted)
            Start();
    }
    PrepareDryPath();
}

// Restarts the effect around the change and leaves it running even if it was stopped. The type
// stays stereo whatever the counts; the channel numbers carry the request.
void CHalvornPluginVST2::SetSpeakerArrangement(int32_t iInputs, int32_t iOutputs)
{
    if (!m_pxEffect)
        return;
    StopIfStarted();
    VstSpeakerArrangement xInputs{};
    VstSpeakerArrangement xOutputs{};
    xInputs.type = kSpeakerArrStereo;
    xInputs.numChannels = iInputs;
    xOutputs.type = kSpeakerArrStereo;
    xOutputs.numChannels = iOutputs;
    Dispatch(effSetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&xInputs), &xOutputs);
    Start();
}

// Unlike SetSpeakerArrangement this neither stops nor restarts the effect, so the caller does that
// around it with StopProcessing and StartProcessing.
void CHalvornPluginVST2::SetMonoArrangement()
{
    VstSpeakerArrangement xInputs{};
    VstSpeakerArrangement xOutputs{};
    xInputs.type = kSpeakerArrStereo;
    xInputs.numChannels = 1;
    xOutputs.type = kSpeakerArrStereo;
    xOutputs.numChannels = 1;
    Dispatch(effSetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&xInputs), &xOutputs);
}

// Ends a bypass glide at its target, which also works without an effect, then switches the effect
// off and on so that it starts afresh. The effect is running afterwards even if it was stopped.
void CHalvornPluginVST2::ResetProcessing()
{
    m_fInputBypassState.store(m_fBypassTarget.load());
    m_fOutputBypassState.store(m_fBypassTarget.load());
    if (!m_pxEffect)
        return;
    StopIfStarted();
    Start();
}

void CHalvornPluginVST2::StopProcessing()
{
    StopIfStarted();
}

void CHalvornPluginVST2::StartProcessing()
{
    // The flag test keeps a running effect from getting a second start without a stop between.
    if (m_pxEffect && !m_bProcessingStarted)
        Start();
}

// Does two things: the target makes the host's own trims glide towards unity in ApplyTrim, and the
// effect is asked to bypass itself. Without an effect the target is still kept, and ApplyRate
// takes it up at the next load.
void CHalvornPluginVST2::SetBypass(bool bOn)
{
    m_bBypass.store(bOn);
    m_fBypassTarget.store(bOn ? 1.0f : 0.0f);
    Dispatch(effSetBypass, 0, bOn ? 1 : 0);
}

void CHalvornPluginVST2::SetEnabled(bool bOn)
{
    Private(Private::kSetEnabled, bOn ? 1 : 0);
}

int32_t CHalvornPluginVST2::GetLatency()
{
    // Read from the record each time, so a latency the effect has changed since loading is seen.
    return m_pxEffect ? BoundedLatency(m_pxEffect->initialDelay) : 0;
}

// -1 means no effect is loaded, as distinct from 0 for an effect without inputs. GetOutputCount
// answers the same way.
int32_t CHalvornPluginVST2::GetInputCount()
{
    return m_pxEffect ? BoundedChannels(m_pxEffect->numInputs) : -1;
}

int32_t CHalvornPluginVST2::GetOutputCount()
{
    return m_pxEffect ? BoundedChannels(m_pxEffect->numOutputs) : -1;
}

bool CHalvornPluginVST2::IsInstrument()
{
    return m_pxEffect && (m_pxEffect->flags & effFlagsIsSynth) != 0;
}

// A partner counts as having no chunks even if its flags say so, which sends its state through the
// parameter values in GetState and SetState.
bool CHalvornPluginVST2::HasChunks()
{
    return m_pxEffect && !m_bPartner && (m_pxEffect->flags & effFlagsProgramChunks) != 0;
}

std::string CHalvornPluginVST2::GetVersionString()
{
    if (!m_pxEffect)
        return "N/A";
    const intptr_t lVersion = Dispatch(effGetVendorVersion);
    // Other makers number their versions their own ways (DPF packs bytes: 1.0.0 is 65536), so
    // theirs is shown as the number it is; ours are packed as our own version is.
    if (!m_bPrivateExtensions)
        return std::to_string(static_cast<long long>(lVersion));
    return Halvorn::VersionNumberToString(static_cast<int32_t>(lVersion));
}

// The buffer starts zeroed, so an effect that ignores the code yields an empty text; the last byte
// is set to zero again in case the effect filled the whole buffer.
std::string CHalvornPluginVST2::GetInfoString()
{
    if (!m_pxEffect)
        return std::string();
    char acBuffer[Private::kInfoStringBytes] = {};
    Private(Private::kGetInfoString, Private::kInfoStringBytes, acBuffer);
    acBuffer[Private::kInfoStringBytes - 1] = '\0';
    return acBuffer;
}

// Before the first load there is no storage: the result is null and the capacity 0.
void* CHalvornPluginVST2::GetEventStorage(int32_t* piCapacity)
{
    if (piCapacity)
        *piCapacity = m_pxEventStorage ? kEventCapacity : 0;
    return m_pxEventStorage.get();
}

void* CHalvornPluginVST2::GetEventBlock()
{
    return m_puEventBlock.get();
}

int32_t CHalvornPluginVST2::GetEventCount()
{
    return m_puEventBlock ? reinterpret_cast<VstEvents*>(m_puEventBlock.get())->numEvents : 0;
}

// Resets the count alone. The event storage and the pointers stay as they are, to be overwritten
// by the next events.
void CHalvornPluginVST2::ClearEvents()
{
    if (m_puEventBlock)
        reinterpret_cast<VstEvents*>(m_puEventBlock.get())->numEvents = 0;
}

// ---- Parameters ---------------------------------------------------------------------------------

int32_t CHalvornPluginVST2::GetParameterCount()
{
    return m_pxEffect ? m_iParameterCount : 0;
}

int32_t CHalvornPluginVST2::GetNumParams()
{
    return GetParameterCount();
}

// The effect hears the sum of base and offset, limited to 0..1, while the two stay stored
// unlimited. Base 0.8 with offset 0.3 sends 1.0; lowering the offset to 0.1 then sends 0.9. The
// caller has checked the index, and with it that there is an effect.
void CHalvornPluginVST2::SendParameterToEffect(int32_t iIndex)
{
    const size_t u = static_cast<size_t>(iIndex);
    if (m_pxEffect->setParameter)
        m_pxEffect->setParameter(m_pxEffect, iIndex, Clamp01(m_pfBaseValues[u].load() + m_pfOffsets[u].load()));
}

// Sets a parameter's base value. The threshold belongs to the host's gains and is handled first;
// an index that is no effect parameter ends there.
void CHalvornPluginVST2::SetExtendedValue(int32_t iIndex, bool bViaPrivate, float fValue)
{
    if (IsThresholdParameter(iIndex))
        SetThreshold(fValue, ThresholdExponent::kTimesOneTwentieth);
    if (!IsValidIndex(iIndex))
        return;
    m_pfBaseValues[static_cast<size_t>(iIndex)].store(fValue);
    // On this route the effect gets the value as it is, without the offset and without the limit
    // to 0..1.
    if (bViaPrivate) {
        Private(Private::kSetExtendedValue, iIndex, nullptr, fValue);
        return;
    }
    SendParameterToEffect(iIndex);
}

// Changes the offset, not the base: with a base of 0.5, an offset of -0.2 makes the effect hear
// 0.3. SetExtendedValue changes the base.
void CHalvornPluginVST2::SetParameter(int32_t iIndex, float fOffset)
{
    if (!IsValidIndex(iIndex))
        return;
    m_pfOffsets[static_cast<size_t>(iIndex)].store(fOffset);
    SendParameterToEffect(iIndex);
}

// Records a change the effect made itself. Nothing is sent back, since the effect already has the
// value. Indices outside the arrays are ignored, because the index comes from the effect.
float CHalvornPluginVST2::OnParameterAutomated(int32_t iIndex, float fValue)
{
    if (m_pfBaseValues && iIndex >= 0 && iIndex < m_iParameterCount)
        m_pfBaseValues[static_cast<size_t>(iIndex)].store(fValue);
    return fValue;
}

// Sends a value without touching the stored base and offset, so the next SetParameter or
// SetExtendedValue for this index replaces it.
void CHalvornPluginVST2::SendParameterValue(int32_t iIndex, float fValue)
{
    Private(Private::kSendParameterValue, iIndex, nullptr, Clamp01(fValue));
}

// The effect's own reading, which includes the offset and may differ slightly from the value that
// was sent.
float CHalvornPluginVST2::GetParameter(int32_t iIndex)
{
    if (!IsValidIndex(iIndex) || !m_pxEffect->getParameter)
        return 0.0f;
    return m_pxEffect->getParameter(m_pxEffect, iIndex);
}

// The reading comes back through the pointer, so the question goes only to effects that announced
// the private codes; others give 0.
float CHalvornPluginVST2::GetMeterValue(int32_t iIndex, bool bMeterNumbering)
{
    if (!m_bPrivateExtensions || !m_pxEffect)
        return 0.0f;
    float fValue = 0.0f;
    Private(Private::kGetMeterValue, iIndex, &fValue, bMeterNumbering ? 1.0f : 0.0f);
    return fValue;
}

void CHalvornPluginVST2::SetModelParameterValue(int32_t iIndex, float /*fValue*/)
{
    if (m_bPrivateExtensions && m_pxEffect)
        Private(Private::kSetModelParameterValue, iIndex);
}

// Effects often write more than the few characters the standard allows for these texts, hence the
// large zeroed buffer, the forced last zero and the cut afterwards.
std::string CHalvornPluginVST2::DispatcherText(int32_t iOpcode, int32_t iIndex, int32_t iMaxLength)
{
    char acBuffer[kTextBufferBytes] = {};
    Dispatch(iOpcode, iIndex, 0, acBuffer);
    acBuffer[kTextBufferBytes - 1] = '\0';
    return Cut(acBuffer, iMaxLength);
}

std::string CHalvornPluginVST2::GetParameterName(int32_t iIndex, int32_t iMaxLength)
{
    if (IsThresholdParameter(iIndex))
        return "Threshold";
    return IsValidIndex(iIndex) ? DispatcherText(effGetParamName, iIndex, iMaxLength) : std::string();
}

std::string CHalvornPluginVST2::GetParameterLabel(int32_t iIndex, int32_t iMaxLength)
{
    if (IsThresholdParameter(iIndex))
        return "dB";
    return IsValidIndex(iIndex) ? DispatcherText(effGetParamLabel, iIndex, iMaxLength) : std::string();
}

// Gives the text for any value, not just the current one. It tries the effect's extended answer
// first, then a partner's list of value names, and otherwise returns a marker text that
// GetParameterDisplay recognises.
std::string CHalvornPluginVST2::CommonDisplay(int32_t iIndex, int32_t iMaxLength, float fValue)
{
    if (IsValidIndex(iIndex) && m_bCockosExtensions) {
        char acBuffer[256] = {};
        // The standard display opcode travels in the index, the parameter in the value argument
        // and the value to show in the float; the text comes back in the buffer.
        const intptr_t lAnswer = Dispatch(effVendorSpecific, effGetParamDisplay, iIndex, acBuffer, fValue);
        acBuffer[sizeof acBuffer - 1] = '\0';
        // Both conditions are needed: an effect may claim an answer and leave the buffer empty.
        if (lAnswer >= Private::kCockosTextAnswer && acBuffer[0] != '\0') {
            std::string sText = acBuffer;
            if (iMaxLength >= 0 && sText.size() > static_cast<size_t>(iMaxLength))
                sText.resize(static_cast<size_t>(iMaxLength));
            return sText;
        }
    }
    if (IsValidIndex(iIndex) && m_bPartner && static_cast<size_t>(iIndex) < m_vvsValueNames.size()) {
        const std::vector<std::string>& vsNames = m_vvsValueNames[static_cast<size_t>(iIndex)];
        if (!vsNames.empty()) {
            // Spreads the names evenly over 0..1 and picks the nearest. With 5 names, 0.6 gives 4
            // * 0.6 = 2.4, rounded to 2, the third name.
            const double dPosition = std::round(static_cast<double>(vsNames.size() - 1) * Clamp01(fValue));
            return vsNames[std::min(vsNames.size() - 1, static_cast<size_t>(dPosition))];
        }
    }
    // GetParameterDisplay compares with this exact text, so the two must change together.
    return "NOT IMPLEMENTED";
}

std::string CHalvornPluginVST2::GetParameterDisplay(int32_t iIndex, int32_t iMaxLength)
{
    if (IsThresholdParameter(iIndex))
        return ThresholdText(m_fThresholdValue.load());
    if (!IsValidIndex(iIndex))
        return std::string();
    std::string sText = CommonDisplay(iIndex, iMaxLength, GetParameter(iIndex));
    // The standard opcode has no argument for a value and shows the current one. That makes it a
    // fallback here but not in GetParameterDisplayForValue, which hands the marker to its caller.
    if (sText == "NOT IMPLEMENTED")
        sText = DispatcherText(effGetParamDisplay, iIndex, iMaxLength);
    return sText;
}

std::string CHalvornPluginVST2::GetParameterDisplayForValue(int32_t iIndex, int32_t iMaxLength, float fValue)
{
    if (IsThresholdParameter(iIndex))
        return ThresholdText(fValue);
    return CommonDisplay(iIndex, iMaxLength, fValue);
}

// Turns typed text into a parameter value. The threshold is parsed by the host; other parameters
// need an effect with the extended text calls, and without it the result is false and pfValue
// stays untouched. pfValue may be null to ask only whether the text is accepted.
bool CHalvornPluginVST2::ParseParameterText(int32_t iIndex, const std::string& sText, float* pfValue)
{
    if (IsThresholdParameter(iIndex)) {
        if (pfValue)
            *pfValue = ParseThresholdText(sText);
        return true;
    }
    if (!m_bCockosExtensions || !IsValidIndex(iIndex))
        return false;
    char acBuffer[kTextBufferBytes] = {};
    std::strncpy(acBuffer, sText.c_str(), kTextBufferBytes - 1);
    // The buffer goes both ways: it carries the typed text in, and the effect overwrites it with
    // the value written as a number.
    const intptr_t lAnswer = Dispatch(effVendorSpecific, effString2Parameter, iIndex, acBuffer, 0.0f);
    acBuffer[kTextBufferBytes - 1] = '\0';
    if (lAnswer < Private::kCockosTextAnswer || acBuffer[0] == '\0')
        return false;
    if (pfValue)
        *pfValue = static_cast<float>(std::atof(acBuffer));
    return true;
}

// 0 means no step count is known. Effects that do not know the code may answer anything, so an
// answer that is not believable also becomes 0.
int32_t CHalvornPluginVST2::GetParameterStepCount(int32_t iIndex)
{
    if (IsThresholdParameter(iIndex) || !IsValidIndex(iIndex))
        return 0;
    const intptr_t lSteps = Private(Private::kGetParameterStepCount, iIndex);
    return IsStepCountBelievable(lSteps) ? static_cast<int32_t>(lSteps) : 0;
}

bool CHalvornPluginVST2::IsParameterStepped(int32_t iIndex)
{
    if (IsThresholdParameter(iIndex) || !IsValidIndex(iIndex))
        return false;
    return Private(Private::kIsParameterStepped, iIndex) != 0;
}

// The result comes back through the pointer and stays 0 when the effect writes nothing.
// DisplayNumberToValue is the opposite direction and works the same way.
float CHalvornPluginVST2::ValueToDisplayNumber(int32_t iIndex, float fValue)
{
    float fNumber = 0.0f;
    if (m_pxEffect)
        Private(Private::kValueToDisplayNumber, iIndex, &fNumber, fValue);
    return fNumber;
}

float CHalvornPluginVST2::DisplayNumberToValue(int32_t iIndex, float fNumber)
{
    float fValue = 0.0f;
    if (m_pxEffect)
        Private(Private::kDisplayNumberToValue, iIndex, &fValue, fNumber);
    return fValue;
}

// ---- State --------------------------------------------------------------------------------------

namespace {
// Starts the state of an effect without chunks: this tag, then the parameter count, then one float
// per parameter, each four bytes. Two parameters make 4 + 4 + 2 * 4 = 16 bytes. Changing the
// layout makes stored states unreadable.
constexpr char kParameterStateTag[4] = {'H', 'P', 'V', '1'};
constexpr size_t kParameterStateHeader = sizeof kParameterStateTag + 4;

// Writes the lowest byte first whatever the machine's order: 0x01020304 becomes 04 03 02 01.
void PutWord(std::vector<uint8_t>& vuOut, uint32_t uWord)
{
    for (int i = 0; i < 4; ++i)
        vuOut.push_back(static_cast<uint8_t>(uWord >> (8 * i)));
}

// The inverse of PutWord. It reads four bytes unchecked, so the caller has tested the size. Each
// byte is widened to unsigned before the shift, which keeps the top byte out of a sign bit.
uint32_t WordAt(const uint8_t* puBytes)
{
    return uint32_t(puBytes[0]) | uint32_t(puBytes[1]) << 8 | uint32_t(puBytes[2]) << 16 | uint32_t(puBytes[3]) << 24;
}
}  // namespace

// Stores the floats' bits rather than text, so a value is restored exactly.
std::vector<uint8_t> CHalvornPluginVST2::EncodeParameterValues(const std::vector<float>& vfValues)
{
    std::vector<uint8_t> vuOut(kParameterStateTag, kParameterStateTag + sizeof kParameterStateTag);
    PutWord(vuOut, static_cast<uint32_t>(vfValues.size()));
    for (float f : vfValues) {
        uint32_t uBits = 0;
        std::memcpy(&uBits, &f, sizeof uBits);
        PutWord(vuOut, uBits);
    }
    return vuOut;
}

// Accepts a state completely or not at all: vfValues is replaced only after the tag, count, size
// and each value have passed.
bool CHalvornPluginVST2::DecodeParameterValues(const uint8_t* puBytes, size_t uSize, int32_t iCount,
                                               std::vector<float>& vfValues)
{
    if (!puBytes || iCount < 0 || uSize < kParameterStateHeader ||
        std::memcmp(puBytes, kParameterStateTag, sizeof kParameterStateTag) != 0)
        return false;
    const uint32_t uCount = WordAt(puBytes + sizeof kParameterStateTag);
    // The size is divided instead of the count multiplied, so a huge stored count cannot overflow.
    // For 3 parameters 20 bytes pass; 21 bytes also divide to 3 and are refused by the remainder.
    if (uCount != static_cast<uint32_t>(iCount) || (uSize - kParameterStateHeader) / 4 != uCount ||
        (uSize - kParameterStateHeader) % 4 != 0)
        return false;
    std::vector<float> vfRead(uCount);
    for (uint32_t i = 0; i < uCount; ++i) {
        const uint32_t uBits = WordAt(puBytes + kParameterStateHeader + 4 * static_cast<size_t>(i));
        std::memcpy(&vfRead[i], &uBits, sizeof uBits);
        // Written as a negated range so that NaN, which fails every comparison, is refused too.
        if (!(vfRead[i] >= 0.0f && vfRead[i] <= 1.0f))
            return false;
    }
    vfValues = std::move(vfRead);
    return true;
}

std::vector<uint8_t> CHalvornPluginVST2::GetState()
{
    if (!m_pxEffect)
        return {};
    if (!HasChunks()) {
        // Without program chunks the effect's state is its parameter values.
        std::vector<float> vfValues(static_cast<size_t>(m_iParameterCount));
        // Each value is limited to 0..1, since DecodeParameterValues refuses a whole state over
        // one value outside that range.
        for (int32_t i = 0; i < m_iParameterCount; ++i)
            vfValues[static_cast<size_t>(i)] = Clamp01(GetParameter(i));
        return EncodeParameterValues(vfValues);
    }
    void* pChunk = nullptr;
    // Index 1 asks for the current program rather than the whole bank; SetState passes the same 1,
    // and the two must agree.
    const intptr_t lBytes = Dispatch(effGetChunk, 1, 0, &pChunk);
    if (!pChunk || lBytes <= 0 || lBytes > kMaxChunkBytes)
        return {};
    const auto* puBytes = static_cast<const uint8_t*>(pChunk);
    // Copied at once, because the block belongs to the effect, which may reuse or free it.
    return std::vector<uint8_t>(puBytes, puBytes + lBytes);
}

void CHalvornPluginVST2::SetState(const std::vector<uint8_t>& vuState)
{
    if (!m_pxEffect || vuState.empty())
        return;
    if (!HasChunks()) {
        // A state of parameter values is taken only whole and for this effect's parameter count.
        std::vector<float> vfValues;
        if (!DecodeParameterValues(vuState.data(), vuState.size(), m_iParameterCount, vfValues))
            return;
        // A parameter that already reads as the stored value keeps the value it was set to: the
        // effect's own reading of a value need not set it back to the same bits.
        for (int32_t i = 0; i < m_iParameterCount; ++i) {
            const float fValue = vfValues[static_cast<size_t>(i)];
            // Goes through SetExtendedValue rather than straight to the effect, so the stored base
            // values follow the restored state.
            if (GetParameter(i) != fValue)
                SetExtendedValue(i, false, fValue);
        }
        return;
    }
    // The effect gets its own copy: some write into the block they are given.
    std::vector<uint8_t> vuCopy = vuState;
    Dispatch(effSetChunk, 1, static_cast<intptr_t>(vuCopy.size()), vuCopy.data());
}

bool CHalvornPluginVST2::StateEquals(const std::string& sState, bool bFlag)
{
    if (!m_pxEffect)
        return false;
    // The effect is handed a writable pointer, so it gets a copy and the caller's text stays as it
    // was.
    std::string sCopy = sState;
    return Private(Private::kStateEquals, static_cast<intptr_t>(sCopy.size()), sCopy.data(), bFlag ? 1.0f : 0.0f) != 0;
}

// ---- Private extensions -------------------------------------------------------------------------

int32_t CHalvornPluginVST2::GetVisibleParameterCount()
{
    return m_pxEffect ? static_cast<int32_t>(Private(Private::kGetVisibleParameterCount)) : 0;
}

int32_t CHalvornPluginVST2::GetFirstTypedParameter()
{
    return m_pxEffect ? static_cast<int32_t>(Private(Private::kGetFirstTypedParameter)) : 0;
}

int32_t CHalvornPluginVST2::GetEngineLatency()
{
    return m_pxEffect ? static_cast<int32_t>(Private(Private::kGetEngineLatency)) : 0;
}

void* CHalvornPluginVST2::CreateProbe()
{
    // The answer is an address only for an effect of ours; anything else may answer any number.
    if (!m_bPrivateExtensions || !m_pxEffect)
        return nullptr;
    return reinterpret_cast<void*>(Private(Private::kCreateProbe));
}

bool CHalvornPluginVST2::HasExtraFeatureSwitch()
{
    return m_pxEffect && Private(Private::kHasExtraFeatureSwitch) != 0;
}

void CHalvornPluginVST2::SetSharedBlock(int32_t iCount, void* pBlock)
{
    Private(Private::kSetSharedBlock, iCount, pBlock);
}

void CHalvornPluginVST2::SetModelDataA(void* pData, int32_t iSize)
{
    Private(Private::kSetModelDataA, iSize, pData);
}

void CHalvornPluginVST2::SetModelDataB(void* pData, int32_t iSize)
{
    Private(Private::kSetModelDataB, iSize, pData);
}

// The address itself goes to the effect; this side makes no copy and takes no ownership. The same
// holds for SetSharedBlock and the two model data calls.
void CHalvornPluginVST2::SetSharedPointer(void* pShared)
{
    Private(Private::kSetSharedPointer, 0, pShared);
}

bool CHalvornPluginVST2::QueryModelFlag()
{
    // The neutral answer is true here but false in QueryModelFlagWithArgs.
    if (!m_bPrivateExtensions || !m_pxEffect)
        return true;
    return Private(Private::kQueryModelFlag) != 0;
}

bool CHalvornPluginVST2::QueryModelFlagWithArgs(void* pFirst, void* pSecond, int32_t iThird, void* pFourth)
{
    if (!m_bPrivateExtensions || !m_pxEffect)
        return false;
    // In this record the second argument comes before the first. The order belongs to the record
    // shared with the effect and must not be sorted to match the parameters.
    Private::ModelFlagQuery xQuery{pSecond, pFirst, 0, iThird, nullptr, pFourth};
    return Private(Private::kQueryModelFlagWithArgs, 0, &xQuery) != 0;
}

void CHalvornPluginVST2::NotifyEditor()
{
    Private(Private::kNotifyEditor);
}

bool CHalvornPluginVST2::HasSideChainInput()
{
    return m_pxEffect && Private(Private::kHasSideChainInput) != 0;
}

bool CHalvornPluginVST2::QueryEngineFlag(int32_t iFlag)
{
    // A negative answer counts as no, unlike in HasSideChainInput, where anything but 0 means yes.
    return m_pxEffect && Private(Private::kQueryEngineFlag, iFlag) > 0;
}

// 1 is the neutral value. The effect's value is used only when it both answered with a positive
// number and wrote a positive value.
int32_t CHalvornPluginVST2::QueryEngineValue()
{
    if (!m_pxEffect)
        return 1;
    int32_t iValue = 1;
    const intptr_t lAnswer = Private(Private::kQueryEngineValue, 0, &iValue);
    return lAnswer > 0 && iValue > 0 ? iValue : 1;
}

int32_t CHalvornPluginVST2::QueryParameterText(int32_t iIndex, void* pText)
{
    if (!m_pxEffect)
        return -1;
    return static_cast<int32_t>(Private(Private::kQueryParameterText, iIndex, pText));
}

void CHalvornPluginVST2::SendModuleVersions(void* pFirst, void* pSecond, int32_t iThird)
{
    // The record is a local, valid only during the call.
    Private::ModuleVersions xVersions{pFirst, pSecond, iThird, 0};
    Private(Private::kSendModuleVersions, 0, &xVersions);
}

void CHalvornPluginVST2::SetStringList(const std::vector<std::string>& vsTexts)
{
    if (!m_pxEffect)
        return;
    const int32_t iCount = static_cast<int32_t>(vsTexts.size());
    std::vector<std::string> vsCopies = vsTexts;
    std::vector<const char*> vpcTexts;
    vpcTexts.reserve(vsCopies.size());
    // The copies are complete before their addresses are taken: changing vsCopies after this loop
    // could leave the effect with dangling pointers. They live until the function returns.
    for (const std::string& s : vsCopies)
        vpcTexts.push_back(s.c_str());
    std::vector<int32_t> viCounts(vsCopies.size(), iCount + 1);
    Private::TextList xList{vpcTexts.data(), viCounts.data(), iCount, 0};
    Private(Private::kSetStringList, 0, &xList);
}

// With an effect loaded there are two entries, empty where nothing was given; without one the list
// itself is empty.
std::vector<std::string> CHalvornPluginVST2::GetStringList()
{
    if (!m_pxEffect)
        return {};
    std::vector<std::string> vsTexts(2);
    // The answers are addresses of texts inside an effect of ours; another effect's answers are not
    // read as addresses.
    if (!m_bPrivateExtensions)
        return vsTexts;
    for (int32_t i = 0; i < 2; ++i) {
        const auto* pcText = reinterpret_cast<const char*>(Private(Private::kGetStringList, i));
        // The text is copied out of the effect's memory, and the search for its end stops after
        // 65536 bytes.
        if (pcText)
            vsTexts[static_cast<size_t>(i)].assign(pcText, strnlen(pcText, kMaxForeignText));
    }
    return vsTexts;
}

void CHalvornPluginVST2::SendHubMessage(const Halvorn::Interface::Hub::Message& xMessage)
{
    if (!m_pxEffect)
        return;
    std::string sBytes;
    if (!xMessage.SerializeToString(&sBytes))
        return;
    // The serialized bytes may contain zeros, so the size goes with them. A message that cannot be
    // serialized is not sent.
    Private(Private::kSendHubMessage, static_cast<intptr_t>(sBytes.size()), sBytes.data());
}

// The makeup value is written before anything is tested, so the caller has it even when the result
// is false and no curve was calculated. Partners are not asked.
bool CHalvornPluginVST2::CalculateDisplayDataDirect(float* pfOut, float* pfIn, int32_t iCount, int32_t iMode,
                                                    const float* pfParameters, float* pfMakeupOut)
{
    if (pfMakeupOut)
        *pfMakeupOut = m_xPagetable.m_fAutoMakeup;
    if (!m_bPrivateExtensions || !m_pxEffect || m_bPartner)
        return false;
    Private::DisplayDataRequest xRequest{pfIn, pfOut, iCount, iMode, pfParameters};
    return Private(Private::kCalculateDisplayData, 0, &xRequest) != 0;
}

// ---- Processing ---------------------------------------------------------------------------------

namespace {

// The bypass-aware trim: x * ((1 - s) * G + s) with s moving towards the bypass target.
float ApplyTrim(float** ppfChannels, int32_t iChannels, int32_t iFrames, float fGain, float fState, float fTarget,
                float fSmoothing)
{
    // Stays the result when there is no channel to run over, so the state is kept unchanged.
    float fEnd = fState;
    for (int32_t c = 0; c < iChannels; ++c) {
        float* pf = ppfChannels[c];
        if (!pf)
            continue;
        // Each channel starts from the same state, so at a given frame they all get the same gain.
        // The end state is returned and carried into the next block.
        float s = fState;
        for (int32_t f = 0; f < iFrames; ++f) {
            // At s = 0 the factor is the full gain and at s = 1 it is 1, so bypass takes the trim
            // out: a gain of 0.5 gives 0.5, 0.75 at s = 0.5, and 1.
            pf[f] *= (1.0f - s) * fGain + s;
            s += fSmoothing * (fTarget - s);
        }
        fEnd = s;
    }
    return fEnd;
}

// Moves the gain m towards a by at most 0.1 % per frame and applies it to every channel.
float ApplyRamp(float** ppfChannels, int32_t iChannels, int32_t iFrames, float fTarget, float fCurrent)
{
    // Picks the direction once per block. With target and current equal the downward branch holds
    // m at the target, and the settled gain is still applied to each frame.
    const bool bUp = fTarget > fCurrent;
    const float fUp = FromBits(0x3F8020C5);
    const float fDown = FromBits(0x3F7FBE87);
    float m = fCurrent;
    for (int32_t f = 0; f < iFrames; ++f) {
        if (bUp) {
            const float fNext = m * fUp;
            // min stops the rise at the target; doubling from 1 to 2 takes about 694 frames. A NaN
            // gain would otherwise persist from block to block, so it jumps to the target.
            m = std::isnan(fNext) ? fTarget : std::min(fTarget, fNext);
        } else {
            m = std::max(fTarget, m * fDown);
        }
        // Channels are the inner loop so that they share one gain per frame.
        for (int32_t c = 0; c < iChannels; ++c)
            if (ppfChannels[c])
                ppfChannels[c][f] *= m;
    }
    return m;
}

}  // namespace

// Runs the effect on one block. Process has already checked that there is an effect with a
// processReplacing function.
void CHalvornPluginVST2::RunEffect(float** ppfInputs, float** ppfOutputs, int32_t iFrames)
{
    AEffect* pxEffect = m_pxEffect;
    try {
        pxEffect->processReplacing(pxEffect, ppfInputs, ppfOutputs, iFrames);
    } catch (...) {
        // A plug-in that throws out of its block does not take the host's audio thread with it;
        // the block it failed to make is silence.
        for (int32_t c = 0; c < BoundedChannels(pxEffect->numOutputs); ++c)
            if (ppfOutputs[c])
                std::memset(ppfOutputs[c], 0, sizeof(float) * static_cast<size_t>(iFrames));
    }
}

// Runs the chain for buffers that are all present: input trim, threshold gain in, effect,
// threshold gain out, output trim. The input stages scale the given input buffers in place. Trim
// states and ramp gains live in members, so consecutive calls continue without a jump.
void CHalvornPluginVST2::ProcessStages(float** ppfInputs, float** ppfOutputs, int32_t iFrames)
{
    AEffect* pxEffect = m_pxEffect;
    const int32_t iInputs = BoundedChannels(pxEffect->numInputs);
    const int32_t iOutputs = BoundedChannels(pxEffect->numOutputs);
    const float fSmoothing = m_fSmoothing.load(std::memory_order_relaxed);
    const float fTarget = m_fBypassTarget.load(std::memory_order_relaxed);

    if (!IsUnity(m_xPagetable.m_fLinearGainInput))
        m_fInputBypassState.store(ApplyTrim(ppfInputs, iInputs, iFrames, m_xPagetable.m_fLinearGainInput,
                                            m_fInputBypassState.load(std::memory_order_relaxed), fTarget, fSmoothing),
                                  std::memory_order_relaxed);
    // Without an external threshold both ramps are left out and the effect is called directly.
    if (m_xPagetable.m_fExternalThreshold == 0.0f) {
        RunEffect(ppfInputs, ppfOutputs, iFrames);
    } else {
        m_fCurrentInputGain = ApplyRamp(ppfInputs, iInputs, iFrames, m_fThresholdInputGain.load(std::memory_order_relaxed),
                                        m_fCurrentInputGain);
        RunEffect(ppfInputs, ppfOutputs, iFrames);
        m_fCurrentOutputGain = ApplyRamp(ppfOutputs, iOutputs, iFrames,
                                         m_fThresholdOutputGain.load(std::memory_order_relaxed), m_fCurrentOutputGain);
    }
    if (!IsUnity(m_xPagetable.m_fLinearGainOutput))
        m_fOutputBypassState.store(ApplyTrim(ppfOutputs, iOutputs, iFrames, m_xPagetable.m_fLinearGainOutput,
                                             m_fOutputBypassState.load(std::memory_order_relaxed), fTarget, fSmoothing),
                                   std::memory_order_relaxed);
}

// Entry point for one block of audio. Without an effect, or with no frames, the outputs are left
// as they are.
void CHalvornPluginVST2::Process(float** ppfInputs, float** ppfOutputs, int32_t iFrames, float** ppfDryOutputs)
{
    AEffect* pxEffect = m_pxEffect;
    if (!pxEffect || !pxEffect->processReplacing || iFrames <= 0)
        return;
    // The dry copy comes first, because the stages below scale the input buffers in place.
    if (ppfDryOutputs)
        CopyDry(ppfInputs, iFrames, ppfDryOutputs);

    const int32_t iInputs = BoundedChannels(pxEffect->numInputs);
    const int32_t iOutputs = BoundedChannels(pxEffect->numOutputs);
    // One missing channel, or a missing array, is enough for the slower path below; the loops stop
    // at the first one found.
    bool bMissing = !ppfInputs || !ppfOutputs;
    for (int32_t c = 0; !bMissing && c < iInputs; ++c)
        bMissing = ppfInputs[c] == nullptr;
    for (int32_t c = 0; !bMissing && c < iOutputs; ++c)
        bMissing = ppfOutputs[c] == nullptr;
    if (!bMissing) {
        ProcessStages(ppfInputs, ppfOutputs, iFrames);
        return;
    }

    // A caller without every channel (a measuring instance runs one channel each way): the missing
    // ones get silence in and a sink out, a piece of at most kScratchFrames at a time.
    if (iInputs > kMaxScratchChannels || iOutputs > kMaxScratchChannels || !m_pfScratch)
        return;
    float* apfIn[kMaxScratchChannels];
    float* apfOut[kMaxScratchChannels];
    float* pfScratchIn = m_pfScratch.get();
    float* pfScratchOut = pfScratchIn + static_cast<size_t>(kScratchFrames) * kMaxScratchChannels;
    // The last piece is what remains: for two full pieces and 10 frames more, the passes take
    // kScratchFrames, kScratchFrames and 10 frames.
    for (int32_t iDone = 0; iDone < iFrames; iDone += kScratchFrames) {
        const int32_t iPiece = std::min(kScratchFrames, iFrames - iDone);
        for (int32_t c = 0; c < iInputs; ++c) {
            float* pfCaller = ppfInputs ? ppfInputs[c] : nullptr;
            if (pfCaller) {
                apfIn[c] = pfCaller + iDone;
            } else {
                apfIn[c] = pfScratchIn + static_cast<size_t>(c) * kScratchFrames;
                // Cleared again for each piece, because the effect or the input stages may have
                // written into it during the one before.
                std::memset(apfIn[c], 0, sizeof(float) * static_cast<size_t>(iPiece));
            }
        }
        for (int32_t c = 0; c < iOutputs; ++c) {
            float* pfCaller = ppfOutputs ? ppfOutputs[c] : nullptr;
            // Missing outputs go to the second half of the scratch block, where their content is
            // dropped.
            apfOut[c] = pfCaller ? pfCaller + iDone : pfScratchOut + static_cast<size_t>(c) * kScratchFrames;
        }
        // Gains and bypass states carry over in the members, so cutting a block into pieces leaves
        // no step between them.
        ProcessStages(apfIn, apfOut, iPiece);
    }
}
