// Parameters and processing of the multi-module engine: how a host parameter reaches a module's
// hosted plug-in (through the surface parameter of the same index), the texts and ranges shown
// for it, custom-value linking (a control that takes over another module's parameter), changes
// reported back by hosted plug-ins, the process-wide solo, the bypass, the module rows that
// forward to a module's hosted plug-in and what runs ahead of every audio block.
//
// Threads: SetParameterValue may come from the host's audio or automation thread and from the
// control side at once; it never waits and takes no lock on the paths the host can reach (the
// custom-linking controls are hidden from the host and set from the control side, as a rebinding).
// Setters do not exclude each other; while the busy flag is held (a module load, the macros'
// refresh, a linking control) their changes are held back in a lock-free queue and reach the
// plug-ins in order once it is free, so no change is lost. The block prologue runs on the audio
// thread without lock or allocation. ReportModuleParameter runs on whatever thread a hosted plug-in
// reports from and never waits: while the bindings are being rewritten it queues the report, which
// is resolved when it is drained. The text and range queries read surface parameters under the
// engine mutex.
#include "CHalvornEngineMulti.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "CHalvornPluginMux.h"

namespace {

// The number of engines of the process whose solo switch is on.
std::atomic<int32_t> g_iSoloCount{0};

CHalvornPluginMux* Mux()
{
    return CHalvornPluginMux::GetProcessMux();
}

float Squared(const CHalvornHWParameter& p, float v)
{
    return p.UsesAlternateValue() ? v * v : v;
}

// The normalised value of a hosted value: from p's range, at most 1, below 0 (and NaN) as 0,
// square-rooted for a squared parameter.
float NormalisedFromHosted(const CHalvornHWParameter& p, float fHosted)
{
    float u = p.FromRange(fHosted);
    if (!(u > 0.0f))
        u = 0.0f;
    else if (u > 1.0f)
        u = 1.0f;
    return p.UsesAlternateValue() ? std::sqrt(u) : u;
}

// The mapping source's answer to one of its pass-through calls; 0 without a source.
int AskSource(IHalvornHWMapSource* pxSource, int (IHalvornHWMapSource::*pfnCall)(int, int), int iA, int iB)
{
    return pxSource ? (pxSource->*pfnCall)(iA, iB) : 0;
}

// Piece n of a module text: what follows separator n + 1 up to the next separator or the end.
std::string ModuleTextPiece(const std::string& sText, int iPiece)
{
    if (iPiece < 0)
        return std::string();
    const std::string sSeparator = CHalvornEngineMulti::kModuleTextSeparator;
    size_t uAt = sText.find(sSeparator);
    for (int n = 0; n < iPiece && uAt != std::string::npos; ++n)
        uAt = sText.find(sSeparator, uAt + sSeparator.size());
    if (uAt == std::string::npos)
        return std::string();
    const size_t uBegin = uAt + sSeparator.size();
    const size_t uEnd = sText.find(sSeparator, uBegin);
    return sText.substr(uBegin, uEnd == std::string::npos ? std::string::npos : uEnd - uBegin);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Small helpers

int32_t CHalvornEngineMulti::GetSoloCount()
{
    return g_iSoloCount.load();
}

bool CHalvornEngineMulti::IsSurfaceIndex(int iIndex) const
{
    return iIndex >= 0 && static_cast<size_t>(iIndex) < m_vxSurfaceParameters.size();
}

IHalvornHWMapSource* CHalvornEngineMulti::MapSource() const
{
    return m_pxMapping ? m_pxMapping->GetMapSource() : nullptr;
}

int CHalvornEngineMulti::ChosenParameter(float fValue)
{
    // A custom-parameter control stores the index of the parameter it names as index / 100000.
    // Rounded, then truncated toward zero; a value that names no int (NaN, too large) names none.
    const double d = static_cast<double>(fValue) * 100000.0 + 0.5;
    if (!(d > -1.0) || d >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return -1;
    return static_cast<int>(d);
}

int CHalvornEngineMulti::FindCustomValueControl(int32_t iGroup, int iModule, int iExcept) const
{
    for (size_t k = 0; k < m_vxSurfaceParameters.size(); ++k)
    {
        const CHalvornHWParameter& p = m_vxSurfaceParameters[k];
        if (static_cast<int>(k) == iExcept || !p.IsCustomValue() || p.GetCustomGroup() != iGroup)
            continue;
        if (p.GetIndex() == iModule || p.m_iSavedIndex == iModule)
            return static_cast<int>(k);
    }
    return -1;
}

void CHalvornEngineMulti::SendSurfaceValue(CHalvornPluginMux& xMux, int32_t iSlot, const CHalvornHWParameter& p,
                                           float fValue, bool bFlag)
{
    if (p.IsCustom())
    {
        IHalvornHWMapSource* pxSource = MapSource();
        if (!pxSource)
            return;
        for (const auto& xPair : pxSource->ResolveCustom(p.GetCustomName(), p.GetTargetIndex(), fValue))
            xMux.SetExtendedValue(iSlot, xPair.first, bFlag, xPair.second);
        return;
    }
    if (p.GetTargetIndex() < 0)
        return;
    xMux.SetExtendedValue(iSlot, p.GetTargetIndex(), bFlag, p.ToRange(Squared(p, fValue)));
}

// ---------------------------------------------------------------------------------------------
// Module rows

float CHalvornEngineMulti::GetModuleMeterValue(int iModule, int iIndex, bool bMeterNumbering) const
{
    return AskModule(iModule, 0.0f, &CHalvornPluginMux::GetMeterValue, iIndex, bMeterNumbering);
}

bool CHalvornEngineMulti::QueryModuleEngineFlag(int iValue, int iModule) const
{
    return AskModule(iModule, false, &CHalvornPluginMux::QueryEngineFlag, iValue);
}

int CHalvornEngineMulti::GetModuleParameterCount(int iModule) const
{
    return AskModule(iModule, -1, &CHalvornPluginMux::GetParameterCountRaw);
}

int CHalvornEngineMulti::GetModuleVisibleParameterCount(int iModule) const
{
    return AskModule(iModule, -1, &CHalvornPluginMux::GetVisibleParameterCount);
}

int CHalvornEngineMulti::GetModuleFirstTypedParameter(int iModule) const
{
    return AskModule(iModule, -1, &CHalvornPluginMux::GetFirstTypedParameter);
}

float CHalvornEngineMulti::GetModuleLatencyMs(int iModule) const
{
    int32_t iSlot = -1;
    CHalvornPluginMux* pxMux = LockedModuleMux(iModule, iSlot);
    const int iRate = GetSampleRate();
    if (!pxMux || iRate <= 0)
        return 0.0f;
    const int32_t iSamples = pxMux->GetLatency(iSlot);
    const int iFactor = GetModuleRateFactor(iModule);
    const double dFactor = iFactor > 0 ? static_cast<double>(iFactor) : 1.0;
    return static_cast<float>(static_cast<double>(iSamples) / (dFactor * static_cast<double>(iRate))) * 1000.0f;
}

float CHalvornEngineMulti::GetModuleMakeupGain(int iModule) const
{
    return AskModule(iModule, 1.0f, &CHalvornPluginMux::GetAutoMakeup);
}

bool CHalvornEngineMulti::GetModuleEstimatesDisplayCurves(int iModule) const
{
    return AskModule(iModule, false, &CHalvornPluginMux::GetEstimateDisplayCurves);
}

bool CHalvornEngineMulti::ModuleStateEquals(int iModule, const std::string& sData, bool bFlag) const
{
    return AskModule(iModule, false, &CHalvornPluginMux::StateEquals, sData, bFlag);
}

void CHalvornEngineMulti::NotifyModuleEditor(int iModule)
{
    TellModule(iModule, &CHalvornPluginMux::NotifyEditor);
}

void CHalvornEngineMulti::ForwardToModules()
{
    // Every module that hosts a plug-in (the processing blocks included), in module order, gets
    // the editor notification; it carries no arguments. Empty modules are passed over.
    const int iCount = ModuleCountNow();
    for (int m = 0; m < iCount; ++m)
        TellModule(m, &CHalvornPluginMux::NotifyEditor);
}

int CHalvornEngineMulti::GetModuleInputCount(int iModule) const
{
    return AskModule(iModule, -1, &CHalvornPluginMux::GetInputCount);
}

int CHalvornEngineMulti::GetModuleOutputCount(int iModule) const
{
    return AskModule(iModule, -1, &CHalvornPluginMux::GetOutputCount);
}

bool CHalvornEngineMulti::IsModuleInstrument(int iModule) const
{
    return AskModule(iModule, false, &CHalvornPluginMux::IsInstrument);
}

bool CHalvornEngineMulti::ModuleHasSideChainInput(int iModule) const
{
    return AskModule(iModule, false, &CHalvornPluginMux::HasSideChainInput);
}

std::string CHalvornEngineMulti::GetModuleInfoString(int iModule) const
{
    return AskModule(iModule, std::string(), &CHalvornPluginMux::GetInfoString);
}

bool CHalvornEngineMulti::QueryModuleModelFlag(void* pA, void* pB, int iModule, void* pD) const
{
    return AskModule(iModule, false, &CHalvornPluginMux::QueryModelFlagWithArgs, pA, pB, iModule, pD);
}

void CHalvornEngineMulti::SendModuleHubMessage(int iModule, const Halvorn::Interface::Hub::Message& xMessage)
{
    TellModule(iModule, &CHalvornPluginMux::SendHubMessage, xMessage);
}

void CHalvornEngineMulti::SendModuleVersions(int iModule, void* pA, void* pB, int iC)
{
    TellModule(iModule, &CHalvornPluginMux::SendModuleVersions, pA, pB, iC);
}

void CHalvornEngineMulti::SetModuleStringList(int iModule, const std::vector<std::string>& vsTexts)
{
    TellModule(iModule, &CHalvornPluginMux::SetStringList, vsTexts);
}

std::vector<std::string> CHalvornEngineMulti::GetModuleStringList(int iModule) const
{
    return AskModule(iModule, std::vector<std::string>(), &CHalvornPluginMux::GetStringList);
}

void CHalvornEngineMulti::EnableModuleParameterMapping(bool bOn)
{
    m_bParameterFeedback.store(bOn);
}

// ---------------------------------------------------------------------------------------------
// Surface rows

bool CHalvornEngineMulti::IsParameterControllable(int iIndex) const
{
    std::lock_guard<std::recursive_mutex> xLock(m_mtxEngine);
    if (!IsSurfaceIndex(iIndex))
        return true;
    return m_vxSurfaceParameters[static_cast<size_t>(iIndex)].IsControllable();
}

bool CHalvornEngineMulti::IsParameterPlainToggle(int iIndex) const
{
    std::lock_guard<std::recursive_mutex> xLock(m_mtxEngine);
    if (!IsSurfaceIndex(iIndex))
        return false;
    return m_vxSurfaceParameters[static_cast<size_t>(iIndex)].IsPlainToggle();
}

float CHalvornEngineMulti::GetParameterDefault(int iIndex) const
{
    {
        std::lock_guard<std::recursive_mutex> xLock(m_mtxEngine);
        if (IsSurfaceIndex(iIndex))
        {
            const CHalvornHWParameter& p = m_vxSurfaceParameters[static_cast<size_t>(iIndex)];
            // A map without a value of its own (-1) gives the model's default.
            if (p.GetKind() == 0 && p.m_iMode == 1 && p.GetValue() >= 0.0f)
                return p.GetValue();
        }
    }
    return CHalvornEngine::GetParameterDefault(iIndex);
}

int CHalvornEngineMulti::GetParameterQuantisation(int iIndex) const
{
    std::lock_guard<std::recursive_mutex> xLock(m_mtxEngine);
    return IsSurfaceIndex(iIndex) ? m_vxSurfaceParameters[static_cast<size_t>(iIndex)].GetQuantization() : -1;
}

int CHalvornEngineMulti::GetParameterState(int iIndex) const
{
    std::lock_guard<std::recursive_mutex> xLock(m_mtxEngine);
    return IsSurfaceIndex(iIndex) ? m_vxSurfaceParameters[static_cast<size_t>(iIndex)].m_iMode : 0;
}

bool CHalvornEngineMulti::IsCustomParameterControl(int iIndex) const
{
    std::lock_guard<std::recursive_mutex> xLock(m_mtxEngine);
    return IsSurfaceIndex(iIndex) && m_vxSurfaceParameters[static_cast<size_t>(iIndex)].IsCustomParam();
}

float CHalvornEngineMulti::ToParameterRange(int iIndex, float fX) const
{
    std::lock_guard<std::recursive_mutex> xLock(m_mtxEngine);
    return IsSurfaceIndex(iIndex) ? m_vxSurfaceParameters[static_cast<size_t>(iIndex)].ToRange(fX) : fX;
}

float CHalvornEngineMulti::FromParameterRange(int iIndex, float fValue) const
{
    std::lock_guard<std::recursive_mutex> xLock(m_mtxEngine);
    return IsSurfaceIndex(iIndex) ? m_vxSurfaceParameters[static_cast<size_t>(iIndex)].FromRange(fValue) : fValue;
}

bool CHalvornEngineMulti::IsDrivenParameter(int iIndex) const
{
    std::lock_guard<std::recursive_mutex> xLock(m_mtxEngine);
    return IsSurfaceIndex(iIndex) && m_vxSurfaceParameters[static_cast<size_t>(iIndex)].m_iLinkedFrom != -1;
}

int CHalvornEngineMulti::GetDrivingParameter(int iIndex) const
{
    std::lock_guard<std::recursive_mutex> xLock(m_mtxEngine);
    return IsSurfaceIndex(iIndex) ? m_vxSurfaceParameters[static_cast<size_t>(iIndex)].m_iLinkedFrom : -1;
}

float CHalvornEngineMulti::GetDrivingValue(int iIndex) const
{
    std::lock_guard<std::recursive_mutex> xLock(m_mtxEngine);
    if (!IsSurfaceIndex(iIndex))
        return 0.0f;
    const int d = m_vxSurfaceParameters[static_cast<size_t>(iIndex)].m_iLinkedFrom;
    if (!IsSurfaceIndex(d))
        return 0.0f;
    const CHalvornHWParameter& xDriver = m_vxSurfaceParameters[static_cast<size_t>(d)];
    if (xDriver.m_iMode != 1)
        return 0.0f;
    return xDriver.ToRange(Squared(xDriver, CHalvornEngine::GetParameterValue(d)));
}

bool CHalvornEngineMulti::HasParameterTarget(int iIndex) const
{
    std::lock_guard<std::recursive_mutex> xLock(m_mtxEngine);
    return !IsSurfaceIndex(iIndex) || m_vxSurfaceParameters[static_cast<size_t>(iIndex)].HasTarget();
}

bool CHalvornEngineMulti::IsParameterHiddenFromHost(int iIndex) const
{
    std::lock_guard<std::recursive_mutex> xLock(m_mtxEngine);
    return IsSurfaceIndex(iIndex) && m_vxSurfaceParameters[static_cast<size_t>(iIndex)].IsHiddenFromHost();
}

CHalvornEngineMulti::SurfaceView CHalvornEngineMulti::ViewSurface(int iIndex) const
{
    SurfaceView x;
    std::lock_guard<std::recursive_mutex> xLock(m_mtxEngine);
    if (!IsSurfaceIndex(iIndex))
        return x;
    const CHalvornHWParameter& p = m_vxSurfaceParameters[static_cast<size_t>(iIndex)];
    x.bValid = true;
    x.iState = p.m_iMode;
    x.iModule = p.GetIndex();
    x.iSlot = ModuleSlot(p.GetIndex());
    x.iTarget = p.GetTargetIndex();
    x.fMinimum = p.GetMinimum();
    x.fMaximum = p.GetMaximum();
    x.bSquared = p.UsesAlternateValue();
    x.bCustom = p.IsCustom();
    x.sCustomName = p.GetCustomName();
    x.bCustomValue = p.IsCustomValue();
    x.iCustomGroup = p.GetCustomGroup();
    x.sDisplayName = p.GetDisplayName();
    const int iTextModule = p.m_iSavedIndex >= 0 ? p.m_iSavedIndex : x.iModule;
    if (x.bCustomValue && iTextModule >= 0 && static_cast<size_t>(iTextModule) < m_vsModuleTexts.size())
        x.sModuleText = m_vsModuleTexts[static_cast<size_t>(iTextModule)];
    return x;
}

float CHalvornEngineMulti::SurfaceView::ToRange(float x) const
{
    const float v = bSquared ? x * x : x;
    return fMinimum + (fMaximum - fMinimum) * v;
}

float CHalvornEngineMulti::SurfaceView::FromRange(float v) const
{
    const float fSpan = fMaximum - fMinimum;
    return fSpan == 0.0f ? 0.0f : (v - fMinimum) / fSpan;
}

// ---------------------------------------------------------------------------------------------
// Texts

std::string CHalvornEngineMulti::GetParameterLabel(int iIndex, int iMaxLength) const
{
    std::string sAnswer = CHalvornEngine::GetParameterLabel(iIndex, iMaxLength);
    const SurfaceView p = ViewSurface(iIndex);
    if (!p.bValid)
        return sAnswer;
    if (p.iState == 1 || p.iState == 2)
    {
        if (p.bCustom)
        {
            IHalvornHWMapSource* pxSource = MapSource();
            return pxSource ? pxSource->GetCustomLabel(p.sCustomName, iMaxLength) : sAnswer;
        }
        if (p.HasModuleCall() && Mux())
            return Mux()->GetParameterLabel(p.iSlot, p.iTarget, iMaxLength);
    }
    else if (p.iState == 8)
    {
        if (CHalvornMacroSet* pxMacros = GetMacroSet())
            return pxMacros->MacroUnit(iIndex);
    }
    return sAnswer;
}

std::string CHalvornEngineMulti::GetParameterDisplay(int iIndex, int iMaxLength) const
{
    std::string sAnswer = CHalvornEngine::GetParameterDisplay(iIndex, iMaxLength);
    const SurfaceView p = ViewSurface(iIndex);
    if (!p.bValid || (p.iState != 1 && p.iState != 2))
        return sAnswer;
    if (p.bCustom)
    {
        IHalvornHWMapSource* pxSource = MapSource();
        return pxSource ? pxSource->GetCustomDisplay(p.sCustomName, iMaxLength) : sAnswer;
    }
    if (p.HasModuleCall() && Mux())
        return Mux()->GetParameterDisplay(p.iSlot, p.iTarget, iMaxLength);
    return sAnswer;
}

std::string CHalvornEngineMulti::GetParameterDisplayForValue(int iIndex, int iMaxLength, float fValue) const
{
    std::string sAnswer = CHalvornEngine::GetParameterDisplayForValue(iIndex, iMaxLength, fValue);
    const SurfaceView p = ViewSurface(iIndex);
    if (!p.bValid)
        return sAnswer;
    if (p.iState == 1 || p.iState == 2)
    {
        if (p.bCustom)
        {
            IHalvornHWMapSource* pxSource = MapSource();
            return pxSource ? pxSource->GetCustomDisplayForValue(p.sCustomName, iMaxLength, fValue) : sAnswer;
        }
        if (p.HasModuleCall() && Mux())
            return Mux()->GetParameterDisplayForValue(p.iSlot, p.iTarget, iMaxLength, p.ToRange(fValue));
    }
    else if (p.iState == 8)
    {
        if (CHalvornMacroSet* pxMacros = GetMacroSet())
            return pxMacros->FormatMacroValue(iIndex, fValue);
    }
    return sAnswer;
}

bool CHalvornEngineMulti::ParseParameterText(int iIndex, const std::string& sText, float& fResult) const
{
    bool bAnswer = CHalvornEngine::ParseParameterText(iIndex, sText, fResult);
    const SurfaceView p = ViewSurface(iIndex);
    if (!p.bValid)
        return bAnswer;
    if (p.iState == 1 || p.iState == 2)
    {
        bool bAsked = false;
        if (p.bCustom)
        {
            if (IHalvornHWMapSource* pxSource = MapSource())
            {
                bAnswer = pxSource->ParseCustom(p.sCustomName, sText, &fResult);
                bAsked = true;
            }
        }
        else if (p.HasModuleCall() && Mux())
        {
            bAnswer = Mux()->ParseParameterText(p.iSlot, p.iTarget, sText, &fResult);
            bAsked = true;
        }
        if (bAsked)
        {
            // The hosted value back into the parameter's normalised range.
            float u = p.FromRange(fResult);
            if (!(u > 0.0f))
                u = 0.0f;
            else if (u > 1.0f)
                u = 1.0f;
            fResult = p.bSquared && u > 0.0f ? std::sqrt(u) : u;
        }
    }
    else if (p.iState == 8)
    {
        if (CHalvornMacroSet* pxMacros = GetMacroSet())
            bAnswer = pxMacros->ParseMacroValue(iIndex, sText, fResult);
    }
    return bAnswer;
}

std::string CHalvornEngineMulti::GetHostParameterName(int iIndex, int iMaxLength) const
{
    std::string sAnswer = CHalvornEngine::GetHostParameterName(iIndex, iMaxLength);
    const SurfaceView p = ViewSurface(iIndex);
    if (!p.bValid)
        return sAnswer;
    if (p.iState == 1 || p.iState == 2)
    {
        if (p.bCustomValue && !p.sModuleText.empty())
        {
            std::string sPiece = ModuleTextPiece(p.sModuleText, p.iCustomGroup);
            if (!sPiece.empty())
                return sPiece;
        }
        if (!p.bCustom)
        {
            if (!p.sDisplayName.empty())
                return p.sDisplayName;
            if (p.HasModuleCall() && Mux())
                return Mux()->GetParameterName(p.iSlot, p.iTarget, iMaxLength);
            return sAnswer;
        }
        IHalvornHWMapSource* pxSource = MapSource();
        return pxSource ? pxSource->GetCustomName(p.sCustomName, iMaxLength) : sAnswer;
    }
    if (p.iState == 8)
    {
        if (CHalvornMacroSet* pxMacros = GetMacroSet())
            for (const Halvorn::Macro& xMacro : pxMacros->GetMacros())
                if (xMacro.iId == iIndex && !xMacro.xMetadata.sName.empty())
                    return xMacro.xMetadata.sName;
        return sAnswer;
    }
    if (p.iState == 0 && !p.sDisplayName.empty())
        return p.sDisplayName;
    return sAnswer;
}

int CHalvornEngineMulti::GetHostParameterStepCount(int iIndex) const
{
    const SurfaceView p = ViewSurface(iIndex);
    if (p.bValid && (p.iState == 1 || p.iState == 2) && p.HasModuleCall() && Mux())
        return Mux()->QueryParameterValue(p.iSlot, p.iTarget);
    return GetParameterStepCount(iIndex);
}

bool CHalvornEngineMulti::IsHostParameterStepped(int iIndex) const
{
    const SurfaceView p = ViewSurface(iIndex);
    if (p.bValid && (p.iState == 1 || p.iState == 2) && p.HasModuleCall() && Mux())
        return Mux()->QueryParameterFlag(p.iSlot, p.iTarget);
    return GetParameterStepKind(iIndex) == 1;
}

float CHalvornEngineMulti::ValueToDisplayNumber(int iIndex, float fValue) const
{
    const SurfaceView p = ViewSurface(iIndex);
    if (p.bValid && p.iState == 1 && p.HasModuleCall() && Mux())
        return Mux()->ValueToDisplayNumber(p.iSlot, p.iTarget, fValue);
    return CHalvornEngine::ValueToDisplayNumber(iIndex, fValue);
}

float CHalvornEngineMulti::DisplayNumberToValue(int iIndex, float fNumber) const
{
    const SurfaceView p = ViewSurface(iIndex);
    if (p.bValid && p.iState == 1 && p.HasModuleCall() && Mux())
        return Mux()->DisplayNumberToValue(p.iSlot, p.iTarget, fNumber);
    return CHalvornEngine::DisplayNumberToValue(iIndex, fNumber);
}

std::vector<HalvornSubpluginEntry> CHalvornEngineMulti::GetSubpluginsOfType(int iType) const
{
    std::vector<HalvornSubpluginEntry> vxResult;
    if (!m_pxMapping)
        return vxResult;
    for (const CHalvornPluginPagetable& xTable : m_pxMapping->GetPagetables())
        if (xTable.m_iMapType == iType)
            vxResult.push_back({xTable.m_sDisplayName, xTable.m_sPluginId, xTable.m_sMapName});
    return vxResult;
}

int CHalvornEngineMulti::MappingSourceCallA(int iA, int iB)
{
    return AskSource(MapSource(), &IHalvornHWMapSource::MappingSourceCallA, iA, iB);
}

int CHalvornEngineMulti::MappingSourceCallB(int iA, int iB)
{
    return AskSource(MapSource(), &IHalvornHWMapSource::MappingSourceCallB, iA, iB);
}

int CHalvornEngineMulti::MappingSourceCallC(int iA, int iB)
{
    return AskSource(MapSource(), &IHalvornHWMapSource::MappingSourceCallC, iA, iB);
}

int CHalvornEngineMulti::MappingSourceCallD(int iA, int iB)
{
    return AskSource(MapSource(), &IHalvornHWMapSource::MappingSourceCallD, iA, iB);
}

// ---------------------------------------------------------------------------------------------
// Setting a host parameter

void CHalvornEngineMulti::SetParameterValue(int iIndex, float fValue)
{
    SetParameterValue(iIndex, 0, fValue);
}

void CHalvornEngineMulti::SetParameterValue(int iIndex, int iFlags, float fValue)
{
    // The model parameter takes every value at once, whatever the modules are doing.
    CHalvornEngine::SetParameterValue(iIndex, fValue);
    if (!IsSurfaceIndex(iIndex))
        return;
    if (HoldsBusy())
    {
        // A change made inside a rebinding on this thread (through a listener) meets the bindings
        // of this moment.
        ApplyHostValue(iIndex, iFlags, fValue);
        return;
    }
    if (IsLinkingControlNow(iIndex))
    {
        // A linking control rebinds other controls: it is set as a rebinding (these controls are
        // hidden from the host and come from the control side, never from the audio thread).
        AcquireBusy();
        ApplyHostValue(iIndex, iFlags, fValue);
        ReleaseBusy();
        DrainToModuleListener();
        return;
    }
    if (!EnterSetter())
    {
        HoldHostValue(iIndex, iFlags, fValue);
        return;
    }
    ApplyHostValue(iIndex, iFlags, fValue);
    LeaveSetter();
}

bool CHalvornEngineMulti::EnterSetter()
{
    // Counted in before the flag is read, as the rebinding sets the flag before it reads the
    // count: either the rebinding waits for this change, or the change is held back. Changes held
    // back before go first, so one thread's changes to a parameter arrive in order.
    m_iSettersIn.fetch_add(1, std::memory_order_seq_cst);
    if (m_uBusy.load(std::memory_order_seq_cst) == 0 && !m_xHeldChanges.AnyHeld())
        return true;
    LeaveSetter();
    return false;
}

void CHalvornEngineMulti::ApplyHostValue(int iIndex, int iFlags, float fValue)
{
    const CHalvornHWParameter& p = m_vxSurfaceParameters[static_cast<size_t>(iIndex)];
    const int32_t iState = p.m_iMode;
    const int32_t iKind = p.GetKind();
    if (iState == 8)
    {
        DriveMacroFollowers(iIndex, fValue);
        return;
    }
    if (iState != 1 && (iKind != 1 && iKind != 3))
        return;
    const int m = p.GetIndex();
    if (p.IsCustomParam() || p.IsCustomMin() || p.IsCustomMax())
        ApplyCustomControl(iIndex, m, fValue);
    SendHostValue(iIndex, m, iFlags, fValue);
    if (iKind == 3)
        SetSolo(fValue > 0.5f);
}

void CHalvornEngineMulti::HoldHostValue(int iIndex, int iFlags, float fValue)
{
    // More changes than the queue holds leave an overflow mark: the model has them all; once the
    // flag is free every control is sent the model's value again. The setter that held the change
    // back applies it itself when it can.
    m_xHeldChanges.Hold(CHalvornHeldChanges::Change{iIndex, iFlags, fValue});
    ApplyHeldValues();
}

void CHalvornEngineMulti::ApplyHeldValues()
{
    // Whoever finds the held changes free applies them, on its own thread and without waiting: it
    // stops when the busy flag is taken again (whoever took it applies them once it lets it go)
    // and when nothing can be taken (a setter still putting its change in the queue applies it).
    const auto Free = [this] { return m_uBusy.load(std::memory_order_seq_cst) == 0; };
    m_xHeldChanges.Apply(Free, [this, &Free] {
        m_iSettersIn.fetch_add(1, std::memory_order_seq_cst);
        CHalvornHeldChanges::Change x;
        while (Free() && m_xHeldChanges.Take(x))
        {
            if (IsSurfaceIndex(x.iIndex))
                ApplyHostValue(x.iIndex, x.iFlags, x.fValue);
            m_xHeldChanges.CountOut();
        }
        if (Free() && m_xHeldChanges.TakeOverflow())
        {
            for (size_t i = 0; i < m_vxSurfaceParameters.size(); ++i)
                if (!m_abLinkingControlNow[i].load())
                    ApplyHostValue(static_cast<int>(i), 0, GetParameterValue(static_cast<int>(i)));
            m_xHeldChanges.CountOut();
        }
        LeaveSetter();
    });
}

void CHalvornEngineMulti::PublishLinkingControls()
{
    for (size_t i = 0; i < m_vxSurfaceParameters.size(); ++i)
    {
        const CHalvornHWParameter& p = m_vxSurfaceParameters[i];
        m_abLinkingControlNow[i].store(p.IsCustomParam() || p.IsCustomMin() || p.IsCustomMax());
    }
}

bool CHalvornEngineMulti::IsLinkingControlNow(int iIndex) const
{
    return IsSurfaceIndex(iIndex) && m_abLinkingControlNow[static_cast<size_t>(iIndex)].load();
}

void CHalvornEngineMulti::ApplyCustomControl(int iIndex, int iModule, float fValue)
{
    // These controls are hidden from the host and set from the control side; the mutex keeps the
    // texts and ranges they rewrite whole for the text queries.
    std::lock_guard<std::recursive_mutex> xLock(m_mtxEngine);
    const CHalvornHWParameter& p = m_vxSurfaceParameters[static_cast<size_t>(iIndex)];
    const int j = FindCustomValueControl(p.GetCustomGroup(), iModule, -1);
    if (j < 0)
        return;
    if (p.IsCustomParam())
    {
        UnlinkCustomValue(j, true);
        const int t = ChosenParameter(fValue);
        if (!IsSurfaceIndex(t))
            return;
        const CHalvornHWParameter& xChosen = m_vxSurfaceParameters[static_cast<size_t>(t)];
        // A parameter another control drives lends its target to that control meanwhile.
        const int d = xChosen.m_iLinkedFrom;
        const int32_t iTarget = IsSurfaceIndex(d) ? m_vxSurfaceParameters[static_cast<size_t>(d)].GetTargetIndex()
                                                  : xChosen.GetTargetIndex();
        if (xChosen.m_iMode != 1 || xChosen.GetIndex() == iModule || xChosen.HasAnyCustomFlag() || iTarget == -1)
            return;
        RememberOwnTarget(j);
        if (d == -1)
            LinkCustomValue(j, t);
        else if (d >= iIndex)
        {
            UnlinkCustomValue(d, false);
            LinkCustomValue(j, t);
        }
        return;
    }
    CHalvornHWParameter& xMember = m_vxSurfaceParameters[static_cast<size_t>(j)];
    if (p.IsCustomMin())
        xMember.m_xMapValue.m_fMin = fValue;
    else
        xMember.m_xMapValue.m_fMax = fValue;
    ResendCustomValue(j);
}

void CHalvornEngineMulti::SendHostValue(int iIndex, int iModule, int iFlags, float fValue)
{
    CHalvornPluginMux* pxMux = Mux();
    const int32_t iSlot = ModuleSlot(iModule);
    if (!pxMux || iSlot < 0)
        return;
    const CHalvornHWParameter& p = m_vxSurfaceParameters[static_cast<size_t>(iIndex)];
    const bool bFlag = (iFlags & 0xff) != 0;
    const float x = Squared(p, fValue);
    const int32_t iTarget = p.GetTargetIndex();
    switch (p.GetKind())
    {
    case 0:
        SendSurfaceValue(*pxMux, iSlot, p, fValue, bFlag);
        break;
    case 1:
    {
        const bool bOff = fValue < 0.5f;
        SetModuleOff(iModule, bOff);
        ApplyModuleSwitch(iModule);
        break;
    }
    case 4:
    {
        if (iTarget < 0)
            break;
        const float v = p.ToRange(x);
        for (const CHalvornHWSubSystem& xModule : m_vxModules)
            if (xModule.m_iPluginHandle >= 0)
                pxMux->SetExtendedValue(xModule.m_iPluginHandle, iTarget, false, v);
        break;
    }
    case 5:
    {
        if (iTarget < 0)
            break;
        const float v = p.ToRange(x);
        pxMux->SetExtendedValue(iSlot, iTarget, bFlag, v);
        for (int32_t iFurther : p.GetValuePoints())
        {
            const int32_t iFurtherSlot = ModuleSlot(iFurther);
            if (iFurtherSlot >= 0)
                pxMux->SetExtendedValue(iFurtherSlot, iTarget, bFlag, v);
        }
        break;
    }
    default:
        break;
    }
}

void CHalvornEngineMulti::SetSolo(bool bOn)
{
    const bool bWasOn = m_bSoloState.exchange(bOn);
    if (bOn && !bWasOn)
        g_iSoloCount.fetch_add(1);
    else if (!bOn && bWasOn)
    {
        int32_t iCount = g_iSoloCount.load();
        while (iCount > 0 && !g_iSoloCount.compare_exchange_weak(iCount, iCount - 1))
        {
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Custom-value linking

void CHalvornEngineMulti::RememberOwnTarget(int j)
{
    CHalvornHWParameter& xControl = m_vxSurfaceParameters[static_cast<size_t>(j)];
    if (xControl.m_iSavedIndex == -1)
        xControl.m_iSavedIndex = xControl.GetIndex();
    if (xControl.m_iSavedTarget == -1)
        xControl.m_iSavedTarget = xControl.GetTargetIndex();
}

void CHalvornEngineMulti::LinkCustomValue(int j, int t)
{
    if (!IsSurfaceIndex(j) || !IsSurfaceIndex(t) || j == t)
        return;
    CHalvornHWParameter& xControl = m_vxSurfaceParameters[static_cast<size_t>(j)];
    CHalvornHWParameter& xChosen = m_vxSurfaceParameters[static_cast<size_t>(t)];
    // Never a parameter of the control's own module (its module before any link).
    const int32_t iOwnModule = xControl.m_iSavedIndex != -1 ? xControl.m_iSavedIndex : xControl.GetIndex();
    if (xChosen.m_iMode != 1 || xChosen.GetIndex() == iOwnModule || xChosen.HasAnyCustomFlag() ||
        !xControl.IsCustomValue() || xChosen.GetTargetIndex() == -1)
        return;
    RememberOwnTarget(j);
    xControl.m_iIndex = xChosen.GetIndex();
    xControl.m_xMapValue.m_iId = xChosen.GetTargetIndex();
    xControl.m_iLinkedIndex = t;
    xChosen.m_xMapValue.m_iId = -1;
    xChosen.m_iLinkedFrom = j;
    xControl.m_xMapValue.m_sDisplayName = xChosen.m_xMapValue.m_sDisplayName;
    xControl.m_xMapValue.m_sDisplayUnit = xChosen.m_xMapValue.m_sDisplayUnit;
    xChosen.m_xMapValue.m_sDisplayName = kSlaveName;
    ResendCustomValue(j);
}

void CHalvornEngineMulti::UnlinkCustomValue(int j, bool bFollowUp)
{
    if (!IsSurfaceIndex(j))
        return;
    CHalvornHWParameter& xControl = m_vxSurfaceParameters[static_cast<size_t>(j)];
    const int t = xControl.m_iLinkedIndex;
    if (!IsSurfaceIndex(t))
        return;
    CHalvornHWParameter& xChosen = m_vxSurfaceParameters[static_cast<size_t>(t)];
    xChosen.m_xMapValue.m_iId = xControl.GetTargetIndex();
    xChosen.m_iLinkedFrom = -1;
    xControl.m_iLinkedIndex = -1;
    xChosen.m_xMapValue.m_sDisplayName.clear();
    xControl.m_iIndex = xControl.m_iSavedIndex;
    xControl.m_xMapValue.m_iId = xControl.m_iSavedTarget;
    xControl.m_xMapValue.m_sDisplayName.clear();
    ResendCustomValue(t);
    if (bFollowUp)
        HandOver(j, t);
}

void CHalvornEngineMulti::HandOver(int j, int t)
{
    // Another group whose custom-parameter control still names t takes t over.
    const CHalvornHWParameter& xReleased = m_vxSurfaceParameters[static_cast<size_t>(j)];
    for (size_t q = 0; q < m_vxSurfaceParameters.size(); ++q)
    {
        const CHalvornHWParameter& xChooser = m_vxSurfaceParameters[q];
        if (!xChooser.IsCustomParam() || xChooser.GetCustomGroup() == xReleased.GetCustomGroup())
            continue;
        if (ChosenParameter(GetParameterValue(static_cast<int>(q))) != t)
            continue;
        const int k = FindCustomValueControl(xChooser.GetCustomGroup(), xChooser.GetIndex(), j);
        if (k >= 0 && m_vxSurfaceParameters[static_cast<size_t>(k)].m_iLinkedIndex == -1)
        {
            LinkCustomValue(k, t);
            return;
        }
    }
}

void CHalvornEngineMulti::ResendCustomValue(int k)
{
    if (!IsSurfaceIndex(k))
        return;
    const CHalvornHWParameter& p = m_vxSurfaceParameters[static_cast<size_t>(k)];
    CHalvornPluginMux* pxMux = Mux();
    const int32_t iSlot = ModuleSlot(p.GetIndex());
    if (!pxMux || iSlot < 0 || p.GetTargetIndex() < 0)
        return;
    const float v = GetParameterValue(k);
    pxMux->SetExtendedValue(iSlot, p.GetTargetIndex(), false, p.ToRange(Squared(p, v)));
}

// ---------------------------------------------------------------------------------------------
// Changes from hosted plug-ins

bool CHalvornEngineMulti::ResolveReport(int32_t iSlot, int32_t iTarget, float fValue, IPluginResponder*& rpxListener,
                                        int& riIndex, float& rfValue) const
{
    for (int m = 0; m < ModuleCountNow(); ++m)
    {
        if (ModuleSlotNow(m) != iSlot)
            continue;
        IPluginResponder* pxListener = ModuleListenerNow(m);
        if (!pxListener)
            continue;
        for (size_t j = 0; j < m_vxSurfaceParameters.size(); ++j)
        {
            const CHalvornHWParameter& p = m_vxSurfaceParameters[j];
            if (p.GetIndex() != m || !p.HasTarget() || p.GetTargetIndex() != iTarget)
                continue;
            if (p.IsCustom())
                return false;
            rpxListener = pxListener;
            riIndex = static_cast<int>(j);
            rfValue = NormalisedFromHosted(p, fValue);
            return true;
        }
    }
    return false;
}

void CHalvornEngineMulti::ForwardModuleParameterChange(int iMuxSlotId, int iTarget, float fValue)
{
    // A report for a parameter the plug-in did not list (-1) names no control.
    if (!m_bParameterFeedback.load() || iMuxSlotId < 0 || iTarget < 0)
        return;
    // The bindings are read as a host change reads them: a rebinding waits for this lookup, and a
    // report that meets one is queued as it came and resolved once the bindings are rewritten.
    // Reports still held back from a rebinding go first: this one joins them, so an older value
    // is never handed on after a newer one.
    m_iSettersIn.fetch_add(1, std::memory_order_seq_cst);
    if (!HoldsBusy() && (m_uBusy.load(std::memory_order_seq_cst) != 0 ||
                         m_xReports.AnyWaiting()))
    {
        LeaveSetter();
        QueuePendingChange(iTarget, fValue, iMuxSlotId);
        // The rebinding may have ended before the report was in the queue: then it goes on here.
        DrainToModuleListener();
        return;
    }
    IPluginResponder* pxListener = nullptr;
    int j = -1;
    float u = 0.0f;
    const bool bFound = ResolveReport(iMuxSlotId, iTarget, fValue, pxListener, j, u);
    LeaveSetter();
    if (!bFound)
        return;
    if (m_bReconfiguring.load())
    {
        QueuePendingChange(static_cast<int32_t>(j), u);
        DrainPendingChanges(pxListener);
    }
    else
        pxListener->ParameterChanged(j, u);
}

// ---------------------------------------------------------------------------------------------
// Processing

void CHalvornEngineMulti::RunBlockPrologue()
{
    const bool bMuted = g_iSoloCount.load(std::memory_order_relaxed) > 0 && m_iSoloControl != -1 &&
                        GetParameterValue(m_iSoloControl) <= 0.5f;
    if (m_iSoloMuteParameter != -1)
        SetParameterValueQuantised(m_iSoloMuteParameter, bMuted ? 1.0f : 0.0f);
    if (m_iOversamplingParameter != -1)
        SetParameterValueQuantised(m_iOversamplingParameter, m_bModuleOversampling ? 1.0f : 0.0f);
}

void CHalvornEngineMulti::SetBypass(bool bOn)
{
    {
        std::lock_guard<std::recursive_mutex> xLock(m_mtxEngine);
        m_bReconfiguring.store(true);
        CHalvornEngine::SetBypass(bOn);
        m_uBypassState.store(bOn ? 1 : 0);
        for (size_t m = 0; m < m_vxModules.size(); ++m)
            if (m_vxModules[m].m_iPluginHandle >= 0)
                ApplyModuleSwitch(static_cast<int>(m));
        m_bReconfiguring.store(false);
    }
    // Changes the modules reported while they were switched arrive now, not at the next load.
    DrainToModuleListener();
}

void CHalvornEngineMulti::DrainToModuleListener()
{
    for (int m = 0; m < ModuleCountNow(); ++m)
        if (IPluginResponder* pxListener = ModuleListenerNow(m))
        {
            DrainPendingChanges(pxListener);
            return;
        }
}

// The model switch belongs to the single-model engine's circuit model; modules have none.
bool CHalvornEngineMulti::GetControlFlagA() const
{
    return false;
}

void CHalvornEngineMulti::SetControlFlagA(bool)
{
}
