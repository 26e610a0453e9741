#include "CHalvornEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <mutex>
#include <thread>

#include "CHalvornPluginMux.h"
#include "CHalvornPreloadPlugin.h"
#include "HalvornSharedGlobals.h"

namespace
{
std::mutex g_xEngineCountMutex;
int g_iEngineCount = 0;

const std::string kInvalidParameterLong = "-- Invalid parameter --";
const std::string kInvalidParameterMedium = "-Invalid-";
const std::string kInvalidParameterShort = "INVALID";
const std::string kInvalidMeter = "-- Invalid meter --";

std::string Cut(const std::string& s, int iMaxLength)
{
    if (iMaxLength < 0 || s.size() <= static_cast<size_t>(iMaxLength))
        return s;
    return s.substr(0, static_cast<size_t>(iMaxLength));
}
} // namespace

CHalvornEngine* CreateSingleModelEngine(int iNoRigBays, PluginFormatSettings* pxSettings, int iRigBayArgument)
{
    try
    {
        return new CHalvornEngine(iNoRigBays, pxSettings, iRigBayArgument);
    }
    catch (...)
    {
        return nullptr;
    }
}

// ---------------------------------------------------------------------------------------------
// Construction, destruction, sample rate

CHalvornEngine::CHalvornEngine(int iNoRigBays, PluginFormatSettings* pxSettings, int iRigBayArgument,
                               HalvornRigBayFactory pfnFactory, bool bMacrosEnabled)
    : m_pxFormatSettings(pxSettings),
      m_iNoRigBays(iNoRigBays),
      m_iRigBayArgument(iRigBayArgument),
      m_pfnRigBayFactory(pfnFactory)
{
    m_pxSpectrumA = HalvornMakeSpectrumAnalyser();
    m_pxSpectrumB = HalvornMakeSpectrumAnalyser();
    m_vxParameterRingStorage.resize(kParameterRingCapacity);
    if (pxSettings && pxSettings->bExtendedFeaturesSupport != 0)
        m_vfEngineParameters.assign(kExtraParameterEnd - kFirstExtraParameter, -1.0f);
    m_vvxPatchSets.resize(2);
    m_pxMetering = std::make_shared<CHalvornSignalMetering>();
    if (bMacrosEnabled)
        m_pxMacros = std::make_unique<CHalvornMacroSet>();

    SetSampleRate(44100);

    m_bTapOn.store(false);
    m_bTapInUse.store(false);
    m_bModelRunning.store(false);
    m_iDawFeatureFlags = 0;

    std::lock_guard<std::mutex> xLock(g_xEngineCountMutex);
    ++g_iEngineCount;
    // The first engine that hosts modules makes the process's plug-in multiplexer.
    if (pxSettings && pxSettings->bExtendedFeaturesSupport != 0)
        CHalvornPluginMux::CreateProcessMux(m_iSampleRate, 4, 2);
    UpdateLatency();
}

void CHalvornEngine::EnsureProcessMux(int iRate)
{
    std::lock_guard<std::mutex> xLock(g_xEngineCountMutex);
    CHalvornPluginMux::CreateProcessMux(iRate, 4, 2);
}

CHalvornEngine::~CHalvornEngine()
{
    std::lock_guard<std::mutex> xLock(g_xEngineCountMutex);
    if (--g_iEngineCount == 0)
    {
        // The last engine of the process: messages shown once may be shown again.
        {
            std::lock_guard<std::mutex> xShownLock(g_mtxShownMessages);
            g_setShownMessages.clear();
        }
        // The preloader works in the multiplexer: stop it (waiting for a preload in progress)
        // before the multiplexer goes, whatever kind of engine is the last one.
        CHalvornPreloadPlugin::Stop();
        // Its hosted plug-ins go with the multiplexer (destroyed without being closed).
        CHalvornPluginMux::DeleteProcessMux();
    }
    m_pxCurrentRigBay.store(nullptr);
    m_xRigBays.clear();
}

int CHalvornEngine::GetEngineCount()
{
    std::lock_guard<std::mutex> xLock(g_xEngineCountMutex);
    return g_iEngineCount;
}

std::unique_ptr<CHalvornRigBay> CHalvornEngine::MakeRigBay(int64_t llRate)
{
    HalvornRigBayFactory pfn = m_pfnRigBayFactory ? m_pfnRigBayFactory : HalvornGetRigBayFactory();
    if (!pfn)
        return nullptr;
    // A model that fails to build (allocation, a corrupt table) must not take the host down.
    try
    {
        return pfn(llRate, m_iRigBayArgument);
    }
    catch (...)
    {
        return nullptr;
    }
}

void CHalvornEngine::SetSampleRate(int iRate)
{
    if (iRate == m_iSampleRate)
        return;

    auto itNew = m_xRigBays.find(iRate);
    if (itNew == m_xRigBays.end() && m_iNoRigBays == 0)
    {
        std::unique_ptr<CHalvornRigBay> pBay = MakeRigBay(iRate);
        if (!pBay || pBay->GetModelCount() == 0)
        {
            pBay = MakeRigBay(44100);
            if (pBay)
                pBay->m_bRateSupported = false;
        }
        if (!pBay)
            return;   // nothing could be built: stay at the current rate
        itNew = m_xRigBays.emplace(iRate, std::move(pBay)).first;
    }
    CHalvornRigBay* pxNewBay = itNew != m_xRigBays.end() ? itNew->second.get() : nullptr;

    auto itOld = m_xRigBays.find(m_iSampleRate);
    CHalvornRigBay* pxOldBay = itOld != m_xRigBays.end() ? itOld->second.get() : nullptr;
    if (pxOldBay && pxNewBay && pxOldBay != pxNewBay)
        CarryOver(pxOldBay->GetModel(), pxNewBay);

    std::vector<uint8_t> vuState;
    if (pxOldBay)
        vuState = GetModelState();

    // Everything the audio thread reads of the new model, the carried model state included, is in
    // place before it is published.
    CHalvornAmp* pxModel = pxNewBay ? pxNewBay->GetModel() : nullptr;
    if (pxModel)
        pxModel->m_pMetering = m_pxMetering;
    if (WriteModelState(pxModel, vuState))
        pxModel->ResetState();

    m_iSampleRate = iRate;
    PublishRigBay(pxNewBay);

    if (m_iTapMode.load() != 0)
        ConfigureSpectrumTap(m_xTapSetting);

    const int iCount = pxModel ? pxModel->GetNumParameters() : 0;
    m_viParameterMap.resize(static_cast<size_t>(iCount), 0);
    m_iNumParameters = iCount;
    for (int i = 0; i < iCount; ++i)
        m_viParameterMap[static_cast<size_t>(i)] = i;

    m_pxMetering->SetSampleRate(iRate);
    UpdateLatency();
}

void CHalvornEngine::CarryOver(CHalvornAmp* pxOld, CHalvornRigBay* pxNewBay)
{
    CHalvornAmp* pxNew = pxNewBay->GetModel();
    if (!pxOld)
        return;
    if (pxNew)
    {
        // Every record is carried by index, meters included, so a meter continues from where the
        // old model left it. The old model's audio code may still be storing its meter records:
        // GetValue reads each value whole (an atomic load), and the new model does not run until
        // it is published.
        const int n = std::min(pxOld->GetNumParameters(), pxNew->GetNumParameters());
        for (int i = 0; i < n; ++i)
            pxNew->m_pParameters[i].Store(pxOld->m_pParameters[i].GetValue());
    }
    pxNewBay->SetHostChannels(pxOld->m_iHostInputs, pxOld->m_iHostOutputs);
    if (!pxNew)
        return;
    pxNew->SetBypass(pxOld->m_bBypass);
    pxNew->SetSmoothBypass(pxOld->m_bSmoothBypass);
    pxNew->SetTempo(pxOld->m_fTempo);
    pxNew->m_iPositionMode = pxOld->m_iPositionMode;
    pxNew->m_dSongPosition = pxOld->m_dSongPosition;
    pxNew->m_bSongPositionSet = true;
    pxNew->m_bControlFlagA = pxOld->m_bControlFlagA;
    pxNew->m_bControlFlagB = pxOld->m_bControlFlagB;
    pxNew->m_iModelWord = pxOld->m_iModelWord;
}

void CHalvornEngine::PublishRigBay(CHalvornRigBay* pxBay)
{
    CHalvornRigBay* pxOld = m_pxCurrentRigBay.exchange(pxBay);
    if (!pxOld || pxOld == pxBay)
        return;
    // The audio thread announces the rig bay it runs in; wait until it has left the old one.
    while (m_pxAudioRigBay.load() == pxOld)
        std::this_thread::yield();
}

bool CHalvornEngine::IsRateNative() const
{
    CHalvornRigBay* p = GetCurrentRigBay();
    return p ? p->m_bRateSupported : false;
}

std::string CHalvornEngine::GetWarningText() const
{
    CHalvornRigBay* p = GetCurrentRigBay();
    return p ? p->GetWarningText() : std::string();
}

int CHalvornEngine::UpdateLatency()
{
    CHalvornAmp* pxModel = GetCurrentModel();
    const int iLatency = pxModel ? pxModel->GetLatency() : 0;
    if (pxModel)
        pxModel->m_iLatency = iLatency;
    m_iLatency.store(iLatency);
    return iLatency;
}

void CHalvornEngine::SetHostChannels(int iInputs, int iOutputs)
{
    m_iHostInputs = iInputs;
    m_iHostOutputs = iOutputs;
    if (CHalvornRigBay* p = GetCurrentRigBay())
        p->SetHostChannels(iInputs, iOutputs);
}

void CHalvornEngine::SetBlockSize(int iFrames)
{
    m_iBlockSize = iFrames;
}

std::vector<uint8_t> CHalvornEngine::GetModelState() const
{
    std::vector<uint8_t> v;
    CHalvornAmp* pxModel = GetCurrentModel();
    if (!pxModel)
        return v;
    // Through the state copies (the buffer table itself belongs to the audio thread).
    const CHalvornAmpBuffer* pxActive = pxModel->GetModelStateImage();
    if (!pxActive || pxActive->GetCount() == 0)
        return v;
    const void* p = pxActive->GetPointer(0);
    if (!p)
        return v;
    v.resize(static_cast<size_t>(pxActive->GetByteSize()));
    std::memcpy(v.data(), p, v.size());
    return v;
}

bool CHalvornEngine::WriteModelState(CHalvornAmp* pxModel, const std::vector<uint8_t>& vuBytes)
{
    if (vuBytes.empty() || !pxModel)
        return false;
    // The bind-time copy belongs to the control side; the audio thread never reads it.
    CHalvornAmpBuffer* pxTarget = pxModel->GetModelStateCopy();
    if (!pxTarget || pxTarget->GetCount() == 0)
        return false;
    void* p = pxTarget->GetPointer(0);
    if (!p)
        return false;
    const size_t uElement = pxTarget->m_iWide > 0 ? 8 : 4;
    const size_t uBytes = std::min(static_cast<size_t>(pxTarget->GetByteSize()), vuBytes.size());
    std::memcpy(p, vuBytes.data(), uBytes / uElement * uElement);
    pxModel->MarkModelStateLoaded();
    return true;
}

void CHalvornEngine::SetModelState(const std::vector<uint8_t>& vuBytes)
{
    // The reset writes the loaded state into the copy the audio thread does not use and only
    // then asks it to swap.
    if (WriteModelState(GetCurrentModel(), vuBytes))
        ResetProcessing();
}

// ---------------------------------------------------------------------------------------------
// Parameters

CHalvornAmpParameter* CHalvornEngine::Record(int iIndex) const
{
    CHalvornRigBay* p = GetCurrentRigBay();
    return p ? p->GetParameter(iIndex) : nullptr;
}

int CHalvornEngine::GetVisibleParameterCount() const
{
    CHalvornRigBay* p = GetCurrentRigBay();
    return p ? p->GetVisibleParameterCount() : 0;
}

int CHalvornEngine::GetParameterCount() const
{
    CHalvornAmp* p = GetCurrentModel();
    return p ? p->GetNumParameters() : 0;
}

std::string CHalvornEngine::GetParameterName(int iIndex, int iMaxLength) const
{
    const CHalvornAmpParameter* p = Record(iIndex);
    if (p)
    {
        if (iMaxLength == -1)
            return p->m_sName;
        if (iMaxLength <= 8)
            return Cut(p->m_sShortName, iMaxLength);
        return Cut(p->m_sName, iMaxLength);
    }
    if (iMaxLength == -1)
        return kInvalidParameterLong;
    if (iMaxLength >= 9)
        return kInvalidParameterMedium;
    return Cut(kInvalidParameterShort, iMaxLength);
}

int CHalvornEngine::GetParameterStepCount(int iIndex) const
{
    const CHalvornAmpParameter* p = Record(iIndex);
    return p ? p->m_iSteps : -1;
}

int64_t CHalvornEngine::GetParameterId(int iIndex) const
{
    const CHalvornAmpParameter* p = Record(iIndex);
    return p ? (p->m_llId & 0xffffffffLL) : -1;
}

int CHalvornEngine::GetParameterStepKind(int iIndex) const
{
    const CHalvornAmpParameter* p = Record(iIndex);
    if (!p)
        return -1;
    return (p->m_iKind == 0 || p->m_iKind == 1) ? p->m_iKind : -1;
}

void CHalvornEngine::SetParameterName(int iIndex, const std::string& sName)
{
    if (CHalvornAmpParameter* p = Record(iIndex))
        p->SetName(sName);
}

void CHalvornEngine::SetParameterValueByName(const std::string& sName, float fValue)
{
    CHalvornAmp* pxModel = GetCurrentModel();
    if (!pxModel)
        return;
    for (int i = 0; i < pxModel->GetNumParameters(); ++i)
        if (pxModel->m_pParameters[i].m_sName == sName)
        {
            pxModel->m_pParameters[i].Store(fValue);
            return;
        }
}

void CHalvornEngine::SetParameterValue(int iIndex, float fValue)
{
    const CHalvornAmpParameter* p = Record(iIndex);
    if (!p || !std::isfinite(fValue))
        return;
    if (p->Quantise(fValue) == p->GetNormalised())
        return;
    GetCurrentRigBay()->SetParameterValue(iIndex, fValue);
}

float CHalvornEngine::GetParameterValue(int iIndex) const
{
    const CHalvornAmpParameter* p = Record(iIndex);
    return p ? p->GetValue() : -1.0f;
}

float CHalvornEngine::GetParameterDefault(int iIndex) const
{
    const CHalvornAmpParameter* p = Record(iIndex);
    return p ? p->m_fDefault : -1.0f;
}

std::string CHalvornEngine::GetParameterLabel(int iIndex, int iMaxLength) const
{
    CHalvornRigBay* p = GetCurrentRigBay();
    return p ? p->GetParameterLabel(iIndex, iMaxLength) : std::string();
}

std::string CHalvornEngine::GetParameterShortName(int iIndex, int iMaxLength) const
{
    CHalvornRigBay* p = GetCurrentRigBay();
    return p ? p->GetParameterShortName(iIndex, iMaxLength) : std::string();
}

std::string CHalvornEngine::GetParameterDisplay(int iIndex, int iMaxLength) const
{
    CHalvornRigBay* p = GetCurrentRigBay();
    return p ? p->GetParameterDisplay(iIndex, iMaxLength) : std::string();
}

std::string CHalvornEngine::GetParameterDisplayForValue(int iIndex, int iMaxLength, float fValue) const
{
    CHalvornRigBay* p = GetCurrentRigBay();
    return p ? p->GetParameterDisplayForValue(iIndex, iMaxLength, fValue) : std::string();
}

bool CHalvornEngine::ParseParameterText(int iIndex, const std::string& sText, float& fResult) const
{
    CHalvornRigBay* p = GetCurrentRigBay();
    return p ? p->ParseParameterText(iIndex, std::string(sText), fResult) : false;
}

std::string CHalvornEngine::GetParameterIdString(int iIndex) const
{
    const CHalvornAmpParameter* p = Record(iIndex);
    return p ? HalvornIdToString(p->m_llId) : std::string();
}

int CHalvornEngine::FindParameterById(const std::string& sId) const
{
    CHalvornAmp* pxModel = GetCurrentModel();
    if (!pxModel)
        return -1;
    const int64_t llId = HalvornStringToId(sId);
    for (int i = 0; i < pxModel->GetNumParameters(); ++i)
    {
        if (!pxModel->GetVisibleParameter(i))
            continue;
        if ((pxModel->m_pParameters[i].m_llId & 0xffffffffLL) == llId)
            return i;
    }
    return -1;
}

void CHalvornEngine::SetParameterValueQuantised(int iIndex, float fValue)
{
    if (CHalvornAmpParameter* p = Record(iIndex))
        p->Store(fValue);
}

bool CHalvornEngine::IsParameterAutomatable(int iIndex) const
{
    const CHalvornAmpParameter* p = Record(iIndex);
    return p ? p->m_bAutomatable : false;
}

bool CHalvornEngine::PostEngineParameter(int iIndex, float fValue)
{
    int32_t iStart1, iSize1, iStart2, iSize2;
    m_xParameterRing.GetWriteRegions(1, &iStart1, &iSize1, &iStart2, &iSize2);
    if (iSize1 < 1)
        return false;
    m_vxParameterRingStorage[static_cast<size_t>(iStart1)] = {iIndex, fValue};
    m_xParameterRing.AdvanceWriteIndex(1);
    return true;
}

void CHalvornEngine::DrainEngineParameters()
{
    const int n = m_xParameterRing.GetReadAvailable();
    for (int k = 0; k < n; ++k)
    {
        int32_t iStart1, iSize1, iStart2, iSize2;
        m_xParameterRing.GetReadRegions(1, &iStart1, &iSize1, &iStart2, &iSize2);
        if (iSize1 < 1)
            break;
        const EngineParameterEntry x = m_vxParameterRingStorage[static_cast<size_t>(iStart1)];
        m_xParameterRing.AdvanceReadIndex(1);
        if (x.iIndex >= kFirstExtraParameter && x.iIndex < kExtraParameterEnd &&
            static_cast<size_t>(x.iIndex - kFirstExtraParameter) < m_vfEngineParameters.size() &&
            std::isfinite(x.fValue))
            m_vfEngineParameters[static_cast<size_t>(x.iIndex - kFirstExtraParameter)] = x.fValue;
    }
}

// ---------------------------------------------------------------------------------------------
// Meters

ModelMeter* CHalvornEngine::FindMeter(int iIndex, bool bVisibleOnly) const
{
    CHalvornRigBay* pBay = GetCurrentRigBay();
    if (!pBay || iIndex < 0)
        return nullptr;
    if (!bVisibleOnly)
        return pBay->GetMeter(iIndex);
    int iSeen = 0;
    for (int m = 0; m < pBay->GetMeterCount(); ++m)
    {
        ModelMeter* p = pBay->GetMeter(m);
        if (!p || !p->m_bVisible)
            continue;
        if (iSeen == iIndex)
            return p;
        ++iSeen;
    }
    return nullptr;
}

int CHalvornEngine::GetMeterCount(bool bVisibleOnly) const
{
    CHalvornRigBay* pBay = GetCurrentRigBay();
    if (!pBay)
        return 0;
    if (!bVisibleOnly)
        return pBay->GetMeterCount();
    int n = 0;
    for (int m = 0; m < pBay->GetMeterCount(); ++m)
        if (ModelMeter* p = pBay->GetMeter(m))
            if (p->m_bVisible)
                ++n;
    return n;
}

int CHalvornEngine::FindFirstMeterOfKind1() const
{
    const int n = GetMeterCount(true);
    for (int i = 0; i < n; ++i)
        if (GetMeterKind(i, true) == 1)
            return i;
    return -1;
}

std::string CHalvornEngine::GetMeterName(int iIndex, bool bVisibleOnly) const
{
    const ModelMeter* p = FindMeter(iIndex, bVisibleOnly);
    return p ? p->m_sName : kInvalidMeter;
}

float CHalvornEngine::GetMeterValue(int iIndex, bool bVisibleOnly)
{
    ModelMeter* p = FindMeter(iIndex, bVisibleOnly);
    return p ? p->Read() : -1.0f;
}

void CHalvornEngine::SetMeterValue(int iIndex, float fValue)
{
    ModelMeter* p = FindMeter(iIndex, false);
    if (!p)
        return;
    if (p->Read() == fValue)
        return;
    p->Set(fValue);
}

int CHalvornEngine::GetMeterKind(int iIndex, bool bVisibleOnly) const
{
    const ModelMeter* p = FindMeter(iIndex, bVisibleOnly);
    if (!p)
        return -1;
    return (p->m_iKind >= 0 && p->m_iKind <= 4) ? p->m_iKind : -1;
}

bool CHalvornEngine::IsMeterVisible(int iIndex) const
{
    const ModelMeter* p = FindMeter(iIndex, false);
    return p ? p->m_bVisible : false;
}

const std::vector<float>& CHalvornEngine::GetMeterValues() const
{
    CHalvornRigBay* p = GetCurrentRigBay();
    return p ? p->GetMeterValues() : m_vfNoMeters;
}

// ---------------------------------------------------------------------------------------------
// Bypass, transport, model inputs

void CHalvornEngine::SetTempo(float fBpm)
{
    if (CHalvornAmp* p = GetCurrentModel())
        p->SetTempo(fBpm);
}

bool CHalvornEngine::IsTempoValid() const
{
    CHalvornAmp* p = GetCurrentModel();
    return p ? p->IsTempoValid() : false;
}

void CHalvornEngine::SetPositionMode(int iMode)
{
    if (CHalvornAmp* p = GetCurrentModel())
        p->m_iPositionMode = iMode;
}

void CHalvornEngine::SetSongPosition(double dPosition)
{
    if (!std::isfinite(dPosition))
        return;
    if (CHalvornAmp* p = GetCurrentModel())
    {
        p->m_dSongPosition = dPosition;
        p->m_bSongPositionSet = true;
    }
}

void CHalvornEngine::SetAuxTableA(uint8_t* pTable)
{
    if (CHalvornAmp* p = GetCurrentModel())
        p->SetAuxTableA(pTable);
}

void CHalvornEngine::SetAuxTableB(uint8_t* pTable)
{
    if (CHalvornAmp* p = GetCurrentModel())
        p->SetAuxTableB(pTable);
}

int CHalvornEngine::PostModelEvent(int iId, int64_t llValue, float fValue)
{
    CHalvornAmp* p = GetCurrentModel();
    return p ? p->PostEvent(iId, llValue, fValue) : -1;
}

void CHalvornEngine::SetModelWord(int iWord)
{
    if (CHalvornAmp* p = GetCurrentModel())
        p->m_iModelWord = iWord;
}

void CHalvornEngine::SetBypass(bool bOn)
{
    if (CHalvornAmp* p = GetCurrentModel())
        p->SetBypass(bOn);
}

bool CHalvornEngine::GetBypass() const
{
    CHalvornAmp* p = GetCurrentModel();
    return p ? p->GetBypass() : false;
}

void CHalvornEngine::SetSmoothBypass(bool bOn)
{
    if (CHalvornAmp* p = GetCurrentModel())
        p->SetSmoothBypass(bOn);
}

bool CHalvornEngine::GetSmoothBypass() const
{
    CHalvornAmp* p = GetCurrentModel();
    return p ? p->GetSmoothBypass() : false;
}

bool CHalvornEngine::GetControlFlagA() const
{
    CHalvornAmp* p = GetCurrentModel();
    return p ? p->m_bControlFlagA : false;
}

void CHalvornEngine::SetControlFlagA(bool b)
{
    if (CHalvornAmp* p = GetCurrentModel())
        p->m_bControlFlagA = b;
}

bool CHalvornEngine::IsOutputSilent() const
{
    CHalvornAmp* p = GetCurrentModel();
    return p ? p->IsOutputSilent() : false;
}

bool CHalvornEngine::IsEnabled() const
{
    CHalvornAmp* p = GetCurrentModel();
    return p ? p->IsEnabled() : false;
}

void CHalvornEngine::SetSmoothing(bool bOn)
{
    if (CHalvornAmp* p = GetCurrentModel())
        p->m_bControlFlagB = bOn;
}

int CHalvornEngine::GetMaxBlockSize() const
{
    CHalvornAmp* p = GetCurrentModel();
    return p ? p->GetMaxBlockSize() : 256;
}

bool CHalvornEngine::CalculateDisplayCurve(float* pfCurve, const float* pfFrequencies, int iCount, int iCurveIndex,
                                           const float* pfKnobValues, bool* pbLater)
{
    if (pbLater)
        *pbLater = false;
    CHalvornRigBay* p = GetCurrentRigBay();
    if (!p || !pfCurve || !pfFrequencies || iCount <= 0)
        return false;
    return p->CalculateDisplayCurve(pfCurve, pfFrequencies, iCount, iCurveIndex, pfKnobValues);
}

void CHalvornEngine::SetModelProcessCallback(HalvornProcessHook fnCallback)
{
    if (m_pxMetering)
        m_pxMetering->SetProcessHook(std::move(fnCallback));
}

// ---------------------------------------------------------------------------------------------
// Audio path

namespace
{
// Announces the rig bay the audio thread runs in for the duration of one block.
class AudioRigBayScope
{
public:
    AudioRigBayScope(std::atomic<CHalvornRigBay*>& xCurrent, std::atomic<CHalvornRigBay*>& xInUse)
        : m_xInUse(xInUse)
    {
        for (;;)
        {
            m_pBay = xCurrent.load();
            m_xInUse.store(m_pBay);
            if (xCurrent.load() == m_pBay)
                break;
        }
    }
    ~AudioRigBayScope() { m_xInUse.store(nullptr); }
    AudioRigBayScope(const AudioRigBayScope&) = delete;
    AudioRigBayScope& operator=(const AudioRigBayScope&) = delete;
    CHalvornRigBay* Get() const { return m_pBay; }

private:
    std::atomic<CHalvornRigBay*>& m_xInUse;
    CHalvornRigBay* m_pBay = nullptr;
};
} // namespace

void CHalvornEngine::ClearOutputs(float** ppfOut, int iFrames)
{
    if (!ppfOut || iFrames <= 0)
        return;
    for (int c = 0; c < m_iHostOutputs; ++c)
        if (ppfOut[c])
            std::memset(ppfOut[c], 0, static_cast<size_t>(iFrames) * sizeof(float));
}

void CHalvornEngine::PopPatchNodes(CHalvornAmp* pxModel)
{
    const bool bPopped = m_xPatchQueue.PopAll(m_vxPatchScratch) >= 0;
    if (bPopped)
    {
        m_iPatchSet = (m_iPatchSet + 1 < 2) ? m_iPatchSet + 1 : 0;
        // Swapped, not copied: the audio thread neither allocates nor frees node storage.
        m_vvxPatchSets[static_cast<size_t>(m_iPatchSet)].swap(m_vxPatchScratch);
    }
    // The model gets the newest graph; a model that became current at a rate switch gets the
    // current sets before its first block (the sets are the audio thread's, so it is offered here
    // rather than by the switch).
    if (pxModel && (bPopped || pxModel != m_pxPatchModel))
    {
        m_pxPatchModel = pxModel;
        pxModel->SetPatchGraph(m_vvxPatchSets, m_iPatchSet);
    }
}

void CHalvornEngine::Process(float** ppfIn, float** ppfOut, int iFrames, float** ppfSideChain, int iSideChainCount,
                             int iEventMode, void* pEvents, HalvornHostSync* pSync)
{
    if (!ppfOut || iFrames < 0)
        return;
    AudioRigBayScope xScope(m_pxCurrentRigBay, m_pxAudioRigBay);
    CHalvornAmp* pxModel = xScope.Get() ? xScope.Get()->GetModel() : nullptr;
    try
    {
        m_pxMetering->SetLatency(m_iLatency.load());
        float** ppfModelIn = ppfIn;
        if (IsMultiModuleFlagOn())
        {
            DrainEngineParameters();
            RunInputProcessingBlock(ppfIn, ppfOut, iFrames);
            ppfModelIn = ppfOut;
        }
        TapBlock(ppfModelIn, ppfOut, iFrames, true);
        if (pxModel)
        {
            PopPatchNodes(pxModel);
            m_bModelRunning.store(true);
            pxModel->ProcessFloat(ppfModelIn, ppfOut, iFrames, ppfSideChain, iSideChainCount, iEventMode, pEvents,
                                  pSync);
            m_bModelRunning.store(false);
        }
        else
            ClearOutputs(ppfOut, iFrames);
        TapBlock(ppfModelIn, ppfOut, iFrames, false);
        if (IsMultiModuleFlagOn())
            RunOutputProcessingBlock(ppfOut, iFrames);
    }
    catch (...)
    {
        // Nothing may escape into the host's audio thread.
        m_bModelRunning.store(false);
        ClearOutputs(ppfOut, iFrames);
    }
}

void CHalvornEngine::ProcessAlternate(double** ppdIn, double** ppdOut, int iFrames, double** ppdSideChain,
                                      int iSideChainCount, int iEventMode, void* pEvents, HalvornHostSync* pSync)
{
    if (!ppdOut || iFrames < 0)
        return;
    AudioRigBayScope xScope(m_pxCurrentRigBay, m_pxAudioRigBay);
    CHalvornAmp* pxModel = xScope.Get() ? xScope.Get()->GetModel() : nullptr;
    try
    {
        TapBlock(ppdIn, ppdOut, iFrames, true);
        if (pxModel)
        {
            m_bModelRunning.store(true);
            pxModel->ProcessDoubleBlock(ppdIn, ppdOut, iFrames, ppdSideChain, iSideChainCount, iEventMode, pEvents,
                                        pSync);
            m_bModelRunning.store(false);
        }
        TapBlock(ppdIn, ppdOut, iFrames, false);
    }
    catch (...)
    {
        m_bModelRunning.store(false);
    }
}

void CHalvornEngine::ResetProcessing()
{
    if (CHalvornAmp* p = GetCurrentModel())
        p->ResetState();
}

void CHalvornEngine::RunModelControl(bool bChanged, int iA, int iB, int iC, int iD, void* p)
{
    CHalvornAmp* pxModel = GetCurrentModel();
    if (!pxModel)
        return;
    pxModel->RunControlStage(bChanged, iA, iB, iC, iD, p);
    if (pxModel->m_bSkipMeterCopy)
        return;
    pxModel->CopyMeterValues();
}

// ---------------------------------------------------------------------------------------------
// Spectrum taps

int CHalvornEngine::ConfigureSpectrumTap(const SpectrumTapSetting& xSetting)
{
    m_bTapOn.store(false);
    while (m_bTapInUse.load())
        std::this_thread::yield();
    m_xTapSetting = xSetting;
    m_iTapMode.store(xSetting.iMode);
    m_pxSpectrumA->Setup(m_iSampleRate, xSetting);
    const int iStatus = m_pxSpectrumB->Setup(m_iSampleRate, xSetting);
    m_bTapOn.store(true);
    return iStatus;
}

void CHalvornEngine::FeedSpectrumTap(int iFrames, float* const* ppfChannels, int iChannels)
{
    m_bTapInUse.store(true);
    if (m_bTapOn.load() && ppfChannels && iFrames > 0)
    {
        if (iChannels >= 2 && ppfChannels[0] && ppfChannels[1])
        {
            m_pxSpectrumA->AddSamples(ppfChannels[0], iFrames);
            m_pxSpectrumA->Process();
            m_pxSpectrumB->AddSamples(ppfChannels[1], iFrames);
            m_pxSpectrumB->Process();
        }
        else if (iChannels == 1 && ppfChannels[0])
        {
            m_pxSpectrumA->AddSamples(ppfChannels[0], iFrames);
            m_pxSpectrumA->Process();
        }
    }
    m_bTapInUse.store(false);
}

void CHalvornEngine::FeedSpectrumTap(int iFrames, double* const* ppdChannels, int iChannels)
{
    m_bTapInUse.store(true);
    if (m_bTapOn.load() && ppdChannels && iFrames > 0)
    {
        if (iChannels >= 2 && ppdChannels[0] && ppdChannels[1])
        {
            m_pxSpectrumA->AddSamples(ppdChannels[0], iFrames);
            m_pxSpectrumA->Process();
            m_pxSpectrumB->AddSamples(ppdChannels[1], iFrames);
            m_pxSpectrumB->Process();
        }
        else if (iChannels == 1 && ppdChannels[0])
        {
            m_pxSpectrumA->AddSamples(ppdChannels[0], iFrames);
            m_pxSpectrumA->Process();
        }
    }
    m_bTapInUse.store(false);
}

void CHalvornEngine::TapBlock(float* const* ppfIn, float* const* ppfOut, int iFrames, bool bBefore)
{
    CHalvornAmp* pxModel = m_pxAudioRigBay.load() ? m_pxAudioRigBay.load()->GetModel() : nullptr;
    if (!pxModel)
        return;
    const int iMode = m_iTapMode.load();
    if (bBefore && iMode >= 1 && iMode <= 3)
        FeedSpectrumTap(iFrames, ppfIn, pxModel->m_iHostInputs);
    else if (!bBefore && iMode >= 4 && iMode <= 6)
        FeedSpectrumTap(iFrames, ppfOut, pxModel->m_iHostOutputs);
}

void CHalvornEngine::TapBlock(double* const* ppdIn, double* const* ppdOut, int iFrames, bool bBefore)
{
    CHalvornAmp* pxModel = m_pxAudioRigBay.load() ? m_pxAudioRigBay.load()->GetModel() : nullptr;
    if (!pxModel)
        return;
    const int iMode = m_iTapMode.load();
    if (bBefore && iMode >= 1 && iMode <= 3)
        FeedSpectrumTap(iFrames, ppdIn, pxModel->m_iHostInputs);
    else if (!bBefore && iMode >= 4 && iMode <= 6)
        FeedSpectrumTap(iFrames, ppdOut, pxModel->m_iHostOutputs);
}

namespace
{
bool SameSpectrumRequest(const SpectrumTapSetting& a, const SpectrumTapSetting& b)
{
    return a.iNumValues == b.iNumValues && a.iMode == b.iMode &&
           std::equal(std::begin(a.aiSetup), std::end(a.aiSetup), std::begin(b.aiSetup)) &&
           std::equal(std::begin(a.afSetup), std::end(a.afSetup), std::begin(b.afSetup));
}
} // namespace

bool CHalvornEngine::ReadSpectrum(float* pfDestination, const SpectrumTapSetting& xRequest)
{
    if (!pfDestination || xRequest.iNumValues <= 0)
        return false;
    // The analysers compare a request with what they keep, which is clamped: a smoothing width
    // or attack beyond its range differs on every check. The very request they were last set up
    // with is never set up again, since that would empty them before each read.
    const bool bDiffers = m_pxSpectrumA->SettingsDiffer(xRequest) || m_pxSpectrumB->SettingsDiffer(xRequest);
    if ((bDiffers && !SameSpectrumRequest(xRequest, m_xTapSetting)) || xRequest.iMode != m_iTapMode.load())
        ConfigureSpectrumTap(xRequest);
    const int n = xRequest.iNumValues;
    switch (xRequest.iMode)
    {
    case 1:
    case 4:
        return m_pxSpectrumA->ReadSpectrum(pfDestination, n);
    case 2:
    case 5:
        return m_pxSpectrumB->ReadSpectrum(pfDestination, n);
    case 3:
    case 6:
        // Both halves or nothing: a request that finds only one spectrum leaves it for the next one.
        if (!m_pxSpectrumA->HasSpectrum(n) || !m_pxSpectrumB->HasSpectrum(n))
            return false;
        return m_pxSpectrumA->ReadSpectrum(pfDestination, n) && m_pxSpectrumB->ReadSpectrum(pfDestination + n, n);
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------------------------
// Patch graph and macros

bool CHalvornEngine::BuildPatchGraph(const std::vector<PatchForwardNodeRecord>& vxNodes)
{
    m_vxPatchMessages = vxNodes;
    std::vector<PatchNode> vxBuilt;
    if (!BuildPatchNodes(vxNodes, vxBuilt))
        return false;
    return m_xPatchQueue.Push(vxBuilt);
}

void CHalvornEngine::SetMacros(const std::vector<Halvorn::Macro>& vxMacros)
{
    if (m_pxMacros)
        m_pxMacros->SetMacros(vxMacros);
}

void CHalvornEngine::SetMacro(const Halvorn::Macro& xMacro)
{
    if (m_pxMacros)
        m_pxMacros->SetMacro(xMacro);
}

void CHalvornEngine::RemoveMacro(int iId)
{
    if (m_pxMacros)
        m_pxMacros->RemoveMacro(iId);
}

void CHalvornEngine::UpdateMacro(int iId, const Halvorn::MacroMetadata& xMetadata)
{
    if (m_pxMacros)
        m_pxMacros->SetMacroMetadata(iId, xMetadata);
}

Halvorn::Macro CHalvornEngine::GetMacro(int iId) const
{
    if (m_pxMacros)
        return m_pxMacros->GetMacro(iId);
    Halvorn::Macro x;
    x.iId = iId;
    x.iOrder = -1;
    return x;
}

std::vector<Halvorn::Macro> CHalvornEngine::GetMacros() const
{
    return m_pxMacros ? m_pxMacros->GetMacros() : std::vector<Halvorn::Macro>();
}
