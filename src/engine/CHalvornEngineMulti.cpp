// The multi-module engine's structure: construction and destruction, sample rate, block size and
// latency of the hosted modules, the host-visible parameter order, macros, the pending-change
// queue, the input and output processing blocks on the audio thread, module state and the module
// queries of the processing blocks.
#include "CHalvornEngineMulti.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <thread>

#include "CHalvornOS.h"
#include "CHalvornPlugin.h"
#include "CHalvornPluginMux.h"
#include "CHalvornPreloadPlugin.h"
#include "HalvornSharedGlobals.h"
#include "runtime/CHalvornMainThread.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace
{
// A module whose layer has this name uses the page tables stored under kDefaultLayer; LookupLayer
// makes that swap before a search.
const std::string kStandardLayer = "<standard>";
const std::string kDefaultLayer = "Default";
const std::string kUadPrefix = "UAD ";
// Length handed to the multiplexer with the name, display and label queries of the input block.
constexpr int kModuleQueryLength = 100;

// The result refers either to the constant or to the caller's own string, so it is valid only as
// long as the argument is. With "<standard>" it gives "Default"; any other name comes back
// unchanged.
const std::string& LookupLayer(const std::string& sLayer)
{
    return sLayer == kStandardLayer ? kDefaultLayer : sLayer;
}

// One step of the busy-wait loops in AcquireBusy. On x86 it tells the core that it is spinning and
// keeps the thread running; elsewhere it offers the time slice to other threads.
void CpuPause()
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Construction and destruction

CHalvornEngineMulti::CHalvornEngineMulti(int iNoRigBays, PluginFormatSettings* pxSettings, int iRigBayArgument,
                                         HalvornMultiEngineSetup xSetup)
    : CHalvornEngine(iNoRigBays, pxSettings, iRigBayArgument, xSetup.pfnRigBayFactory, xSetup.bMacrosEnabled)
{
    m_uBypassState = 0;
    m_pxOS = std::make_unique<CHalvornOS>();
    m_sProductName = xSetup.sProductName;
    m_bProductSideChainSupport = xSetup.bSideChainSupport;
    // The mapping moves out of the setup here, so everything after this line, StartPreloader
    // included, has to use m_pxMapping and not xSetup.pxMapping.
    m_pxMapping = xSetup.pxMapping ? std::move(xSetup.pxMapping)
                                   : std::make_unique<CHalvornHWMapping>(ProductHWMappingSource());

    m_bModuleOversampling = true;
    m_pxFftA = HalvornMakeSpectrumAnalyser();
    m_pxFftB = HalvornMakeSpectrumAnalyser();
    m_bParameterFeedback.store(true);
    m_bReconfiguring.store(false);
    m_bSoloState = false;

    // A multi-module engine hosts its modules in the multiplexer, whether or not the extended
    // features are on: without it no module could ever be loaded.
    EnsureProcessMux(GetSampleRate());
    // The control surface's own product follows the rate the multiplexer reports.
    CHalvornPluginMux* pxMux = CHalvornPluginMux::GetProcessMux();
    if (m_sProductName == kSurfaceProductName && pxMux)
    {
        // The module list and the surface parameters are not filled yet, so this changes only the
        // engine's and the multiplexer's rate. The modules pick the new rate up when
        // LoadConstructionModules reads GetSampleRate.
        ApplySampleRate(pxMux->GetSampleRate(), true);
        SetBlockSize(GetBlockSize(), true);
    }

    // Stands in for the settings when the caller gave none, because GetSubSystems takes a
    // reference.
    PluginFormatSettings xNoSettings;
    m_vxModules = m_pxMapping->GetSubSystems(pxSettings ? *pxSettings : xNoSettings);
    const int iCount = static_cast<int>(m_vxModules.size());
    m_vpxModuleListeners.assign(static_cast<size_t>(iCount), nullptr);
    // The lock-free copies are allocated once for the construction count and not resized later.
    // Readers without the mutex may hold an index into them, so a shrinking module list lowers
    // only the published count.
    m_aiModuleSlotsNow = std::make_unique<std::atomic<int32_t>[]>(static_cast<size_t>(iCount));
    m_apxModuleListenersNow = std::make_unique<std::atomic<IPluginResponder*>[]>(static_cast<size_t>(iCount));
    m_abModuleOffNow = std::make_unique<std::atomic<bool>[]>(static_cast<size_t>(iCount));
    m_abModuleBlockNow = std::make_unique<std::atomic<bool>[]>(static_cast<size_t>(iCount));
    // Keeps the allocated length of m_abModuleOffNow. It stays at the construction count even if
    // the processing blocks are removed later, so SetModuleOff can check its index without the
    // mutex.
    m_iModuleOffCount = iCount;
    for (int m = 0; m < iCount; ++m)
    {
        // No slot until PublishBlockSlots copies the real handles; -1 is what the lock-free
        // readers skip.
        m_aiModuleSlotsNow[static_cast<size_t>(m)].store(-1);
        m_abModuleBlockNow[static_cast<size_t>(m)].store(false);
        m_apxModuleListenersNow[static_cast<size_t>(m)].store(nullptr);
        m_abModuleOffNow[static_cast<size_t>(m)].store(false);
    }
    // With extended features the last two modules of the list are the input and the output
    // processing block: of five modules, 3 is the input block and 4 the output block. A list
    // shorter than two leaves both indices as they were.
    if (IsExtendedFeaturesOn() && iCount >= 2)
    {
        m_iInputModule = iCount - 2;
        m_iOutputModule = iCount - 1;
    }

    if (IHalvornHWMapSource* pxSource = m_pxMapping->GetMapSource())
    {
        m_vxSurfaceParameters = pxSource->GetParameterList();
        m_vxSurfaceMeters = pxSource->GetMeterList();
    }
    // Sized by the surface parameter list, so it can only be made once that list has been read
    // from the map source. Without a source the list is empty and so is this array.
    m_abLinkingControlNow = std::make_unique<std::atomic<bool>[]>(m_vxSurfaceParameters.size());
    PublishLinkingControls();
    m_abHardwareFlagNow = std::make_unique<std::atomic<bool>[]>(m_vxSurfaceParameters.size());
    // The flag array carries no length of its own; this count bounds both the writer,
    // PublishHardwareFlags, and the reader, GetHardwareParameterFlag.
    m_uHardwareFlagCount = m_vxSurfaceParameters.size();
    PublishHardwareFlags();

    m_vsModuleTexts.resize(static_cast<size_t>(iCount));
    m_viModulePositions.assign(static_cast<size_t>(iCount), -1);
    // The parameter names count modules from 1 and the table from 0: "Module 3 Position" is stored
    // at index 2. Modules without such a parameter keep -1, and RebuildVisibleParameters then
    // orders them by their index.
    for (int n = 1; n <= iCount; ++n)
        m_viModulePositions[static_cast<size_t>(n - 1)] =
            FindModelParameter("Module " + std::to_string(n) + " Position");

    BuildMeterTable();
    // Needs the mapping, the module list and the lock-free arrays from above, since each load ends
    // in writes to all of them.
    LoadConstructionModules();

    if (IsExtendedFeaturesOn())
    {
        ResetModuleParameters();
        if (IsExtendedFeaturesOn())
            LoadProcessingBlocks();
    }

    m_iMuteParameter = FindModelParameter("Mute");
    m_iSoloMuteParameter = FindModelParameter("_soloMute");
    // The first surface parameter of kind 3 becomes the solo control; -1 means that the surface
    // has none.
    m_iSoloControl = -1;
    for (size_t i = 0; i < m_vxSurfaceParameters.size(); ++i)
        if (m_vxSurfaceParameters[i].GetKind() == 3)
        {
            m_iSoloControl = static_cast<int32_t>(i);
            break;
        }
    m_iOversamplingParameter = FindModelParameter("_enableOversampling");

    // Comes after the loads because the visible order depends on the hosted plug-ins' input counts
    // and on the module position parameters.
    RebuildVisibleParameters();
    StartPreloader(xSetup);
    CHalvornPreloadPlugin::Postpone();
    UpdateLatency();

    // The timer hands back only a plain pointer, so the static OnLatencyTimer gets the engine as
    // its context. It is started last, when everything that the callback reads has been set up.
    m_xLatencyTimer.m_pFunction = &CHalvornEngineMulti::OnLatencyTimer;
    m_xLatencyTimer.m_pContext = this;
    m_hLatencyTimer = Halvorn::OS::CHalvornMainThread::Get().StartTimer(kLatencyFollowIntervalMs, &m_xLatencyTimer);
}

CHalvornEngineMulti::~CHalvornEngineMulti()
{
    // The timer goes first: its callback uses the engine and its modules, which the following
    // lines take apart.
    if (m_hLatencyTimer)
        Halvorn::OS::CHalvornMainThread::Get().StopTimer(m_hLatencyTimer);
    // A soloed instance gives its share of the process-wide solo back.
    for (size_t i = 0; i < m_vxSurfaceParameters.size(); ++i)
        if (m_vxSurfaceParameters[i].GetKind() == 3)
            SetParameterValue(static_cast<int>(i), 0.0f);
    // Runs after the solo controls were set to 0, while the modules are still loaded.
    UnloadAllModules();
    m_xReports.ClearPayloads();
}

// Empties each slot in a fixed order: clear the handle, publish the change, end the probes, and
// only then unload. The audio thread and the other lock-free readers therefore find -1 before the
// plug-in behind the slot goes away.
void CHalvornEngineMulti::UnloadAllModules()
{
    CHalvornPluginMux* pxMux = CHalvornPluginMux::GetProcessMux();
    std::lock_guard<std::recursive_mutex> xLock(m_mtxEngine);
    m_iInputSlot.store(-1);
    m_iOutputSlot.store(-1);
    for (size_t m = 0; m < m_vxModules.size(); ++m)
    {
        CHalvornHWSubSystem& xModule = m_vxModules[m];
        // Kept in a local because the handle is cleared before the slot number is needed for the
        // unload.
        const int32_t iSlot = xModule.m_iPluginHandle;
        xModule.m_iPluginHandle = -1;
        PublishBlockSlots();
        EndModuleProbes(static_cast<int>(m));
        if (iSlot >= 0 && pxMux)
            pxMux->UnloadPlugin(iSlot, false);
    }
}

// Must run before a module's plug-in is unloaded or replaced, because the handles from
// GetModuleMetering do not own the metering they point to. Without a metering object there is
// nothing to end.
void CHalvornEngineMulti::EndModuleProbes(int iModule)
{
    if (const std::shared_ptr<CHalvornSignalMetering> pxMetering = GetMetering())
        pxMetering->EndExtraProbesOf(iModule);
}

// Reads the format settings on each call and keeps no copy, so the features count as off as soon
// as LoadProcessingBlocks clears the flag. Missing settings count as off too.
bool CHalvornEngineMulti::IsExtendedFeaturesOn() const
{
    const PluginFormatSettings* pxSettings = GetFormatSettings();
    return pxSettings && pxSettings->bExtendedFeaturesSupport != 0;
}

// Searches the current model's parameter records in order and returns the index of the first one
// with exactly this name. It gives -1 without a model or a match, so callers have to test the
// result before using it as an index.
int CHalvornEngineMulti::FindModelParameter(const std::string& sName) const
{
    CHalvornAmp* pxModel = GetCurrentModel();
    if (!pxModel)
        return -1;
    const int iCount = pxModel->GetNumParameters();
    for (int i = 0; i < iCount; ++i)
    {
        const CHalvornAmpParameter* p = pxModel->GetParameterRecord(i);
        if (p && p->m_sName == sName)
            return i;
    }
    return -1;
}

// Links each surface meter to the model parameter that carries its plug-in meter index. Meters are
// numbered within a run of entries of the same module: entries for modules 0, 0, 1 look for
// "_plugin0MeterIndex0", "_plugin0MeterIndex1" and "_plugin1MeterIndex0". A name without the
// trailing number is accepted as well, and -1 marks a meter without a parameter.
void CHalvornEngineMulti::BuildMeterTable()
{
    m_viMeterParameters.assign(m_vxSurfaceMeters.size(), -1);
    if (!GetCurrentModel())
        return;   // without a model no meter is counted
    int iCounter = 0;
    int iPreviousModule = std::numeric_limits<int>::min();
    for (size_t i = 0; i < m_vxSurfaceMeters.size(); ++i)
    {
        const CHalvornHWParameter& xMeter = m_vxSurfaceMeters[i];
        // Meters of mode 0 are passed over without raising the counter, so they leave no gap in
        // the numbering of the others.
        if (xMeter.m_iMode == 0)
            continue;
        const int m = xMeter.GetIndex();
        // Only a change from the entry before restarts the count, so a module whose meters are not
        // next to each other in the list starts again at 0.
        if (m != iPreviousModule)
            iCounter = 0;
        iPreviousModule = m;
        const std::string sShort = "_plugin" + std::to_string(m) + "MeterIndex";
        int iFound = FindModelParameter(sShort + std::to_string(iCounter));
        const int iShort = FindModelParameter(sShort);
        // The first parameter carrying either name.
        if (iFound < 0 || (iShort >= 0 && iShort < iFound))
            iFound = iShort;
        m_viMeterParameters[i] = iFound;
        ++iCounter;
    }
}

// Factor between the host's rate and the rate a module runs at. Processing blocks get 1 because
// they work on the host-rate buffers before and after the model. This reads m_vxModules; threads
// without the mutex use ModuleRateFactorNow instead.
int CHalvornEngineMulti::GetModuleRateFactor(int iModule) const
{
    if (!m_bModuleOversampling || !IsValidModule(iModule) ||
        m_vxModules[static_cast<size_t>(iModule)].m_sPluginKey == kProcessingBlockKey)
        return 1;
    return CurrentModuleRate();
}

// Falls back to 1 without a model or with a rate of 0 or less, so that UpdateLatency can divide by
// the result.
int CHalvornEngineMulti::CurrentModuleRate() const
{
    const CHalvornAmp* pxModel = GetCurrentModel();
    return pxModel && pxModel->m_iModuleRate > 0 ? pxModel->m_iModuleRate : 1;
}

// Gives -1 for an invalid module as well as for one without a plug-in, which lets callers test a
// single value. It reads the module list itself, so the list must not change during the call.
int32_t CHalvornEngineMulti::ModuleSlot(int iModule) const
{
    return IsValidModule(iModule) ? m_vxModules[static_cast<size_t>(iModule)].m_iPluginHandle : -1;
}

// Tells the model which multiplexer slot the module occupies, as a fraction of kSlotScale. Slot 0
// gives 0.0, and a module without a plug-in gives 1.0, the mark for no slot.
void CHalvornEngineMulti::SetSlotParameter(int iModule)
{
    if (!IsValidModule(iModule))
        return;
    const CHalvornHWSubSystem& xModule = m_vxModules[static_cast<size_t>(iModule)];
    const float fValue = xModule.m_iPluginHandle >= 0 ? static_cast<float>(xModule.m_iPluginHandle) / kSlotScale : 1.0f;
    // The selector parameters of the modules follow each other, so the module index is added to
    // the base: with base 40, module 2 writes parameter 42.
    SetParameterValueQuantised(xModule.m_iSelectorParamBase + iModule, fValue);
}

// Finds the page table for a plug-in key and a layer, with the standard layer's name translated
// first. When several entries match, bLast chooses the last one instead of the first. A null
// result means that the mapping has no such page.
const CHalvornPluginPagetable* CHalvornEngineMulti::FindPagetable(const std::string& sKey, const std::string& sLayer,
                                                                  bool bLast) const
{
    const std::string& sLookup = LookupLayer(sLayer);
    const CHalvornPluginPagetable* pxFound = nullptr;
    for (const CHalvornPluginPagetable& xPage : m_pxMapping->GetPagetables())
        if (xPage.m_sPluginId == sKey && xPage.m_sMapName == sLookup)
        {
            pxFound = &xPage;
            if (!bLast)
                break;
        }
    return pxFound;
}

// Gives each module that names a plug-in a multiplexer slot and loads the plug-in into it. A
// module that fails is left without a slot and the loop goes on, so one missing plug-in does not
// hold up the rest. The outcome stays in m_iLoadResult, where LoadProcessingBlocks later checks
// the two processing blocks.
void CHalvornEngineMulti::LoadConstructionModules()
{
    CHalvornPluginMux* pxMux = CHalvornPluginMux::GetProcessMux();
    const int iCount = static_cast<int>(m_vxModules.size());
    for (int j = 0; j < iCount; ++j)
    {
        CHalvornHWSubSystem& xModule = m_vxModules[static_cast<size_t>(j)];
        // A module without a key is an empty place and not a failure, so its load result is left
        // alone and only the slot parameter is set to the mark for no slot.
        if (xModule.m_sPluginKey.empty())
        {
            xModule.m_iPluginHandle = -1;
            SetSlotParameter(j);
            continue;
        }
        const std::string sPath = m_pxMapping->GetPluginPath(xModule.m_sPluginKey);
        xModule.m_sPluginPath = sPath;
        if (!pxMux)
        {
            // Nothing can host it: the module stays without a slot and says so.
            xModule.m_iPluginHandle = -1;
            xModule.m_iLoadResult = CHalvornPluginMux::kLoadNotCreated;
            SetSlotParameter(j);
            continue;
        }
        const int32_t iSlot = pxMux->LoadHostedPlugin(sPath);
        // Anything outside the multiplexer's slot range is treated as no slot, before the number
        // can be used as a handle.
        if (iSlot < 0 || iSlot >= CHalvornPluginMux::kSlotCount)
        {
            xModule.m_iPluginHandle = -1;
            xModule.m_iLoadResult = CHalvornPluginMux::kLoadNotCreated;
            SetSlotParameter(j);
            continue;
        }
        // Stored before the load, because ReleaseFailedSlot takes the slot to unload from this
        // field.
        xModule.m_iPluginHandle = iSlot;
        const int iFactor = GetModuleRateFactor(j);
        CHalvornPluginLoadRequest xRequest;
        xRequest.iSlot = iSlot;
        xRequest.sPath = sPath;
        // Rate and block size grow by the same factor, so a block covers the same time: 48000 Hz
        // with 256 frames at factor 2 becomes 96000 Hz with 512 frames.
        xRequest.iSampleRate = GetSampleRate() * iFactor;
        xRequest.iBlockSize = GetBlockSize() * iFactor;
        xRequest.bSkipStop = false;
        xRequest.pxPagetable = FindPagetable(xModule.m_sPluginKey, xModule.m_sLayer, false);
        xRequest.pxOwner = nullptr;
        xRequest.pxMapping = m_pxMapping.get();
        xRequest.sKey = xModule.m_sPluginKey;
        xModule.m_iLoadResult = LoadIntoModuleSlot(j, xRequest);
        // Only the value 1 means loaded; each other result takes the release path below.
        if (xModule.m_iLoadResult == 1)
        {
            // The model finds the module through its slot parameter.
            if (xModule.m_sPluginKey != kProcessingBlockKey)
                SetSlotParameter(j);
            ApplyModulePage(j, true);
        }
        else
            ReleaseFailedSlot(j);
    }
    // One publication after the loop makes the loaded slots visible to the lock-free readers.
    PublishBlockSlots();
}

// Undoes a load that took a slot but did not succeed. The handle is cleared and published before
// the unload, so no lock-free reader picks the slot up afterwards. Processing blocks have no slot
// parameter to reset, just as a successful load writes none for them.
void CHalvornEngineMulti::ReleaseFailedSlot(int iModule)
{
    CHalvornHWSubSystem& xModule = m_vxModules[static_cast<size_t>(iModule)];
    const int32_t iSlot = xModule.m_iPluginHandle;
    xModule.m_iPluginHandle = -1;
    PublishBlockSlots();
    if (xModule.m_sPluginKey != kProcessingBlockKey)
        SetSlotParameter(iModule);
    EndModuleProbes(iModule);
    if (iSlot >= 0)
        if (CHalvornPluginMux* pxMux = CHalvornPluginMux::GetProcessMux())
            pxMux->UnloadPlugin(iSlot, false);
}

// Queues plug-ins for loading ahead of use. A page qualifies if its key belongs to one of the map
// source's collections or if its map type is on the setup's list, each only when the setup asks
// for it. Without a preloader object nothing is queued.
void CHalvornEngineMulti::StartPreloader(const HalvornMultiEngineSetup& xSetup)
{
    CHalvornPreloadPlugin* pxPreloader = CHalvornPreloadPlugin::CreateOnce();
    if (!pxPreloader)
        return;
    // Collected once up front, so that the test for each page is a set lookup and not a walk
    // through all collections.
    std::set<std::string> xMappedKeys;
    if (xSetup.bPreloadMappedKeys)
        if (IHalvornHWMapSource* pxSource = m_pxMapping->GetMapSource())
            for (const std::vector<CHalvornHWSubSystem>& vxCollection : pxSource->GetCollectionList())
                for (const CHalvornHWSubSystem& xModule : vxCollection)
                    xMappedKeys.insert(xModule.m_sPluginKey);
    std::set<std::string> xQueued;
    for (const CHalvornPluginPagetable& xPage : m_pxMapping->GetPagetables())
    {
        // Several pages can belong to one plug-in, which is queued once, with the first page that
        // qualifies. A page that does not qualify is not recorded, so a later page of the same
        // plug-in still gets its chance.
        if (xQueued.count(xPage.m_sPluginId))
            continue;
        const bool bMapped = xSetup.bPreloadMappedKeys && xMappedKeys.count(xPage.m_sPluginId) != 0;
        // Plug-in names that begin with "UAD " are left out of the choice by type, but the choice
        // by mapped key can still take them. A name shorter than the prefix is compared over the
        // characters it has and counts as different.
        const bool bOfType = xSetup.bPreloadByType &&
                             xPage.m_sPluginName.compare(0, kUadPrefix.size(), kUadPrefix) != 0 &&
                             std::find(xSetup.viPreloadTypes.begin(), xSetup.viPreloadTypes.end(),
                                       xPage.m_iMapType) != xSetup.viPreloadTypes.end();
        const bool bQueue = bMapped || bOfType;
        if (!bQueue)
            continue;
        // The same rule as GetModuleRateFactor, worked out from the page's key because no module
        // exists for it here. The plug-in is thus prepared at the rate a module would load it
        // with.
        const int iFactor = xPage.m_sPluginId == kProcessingBlockKey || !m_bModuleOversampling ? 1 : CurrentModuleRate();
        pxPreloader->AddPlugin(m_pxMapping->GetPluginPath(xPage.m_sPluginId), xPage, GetSampleRate() * iFactor);
        xQueued.insert(xPage.m_sPluginId);
    }
    pxPreloader->Start();
}

// ---------------------------------------------------------------------------------------------
// Sample rate, block size, latency

void CHalvornEngineMulti::SetSampleRate(int iRate)
{
    ApplySampleRate(iRate, true);
}

// Passes a new host rate to the base engine, the multiplexer and each loaded module, and then
// rebuilds the visible order and the latency. With bLock false it does not take the mutex for the
// whole change; RebuildVisibleParameters still locks for its own part.
void CHalvornEngineMulti::ApplySampleRate(int iRate, bool bLock)
{
    // Created unlocked, so that one object covers both cases and still unlocks if something
    // throws.
    std::unique_lock<std::recursive_mutex> xLock(m_mtxEngine, std::defer_lock);
    if (bLock)
        xLock.lock();
    CHalvornEngine::SetSampleRate(iRate);
    CHalvornPluginMux* pxMux = CHalvornPluginMux::GetProcessMux();
    if (pxMux)
        pxMux->StoreSampleRate(iRate);
    for (int i = 0; i < static_cast<int>(m_vxModules.size()); ++i)
    {
        const CHalvornHWSubSystem& xModule = m_vxModules[static_cast<size_t>(i)];
        if (xModule.m_iPluginHandle < 0)
            continue;
        // The factor is asked for each module: at 48000 Hz and a model rate of 2, an ordinary
        // module gets 96000 and a processing block 48000.
        if (pxMux)
            pxMux->SetSampleRate(xModule.m_iPluginHandle, iRate * GetModuleRateFactor(i));
        if (xModule.m_sPluginKey != kProcessingBlockKey)
            SetSlotParameter(i);
    }
    RebuildVisibleParameters();
    // Released before the latency update, which works on the lock-free copies and does not need
    // the mutex.
    if (xLock.owns_lock())
        xLock.unlock();
    UpdateLatency();
}

// The product's own flag is only an input to the process-wide decision, so code that needs the
// answer has to call this and not read the member.
bool CHalvornEngineMulti::SideChainSupport() const
{
    return Halvorn::ProcessSideChainSupport(m_bProductSideChainSupport);
}

void CHalvornEngineMulti::SetHostChannels(int iInputs, int iOutputs)
{
    CHalvornEngine::SetHostChannels(iInputs, iOutputs);
    if (!IsExtendedFeaturesOn())
        return;
    CHalvornPluginMux* pxMux = CHalvornPluginMux::GetProcessMux();
    if (!pxMux)
        return;
    std::lock_guard<std::recursive_mutex> xLock(m_mtxEngine);
    // Two host channels, plus two for the side chain when it is supported. RunBlock fills the
    // inputs beyond the host's from the side-chain buffers, so the two have to agree on this
    // layout.
    const int iBlockInputs = SideChainSupport() ? 4 : 2;
    // Without processing blocks both indices are -1, for which ModuleSlot gives -1, so the loop
    // then does nothing.
    for (int m : {m_iInputModule, m_iOutputModule})
        if (ModuleSlot(m) >= 0)
            pxMux->SetSpeakerArrangement(ModuleSlot(m), iBlockInputs, 2);
}

// The form without a barrier does not wait for the engine mutex.
void CHalvornEngineMulti::SetBlockSize(int iFrames)
{
    SetBlockSize(iFrames, false);
}

void CHalvornEngineMulti::SetBlockSize(int iFrames, bool bBarrier)
{
    CHalvornEngine::SetBlockSize(iFrames);
    if (CHalvornPluginMux* pxMux = CHalvornPluginMux::GetProcessMux())
    {
        const int iFactor = m_bModuleOversampling ? CurrentModuleRate() : 1;
        for (const CHalvornHWSubSystem& xModule : m_vxModules)
            if (xModule.m_iPluginHandle >= 0)
                pxMux->SetBlockSize(xModule.m_iPluginHandle, iFrames * iFactor);
    }
    // Takes the mutex and drops it at once. It protects no data here; it makes the call return
    // only after a thread that held the mutex has let it go.
    if (bBarrier)
        std::lock_guard<std::recursive_mutex> xBarrier(m_mtxEngine);
}

void CHalvornEngineMulti::OnLatencyTimer(void* pContext)
{
    static_cast<CHalvornEngineMulti*>(pContext)->FollowModuleLatencyChanges();
}

// Asks the loaded modules whether their plug-in's latency changed and, if so, updates the total
// and tells the responder. It works on the lock-free slot copies, so a timer tick does not wait
// for a module load.
bool CHalvornEngineMulti::FollowModuleLatencyChanges()
{
    CHalvornPluginMux* pxMux = CHalvornPluginMux::GetProcessMux();
    if (!pxMux)
        return false;
    bool bChanged = false;
    for (int m = 0; m < ModuleCountNow(); ++m)
    {
        // The loop does not stop at the first change, so each loaded module is asked in the same
        // pass and several changes lead to a single report.
        const int32_t iSlot = ModuleSlotNow(m);
        if (iSlot >= 0 && pxMux->FollowLatencyChange(iSlot))
            bChanged = true;
    }
    if (!bChanged)
        return false;
    // The new total is stored before the responder hears of it, so a responder that asks for the
    // latency in its callback reads the new value.
    UpdateLatency();
    if (IPluginResponder* pxResponder = m_pxLatencyResponder.load())
        pxResponder->ModuleLatencyChanged();
    return true;
}

// Adds the hosted modules' latencies to the model's and stores the sum in the model and in the
// engine. Without a model it returns the stored value and changes nothing.
int CHalvornEngineMulti::UpdateLatency()
{
    // Any thread, the audio thread too (a product may report the latency before every block): the
    // modules' slots come from their lock-free copies and each hosted plug-in is asked through its
    // reader-counted multiplexer slot, so this never waits for a module load.
    CHalvornAmp* pxModel = GetCurrentModel();
    if (!pxModel)
        return GetLatency();
    int iLatency = pxModel->GetLatency();
    if (CHalvornPluginMux* pxMux = CHalvornPluginMux::GetProcessMux())
        for (int i = 0; i < ModuleCountNow(); ++i)
        {
            const int32_t iSlot = ModuleSlotNow(i);
            // A plug-in counts latency in samples at its own rate. At factor 2, 64 samples there
            // are 32 at the host's rate; a remainder is dropped by the integer division.
            if (iSlot >= 0)
                iLatency += pxMux->GetLatency(iSlot) / ModuleRateFactorNow(i);
        }
    pxModel->m_iLatency = iLatency;
    StoreLatency(iLatency);
    return iLatency;
}

// The counterpart of GetModuleRateFactor for threads without the mutex: the index is checked
// against the published count, and a published flag takes the place of the key comparison.
int CHalvornEngineMulti::ModuleRateFactorNow(int iModule) const
{
    if (!m_bModuleOversampling || iModule < 0 || iModule >= ModuleCountNow() ||
        m_abModuleBlockNow[static_cast<size_t>(iModule)].load())
        return 1;
    return CurrentModuleRate();
}

// ---------------------------------------------------------------------------------------------
// Module layer and text, visible parameters

void CHalvornEngineMulti::SetModuleLayer(int iModule, const std::string& sLayer)
{
    // The layer names the page table a module switch reads: host changes are kept apart meanwhile.
    AcquireBusy();
    {
        // Taken after the busy flag, the same order as in RefreshModules; two threads taking them
        // in opposite orders could wait for each other. The inner scope ends before ReleaseBusy,
        // so this lock is gone when the held host values are applied.
        std::lock_guard<std::recursive_mutex> xLock(m_mtxEngine);
        if (IsValidModule(iModule))
            m_vxModules[static_cast<size_t>(iModule)].m_sLayer = sLayer;
    }
    ReleaseBusy();
    // Reports the hosted plug-ins made meanwhile go on now, not at some later rebinding.
    DrainToModuleListener();
}

void CHalvornEngineMulti::SetModuleText(int iModule, const std::string& sText)
{
    std::lock_guard<std::recursive_mutex> xLock(m_mtxEngine);
    if (iModule >= 0 && static_cast<size_t>(iModule) < m_vsModuleTexts.size())
        m_vsModuleTexts[static_cast<size_t>(iModule)] = sText;
}

// Builds the order in which the host sees the surface parameters. Each shown parameter gets a
// number as its key in a sorted map, and reading the map from start to end gives the list. The
// result goes into the members guarded by the mutex and into a lock-free table, so this must run
// again after a change to anything the keys depend on.
void CHalvornEngineMulti::RebuildVisibleParameters()
{
    std::lock_guard<std::recursive_mutex> xLock(m_mtxEngine);
    CHalvornPluginMux* pxMux = CHalvornPluginMux::GetProcessMux();
    std::map<double, int32_t> xOrder;
    std::map<int, int> xSeenPerModule;
    int iPerInputModule = std::numeric_limits<int>::min();
    int iPerInputCount = 0;
    for (size_t i = 0; i < m_vxSurfaceParameters.size(); ++i)
    {
        const CHalvornHWParameter& p = m_vxSurfaceParameters[i];
        const int iState = p.m_iMode;
        const int iKind = p.GetKind();
        // Modes above 1 are held back unless the kind is 1 or 3 or the mode is 8. Custom
        // parameters, custom limits and entries hidden from the host are held back in any mode.
        const bool bHeldBack = (iState > 1 && iKind != 1 && iKind != 3 && iState != 8) || p.IsCustomParam() ||
                               p.IsCustomMin() || p.IsCustomMax() || p.IsHiddenFromHost();
        if (bHeldBack)
        {
            // Of the entries held back only mode 5 gets a second chance, as one entry per input of
            // the hosted plug-in.
            if (iState != 5)
                continue;
            const int m = p.GetIndex();
            if (m != iPerInputModule)
                iPerInputCount = 0;
            iPerInputModule = m;
            const int iInputs = pxMux && IsValidModule(m) ? pxMux->GetInputCount(ModuleSlot(m)) : -1;
            // An entry is listed only while its number within the module is below the plug-in's
            // input count. With two inputs, entries 0 and 1 of the run appear and entry 2 does
            // not. Without a multiplexer the count is -1, so none appear.
            const bool bListed = IsValidModule(m) && !m_vxModules[static_cast<size_t>(m)].m_sPluginKey.empty() &&
                                 iPerInputCount < iInputs;
            // Counted whether or not the entry was listed, so that the number stays the entry's
            // place in its run.
            ++iPerInputCount;
            // The large offset puts these entries behind the ordinary ones, which start at 1e13,
            // while adding the index keeps them in surface order.
            if (bListed)
                xOrder[static_cast<double>(i) + 1e14] = static_cast<int32_t>(i);
            continue;
        }
        if (iState == 1)
        {
            // A parameter with a custom value sorts under its saved index, if it has one, and not
            // under the module it points to now.
            int m = p.GetIndex();
            if (p.IsCustomValue() && p.m_iSavedIndex != -1)
                m = p.m_iSavedIndex;
            // A module not seen before starts at 0, because the map creates a missing count as
            // zero.
            const int e = xSeenPerModule[m]++;
            double dPosition = m;
            const int iPositionParameter =
                m >= 0 && static_cast<size_t>(m) < m_viModulePositions.size() ? m_viModulePositions[static_cast<size_t>(m)]
                                                                                : -1;
            if (iPositionParameter >= 0)
                dPosition = GetParameterValue(iPositionParameter);
            // The position decides first, then the module, then the place within the module.
            // Module 1 at position 0.5 gives its third parameter 2 + 1000 + 500000000000 =
            // 500000001002. The step of 1000 keeps modules at the same position apart for up to
            // 1000 parameters each; equal keys would overwrite each other in the map.
            const double dKey = e + (static_cast<double>(m) * 1000.0 + std::round(dPosition * 1e12));
            xOrder[dKey] = static_cast<int32_t>(i);
        }
        else if (iState == 8)
        {
            // The negative offset brings enabled mode 8 entries to the front: entry 3 gets
            // -999997, below the keys of modules whose index and position are not negative.
            // Disabled ones are left out.
            if (p.m_bEnabled)
                xOrder[static_cast<double>(i) - 1000000.0] = static_cast<int32_t>(i);
        }
        else
            xOrder[static_cast<double>(i) + 1e13] = static_cast<int32_t>(i);
    }
    m_viVisibleParameters.clear();
    m_viVisibleParameters.reserve(xOrder.size());
    for (const auto& xEntry : xOrder)
        m_viVisibleParameters.push_back(xEntry.second);
    m_iVisibleCount = static_cast<int32_t>(m_viVisibleParameters.size());
    // The lock-free copy the host's parameter calls read, published whole.
    auto pxTable = std::make_unique<VisibleTable>();
    pxTable->viShown = m_viVisibleParameters;
    // The inverse of viShown, so that a parameter's place is found without a search. For viShown
    // 4, 0, 2 the places are 1 for parameter 0, 2 for parameter 2 and 0 for parameter 4; the
    // others keep -1.
    pxTable->viPosition.assign(m_vxSurfaceParameters.size(), -1);
    for (size_t h = 0; h < pxTable->viShown.size(); ++h)
    {
        const int32_t iParameter = pxTable->viShown[h];
        if (iParameter >= 0 && static_cast<size_t>(iParameter) < pxTable->viPosition.size())
            pxTable->viPosition[static_cast<size_t>(iParameter)] = static_cast<int32_t>(h);
    }
    // Both directions go out as one table, so a reader does not combine a new list with old
    // positions.
    m_xVisibleNow.Publish(std::move(pxTable));
}

// Takes the count from the table current at this moment. A rebuild can come before the caller's
// next query, which is why GetVisibleParameter checks its index again.
int CHalvornEngineMulti::GetVisibleParameterCount() const
{
    const HalvornVersioned<VisibleTable>::Reader xTable(m_xVisibleNow);
    return static_cast<int>(xTable->viShown.size());
}

// Turns a place in the host's list into a surface parameter index, or -1 if there is no such
// place.
int CHalvornEngineMulti::GetVisibleParameter(int iVisible) const
{
    const HalvornVersioned<VisibleTable>::Reader xTable(m_xVisibleNow);
    if (iVisible < 0 || static_cast<size_t>(iVisible) >= xTable->viShown.size())
        return -1;
    return xTable->viShown[static_cast<size_t>(iVisible)];
}

// The reverse of GetVisibleParameter; -1 stands for a hidden parameter as well as for an index out
// of range.
int CHalvornEngineMulti::FindVisibleParameter(int iParameter) const
{
    const HalvornVersioned<VisibleTable>::Reader xTable(m_xVisibleNow);
    if (iParameter < 0 || static_cast<size_t>(iParameter) >= xTable->viPosition.size())
        return -1;
    return xTable->viPosition[static_cast<size_t>(iParameter)];
}

// ---------------------------------------------------------------------------------------------
// Macros

namespace
{
// The set drops duplicates, so a module named both before and after a macro change is refreshed
// once.
void MergeModules(std::set<int>& xInto, const std::vector<int32_t>& viModules)
{
    xInto.insert(viModules.begin(), viModules.end());
}
} // namespace

void CHalvornEngineMulti::RefreshModules(const std::set<int>& xModules)
{
    // The refresh rewrites control states that the host's parameter path reads: it excludes that
    // path as a module load does (busy flag first, then the mutex, in the load's order).
    AcquireBusy();
    {
        std::lock_guard<std::recursive_mutex> xLock(m_mtxEngine);
        // Modules that are negative or have no plug-in are skipped, since macro mappings may name
        // places that are empty at the moment.
        for (int m : xModules)
            if (m >= 0 && ModuleSlot(m) >= 0)
                RefreshModuleControlStates(m);
    }
    // Outside the scope of the mutex, because ReleaseBusy goes on to apply the held host values.
    ReleaseBusy();
    DrainToModuleListener();
}

// Collects the mapped modules before and after the change. If a macro moves from module 0 to
// module 2, module 0 must lose its old control state and module 2 gain the new one, so both are
// refreshed.
void CHalvornEngineMulti::SetMacros(const std::vector<Halvorn::Macro>& vxMacros)
{
    std::set<int> xModules;
    CHalvornMacroSet* pxMacros = GetMacroSet();
    if (pxMacros)
        MergeModules(xModules, pxMacros->GetMappedModules());
    CHalvornEngine::SetMacros(vxMacros);
    if (pxMacros)
        MergeModules(xModules, pxMacros->GetMappedModules());
    RefreshModules(xModules);
}

// Works as SetMacros does, but only for the modules of this one macro.
void CHalvornEngineMulti::SetMacro(const Halvorn::Macro& xMacro)
{
    std::set<int> xModules;
    CHalvornMacroSet* pxMacros = GetMacroSet();
    if (pxMacros)
        MergeModules(xModules, pxMacros->GetModulesOfMacro(xMacro.iId));
    CHalvornEngine::SetMacro(xMacro);
    if (pxMacros)
        MergeModules(xModules, pxMacros->GetModulesOfMacro(xMacro.iId));
    RefreshModules(xModules);
}

void CHalvornEngineMulti::RemoveMacro(int iId)
{
    std::set<int> xModules;
    // Asked before the removal, while the macro set still knows which modules the macro was mapped
    // to.
    if (CHalvornMacroSet* pxMacros = GetMacroSet())
        MergeModules(xModules, pxMacros->GetModulesOfMacro(iId));
    CHalvornEngine::RemoveMacro(iId);
    RefreshModules(xModules);
}

// ---------------------------------------------------------------------------------------------
// Pending-change queue

static_assert(CHalvornEngineMulti::kQueueSlots == CHalvornPendingReports::kSlots &&
                  CHalvornEngineMulti::kQueueSlots == CHalvornHeldChanges::kSlots,
              "the pending-change queue and the held changes hold kQueueSlots each");

// Stores a report for later. A slot of 0 or more marks one that DrainPendingChanges must still
// resolve through the bindings; a negative slot marks one whose index and value are passed on as
// they are.
bool CHalvornEngineMulti::QueuePendingChange(int32_t iIndex, float fValue, int32_t iSlot)
{
    return m_xReports.Queue(CHalvornPendingReports::Report{iIndex, fValue, iSlot});
}

// Takes one report off the queue. When nothing can be taken it returns false and leaves the
// outputs untouched. Only piSlot may be null.
bool CHalvornEngineMulti::TakePendingChange(int32_t* piIndex, float* pfValue, int32_t* piSlot)
{
    CHalvornPendingReports::Report xReport;
    if (!m_xReports.Take(xReport))
        return false;
    *piIndex = xReport.iIndex;
    *pfValue = xReport.fValue;
    if (piSlot)
        *piSlot = xReport.iSlot;
    return true;
}

// Reports wait while a thread holds the busy flag or a reconfiguration runs. The sequentially
// consistent loads matter in DrainPendingChanges: it counts itself in and then looks here, while
// AcquireBusy sets the flag and then looks at the count, so at least one of the two sees the
// other.
bool CHalvornEngineMulti::ReportsMustWait() const
{
    return m_uBusy.load(std::memory_order_seq_cst) != 0 || m_bReconfiguring.load(std::memory_order_seq_cst);
}

void CHalvornEngineMulti::DrainPendingChanges(IPluginResponder* pxListener)
{
    // Any thread, without the engine mutex: whoever ends a rebinding or a reconfiguration, and a
    // hosted plug-in whose report was queued just as one ended. It never waits: it stops where the
    // next report is still being written (its reporter hands it on) and while the reports must
    // stay queued (whoever ends that hands them on).
    m_xReports.Drain([this] { return !ReportsMustWait(); },
                     [this, pxListener] {
                         // A report is resolved as a live one is: counted in as a setter, so a
                         // rebinding that starts meanwhile waits for the lookup, and once one has
                         // started the rest stay queued for its own drain.
                         m_iSettersIn.fetch_add(1, std::memory_order_seq_cst);
                         CHalvornPendingReports::Report xReport;
                         // Tested again after counting in, because a rebinding may have begun
                         // since the check that let the drain start. Leaving the setter count on
                         // this path is essential, or AcquireBusy would wait without end.
                         if (ReportsMustWait() || !m_xReports.Take(xReport))
                         {
                             LeaveSetter();
                             return false;
                         }
                         IPluginResponder* pxTo = pxListener;
                         int iIndex = xReport.iIndex;
                         float fValue = xReport.fValue;
                         bool bDeliver = true;
                         if (xReport.iSlot >= 0)
                         {
                             // A report that came while the bindings were being rewritten: resolved
                             // now, against the bindings that exist after the change.
                             bDeliver = ResolveReport(xReport.iSlot, xReport.iIndex, xReport.fValue, pxTo,
                                                      iIndex, fValue);
                         }
                         // Counted out before the listener is called. If the listener started a
                         // rebinding on this thread with the count still raised, AcquireBusy would
                         // wait for its own caller.
                         LeaveSetter();
                         if (bDeliver && pxTo)
                             pxTo->ParameterChanged(iIndex, fValue);
                         return true;
                     });
}

// Only stores the wanted state; ApplyModuleSwitch carries it to the plug-in. An index outside the
// allocated array is ignored.
void CHalvornEngineMulti::SetModuleOff(int iModule, bool bOff)
{
    if (iModule >= 0 && iModule < m_iModuleOffCount)
        m_abModuleOffNow[static_cast<size_t>(iModule)].store(bOff);
}

// Switches the module off while the engine is bypassed or the module itself is off. After each
// switch the wanted state is read again, and the loop ends only when it equals what was just
// applied, so a change that comes in during the switch is not lost.
void CHalvornEngineMulti::ApplyModuleSwitch(int iModule)
{
    const auto Wanted = [&] { return m_uBypassState.load() != 0 || IsModuleOff(iModule); };
    bool bOff = Wanted();
    for (;;)
    {
        SetModuleSwitchedOff(iModule, bOff);
        const bool bNow = Wanted();
        if (bNow == bOff)
            break;
        bOff = bNow;
    }
}

namespace
{
uint64_t ThisThreadTag()
{
    // Distinct per live thread and never 0.
    static thread_local const char cTag = 0;
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&cTag));
}
} // namespace

// Tells whether the calling thread holds the busy flag. No lock is needed: only this thread stores
// its own tag and clears it again, so another thread's change cannot produce a false match.
bool CHalvornEngineMulti::HoldsBusy() const
{
    return m_uBusyOwner.load(std::memory_order_acquire) == ThisThreadTag();
}

// Keeps host changes out while bindings are rewritten. A thread that already holds the flag only
// goes one level deeper, and each call needs its own ReleaseBusy. It spins and does not sleep, so
// it must not be called by a thread that is itself counted in m_iSettersIn.
void CHalvornEngineMulti::AcquireBusy()
{
    if (HoldsBusy())
    {
        ++m_iBusyDepth;
        return;
    }
    // The exchange returns the old value, so only the thread that turned 0 into 1 leaves the loop
    // as the owner.
    while (m_uBusy.exchange(1, std::memory_order_seq_cst) != 0)
        CpuPause();
    m_uBusyOwner.store(ThisThreadTag(), std::memory_order_release);
    // The depth is a plain count that belongs to the owner, so it is written only after the flag
    // has been won.
    m_iBusyDepth = 1;
    // Host changes already on their way to the plug-ins finish first; later ones are held back.
    while (m_iSettersIn.load(std::memory_order_seq_cst) != 0)
        CpuPause();
}

void CHalvornEngineMulti::ReleaseBusy()
{
    // An inner release only lowers the depth: after two acquires the first release leaves 1 and
    // the flag stays set.
    if (--m_iBusyDepth > 0)
        return;
    // The owner is cleared before the flag. In the other order the next thread could take the flag
    // and store its tag, and this line would then erase it.
    m_uBusyOwner.store(0, std::memory_order_release);
    m_uBusy.store(0, std::memory_order_seq_cst);
    // Applied only once the flag is free, so the values held back during the change reach the new
    // bindings.
    ApplyHeldValues();
}

// ---------------------------------------------------------------------------------------------
// Audio path

void CHalvornEngineMulti::Process(float** ppfIn, float** ppfOut, int iFrames, float** ppfSideChain,
                                  int iSideChainCount, int iEventMode, void* pEvents, HalvornHostSync* pSync)
{
    RunBlockPrologue();
    // The input block takes the side-chain channels after the host's (audio thread only).
    m_ppfBlockSideChain = ppfSideChain;
    // Zero without buffers, whatever count the host gave, so RunBlock's range check alone keeps it
    // from reading a null array.
    m_iBlockSideChainCount = ppfSideChain ? iSideChainCount : 0;
    CHalvornEngine::Process(ppfIn, ppfOut, iFrames, ppfSideChain, iSideChainCount, iEventMode, pEvents, pSync);
    // The host's buffers belong to this call, so the pointers are dropped as soon as the block is
    // done.
    m_ppfBlockSideChain = nullptr;
    m_iBlockSideChainCount = 0;
}

void CHalvornEngineMulti::ProcessAlternate(double** ppdIn, double** ppdOut, int iFrames, double** ppdSideChain,
                                           int iSideChainCount, int iEventMode, void* pEvents, HalvornHostSync* pSync)
{
    RunBlockPrologue();
    CHalvornEngine::ProcessAlternate(ppdIn, ppdOut, iFrames, ppdSideChain, iSideChainCount, iEventMode, pEvents,
                                     pSync);
}

void CHalvornEngineMulti::RunModelControl(bool bChanged, int iA, int iB, int iC, int iD, void* p)
{
    RunBlockPrologue();
    CHalvornEngine::RunModelControl(bChanged, iA, iB, iC, iD, p);
}

// Runs one processing block on the given buffers. It returns false when there is no multiplexer,
// slot or output array, or when the plug-in's channel counts do not fit; the caller then decides
// what happens to the signal. bSideChain is set for the input block only.
bool CHalvornEngineMulti::RunBlock(int32_t iSlot, float** ppfIn, float** ppfOut, int iFrames, bool bSideChain)
{
    CHalvornPluginMux* pxMux = CHalvornPluginMux::GetProcessMux();
    if (!pxMux || iSlot < 0 || !ppfOut)
        return false;
    const int iHostIn = GetHostInputCount();
    const int iHostOut = GetHostOutputCount();
    return pxMux->Forward(iSlot, false, [&](CHalvornPlugin& xPlugin) {
        const int32_t iIn = xPlugin.GetInputCount();
        const int32_t iOut = xPlugin.GetOutputCount();
        // The pointer arrays are indexed by the plug-in's own channel numbers, so a count above
        // kMaxBlockChannels is refused before anything is written.
        if (iIn < 0 || iOut < 0 || iIn > kMaxBlockChannels || iOut > kMaxBlockChannels)
            return false;
        // The plug-in's inputs beyond the host's take the side-chain channels (with side-chain
        // support); any other channel gets no buffer, so the plug-in gives it silence or a sink.
        for (int c = 0; c < iIn; ++c)
        {
            float* pf = nullptr;
            // With a two-channel host and a four-input plug-in, channels 0 and 1 are the host's,
            // and channels 2 and 3 take side-chain channels 0 and 1 if the host delivered them.
            if (c < iHostIn)
                pf = ppfIn ? ppfIn[c] : nullptr;
            else if (bSideChain && SideChainSupport() && c - iHostIn < m_iBlockSideChainCount)
                pf = m_ppfBlockSideChain[c - iHostIn];
            m_apfBlockInputs[static_cast<size_t>(c)] = pf;
        }
        for (int c = 0; c < iOut; ++c)
            m_apfBlockOutputs[static_cast<size_t>(c)] = c < iHostOut ? ppfOut[c] : nullptr;
        xPlugin.Process(m_apfBlockInputs.data(), m_apfBlockOutputs.data(), iFrames, nullptr);
        return true;
    });
}

// Copies the engine's parameter values to both processing blocks, engine value 0 going to index
// kFirstExtraParameter and the others following it.
void CHalvornEngineMulti::SendEngineValues()
{
    CHalvornPluginMux* pxMux = CHalvornPluginMux::GetProcessMux();
    if (!pxMux)
        return;
    // Every value on every drain, changed or not: a block whose own state was restored (a module
    // chunk) is set back to the engine's values at the next block.
    const std::vector<float>& vfValues = GetEngineParameterValues();
    // Stops at the shorter of the two ranges, so surplus engine values do not run past the blocks'
    // extra parameters.
    const size_t n = std::min(vfValues.size(), static_cast<size_t>(kExtraParameterEnd - kFirstExtraParameter));
    for (size_t i = 0; i < n; ++i)
    {
        const int32_t iIndex = static_cast<int32_t>(i) + kFirstExtraParameter;
        pxMux->SetExtendedValue(m_iInputSlot.load(std::memory_order_acquire), iIndex, false, vfValues[i]);
        pxMux->SetExtendedValue(m_iOutputSlot.load(std::memory_order_acquire), iIndex, false, vfValues[i]);
    }
}

void CHalvornEngineMulti::RunInputProcessingBlock(float** ppfIn, float** ppfOut, int iFrames)
{
    // Comes before the frame check, so a call with no frames still delivers the engine's values.
    SendEngineValues();
    if (iFrames <= 0 || !ppfOut)
        return;
    if (RunBlock(m_iInputSlot.load(std::memory_order_acquire), ppfIn, ppfOut, iFrames, true))
        return;
    // Without an input block the model takes the host's inputs unchanged.
    const int iChannels = std::min(GetHostInputCount(), GetHostOutputCount());
    // Channels that share one buffer already hold the right samples, and memcpy must not be given
    // overlapping memory. Channels with a missing buffer on either side are left alone.
    for (int c = 0; c < iChannels && ppfIn; ++c)
        if (ppfIn[c] && ppfOut[c] && ppfIn[c] != ppfOut[c])
            std::memcpy(ppfOut[c], ppfIn[c], sizeof(float) * static_cast<size_t>(iFrames));
}

void CHalvornEngineMulti::RunOutputProcessingBlock(float** ppfOut, int iFrames)
{
    if (iFrames <= 0 || !ppfOut)
        return;
    // Works in place: the model's output is both source and target. The result is not needed,
    // since without a block the output stays as the model left it.
    RunBlock(m_iOutputSlot.load(std::memory_order_acquire), ppfOut, ppfOut, iFrames, false);
}

void CHalvornEngineMulti::ResetProcessing()
{
    if (CHalvornPluginMux* pxMux = CHalvornPluginMux::GetProcessMux())
    {
        // Held while walking the module list and released before the base engine resets itself.
        std::lock_guard<std::recursive_mutex> xLock(m_mtxEngine);
        for (const CHalvornHWSubSystem& xModule : m_vxModules)
            if (xModule.m_iPluginHandle >= 0)
                pxMux->ResetProcessing(xModule.m_iPluginHandle);
    }
    CHalvornEngine::ResetProcessing();
}

// ---------------------------------------------------------------------------------------------
// Processing blocks and module queries

void CHalvornEngineMulti::PublishBlockSlots()
{
    const bool bBlocks = IsExtendedFeaturesOn();
    m_iInputSlot.store(bBlocks ? ModuleSlot(m_iInputModule) : -1, std::memory_order_release);
    m_iOutputSlot.store(bBlocks ? ModuleSlot(m_iOutputModule) : -1, std::memory_order_release);
    // The module count only shrinks (failed processing blocks): fewer first, then the copies.
    const int iCount = static_cast<int>(m_vxModules.size());
    if (iCount < m_iModuleCountNow.load())
        m_iModuleCountNow.store(iCount, std::memory_order_release);
    for (int m = 0; m < iCount; ++m)
    {
        m_aiModuleSlotsNow[static_cast<size_t>(m)].store(m_vxModules[static_cast<size_t>(m)].m_iPluginHandle);
        m_abModuleBlockNow[static_cast<size_t>(m)].store(m_vxModules[static_cast<size_t>(m)].m_sPluginKey ==
                                                         kProcessingBlockKey);
        m_apxModuleListenersNow[static_cast<size_t>(m)].store(m_vpxModuleListeners[static_cast<size_t>(m)]);
    }
    m_iModuleCountNow.store(iCount, std::memory_order_release);
    PublishHardwareFlags();
}

// Copies the changed marks of the surface parameters into atomics that GetHardwareParameterFlag
// reads without the mutex. Relaxed order is enough because each flag stands alone and announces no
// other data.
void CHalvornEngineMulti::PublishHardwareFlags()
{
    if (!m_abHardwareFlagNow)
        return;
    for (size_t i = 0; i < m_uHardwareFlagCount && i < m_vxSurfaceParameters.size(); ++i)
        m_abHardwareFlagNow[i].store(m_vxSurfaceParameters[i].m_bChanged, std::memory_order_relaxed);
}

// An index out of range reads as not changed.
bool CHalvornEngineMulti::GetHardwareParameterFlag(int iIndex) const
{
    return iIndex >= 0 && static_cast<size_t>(iIndex) < m_uHardwareFlagCount &&
           m_abHardwareFlagNow[static_cast<size_t>(iIndex)].load(std::memory_order_relaxed);
}

// Gives the blocks their start values: extended value 0 is 0 for the input block and 1 for the
// output block, and value 1 tells both whether the side chain is supported.
void CHalvornEngineMulti::ResetModuleParameters()
{
    CHalvornPluginMux* pxMux = CHalvornPluginMux::GetProcessMux();
    if (!pxMux)
        return;
    const int32_t iIn = ModuleSlot(m_iInputModule);
    const int32_t iOut = ModuleSlot(m_iOutputModule);
    pxMux->SetExtendedValue(iIn, 0, false, 0.0f);
    pxMux->SetExtendedValue(iOut, 0, false, 1.0f);
    const float fSideChain = SideChainSupport() ? 1.0f : 0.0f;
    pxMux->SetExtendedValue(iIn, 1, false, fSideChain);
    pxMux->SetExtendedValue(iOut, 1, false, fSideChain);
}

// Checks how the two blocks fared in LoadConstructionModules; the loading itself happened there.
// If either failed, both are removed and the extended features are switched off, because the
// engine uses them only as a pair.
bool CHalvornEngineMulti::LoadProcessingBlocks()
{
    std::lock_guard<std::recursive_mutex> xLock(m_mtxEngine);
    if (!IsValidModule(m_iInputModule) || !IsValidModule(m_iOutputModule))
        return false;
    const int iInputStatus = m_vxModules[static_cast<size_t>(m_iInputModule)].m_iLoadResult;
    const int iOutputStatus = m_vxModules[static_cast<size_t>(m_iOutputModule)].m_iLoadResult;
    if (iInputStatus == 1 && iOutputStatus == 1)
    {
        PublishBlockSlots();
        return true;
    }
    // The two results stand side by side without a separator, input first: results 1 and 3 read
    // "ERROR 13".
    m_sBlocksFailedMessage = "WARNING: Failed to load input/output processing blocks. Please reinstall the plug-in. "
                             "ERROR " +
                             std::to_string(iInputStatus) + std::to_string(iOutputStatus) + ".";
    m_pxOS->ShowMessage(m_sProductName, m_sBlocksFailedMessage, 0, false);
    // Clearing this flag makes IsExtendedFeaturesOn false from here on, so the later
    // PublishBlockSlots call publishes -1 for both blocks.
    PluginFormatSettings* pxSettings = GetFormatSettings();
    if (pxSettings)
        pxSettings->bExtendedFeaturesSupport = 0;
    // The audio thread stops reaching the blocks before their slots go.
    m_iInputSlot.store(-1, std::memory_order_release);
    m_iOutputSlot.store(-1, std::memory_order_release);
    CHalvornPluginMux* pxMux = CHalvornPluginMux::GetProcessMux();
    const int iFirst = std::min(m_iInputModule, m_iOutputModule);
    const int iSecond = std::max(m_iInputModule, m_iOutputModule);
    // The higher index goes first, because an erase shifts everything behind it: removing 4 and
    // then 3 works, while after removing 3 the old module 4 would sit at 3.
    for (int m : {iSecond, iFirst})
    {
        const size_t k = static_cast<size_t>(m);
        EndModuleProbes(m);
        if (pxMux && m_vxModules[k].m_iPluginHandle >= 0)
            pxMux->UnloadPlugin(m_vxModules[k].m_iPluginHandle, false);
        // The lists that run parallel to the modules lose the same entry, so one index still means
        // the same module in each of them.
        m_vxModules.erase(m_vxModules.begin() + m);
        m_vpxModuleListeners.erase(m_vpxModuleListeners.begin() + m);
        if (k < m_vsModuleTexts.size())
            m_vsModuleTexts.erase(m_vsModuleTexts.begin() + m);
        if (k < m_viModulePositions.size())
            m_viModulePositions.erase(m_viModulePositions.begin() + m);
    }
    m_iInputModule = -1;
    m_iOutputModule = -1;
    // Publishes the smaller module count, so lock-free readers stop asking for the two removed
    // places.
    PublishBlockSlots();
    if (pxSettings)
        pxSettings->bBlocksFailed = 1;
    return false;
}

// Gives the plug-in key only while a plug-in is loaded; a module that failed to load or an invalid
// index gives an empty string.
std::string CHalvornEngineMulti::GetModuleName(int iIndex) const
{
    std::lock_guard<std::recursive_mutex> xLock(m_mtxEngine);
    if (!IsValidModule(iIndex) || m_vxModules[static_cast<size_t>(iIndex)].m_iPluginHandle < 0)
        return std::string();
    return m_vxModules[static_cast<size_t>(iIndex)].m_sPluginKey;
}

std::string CHalvornEngineMulti::GetModuleVersionText(int iIndex) const
{
    std::lock_guard<std::recursive_mutex> xLock(m_mtxEngine);
    CHalvornPluginMux* pxMux = CHalvornPluginMux::GetProcessMux();
    if (!pxMux || !IsValidModule(iIndex) || m_vxModules[static_cast<size_t>(iIndex)].m_iPluginHandle < 0)
        return "N/A";
    return pxMux->GetVersionString(m_vxModules[static_cast<size_t>(iIndex)].m_iPluginHandle);
}

// Builds a readable list of the loaded modules. The running number counts only these: with modules
// 0 and 2 loaded and 1 empty, they appear as 1 and 2.
std::string CHalvornEngineMulti::GetModuleInfoText() const
{
    CHalvornPluginMux* pxMux = CHalvornPluginMux::GetProcessMux();
    if (!pxMux)
        return std::string();
    std::lock_guard<std::recursive_mutex> xLock(m_mtxEngine);
    std::string sText;
    int k = 0;
    for (const CHalvornHWSubSystem& xModule : m_vxModules)
    {
        if (xModule.m_iPluginHandle < 0)
            continue;
        ++k;
        std::string sVersion = pxMux->GetInfoString(xModule.m_iPluginHandle);
        // The version text steps in when the plug-in gives no info string.
        if (sVersion.empty())
            sVersion = pxMux->GetVersionString(xModule.m_iPluginHandle);
        sText += "QLX " + std::to_string(k) + "\n";
        sText += xModule.m_sPluginKey + " (" + xModule.m_sName + ")\n";
        sText += "Instance: " + std::to_string(xModule.m_iPluginHandle) + "\n";
        sText += "Version: " + sVersion + "\n";
        sText += "Page Table: " + xModule.m_sLayer + "\n";
        sText += "\n";
    }
    return sText;
}

// This and the following parameter queries go to the input processing block, not to a module
// chosen by the caller. They read its slot from the atomic and so do not take the engine mutex.
float CHalvornEngineMulti::GetModuleParameter(int iIndex) const
{
    CHalvornPluginMux* pxMux = CHalvornPluginMux::GetProcessMux();
    return pxMux ? pxMux->GetParameter(m_iInputSlot.load(), iIndex) : 0.0f;
}

std::string CHalvornEngineMulti::GetModuleParameterName(int iIndex) const
{
    CHalvornPluginMux* pxMux = CHalvornPluginMux::GetProcessMux();
    return pxMux ? pxMux->GetParameterName(m_iInputSlot.load(), iIndex, kModuleQueryLength) : "NA";
}

std::string CHalvornEngineMulti::GetModuleParameterDisplayForValue(int iIndex, float fValue) const
{
    CHalvornPluginMux* pxMux = CHalvornPluginMux::GetProcessMux();
    return pxMux ? pxMux->GetParameterDisplayForValue(m_iInputSlot.load(), iIndex, kModuleQueryLength, fValue) : "NA";
}

std::string CHalvornEngineMulti::GetModuleParameterLabel(int iIndex) const
{
    CHalvornPluginMux* pxMux = CHalvornPluginMux::GetProcessMux();
    return pxMux ? pxMux->GetParameterLabel(m_iInputSlot.load(), iIndex, kModuleQueryLength) : "NA";
}

// Without a multiplexer it returns false and leaves fResult as it was.
bool CHalvornEngineMulti::ModuleStringToParameter(int iIndex, const std::string& sText, float& fResult) const
{
    CHalvornPluginMux* pxMux = CHalvornPluginMux::GetProcessMux();
    return pxMux ? pxMux->ParseParameterText(m_iInputSlot.load(), iIndex, sText, &fResult) : false;
}

std::string CHalvornEngineMulti::GetModuleVendorVersion() const
{
    CHalvornPluginMux* pxMux = CHalvornPluginMux::GetProcessMux();
    return pxMux ? pxMux->GetVersionString(m_iInputSlot.load()) : "N/A";
}

std::string CHalvornEngineMulti::GetModuleProductName() const
{
    CHalvornPluginMux* pxMux = CHalvornPluginMux::GetProcessMux();
    return pxMux ? pxMux->GetInfoString(m_iInputSlot.load()) : std::string();
}

// ---------------------------------------------------------------------------------------------
// Module state, owner, slot lookup, mapping queries

bool CHalvornEngineMulti::ModuleHasChunks(int iModule) const
{
    // False is the answer for a module that cannot be asked; GetModuleChunk gives an empty byte
    // vector in the same way.
    return AskModule(iModule, false, &CHalvornPluginMux::HasChunks);
}

std::vector<uint8_t> CHalvornEngineMulti::GetModuleChunk(int iModule) const
{
    return AskModule(iModule, std::vector<uint8_t>(), &CHalvornPluginMux::GetState);
}

void CHalvornEngineMulti::SetModuleChunk(int iModule, const std::vector<uint8_t>& vuBytes)
{
    TellModule(iModule, &CHalvornPluginMux::SetState, vuBytes);
}

// Looks up the module's slot under the mutex and returns the multiplexer to use with it, or null
// when the module has no plug-in. The mutex is released before returning, so callers talk to the
// plug-in without blocking the engine, and a slot is only a snapshot.
CHalvornPluginMux* CHalvornEngineMulti::LockedModuleMux(int iModule, int32_t& iSlot) const
{
    CHalvornPluginMux* pxMux = CHalvornPluginMux::GetProcessMux();
    {
        std::lock_guard<std::recursive_mutex> xLock(m_mtxEngine);
        iSlot = ModuleSlot(iModule);
    }
    return iSlot >= 0 ? pxMux : nullptr;
}

int CHalvornEngineMulti::FindModuleIndex(int iMuxSlotId) const
{
    // Asked from hosted plug-ins' threads (their hub messages): it must not wait for a load.
    const int iCount = ModuleCountNow();
    for (int i = 0; i < iCount; ++i)
        if (ModuleSlotNow(i) == iMuxSlotId)
            return i;
    return -1;
}

// Lists every module, loaded or not, with the display name for its key and layer.
std::vector<HalvornModuleListEntry> CHalvornEngineMulti::GetModuleList() const
{
    std::lock_guard<std::recursive_mutex> xLock(m_mtxEngine);
    std::vector<HalvornModuleListEntry> vxList;
    vxList.reserve(m_vxModules.size());
    for (const CHalvornHWSubSystem& xModule : m_vxModules)
        vxList.push_back({xModule.m_sPluginKey, xModule.m_sLayer,
                          m_pxMapping->GetDisplayName(xModule.m_sPluginKey, xModule.m_sLayer, true)});
    return vxList;
}

std::map<std::string, std::string> CHalvornEngineMulti::GetModuleMapNames() const
{
    std::lock_guard<std::recursive_mutex> xLock(m_mtxEngine);
    std::map<std::string, std::string> xNames;
    if (m_pxMapping)
        for (const auto& xEntry : m_pxMapping->GetPluginMapNames())
            if (!xEntry.first.empty())
                xNames.insert(xEntry);
    return xNames;
}

// A plug-in can be used when the mapping has a page table for the key and map name and the
// plug-in's path exists on disk. The path is asked for only once the page table is known to be
// there.
bool CHalvornEngineMulti::IsModuleUsable(const std::string& sKey, const std::string& sMapName) const
{
    std::lock_guard<std::recursive_mutex> xLock(m_mtxEngine);
    if (!m_pxMapping || !m_pxMapping->HasPagetable(sKey, sMapName))
        return false;
    const std::string sPath = m_pxMapping->GetPluginPath(sKey);
    CHalvornOS xOS;
    return !sPath.empty() && xOS->PathExists(sPath);
}

// Hands the event to the module's plug-in and returns its answer, or -1 when there is no plug-in
// to ask or the slot number is above 9999.
int CHalvornEngineMulti::PostModuleEvent(int iModule, int iEventId, void* pData)
{
    int32_t iSlot = -1;
    CHalvornPluginMux* pxMux = LockedModuleMux(iModule, iSlot);
    if (!pxMux || iSlot > 9999)
        return -1;
    return pxMux->Forward<int32_t>(iSlot, -1, [&](CHalvornPlugin& xPlugin) {
        return xPlugin.QueryParameterText(iEventId, pData);
    });
}

std::shared_ptr<CHalvornSignalMetering> CHalvornEngineMulti::GetModuleMetering(int iModule) const
{
    int32_t iSlot = -1;
    CHalvornPluginMux* pxMux = LockedModuleMux(iModule, iSlot);
    if (!pxMux || iSlot > 9999)
        return nullptr;
    // The shared pointer gets a deleter that does nothing, since it only lends the object out;
    // holding it does not keep the plug-in loaded.
    auto* pxMetering = static_cast<CHalvornSignalMetering*>(pxMux->CreateProbe(iSlot));
    // The metering belongs to the hosted plug-in: every path that unloads or replaces the module's
    // plug-in ends the probe handles made on it first (EndModuleProbes).
    return pxMetering ? std::shared_ptr<CHalvornSignalMetering>(pxMetering, [](CHalvornSignalMetering*) {}) : nullptr;
}

void CHalvornEngineMulti::SetPluginResponder(IPluginResponder* pxOwner)
{
    CHalvornEngine::SetPluginResponder(pxOwner);
    // A separate atomic copy for FollowModuleLatencyChanges, which reads it without the mutex.
    m_pxLatencyResponder.store(pxOwner);
    CHalvornPluginMux* pxMux = CHalvornPluginMux::GetProcessMux();
    if (!pxMux)
        return;
    std::lock_guard<std::recursive_mutex> xLock(m_mtxEngine);
    // Modules already loaded learn of the new owner here; empty places are skipped.
    for (const CHalvornHWSubSystem& xModule : m_vxModules)
        if (xModule.m_iPluginHandle >= 0)
            pxMux->SetOwnerListener(xModule.m_iPluginHandle, pxOwner);
}

std::string CHalvornEngineMulti::GetHardwareDisplayName(const std::string& sKey, const std::string& sLayer) const
{
    return m_pxMapping->GetDisplayName(sKey, sLayer, true);
}

std::vector<std::string> CHalvornEngineMulti::GetHardwarePluginKeys() const
{
    // The keys come as a set, so the vector is sorted and free of duplicates.
    const std::set<std::string> xKeys = m_pxMapping->GetPluginKeys();
    return std::vector<std::string>(xKeys.begin(), xKeys.end());
}

std::vector<std::string> CHalvornEngineMulti::GetHardwarePluginMapNames() const
{
    std::vector<std::string> vsNames;
    for (const auto& xEntry : m_pxMapping->GetPluginMapNames())
        vsNames.push_back(xEntry.second);
    return vsNames;
}

// Returns a copy made under the mutex, so the caller can go through it while the engine changes
// its own list; later changes do not show in it.
std::vector<CHalvornHWSubSystem> CHalvornEngineMulti::GetModules() const
{
    std::lock_guard<std::recursive_mutex> xLock(m_mtxEngine);
    return m_vxModules;
}

std::vector<CHalvornHWParameter> CHalvornEngineMulti::GetSurfaceParameters() const
{
    std::lock_guard<std::recursive_mutex> xLock(m_mtxEngine);
    return m_vxSurfaceParameters;
}

std::vector<CHalvornHWParameter> CHalvornEngineMulti::GetSurfaceMeters() const
{
    std::lock_guard<std::recursive_mutex> xLock(m_mtxEngine);
    return m_vxSurfaceMeters;
}

// The whole order at once, copied under the mutex. Code that must not wait for a module load uses
// GetVisibleParameter, which reads the published table.
std::vector<int32_t> CHalvornEngineMulti::GetVisibleParameterTable() const
{
    std::lock_guard<std::recursive_mutex> xLock(m_mtxEngine);
    return m_viVisibleParameters;
}
