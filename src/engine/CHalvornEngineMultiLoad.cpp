// Loading a sub-plug-in into a module of the multi-module engine: fill, switch the layer of, reload
// or empty one module, bind its controls and report its values to the listener.
#include "CHalvornEngineMulti.h"

#include "CHalvornPluginMux.h"

namespace
{
const std::string kStandardLayer = "<standard>";
const std::string kDefaultLayer = "Default";

const std::string& LookupLayerOf(const std::string& sLayer)
{
    return sLayer == kStandardLayer ? kDefaultLayer : sLayer;
}

// Load results of the multiplexer worth another try with the same key.
bool IsRetryable(int32_t iLoadResult)
{
    return iLoadResult == 2 || iLoadResult == 4;
}

struct NotedValue
{
    int iIndex;
    float fValue;
};
} // namespace

int32_t CHalvornEngineMulti::LoadIntoModuleSlot(int iModule, const CHalvornPluginLoadRequest& xRequest)
{
    CHalvornPluginMux* pxMux = CHalvornPluginMux::GetProcessMux();
    if (!pxMux)
        return CHalvornPluginMux::kLoadNotCreated;
    // Whatever the slot held goes: the probes made in it first.
    EndModuleProbes(iModule);
    CHalvornPluginMux::LoadFailure xFailure;
    const int32_t iResult = pxMux->LoadPluginIntoSlot(xRequest, &xFailure);
    std::lock_guard<std::recursive_mutex> xLock(m_mtxEngine);
    if (iResult == CHalvornPlugin::kLoadOk)
        m_xModuleLoadFailures.erase(iModule);
    else
        m_xModuleLoadFailures[iModule] = xFailure.sText;
    return iResult;
}

std::string CHalvornEngineMulti::GetModuleLoadFailure(int iModule) const
{
    std::lock_guard<std::recursive_mutex> xLock(m_mtxEngine);
    const auto found = m_xModuleLoadFailures.find(iModule);
    return found == m_xModuleLoadFailures.end() ? std::string() : found->second;
}

int CHalvornEngineMulti::GetModuleIntA(int iModule) const
{
    std::lock_guard<std::recursive_mutex> xLock(m_mtxEngine);
    if (!IsValidModule(iModule))
        return -1;
    const CHalvornHWSubSystem& xModule = m_vxModules[static_cast<size_t>(iModule)];
    return xModule.m_sPluginKey.empty() ? -1 : xModule.m_iLoadResult;
}

int CHalvornEngineMulti::LoadModule(const std::string& sKey, const std::string& sLayer, int iModule,
                                    bool bApplyStoredValues, IPluginResponder* pxListener, bool bNotifyCleared)
{
    AcquireBusy();
    std::unique_lock<std::recursive_mutex> xLock(m_mtxEngine);
    m_bReconfiguring.store(true);

    int iResult = kLoadFailed;
    bool bRebuild = true;
    IPluginResponder* pxModuleListener = nullptr;
    std::vector<NotedValue> vxNoted;

    if (IsValidModule(iModule))
    {
        const size_t k = static_cast<size_t>(iModule);
        m_vpxModuleListeners[k] = pxListener;
        PublishBlockSlots();
        CHalvornPluginMux* pxMux = CHalvornPluginMux::GetProcessMux();
        CHalvornHWSubSystem& xModule = m_vxModules[k];

        if (sKey.empty())
        {
            // Only a module without a key has nothing to empty. One whose load failed gave its slot
            // back but still holds the key and layer it was asked for: emptying clears them, so the
            // caller hears that the module is empty and the same key loads again later.
            if (xModule.m_iPluginHandle < 0 && xModule.m_sPluginKey.empty())
            {
                iResult = kLoadNoChange;
                bRebuild = false;
            }
            else
            {
                ReleaseModuleLinks(iModule);
                ClearModuleControls(iModule, bNotifyCleared);
                const int32_t iSlot = xModule.m_iPluginHandle;
                // The audio thread (the blocks, and the model through the slot parameter) stops
                // reaching the slot before it is emptied: its id may go to another load once free.
                xModule.m_iPluginHandle = -1;
                PublishBlockSlots();
                SetSlotParameter(iModule);
                EndModuleProbes(iModule);
                if (pxMux && iSlot >= 0)
                    pxMux->UnloadPlugin(iSlot, false);
                xModule.m_sPluginKey.clear();
                xModule.m_sLayer.clear();
                iResult = kLoadEmptied;
            }
        }
        else if (!m_pxMapping->HasPagetable(sKey, sLayer))
        {
            iResult = kLoadFailed;
            m_xModuleLoadFailures[iModule] = "no page table for " + sKey + " in layer " + sLayer;
        }
        // The key the module holds: only a load that failed in a way worth retrying loads it
        // again, also when that failure gave the module's slot back.
        else if (sKey == xModule.m_sPluginKey && !IsRetryable(xModule.m_iLoadResult))
        {
            if (LookupLayerOf(sLayer) == LookupLayerOf(xModule.m_sLayer))
            {
                iResult = kLoadNoChange;
                bRebuild = false;
            }
            else
            {
                ReleaseModuleLinks(iModule);
                const std::string sPreviousLayer = xModule.m_sLayer;
                xModule.m_sPluginKey = sKey;
                xModule.m_sName = m_pxMapping->GetDisplayName(sKey, sPreviousLayer, true);
                xModule.m_sPluginPath = m_pxMapping->GetPluginPath(sKey);
                xModule.m_sLayer = sLayer;
                ApplyModulePage(iModule, bApplyStoredValues);
                iResult = kLoadLoaded;
            }
        }
        else
        {
            ReleaseModuleLinks(iModule);
            if (!xModule.m_sPluginKey.empty() && xModule.m_sPluginKey != sKey)
                ClearModuleControls(iModule, bNotifyCleared);
            const std::string sPath = m_pxMapping->GetPluginPath(sKey);
            if (xModule.m_iPluginHandle < 0 && pxMux)
            {
                const int32_t iSlot = pxMux->LoadHostedPlugin(sPath);
                xModule.m_iPluginHandle = iSlot >= 0 && iSlot < CHalvornPluginMux::kSlotCount ? iSlot : -1;
            }
            const std::string sPreviousLayer = xModule.m_sLayer;
            xModule.m_sPluginKey = sKey;
            xModule.m_sName = m_pxMapping->GetDisplayName(sKey, sPreviousLayer, true);
            xModule.m_sPluginPath = sPath;
            xModule.m_sLayer = sLayer;
            // The slot is the module's from here on: what the plug-in reports or sends while it
            // opens and while its page is applied is looked up through the published copies.
            PublishBlockSlots();

            const std::string& sLookup = sLayer == kStandardLayer ? kDefaultLayer : sLayer;
            const std::vector<CHalvornPluginPagetable> vxPages = m_pxMapping->GetPagetables();
            const CHalvornPluginPagetable* pxPage = nullptr;
            for (const CHalvornPluginPagetable& xPage : vxPages)
            {
                if (xPage.m_sPluginId != sKey || xPage.m_sMapName != sLookup)
                    continue;
                pxPage = &xPage;
                // A plug-in that runs without module oversampling: the modules follow the host rate.
                if (xPage.m_iMapType == 9 && m_bModuleOversampling)
                {
                    m_bModuleOversampling = false;
                    ApplySampleRate(GetSampleRate(), false);
                    SetBlockSize(GetBlockSize(), false);
                }
            }

            if (xModule.m_iPluginHandle < 0 || !pxMux)
            {
                // No slot could be had: the module stays empty and says why.
                xModule.m_iLoadResult = CHalvornPluginMux::kLoadNotCreated;
                m_xModuleLoadFailures[iModule] = sPath + ": no multiplexer slot is free";
                iResult = kLoadFailed;
            }
            else
            {
                const int iFactor = GetModuleRateFactor(iModule);
                CHalvornPluginLoadRequest xRequest;
                xRequest.iSlot = xModule.m_iPluginHandle;
                xRequest.sPath = sPath;
                xRequest.iSampleRate = GetSampleRate() * iFactor;
                xRequest.iBlockSize = GetBlockSize() * iFactor;
                xRequest.bSkipStop = false;
                xRequest.pxPagetable = pxPage;
                xRequest.pxOwner = pxListener;
                xRequest.pxMapping = m_pxMapping.get();
                xRequest.sKey = sKey;
                xModule.m_iLoadResult = LoadIntoModuleSlot(iModule, xRequest);
                if (xModule.m_iLoadResult == 1)
                {
                    if (sKey != kProcessingBlockKey)
                        SetSlotParameter(iModule);
                    ApplyModulePage(iModule, bApplyStoredValues);
                    iResult = kLoadLoaded;
                }
                else
                {
                    // Whatever the slot held before is gone: the module is empty and its last
                    // load result says why.
                    ReleaseFailedSlot(iModule);
                    iResult = kLoadFailed;
                }
            }
            PublishBlockSlots();
        }
        pxModuleListener = m_vpxModuleListeners[k];

        if (!m_bModuleOversampling)
        {
            m_bModuleOversampling = true;
            ApplySampleRate(GetSampleRate(), false);
            SetBlockSize(GetBlockSize(), false);
        }

        if (iResult != kLoadNoChange && pxListener)
            for (size_t j = 0; j < m_vxSurfaceParameters.size(); ++j)
            {
                const CHalvornHWParameter& p = m_vxSurfaceParameters[j];
                const int iKind = p.GetKind();
                if (p.GetIndex() != iModule || p.m_iMode != 1 || (iKind != 0 && iKind != 4 && iKind != 5))
                    continue;
                if (p.IsCustomValue() && p.m_iSavedIndex != iModule && p.m_iSavedIndex != -1)
                    continue;
                // A map entry without a value of its own (-1) left the control where it was: that
                // value is the one reported, never the -1.
                const int iIndex = static_cast<int>(j);
                const float fStored = p.GetValue();
                vxNoted.push_back({iIndex, fStored >= 0.0f ? fStored : GetParameterValue(iIndex)});
            }
    }

    if (iResult == kLoadEmptied)
        m_xModuleLoadFailures.erase(iModule);
    if (bRebuild)
        RebuildVisibleParameters();
    m_bReconfiguring.store(false);
    ReleaseBusy();
    xLock.unlock();

    // Changes the hosted plug-ins reported meanwhile, now that the new bindings exist (also after
    // a load that named no listener or no module: the queue is never left for a later rebinding).
    if (pxModuleListener)
        DrainPendingChanges(pxModuleListener);
    else
        DrainToModuleListener();
    if (pxListener)
    {
        if (bApplyStoredValues)
            for (const NotedValue& x : vxNoted)
                pxListener->ParameterChanged(x.iIndex, x.fValue);
        for (const NotedValue& x : vxNoted)
            pxListener->StoreParameterDefaultValue(x.iIndex, x.fValue);
    }
    // The module's latency may have changed.
    UpdateLatency();
    return iResult;
}
