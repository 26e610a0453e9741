/*
 * Holds the format-independent half of a hosted plug-in: choosing VST 2 or VST 3, loading under a
 * per-path lock, keeping the reason of a failed load, converting the threshold and delaying the
 * dry signal. LoadPlugin stores the page table and then calls the format's Load. PrepareDryPath
 * sizes one delay line per channel from the plug-in's latency, and CopyDry runs the audio through
 * those lines. The two share an atomic pointer and a reader count, so a path can be swapped while
 * audio runs; FollowLatencyChange triggers the swap when an announced latency really differs.
 */
#include "CHalvornPlugin.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "CHalvornPluginCurve.h"
#include "CHalvornPluginVST2.h"
#include "CHalvornPluginVST3.h"
#include "HalvornDisplayData.h"
#include "HalvornModules.h"
#include "HalvornNamedMutex.h"
#include "HalvornSharedGlobals.h"

// The match is case-sensitive and also hits a folder name: "/a.vst3/b" counts as VST 3.
bool IsVst3Path(const std::string& sPath)
{
    return sPath.find(".vst3") != std::string::npos;
}

std::unique_ptr<CHalvornPlugin> CreateHostedPlugin(const std::string& sPath, int32_t iSlot,
                                                   IHalvornPluginHostCallbacks* pxHostCallbacks,
                                                   IHalvornPluginResponder* pxOwner)
{
    if (IsVst3Path(sPath))
        return std::make_unique<CHalvornPluginVST3>(iSlot, pxHostCallbacks, pxOwner);
    return std::make_unique<CHalvornPluginVST2>(iSlot, pxHostCallbacks, pxOwner);
}

CHalvornPlugin::CHalvornPlugin(int32_t iSlot, IHalvornPluginHostCallbacks* /*pxHostCallbacks*/,
                               IOwnerListener* pxOwner)
    : m_iSlot(iSlot), m_pxOwner(pxOwner)
{
}

CHalvornPlugin::~CHalvornPlugin()
{
    m_pxDisplayTable.reset();
    // A display job of this plug-in that waits is dropped and a running one is waited for: no job
    // outlives the curve it measures with.
    std::unique_lock<std::mutex> xLock(m_mtxDisplayCurve);
    if (m_pxDisplayCurve) {
        // CancelOwner can wait for a running job, so the mutex is released first and the wait does
        // not hold up whoever else needs it. The curve goes only after that wait.
        xLock.unlock();
        Halvorn::OS::GetWorkerQueue().CancelOwner(this);
        m_pxDisplayCurve.reset();
    }
    // Swapping in null frees the last dry path.
    ReplaceDryPath(nullptr);
}

const char* HalvornLoadFailureName(HalvornLoadFailure eFailure)
{
    // There is no default case: a value without a case of its own leaves the switch and gets
    // "unknown".
    switch (eFailure) {
    case HalvornLoadFailure::kNone: return "loaded";
    case HalvornLoadFailure::kNoPagetable: return "no page table";
    case HalvornLoadFailure::kMissing: return "missing";
    case HalvornLoadFailure::kNotALibrary: return "not a library";
    case HalvornLoadFailure::kNoEntry: return "no entry symbol";
    case HalvornLoadFailure::kEntryReturnedNothing: return "entry returned nothing";
    case HalvornLoadFailure::kEntryThrew: return "entry threw";
    case HalvornLoadFailure::kWrongMagic: return "wrong magic number";
    case HalvornLoadFailure::kRefused: return "refused";
    case HalvornLoadFailure::kNotCreated: return "not created";
    }
    return "unknown";
}

int32_t CHalvornPlugin::Fail(int32_t iResult, HalvornLoadFailure eFailure, const std::string& sText)
{
    m_eLoadFailure = eFailure;
    m_sLoadFailureText = sText;
    return iResult;
}

int32_t CHalvornPlugin::FailLibrary(int32_t iResult, const std::string& sPath)
{
    // The path is resolved again only to tell the two failures apart; the loader's error text is
    // added just when a file was found.
    const bool bMissing = Halvorn::OS::ResolveBundleExecutable(sPath).empty();
    return Fail(iResult, bMissing ? HalvornLoadFailure::kMissing : HalvornLoadFailure::kNotALibrary,
                sPath + ": " + (bMissing ? "no plug-in file there" : "not a loadable library: ") +
                    (bMissing ? std::string() : Halvorn::OS::LastLibraryError()));
}

int32_t CHalvornPlugin::LoadPlugin(const std::string& sPath, int32_t iSampleRate, bool bOpenOnly, int32_t iBlockSize,
                                   const CHalvornPluginPagetable* pxPagetable)
{
    // Held until return, so Load and the latency query both run under the path's lock.
    std::unique_lock<std::mutex> xPathLock = Halvorn::Hosting::LockNamedMutex(sPath);
    // Clears the reason left by an earlier load. The check after Load depends on this: kNone there
    // means that Load failed without recording a reason.
    Fail(kLoadOk, HalvornLoadFailure::kNone, std::string());
    if (!pxPagetable)
        return Fail(kLoadNoPagetable, HalvornLoadFailure::kNoPagetable, sPath + ": no page table was given");
    // Copied before Load runs, so the format's code already finds the page table, the parameter
    // maps and the path in the members.
    m_xPagetable = *pxPagetable;
    m_vxParameterMaps = pxPagetable->m_vxParameters;
    m_sBundlePath = sPath;
    const int32_t iResult = Load(sPath, iSampleRate, bOpenOnly, iBlockSize, pxPagetable);
    // The starting point that FollowLatencyChange compares later announcements with.
    m_iFollowedLatency = iResult == kLoadOk ? GetLatency() : 0;
    // A reason that Load recorded itself is more exact and is kept.
    if (iResult != kLoadOk && m_eLoadFailure == HalvornLoadFailure::kNone)
        Fail(iResult, HalvornLoadFailure::kRefused, sPath + ": the plug-in did not load (result " +
                                                        std::to_string(iResult) + ")");
    return iResult;
}

int32_t CHalvornPlugin::SendToOwner(const void* pData, int32_t iSize)
{
    // Loaded once, so the null check and the call use the same pointer even if the owner is
    // changed in between.
    IOwnerListener* pxOwner = m_pxOwner.load();
    if (!pxOwner || iSize <= 0 || !pData)
        return -1;
    return pxOwner->ModuleHubMessage(m_iSlot, pData, iSize);
}

int32_t CHalvornPlugin::GetHostFormatType() const
{
    return m_pxOwner.load() ? g_iPluginFormatType.load(std::memory_order_relaxed) : -1;
}

void CHalvornPlugin::ReportParameterChange(int32_t iIndex, float fValue)
{
    if (IOwnerListener* pxOwner = m_pxOwner.load())
        pxOwner->ModuleParameterChanged(m_iSlot, iIndex, fValue);
}

bool CHalvornPlugin::IsThresholdParameter(int32_t iIndex) const
{
    // The lower bound is tested before the cast, as a negative index would turn into a huge
    // size_t.
    return m_xPagetable.m_fExternalThreshold != 0.0f && iIndex >= 0 &&
           static_cast<size_t>(iIndex) < m_vxParameterMaps.size() &&
           m_vxParameterMaps[static_cast<size_t>(iIndex)].m_bIsVirtual;
}

void CHalvornPlugin::SetThreshold(float fValue, ThresholdExponent eExponent)
{
    // Maps 0..1 to -40..+40 dB, with 0.5 at 0 dB. For 0.75 the level is 20 dB, the input gain 10
    // and the output gain 0.1, so the second gain undoes the first.
    const float fDb = 80.0f * fValue - 40.0f;
    const bool bOverTwenty = eExponent == ThresholdExponent::kOverTwenty;
    m_fThresholdValue.store(fValue);
    m_fThresholdDb.store(fDb);
    m_fThresholdDbNegated.store(-fDb);
    m_fThresholdInputGain.store(std::pow(10.0f, bOverTwenty ? fDb / 20.0f : 0.05f * fDb));
    m_fThresholdOutputGain.store(std::pow(10.0f, bOverTwenty ? -fDb / 20.0f : 0.05f * -fDb));
}

std::string CHalvornPlugin::ThresholdText(float fValue)
{
    // Shown as the negated level, so a threshold of 0 dB reads "-0.0" (the sign is kept).
    char acText[32];
    std::snprintf(acText, sizeof acText, "%.1f", static_cast<double>(-(80.0f * fValue - 40.0f)));
    return acText;
}

float CHalvornPlugin::ParseThresholdText(const std::string& sText)
{
    // Inverse of ThresholdText, sign included: "-20.0" gives 1 - 20/80 = 0.75. Text that does not
    // start with a number reads as 0 and gives 0.5; levels beyond 40 either way are held at the
    // ends of the range.
    const std::string sCut = sText.substr(0, 263);
    const double x = std::atof(sCut.c_str());
    if (x > 40.0)
        return 0.0f;
    if (x < -40.0)
        return 1.0f;
    return static_cast<float>(1.0 - (x + 40.0) / 80.0);
}

// ---- Dry path ---------------------------------------------------------------------------------

void CHalvornPlugin::ReplaceDryPath(DryPath* pxNew)
{
    // The new path is published before the wait. A reader that counts in later loads the new
    // pointer, so once the count has been seen at zero nobody can still hold the old path. Calling
    // this from inside CopyDry would spin forever on the caller's own count.
    DryPath* pxOld = m_pxDryPath.exchange(pxNew);
    while (m_iDryPathReaders.load() != 0)
        std::this_thread::yield();
    delete pxOld;
}

void CHalvornPlugin::PrepareDryPath()
{
    if (m_bDisplayInstance || m_xPagetable.m_iMapType != kMapTypeCompressor)
        return;
    const int32_t iLatency = std::max(0, GetLatency());
    // CopyDry compares the number of lines with this same maximum, so the two must be computed
    // alike.
    const int32_t iChannels = std::max({0, GetInputCount(), GetOutputCount()});
    auto pxPath = std::make_unique<DryPath>();
    pxPath->iLatency = iLatency;
    pxPath->vxLines.resize(static_cast<size_t>(iChannels));
    for (DryLine& xLine : pxPath->vxLines) {
        xLine.iLength = iLatency + kDryPathSpare;
        // The 8 spare floats are 32 bytes, enough for rounding the start up to a 32-byte boundary,
        // which moves it by at most 31. The array starts zeroed, so the first iLatency frames read
        // from a line are silence.
        xLine.pfStorage = std::make_unique<float[]>(static_cast<size_t>(xLine.iLength) + 8);
        auto uAddress = reinterpret_cast<uintptr_t>(xLine.pfStorage.get());
        xLine.pfAligned = reinterpret_cast<float*>((uAddress + 31u) & ~uintptr_t(31u));
    }
    ReplaceDryPath(pxPath.release());
    m_iDryPathLatency.store(iLatency);
}

bool CHalvornPlugin::FollowLatencyChange()
{
    // The flag is cleared before the latency is read: a change noted during the query stays set
    // for the next call.
    if (!m_bLatencyChanged.exchange(false))
        return false;
    const int32_t iLatency = GetLatency();
    if (iLatency == m_iFollowedLatency)
        return false;
    m_iFollowedLatency = iLatency;
    // A plug-in that rebuilt its dry path when it announced the change (a VST 3 effect's restart
    // request) keeps that one: a second rebuild would start the dry line from silence again.
    if (std::max(0, iLatency) != m_iDryPathLatency.load())
        PrepareDryPath();
    return true;
}

void CHalvornPlugin::CopyDry(float** ppfInputs, int32_t iFrames, float** ppfDryOutputs)
{
    if (!ppfInputs || !ppfDryOutputs || iFrames <= 0)
        return;
    // Must count in before m_pxDryPath is loaded, or ReplaceDryPath could free the path in
    // between. The destructor counts out on each return.
    struct ReaderGuard {
        std::atomic<int32_t>& riReaders;
        explicit ReaderGuard(std::atomic<int32_t>& r) : riReaders(r) { riReaders.fetch_add(1); }
        ~ReaderGuard() { riReaders.fetch_sub(1); }
    } xGuard(m_iDryPathReaders);

    const int32_t iInputs = std::max(0, GetInputCount());
    const int32_t iOutputs = std::max(0, GetOutputCount());
    const int32_t iCommon = std::min(iInputs, iOutputs);
    DryPath* pxPath = m_pxDryPath.load();
    // Without a path, or when the channel counts have changed since it was built, the input is
    // copied undelayed below.
    if (pxPath && static_cast<int32_t>(pxPath->vxLines.size()) == std::max(iInputs, iOutputs)) {
        // A line holds the latency and one piece of kDryPathSpare frames: a longer block goes
        // through in pieces, each written before it is read, so nothing is overwritten unread.
        for (int32_t iDone = 0; iDone < iFrames; iDone += kDryPathSpare) {
            const int32_t iPiece = std::min(kDryPathSpare, iFrames - iDone);
            for (int32_t j = 0; j < iInputs; ++j) {
                DryLine& xLine = pxPath->vxLines[static_cast<size_t>(j)];
                if (!xLine.bActive || !ppfInputs[j])
                    continue;
                const float* pfIn = ppfInputs[j] + iDone;
                for (int32_t f = 0; f < iPiece; ++f) {
                    xLine.pfAligned[xLine.iWrite] = pfIn[f];
                    if (++xLine.iWrite == xLine.iLength)
                        xLine.iWrite = 0;
                }
            }
            // All inputs of this piece are stored by now, so a dry output may share its array with
            // an input. Outputs beyond the common channel count are not written.
            for (int32_t i = 0; i < iCommon; ++i) {
                DryLine& xLine = pxPath->vxLines[static_cast<size_t>(i)];
                if (!xLine.bActive || !ppfDryOutputs[i])
                    continue;
                float* pfDry = ppfDryOutputs[i] + iDone;
                // In C++ the remainder of a negative number is not positive, hence the correction
                // below. With latency 100 the length is 1125; at iRead 0 the position is -100,
                // corrected to 1025. The first 100 frames then come from the zeroed slots 1025 to
                // 1124, and the next one from slot 0, where the first input frame was written.
                int32_t iPos = (xLine.iRead - pxPath->iLatency) % xLine.iLength;
                if (iPos < 0)
                    iPos += xLine.iLength;
                for (int32_t f = 0; f < iPiece; ++f) {
                    pfDry[f] = xLine.pfAligned[iPos];
                    if (++iPos == xLine.iLength)
                        iPos = 0;
                }
                xLine.iRead = (xLine.iRead + iPiece) % xLine.iLength;
            }
        }
        return;
    }
    // Equal pointers are skipped because the samples are already in place and memcpy must not be
    // given overlapping ranges.
    for (int32_t j = 0; j < iCommon; ++j)
        if (ppfInputs[j] && ppfDryOutputs[j] && ppfInputs[j] != ppfDryOutputs[j])
            std::memcpy(ppfDryOutputs[j], ppfInputs[j], sizeof(float) * static_cast<size_t>(iFrames));
}
