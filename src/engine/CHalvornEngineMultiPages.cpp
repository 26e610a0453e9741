// Module parameter pages of the multi-module engine: binding a module's surface parameters and
// meters to the parameters of the plug-in it hosts (from the page table of the plug-in's key and
// the module's layer), the fixed values a page sends, switching a module off and on, and unbinding
// a module before it changes.
//
// Every operation here runs on the control side while nothing else changes the modules: the module
// load calls them holding the busy flag and the engine mutex, the bypass and the macro operations
// holding the mutex, the constructor before anyone else can reach the engine. Switching a module
// off also comes from a host parameter (SetParameterValue, which a rebinding waits for); that path
// looks its page table up in place and allocates nothing.
#include "CHalvornEngineMulti.h"

#include <algorithm>

#include "CHalvornPluginMux.h"

namespace {

constexpr const char* kMakeupGainRatioName = "_plugin3MakeupGainRatio";
// The module whose hosted plug-in's make-up ratio the model reads.
constexpr int kMakeupGainModule = 3;

// The position of the first map that serves the surface name, or -1.
int FindMap(const std::vector<CHalvornParamMapValue>& vxMaps, const std::string& sName)
{
    for (size_t k = 0; k < vxMaps.size(); ++k)
        if (vxMaps[k].m_sMapsTo == sName)
            return static_cast<int>(k);
    return -1;
}

// The position of the first meter map that feeds the surface meter, or -1. A meter map keeps the
// surface meter it feeds in its meter source (its maps_to field goes there when the map is read).
int FindMeterMap(const std::vector<CHalvornParamMapValue>& vxMeterMaps, const std::string& sName)
{
    for (size_t k = 0; k < vxMeterMaps.size(); ++k)
        if (vxMeterMaps[k].m_sMeterSource == sName)
            return static_cast<int>(k);
    return -1;
}

void SetState(CHalvornHWParameter& xParameter, int32_t iState)
{
    if (xParameter.m_iMode != iState)
        xParameter.m_bChanged = true;
    xParameter.m_iMode = iState;
}

}  // namespace

void CHalvornEngineMulti::ApplyModulePage(int iModule, bool bApplyStoredValues)
{
    if (!IsValidModule(iModule))
        return;
    const CHalvornHWSubSystem& xModule = m_vxModules[static_cast<size_t>(iModule)];
    const int32_t iSlot = xModule.m_iPluginHandle;
    if (iSlot < 0 || xModule.m_sPluginKey == kProcessingBlockKey || !m_pxMapping)
        return;
    const std::string sKey = xModule.m_sPluginKey;
    const std::string sLayer = xModule.m_sLayer;
    CHalvornPluginMux* pxMux = CHalvornPluginMux::GetProcessMux();

    SetSlotParameter(iModule);

    const std::vector<CHalvornParamMapValue> vxMaps = m_pxMapping->GetParameterMaps(sKey, sLayer);
    const bool bBindAlways = m_pxMapping->GetPagetableFlag(sKey, sLayer);
    const std::vector<CHalvornParamMapValue> vxMeterMaps = m_pxMapping->GetMeterMaps(sKey, sLayer);

    for (size_t i = 0; i < m_vxSurfaceParameters.size(); ++i)
    {
        CHalvornHWParameter& p = m_vxSurfaceParameters[i];
        if (p.GetIndex() != iModule)
            continue;
        if (p.m_iKeepOnReset == 0)
        {
            SetState(p, 0);
            if (p.m_bRestoreOriginal)
                p.SetParamMapValue(p.m_xOriginalMapValue);
        }
        if (p.m_iMode == 0 && !(bBindAlways && p.m_bRemapWhenOverridden))
            continue;
        if (p.m_iMode == 5 || p.m_iMode == 8)
            continue;
        const int k = FindMap(vxMaps, p.GetName());
        if (k < 0)
        {
            SetState(p, 4);
            continue;
        }
        p.SetParamMapValue(vxMaps[static_cast<size_t>(k)]);
        const int iIndex = static_cast<int>(i);
        // A map without a value of its own (-1) leaves the control where it is.
        const float fStored = p.GetValue();
        const float v = bApplyStoredValues && fStored >= 0.0f ? fStored : GetParameterValue(iIndex);
        CHalvornEngine::SetParameterValue(iIndex, v);
        if (pxMux)
            SendSurfaceValue(*pxMux, iSlot, p, v, true);
        SetState(p, 1);
    }

    // A module on/off control decides whether the new page starts switched off; a bypassed
    // engine keeps the module's plug-in bypassed either way.
    for (size_t j = 0; j < m_vxSurfaceParameters.size(); ++j)
    {
        const CHalvornHWParameter& p = m_vxSurfaceParameters[j];
        if (p.GetIndex() != iModule || p.GetKind() != 1)
            continue;
        const bool bOff = GetParameterValue(static_cast<int>(j)) < 0.5f;
        SetModuleOff(iModule, bOff);
        ApplyModuleSwitch(iModule);
    }

    ApplyFixedModuleValues(iModule);

    // The module number goes to the hosted parameter at the map's position in its list.
    if (pxMux)
        for (size_t k = 0; k < vxMaps.size(); ++k)
            if (vxMaps[k].m_bIsSubsystemIndex)
                pxMux->SetExtendedValue(iSlot, static_cast<int>(k), false, static_cast<float>(iModule) / 1000.0f);

    for (size_t i = 0; i < m_vxSurfaceMeters.size(); ++i)
    {
        CHalvornHWParameter& xMeter = m_vxSurfaceMeters[i];
        if (xMeter.GetIndex() != iModule || xMeter.m_iMode == 0)
            continue;
        const int k = FindMeterMap(vxMeterMaps, xMeter.GetName());
        float fValue = 1.0f;
        int32_t iState = 4;
        if (k >= 0)
        {
            xMeter.SetParamMapValue(vxMeterMaps[static_cast<size_t>(k)]);
            fValue = static_cast<float>(k) / 100000.0f;
            iState = 1;
        }
        if (i < m_viMeterParameters.size() && m_viMeterParameters[i] >= 0)
            CHalvornEngine::SetParameterValueQuantised(m_viMeterParameters[i], fValue);
        SetState(xMeter, iState);
    }

    if (iModule == kMakeupGainModule)
        if (CHalvornAmp* pxModel = GetCurrentModel())
            for (const CHalvornPluginPagetable& xTable : m_pxMapping->GetPagetables())
            {
                if (xTable.m_sPluginId != sKey)
                    continue;
                for (int n = 0; n < pxModel->GetNumParameters(); ++n)
                    if (pxModel->m_pParameters[n].m_sName == kMakeupGainRatioName)
                        pxModel->m_pParameters[n].Store(xTable.m_fAutoMakeup);
            }

    RelinkModuleControls(iModule);
    PublishLinkingControls();
    PublishHardwareFlags();
}

void CHalvornEngineMulti::SetModuleSwitchedOff(int iModule, bool bOff)
{
    if (!IsValidModule(iModule))
        return;
    const CHalvornHWSubSystem& xModule = m_vxModules[static_cast<size_t>(iModule)];
    CHalvornPluginMux* pxMux = CHalvornPluginMux::GetProcessMux();
    if (!pxMux || xModule.m_iPluginHandle < 0)
        return;
    pxMux->SetBypass(xModule.m_iPluginHandle, bOff);
    const CHalvornPluginPagetable* pxTable = FindModulePagetable(iModule, false);
    if (!pxTable)
        return;
    // Switch values go to the hosted parameter at the map's position in its list.
    const std::vector<CHalvornParamMapValue>& vxMaps = pxTable->m_vxParameters;
    for (size_t k = 0; k < vxMaps.size(); ++k)
        if (vxMaps[k].m_sMapsTo.empty() && vxMaps[k].m_fBypassValue > -0.5f)
            pxMux->SetExtendedValue(xModule.m_iPluginHandle, static_cast<int>(k), false,
                                    bOff ? vxMaps[k].m_fBypassValue : vxMaps[k].m_fValue);
}

void CHalvornEngineMulti::ApplyFixedModuleValues(int iModule)
{
    if (!IsValidModule(iModule))
        return;
    const CHalvornHWSubSystem& xModule = m_vxModules[static_cast<size_t>(iModule)];
    CHalvornPluginMux* pxMux = CHalvornPluginMux::GetProcessMux();
    if (!pxMux || xModule.m_iPluginHandle < 0)
        return;
    const CHalvornPluginPagetable* pxTable = FindModulePagetable(iModule, false);
    if (!pxTable)
        return;
    // A switched-off module keeps the values it was switched off with.
    const bool bOff = IsModuleOff(iModule) || m_uBypassState.load() != 0;
    for (const CHalvornParamMapValue& xMap : pxTable->m_vxParameters)
        if (xMap.m_sMapsTo.empty())
            pxMux->SetExtendedValue(xModule.m_iPluginHandle, xMap.m_iId, false,
                                    bOff && xMap.m_fBypassValue > -0.5f ? xMap.m_fBypassValue : xMap.m_fValue);
}

void CHalvornEngineMulti::RelinkModuleControls(int iModule)
{
    if (!IsValidModule(iModule))
        return;
    const int iCount = static_cast<int>(m_vxSurfaceParameters.size());
    for (int i = 0; i < iCount; ++i)
    {
        const CHalvornHWParameter& p = m_vxSurfaceParameters[static_cast<size_t>(i)];
        if (p.GetIndex() != iModule || p.m_iMode != 1 || p.HasAnyCustomFlag() || p.GetTargetIndex() == -1)
            continue;
        for (int j = 0; j < iCount; ++j)
        {
            const CHalvornHWParameter& xChooser = m_vxSurfaceParameters[static_cast<size_t>(j)];
            if (!xChooser.IsCustomParam() || ChosenParameter(GetParameterValue(j)) != i)
                continue;
            const int k = FindCustomValueControl(xChooser.GetCustomGroup(), xChooser.GetIndex(), i);
            if (k >= 0)
                LinkCustomValue(k, i);
            break;
        }
    }
}

void CHalvornEngineMulti::ReleaseModuleLinks(int iModule)
{
    if (!IsValidModule(iModule))
        return;
    const int iCount = static_cast<int>(m_vxSurfaceParameters.size());
    // Controls of this module that drive a parameter elsewhere.
    for (int j = 0; j < iCount; ++j)
    {
        const CHalvornHWParameter& p = m_vxSurfaceParameters[static_cast<size_t>(j)];
        if (p.IsCustomValue() && p.m_iSavedIndex == iModule && p.m_iLinkedIndex != -1)
            UnlinkCustomValue(j, true);
    }
    // Controls elsewhere that drive a parameter of this module.
    for (int t = 0; t < iCount; ++t)
    {
        const int d = m_vxSurfaceParameters[static_cast<size_t>(t)].m_iLinkedFrom;
        if (IsSurfaceIndex(d) && m_vxSurfaceParameters[static_cast<size_t>(d)].GetIndex() == iModule)
            UnlinkCustomValue(d, false);
    }
}

void CHalvornEngineMulti::ClearModuleControls(int iModule, bool bNotify)
{
    if (!IsValidModule(iModule))
        return;
    CHalvornEngine::IPluginResponder* pxListener = m_vpxModuleListeners[static_cast<size_t>(iModule)];
    for (size_t i = 0; i < m_vxSurfaceParameters.size(); ++i)
    {
        CHalvornHWParameter& p = m_vxSurfaceParameters[i];
        if (p.GetIndex() != iModule || p.m_iMode == 0 || p.m_iMode == 5 || p.m_iMode == 8)
            continue;
        SetState(p, 4);
        p.m_xMapValue.m_iCustomGroup = -1;
        p.m_xMapValue.m_bIsCustomValue = false;
        p.m_xMapValue.m_bIsCustomParam = false;
        p.m_xMapValue.m_bIsCustomMin = false;
        p.m_xMapValue.m_bIsCustomMax = false;
        p.m_xMapValue.m_fMin = 0.0f;
        p.m_xMapValue.m_fMax = 1.0f;
        if (bNotify && pxListener)
            pxListener->ParameterMidiAssignmentRemoved(static_cast<int>(i));
    }
    PublishLinkingControls();
    PublishHardwareFlags();
}

bool CHalvornEngineMulti::RefreshModuleControlStates(int iModule)
{
    if (!IsValidModule(iModule))
        return false;
    const CHalvornHWSubSystem& xModule = m_vxModules[static_cast<size_t>(iModule)];
    const CHalvornPluginPagetable* pxTable = FindModulePagetable(iModule, true);
    std::vector<int> viFollowed;
    if (CHalvornMacroSet* pxMacros = GetMacroSet())
        viFollowed = pxMacros->GetFollowedParameters(iModule);

    const size_t uCount = m_vxSurfaceParameters.size();
    size_t uStart = uCount;
    for (size_t i = 0; i < uCount; ++i)
    {
        const CHalvornHWParameter& p = m_vxSurfaceParameters[i];
        if (p.GetIndex() == iModule && p.m_iMode != 0 && p.m_iMode != 8)
        {
            uStart = i;
            break;
        }
    }
    if (uStart == uCount)
        return false;

    CHalvornPluginMux* pxMux = CHalvornPluginMux::GetProcessMux();
    const int32_t iHosted = pxMux ? pxMux->GetParameterCountRaw(xModule.m_iPluginHandle) : -1;
    bool bChanged = false;
    for (int32_t k = 0; k < iHosted && uStart + static_cast<size_t>(k) < uCount; ++k)
    {
        CHalvornHWParameter& p = m_vxSurfaceParameters[uStart + static_cast<size_t>(k)];
        if (pxTable && static_cast<size_t>(k) >= pxTable->m_vxParameters.size())
            continue;
        int32_t iState = 1;
        bool bEnabled = true;
        if (pxTable && pxTable->m_vxParameters[static_cast<size_t>(k)].m_sMapsTo.empty())
        {
            iState = 4;
            bEnabled = false;
        }
        else if (std::find(viFollowed.begin(), viFollowed.end(), k) != viFollowed.end())
        {
            iState = 2;
            bEnabled = false;
        }
        if (p.m_iMode != iState)
            bChanged = true;
        SetState(p, iState);
        p.m_bEnabled = bEnabled;
    }
    PublishHardwareFlags();
    return bChanged;
}

const CHalvornPluginPagetable* CHalvornEngineMulti::FindModulePagetable(int iModule, bool bLast) const
{
    // Compared in place, without a text of its own: a module switch reaches here from the host's
    // automation thread.
    if (!IsValidModule(iModule) || !m_pxMapping)
        return nullptr;
    const CHalvornHWSubSystem& xModule = m_vxModules[static_cast<size_t>(iModule)];
    const bool bStandard = xModule.m_sLayer == "<standard>";
    const CHalvornPluginPagetable* pxFound = nullptr;
    for (const CHalvornPluginPagetable& xTable : m_pxMapping->GetPagetables())
        if (xTable.m_sPluginId == xModule.m_sPluginKey &&
            (bStandard ? xTable.m_sMapName == "Default" : xTable.m_sMapName == xModule.m_sLayer))
        {
            pxFound = &xTable;
            if (!bLast)
                break;
        }
    return pxFound;
}
