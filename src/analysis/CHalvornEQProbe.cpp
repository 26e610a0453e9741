#include "CHalvornEQProbe.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "CHalvornProbe.h"

using namespace Halvorn::Data::Probe;

namespace
{
bool IsDisplayPosition(int32_t p)
{
    return p >= 201 && p <= 209;
}
} // namespace

CHalvornEQProbe::CHalvornEQProbe(const Setting& xSetting, int iSampleRate, int, const HalvornProcessHook* pHook)
    : m_xSetting(xSetting)
{
    m_xSetting.set_sample_rate(iSampleRate);
    m_iDisplayPoints = std::min(std::max(0, m_xSetting.display_points()), kProbeMaxDisplayPoints);
    m_iScaling = m_xSetting.scaling();
    if (pHook)
        m_fnCallback = *pHook;
    for (auto& xConfiguration : *m_xSetting.mutable_configurations())
    {
        xConfiguration.mutable_output()->Resize(m_iDisplayPoints, 0.0f);
        m_vviInputs.emplace_back(xConfiguration.inputs().begin(), xConfiguration.inputs().end());
        for (int32_t p : xConfiguration.inputs())
        {
            if (p > 200)
                m_bDisplayInputs = true;
            // A position without a listed channel gets no record.
            if (xConfiguration.channels_size() > 0)
                m_viPositions.push_back(p);
        }
    }
    if (m_xSetting.probe_specific_setting().Is<EQProbe>())
        m_xSetting.probe_specific_setting().UnpackTo(&m_xEQProbe);
    // A setting without a usable range shows the audible one.
    const float fMin = m_xEQProbe.min_frequency(), fMax = m_xEQProbe.max_frequency();
    if (std::isfinite(fMin) && std::isfinite(fMax) && fMin > 0.0f && fMax > fMin)
    {
        m_fMinFrequency = fMin;
        m_fMaxFrequency = fMax;
    }
    m_vfFrequencies.assign(static_cast<size_t>(m_iDisplayPoints), 0.0f);
    m_vfNormalisedFrequencies.assign(static_cast<size_t>(m_iDisplayPoints), 0.0f);
    m_vxResponse.assign(static_cast<size_t>(m_iDisplayPoints), {1.0f, 0.0f});
    m_xConfigured = HalvornWrapProbeSetting(m_xSetting);
}

size_t CHalvornEQProbe::BytesHeld() const
{
    const size_t P = static_cast<size_t>(m_iDisplayPoints);
    // The outputs live in the probe's setting, in the configured copy and in the copy a read
    // hands out; the tables are two of floats and one of complex values.
    const size_t uOutputs = static_cast<size_t>(m_xSetting.configurations_size()) * P;
    const size_t uRecords = m_viPositions.size() * static_cast<size_t>(1 + kFrameCount);
    return (3 * uOutputs + 4 * P) * sizeof(float) + uRecords * sizeof(EqBandRecord);
}

bool CHalvornEQProbe::TakeFromBudget()
{
    return m_xBudget.Take(BytesHeld());
}

void CHalvornEQProbe::Prepare(const std::map<int, int>&)
{
    m_pxReadyFrames = std::make_unique<ProbeIndexQueue>(kFrameCount);
    m_pxFreeFrames = std::make_unique<ProbeIndexQueue>(kFrameCount);
    EqBandRecord xZero;
    std::memset(&xZero, 0, sizeof(xZero));
    for (int32_t p : m_viPositions)
    {
        m_mapLiveRecords.emplace(p, xZero);
        for (auto& xFrame : m_aFrameRecords)
            xFrame.emplace(p, xZero);
    }
    for (int32_t f = 0; f < kFrameCount; ++f)
        m_pxFreeFrames->Hand(f);
    const int32_t N = m_iDisplayPoints;
    if (N > 0)
    {
        const float r = N > 1 ? std::exp((std::log(m_fMaxFrequency) - std::log(m_fMinFrequency)) / static_cast<float>(N - 1))
                              : 1.0f;
        m_vfFrequencies[0] = m_fMinFrequency;
        for (int32_t i = 1; i < N; ++i)
            m_vfFrequencies[static_cast<size_t>(i)] = m_vfFrequencies[static_cast<size_t>(i - 1)] * r;
        for (int32_t i = 0; i < N; ++i)
            m_vfNormalisedFrequencies[static_cast<size_t>(i)] = m_vfFrequencies[static_cast<size_t>(i)] * 5.2083333e-6f;
    }
    m_bReady.store(true);
}

void CHalvornEQProbe::SetRecord(const void* pData, int iPosition, int iByteCount)
{
    if (!m_bReady.load() || !pData || iByteCount <= 0)
        return;
    auto it = m_mapLiveRecords.find(iPosition);
    if (it == m_mapLiveRecords.end())
        return;
    std::memcpy(&it->second, pData, static_cast<size_t>(std::min(iByteCount, kRecordBytes)));
}

void CHalvornEQProbe::Capture(void*)
{
    if (!m_bReady.load())
        return;
    int32_t iFrame = -1;
    // Waiting frames found gone were handed back free by the reader meanwhile, and only the
    // capturing side takes free ones: the second look at the free frames finds them.
    if (!m_pxFreeFrames->TryPop(iFrame) && !m_pxReadyFrames->TryPop(iFrame) && !m_pxFreeFrames->TryPop(iFrame))
        return;
    auto& xFrame = m_aFrameRecords[static_cast<size_t>(iFrame)];
    for (auto& xEntry : m_mapLiveRecords)
        xFrame[xEntry.first] = xEntry.second;
    m_pxReadyFrames->Hand(iFrame);
}

namespace
{
// Single-precision complex division with the denominator scaled by the power-of-two exponent of
// its larger component, so that its squares neither overflow nor flush for extreme values.
// Infinite and undefined parts are passed through as the arithmetic gives them.
std::complex<float> Divide(std::complex<float> xNumerator, std::complex<float> xDenominator)
{
    float c = xDenominator.real(), d = xDenominator.imag();
    int iExponent = 0;
    const float fLogb = std::logb(std::fmax(std::fabs(c), std::fabs(d)));
    if (std::isfinite(fLogb))
    {
        iExponent = static_cast<int>(fLogb);
        c = std::scalbn(c, -iExponent);
        d = std::scalbn(d, -iExponent);
    }
    const float a = xNumerator.real(), b = xNumerator.imag();
    const float fDenominator = c * c + d * d;
    return {std::scalbn((a * c + b * d) / fDenominator, -iExponent),
            std::scalbn((b * c - a * d) / fDenominator, -iExponent)};
}
} // namespace

std::complex<float> CHalvornEQProbe::SectionResponse(const float* pfSection, int N, float T, float f)
{
    const float b0 = pfSection[0];
    if (N <= 0)
        return {b0, 0.0f};
    // The polynomials are in w = z - 1, formed in single precision like the rest; only the
    // powers of w are taken in double from its polar form, then rounded.
    const float fOmega = 6.28318548f * f * T;
    const std::complex<float> w(std::cos(fOmega) - 1.0f, std::sin(fOmega));
    const std::complex<double> wd(w);
    const double dLogMag = std::log(std::abs(wd));
    const double dArg = std::arg(wd);
    auto Power = [&](int k) -> std::complex<float> {
        if (k == 0)
            return {1.0f, 0.0f};
        return std::complex<float>(std::polar(std::exp(k * dLogMag), k * dArg));
    };
    std::complex<float> B = pfSection[0] * Power(N);
    for (int k = 1; k <= N; ++k)
        B += pfSection[k] * Power(N - k);
    std::complex<float> S = pfSection[N + 1] * Power(N - 1);
    for (int k = 1; k < N; ++k)
        S += pfSection[N + 1 + k] * Power(N - 1 - k);
    return Divide(B, Power(N) - S);
}

const HalvornProbeSetting* CHalvornEQProbe::GetResult(float)
{
    m_xSetting.set_returned_display_points(0);
    const size_t P = static_cast<size_t>(m_iDisplayPoints);
    for (int c = 0; c < m_xSetting.configurations_size(); ++c)
    {
        const std::vector<int32_t>& viInputs = m_vviInputs[static_cast<size_t>(c)];
        if (viInputs.size() != 1 || !IsDisplayPosition(viInputs[0]) || !m_fnCallback || P == 0)
            continue;
        float* pfOut = m_xSetting.mutable_configurations(c)->mutable_output()->mutable_data();
        bool bFlag = false;
        // (curve out, frequencies as fractions of 192 kHz, count, -1, curve index 0 to 8, flag).
        // A curve the engine cannot draw (none of that index in the circuit model, no engine)
        // is reported as a failure with nothing written: the output keeps what it held, is
        // not converted again, and counts as no curve produced.
        if (!m_fnCallback(pfOut, m_vfNormalisedFrequencies.data(), m_iDisplayPoints, -1, viInputs[0] - 201, &bFlag))
            continue;
        if (m_iScaling == DB)
            for (size_t i = 0; i < P; ++i)
                pfOut[i] = 20.0f * std::log10(std::max(std::fabs(pfOut[i]), m_fCurveFloor));
        m_xSetting.set_returned_display_points(m_iDisplayPoints);
    }
    int32_t iFrame = -1;
    if (m_bReady.load() && m_pxReadyFrames && m_pxReadyFrames->TryPop(iFrame))
    {
        const auto& xFrame = m_aFrameRecords[static_cast<size_t>(iFrame)];
        for (int c = 0; c < m_xSetting.configurations_size(); ++c)
        {
            const std::vector<int32_t>& viInputs = m_vviInputs[static_cast<size_t>(c)];
            if (viInputs.empty() || IsDisplayPosition(viInputs[0]))
                continue;
            Configuration* pConfiguration = m_xSetting.mutable_configurations(c);
            float* pfOut = pConfiguration->mutable_output()->mutable_data();
            std::fill(pfOut, pfOut + P, 0.0f);
            std::fill(m_vxResponse.begin(), m_vxResponse.end(), std::complex<float>(1.0f, 0.0f));
            const EqBandRecord* pLast = nullptr;
            for (int32_t p : viInputs)
            {
                auto it = xFrame.find(p);
                if (it == xFrame.end())
                    continue;
                const EqBandRecord& R = it->second;
                pLast = &R;
                // At most as many sections of an order as the record's 20 coefficients hold.
                const int N = R.uOrder;
                const int iSectionFloats = 2 * N + 1;
                const int iSections = std::min<int>(R.uSectionCount, 20 / iSectionFloats);
                if (R.uSectionCount == 0 || R.uBypass != 0)
                    continue;
                for (int s = 0; s < iSections; ++s)
                    for (size_t i = 0; i < P; ++i)
                        m_vxResponse[i] *= SectionResponse(R.afCoefficients + s * iSectionFloats, N, R.fSamplePeriod,
                                                           m_vfFrequencies[i]);
            }
            if (viInputs.size() == 1)
            {
                EQProbeResult xResult;
                xResult.set_peak_frequency(pLast ? pLast->fPeakFrequency : 0.0f);
                // A type the enumeration does not name is reported as its number.
                const int iType = pLast ? pLast->uBandType : 0;
                xResult.set_band_type(static_cast<EQProbeResult::BandType>(iType == 0 ? EQProbeResult::Bypass : iType));
                pConfiguration->mutable_configuration_specific_result()->PackFrom(xResult);
            }
            for (size_t i = 0; i < P; ++i)
            {
                const float fMagnitude = std::hypot(m_vxResponse[i].real(), m_vxResponse[i].imag());
                pfOut[i] = m_iScaling == DB ? 20.0f * std::log10(fMagnitude) : fMagnitude;
            }
        }
        m_xSetting.set_returned_display_points(m_iDisplayPoints);
        m_pxFreeFrames->Hand(iFrame);
    }
    m_xSetting.mutable_probe_specific_setting()->PackFrom(m_xEQProbe);
    m_xResult = HalvornWrapProbeSetting(m_xSetting);
    return &m_xResult;
}

bool CHalvornEQProbe::Reconfigure(const HalvornProbeSetting& xSetting, int, int)
{
    // Equaliser probes are always rebuilt by the metering; this answers whether a new range
    // needs one.
    const Setting* p = HalvornProbeMessage(xSetting);
    if (!p)
        return true;
    EQProbe xNew;
    if (p->probe_specific_setting().Is<EQProbe>())
        p->probe_specific_setting().UnpackTo(&xNew);
    return xNew.min_frequency() < m_xEQProbe.min_frequency() || xNew.min_frequency() > m_xEQProbe.min_frequency() ||
           xNew.max_frequency() < m_xEQProbe.max_frequency() || xNew.max_frequency() > m_xEQProbe.max_frequency();
}
