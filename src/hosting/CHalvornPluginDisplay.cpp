// The display curves of hosted plug-ins: from a partner plug-in's display table, from one of our
// own plug-ins through the private protocol, or measured on a display instance by a job on the
// process's worker thread, whose result reaches the owner's hub as a SendDisplayData message.
#include <algorithm>
#include <cstring>
#include <memory>

#include "CHalvornPlugin.h"
#include "CHalvornPluginCurve.h"
#include "Halvorn.Interface.OSD.pb.h"
#include "HalvornDisplayData.h"
#include "HalvornSharedGlobals.h"

namespace {

constexpr int32_t kMapTypeFilter = 2;
constexpr int32_t kMapTypeShape = 4;
constexpr int32_t kMapTypeEqualizer = 5;
constexpr int32_t kMapTypeCompressor = 6;

// What a display job needs, captured when it is posted: the job reads nothing of the plug-in.
struct DisplayJob {
    CHalvornPlugin::IOwnerListener* pxOwner = nullptr;
    CHalvornPluginCurve* pxCurve = nullptr;
    std::vector<float> vfInputs;
    int32_t iMode = 0;
    std::vector<float> vfParameters;
    int32_t iSubPluginIndex = 0;
    float fAutoMakeup = 0.0f;

    void operator()() const
    {
        auto pxData = std::make_unique<Halvorn::Interface::OSD::SendDisplayData>();
        Halvorn::Interface::OSD::SendDisplayData& xData = *pxData;
        xData.mutable_values()->Resize(static_cast<int>(vfInputs.size()), 0.0f);
        xData.set_sub_plugin_index(iSubPluginIndex);
        xData.set_makeup_ratio(fAutoMakeup);
        xData.set_estimate_display_curves(true);
        xData.set_project_specific_handler_applied(false);
        const bool bValid = pxCurve->CalculateCurve(xData.mutable_values()->mutable_data(), vfInputs.data(),
                                                    static_cast<int32_t>(vfInputs.size()), iMode,
                                                    vfParameters.empty() ? nullptr : vfParameters.data());
        xData.set_valid_display_data(bValid);
        // The message itself goes to the owner's hub, not wrapped in an envelope: the surface
        // client passes display data on as it comes.
        pxOwner->PostHubMessage(std::move(pxData), 1);
    }
};

}  // namespace

void CHalvornPlugin::SetDisplayTable(std::unique_ptr<const CHalvornDisplayTable> pxTable)
{
    m_pxDisplayTable = std::move(pxTable);
}

bool CHalvornPlugin::HasDisplayCurve() const
{
    std::lock_guard<std::mutex> xLock(m_mtxDisplayCurve);
    return m_pxDisplayCurve != nullptr;
}

bool CHalvornPlugin::CalculateDisplayData(float* pfOut, float* pfIn, int32_t iCount, int32_t iMode,
                                          const float* pfParameters, float* pfMakeupOut, bool* pbPending)
{
    if (pbPending)
        *pbPending = false;
    if (!pfOut || !pfIn || iCount < 0)
        return false;
    if (iCount == 2) {
        if (m_pxDisplayTable)
            return ComputeFromDisplayTable(pfOut, pfIn, 2, pfParameters);
        return CalculateDisplayDataDirect(pfOut, pfIn, 2, iMode, pfParameters, pfMakeupOut);
    }
    if (!m_bPartner) {
        if (!m_xPagetable.m_bEstimateDisplayCurves)
            return CalculateDisplayDataDirect(pfOut, pfIn, iCount, iMode, pfParameters, pfMakeupOut);
        return RequestMeasuredCurve(pfIn, iCount, iMode, pfParameters, pbPending);
    }
    if (m_pxDisplayTable)
        return ComputeFromDisplayTable(pfOut, pfIn, iCount, pfParameters);
    if (pfOut != pfIn)
        std::memmove(pfOut, pfIn, sizeof(float) * static_cast<size_t>(iCount));
    return false;
}

bool CHalvornPlugin::ComputeFromDisplayTable(float* pfOut, const float* pfIn, int32_t iCount,
                                             const float* pfParameters)
{
    if (!pfOut || !pfIn || iCount <= 0)
        return true;
    const bool bThreshold = m_xPagetable.m_fExternalThreshold != 0.0f;
    const float fThreshold = bThreshold ? m_fThresholdDb.load() : 0.0f;
    for (int32_t i = 0; i < iCount; ++i)
        pfOut[i] = pfIn[i] + fThreshold;

    float afParameters[CHalvornDisplayTable::kMaxParameters] = {};
    const int32_t iParameters = std::clamp(GetParameterCount(), 0, CHalvornDisplayTable::kMaxParameters);
    for (int32_t i = 0; i < iParameters; ++i)
        afParameters[i] = pfParameters ? pfParameters[i] : GetParameter(i);

    if (m_pxDisplayTable)
        m_pxDisplayTable->Evaluate(pfOut, iCount, afParameters);
    else
        std::fill(pfOut, pfOut + iCount, 0.0f);
    if (bThreshold)
        for (int32_t i = 0; i < iCount; ++i)
            pfOut[i] += m_fThresholdDbNegated.load();
    return true;
}

bool CHalvornPlugin::RequestMeasuredCurve(const float* pfIn, int32_t iCount, int32_t iMode,
                                          const float* pfParameters, bool* pbPending)
{
    IOwnerListener* pxOwner = m_pxOwner.load();
    // Without an owner nobody would hear the result.
    if (!pxOwner)
        return false;
    std::lock_guard<std::mutex> xLock(m_mtxDisplayCurve);
    if (!m_pxDisplayCurve) {
        const int32_t iType = m_xPagetable.m_iMapType;
        if ((iType != kMapTypeFilter && iType != kMapTypeShape && iType != kMapTypeEqualizer &&
             iType != kMapTypeCompressor) ||
            m_bDisplayInstance)
            return false;
        std::unique_ptr<CHalvornPlugin> pxInstance = CreateDisplayInstance();
        if (!pxInstance)
            return false;
        pxInstance->m_bDisplayInstance = true;
        std::unique_ptr<CHalvornPluginCurve> pxCurve =
            CreatePluginCurve(pxInstance, m_sBundlePath, m_xPagetable, m_vxParameterMaps.size());
        if (!pxCurve || !pxCurve->IsLoaded())
            return false;
        m_pxDisplayCurve = std::move(pxCurve);
    }

    DisplayJob xJob;
    xJob.pxOwner = pxOwner;
    xJob.pxCurve = m_pxDisplayCurve.get();
    xJob.vfInputs.assign(pfIn, pfIn + iCount);
    xJob.iMode = iMode;
    // The parameters the module shows: the given ones, else the plug-in's current values. The
    // threshold is this side's own parameter, not the effect's, so its value is read here.
    xJob.vfParameters.resize(m_vxParameterMaps.size());
    for (size_t i = 0; i < xJob.vfParameters.size(); ++i) {
        const int32_t iIndex = static_cast<int32_t>(i);
        if (pfParameters)
            xJob.vfParameters[i] = pfParameters[i];
        else if (IsThresholdParameter(iIndex))
            xJob.vfParameters[i] = m_fThresholdValue.load();
        else
            xJob.vfParameters[i] = GetParameter(iIndex);
    }
    xJob.iSubPluginIndex = pxOwner->GetModuleIndex(m_iSlot);
    xJob.fAutoMakeup = m_xPagetable.m_fAutoMakeup;
    Halvorn::OS::GetWorkerQueue().PostJob(std::move(xJob), this, true);
    if (pbPending)
        *pbPending = true;
    return false;
}
