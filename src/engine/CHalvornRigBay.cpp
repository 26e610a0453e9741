/*
 * Wraps a circuit model so that callers need not check whether one exists: without it, parameter
 * and meter queries give null, zero, false or empty results and setters do nothing. BuildModel
 * runs the maker, AdoptModel stores the result, and SetupModel initialises it and passes on the
 * owner id. Labels, value texts and text parsing ask a virtual hook first and fall back to the
 * parameter record. An atomic pointer holds the process-wide factory.
 */
#include "CHalvornRigBay.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>

const char* const kHalvornRateWarning = "WARNING: Sample rate not supported";

namespace
{
std::atomic<HalvornRigBayFactory> g_pfnRigBayFactory{nullptr};
constexpr int kTextBufferLimit = 128;

// Caps the length at the buffer's 128 characters; a negative length passes through unchanged.
int TextLimit(int iMaxLength)
{
    return iMaxLength < kTextBufferLimit ? iMaxLength : kTextBufferLimit;
}

// The array has one element beyond the limit for this terminator, so a hook that fills all 128
// characters still yields a bounded string.
std::string FromBuffer(char (&acBuffer)[kTextBufferLimit + 1])
{
    acBuffer[kTextBufferLimit] = 0;
    return std::string(acBuffer);
}
} // namespace

void HalvornRegisterRigBayFactory(HalvornRigBayFactory pfnFactory)
{
    g_pfnRigBayFactory.store(pfnFactory);
}

HalvornRigBayFactory HalvornGetRigBayFactory()
{
    return g_pfnRigBayFactory.load();
}

CHalvornRigBay::~CHalvornRigBay()
{
    m_pModel = nullptr;
    m_vpOwned.clear();
}

// The first model adopted stays the current one; later ones are owned but do not replace it. The
// raw pointer survives growth of the vector, because that moves only the unique_ptrs.
void CHalvornRigBay::AdoptModel(std::unique_ptr<CHalvornAmp> pModel)
{
    if (!pModel)
        return;
    m_vpOwned.push_back(std::move(pModel));
    m_pModel = m_vpOwned.front().get();
}

bool CHalvornRigBay::BuildModel(const char* pszProduct, int64_t llSampleRate,
                                std::unique_ptr<CHalvornAmp> (*pfnMake)(int64_t))
{
    std::unique_ptr<CHalvornAmp> pModel;
    try
    {
        pModel = pfnMake(llSampleRate);
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "%s: the circuit model for %lld Hz could not be built: %s\n", pszProduct,
                     static_cast<long long>(llSampleRate), e.what());
        pModel.reset();
    }
    catch (...)
    {
        std::fprintf(stderr, "%s: the circuit model for %lld Hz could not be built\n", pszProduct,
                     static_cast<long long>(llSampleRate));
        pModel.reset();
    }
    // Must come before AdoptModel, as the move leaves pModel null.
    m_bRateSupported = pModel != nullptr;
    AdoptModel(std::move(pModel));
    SetupModel();
    return m_pModel != nullptr;
}

void CHalvornRigBay::SetupModel()
{
    if (!m_pModel)
        return;
    m_pModel->Initialise();
    // Hands over the owner id as it stands now, so m_iOwnerId has to be set before this call to
    // reach the records.
    m_pModel->SetParameterOwnerId(m_iOwnerId);
}

CHalvornAmpParameter* CHalvornRigBay::GetParameter(int iIndex) const
{
    return m_pModel ? m_pModel->GetParameterRecord(iIndex) : nullptr;
}

// Goes through GetVisibleParameter, not the record lookup that GetParameter uses, and ignores the
// call when that returns null.
void CHalvornRigBay::SetParameterValue(int iIndex, float fValue)
{
    if (!m_pModel)
        return;
    if (CHalvornAmpParameter* p = m_pModel->GetVisibleParameter(iIndex))
        p->Store(fValue);
}

int CHalvornRigBay::GetVisibleParameterCount() const
{
    return m_pModel ? m_pModel->m_iNumVisibleParameters : 0;
}

int CHalvornRigBay::GetMeterCount() const
{
    return m_pModel ? m_pModel->m_iNumMeters : 0;
}

ModelMeter* CHalvornRigBay::GetMeter(int iIndex) const
{
    return m_pModel ? m_pModel->GetMeter(iIndex) : nullptr;
}

// Returns a reference, so an empty member vector stands in when there is no model.
const std::vector<float>& CHalvornRigBay::GetMeterValues() const
{
    return m_pModel ? m_pModel->m_vfMeterValues : m_vfNoMeters;
}

void CHalvornRigBay::SetHostChannels(int iInputs, int iOutputs)
{
    if (m_pModel)
        m_pModel->SetHostChannels(iInputs, iOutputs);
}

std::string CHalvornRigBay::GetParameterLabel(int iIndex, int iMaxLength)
{
    CHalvornAmpParameter* p = GetParameter(iIndex);
    if (!p)
        return std::string();
    char acBuffer[kTextBufferLimit + 1] = {};
    // iMaxLength bounds only the hook; the record's label comes back at full length.
    if (HostParameterNameOverride(iIndex, acBuffer, TextLimit(iMaxLength)))
        return FromBuffer(acBuffer);
    return p->m_sLabel;
}

std::string CHalvornRigBay::GetParameterShortName(int iIndex, int iMaxLength) const
{
    CHalvornAmpParameter* p = GetParameter(iIndex);
    if (!p)
        return std::string();
    return iMaxLength <= 8 ? p->m_sShortName : p->m_sName;
}

std::string CHalvornRigBay::GetParameterDisplay(int iIndex, int iMaxLength)
{
    CHalvornAmpParameter* p = GetParameter(iIndex);
    if (!p)
        return std::string();
    // The value as stored: the hook sees what was set, the record's text quantises it itself.
    return GetParameterDisplayForValue(iIndex, iMaxLength, p->GetValue());
}

std::string CHalvornRigBay::GetParameterDisplayForValue(int iIndex, int iMaxLength, float fValue)
{
    CHalvornAmpParameter* p = GetParameter(iIndex);
    if (!p)
        return std::string();
    const int iLimit = TextLimit(iMaxLength);
    char acBuffer[kTextBufferLimit + 1] = {};
    if (HostParameterDisplayOverride(iIndex, acBuffer, iLimit, fValue))
        return FromBuffer(acBuffer);
    std::string s = p->GetValueText(fValue);
    // A limit of 5 cuts a text of eight characters to its first five; a negative limit leaves it
    // whole.
    if (iLimit >= 0 && s.size() > static_cast<size_t>(iLimit))
        s.resize(static_cast<size_t>(iLimit));
    return s;
}

bool CHalvornRigBay::ParseParameterText(int iIndex, const std::string& sText, float& fResult)
{
    CHalvornAmpParameter* p = GetParameter(iIndex);
    if (!p)
        return false;
    float fOverride = 0.0f;
    if (HostParameterParseOverride(iIndex, 0, fOverride))
    {
        // Tested first because NaN would slip through both range comparisons; infinity of either
        // sign also becomes 1.
        if (!std::isfinite(fOverride))
            fOverride = 1.0f;
        else if (fOverride < 0.0f)
            fOverride = 0.0f;
        else if (fOverride > 1.0f)
            fOverride = 1.0f;
        fResult = fOverride;
        return true;
    }
    return p->ParseText(sText, fResult);
}

std::string CHalvornRigBay::GetWarningText() const
{
    return m_bRateSupported ? std::string() : std::string(kHalvornRateWarning);
}
