#include "HalvornAnalysis.h"

#include <set>

#include "CHalvornEQProbe.h"
#include "CHalvornFFT.h"
#include "CHalvornLUFSMeterProbe.h"
#include "CHalvornOscilloscopeProbe.h"
#include "CHalvornPeakMeterProbe.h"
#include "CHalvornSampleGrabberProbe.h"
#include "CHalvornSpectralAnalyzerProbe.h"

#include <algorithm>

using Halvorn::Data::Probe::Setting;

namespace
{
constexpr int kMaxSampleRate = 768000;

bool Refuse(std::string* psWhy, const char* pszWhy)
{
    if (psWhy)
        *psWhy = pszWhy;
    return false;
}
} // namespace

bool HalvornProbeSettingUsable(const Setting& x, int iSampleRate, std::string* psWhy)
{
    if (iSampleRate <= 0 || iSampleRate > kMaxSampleRate)
        return Refuse(psWhy, "sample rate out of range");
    if (x.display_points() < 0 || x.display_points() > kProbeMaxDisplayPoints)
        return Refuse(psWhy, "display points out of range");
    if (x.configurations_size() > kProbeMaxConfigurations)
        return Refuse(psWhy, "too many configurations");
    if (int64_t(x.configurations_size()) * x.display_points() > kProbeMaxDisplayValues)
        return Refuse(psWhy, "too many display points over all configurations");
    if (x.type() == Setting::PEAK_METER &&
        CHalvornPeakMeterProbe::HoldValuesNeeded(x, iSampleRate) > kProbeMaxHoldValues)
        return Refuse(psWhy, "hold times too long over all configurations");
    std::set<std::pair<int32_t, int32_t>> setKeys;
    for (const auto& c : x.configurations())
    {
        if (c.inputs_size() > kProbeMaxInputsPerConfiguration || c.channels_size() > kProbeMaxChannelsPerConfiguration)
            return Refuse(psWhy, "too many inputs or channels in a configuration");
        for (int32_t p : c.inputs())
            for (int32_t ch : c.channels())
                setKeys.insert({p, ch});
    }
    if (setKeys.size() > static_cast<size_t>(kProbeMaxKeys))
        return Refuse(psWhy, "too many tapped channels");
    return true;
}

std::unique_ptr<IHalvornProbe> HalvornMakeProbe(const HalvornProbeSetting& xSetting, int iSampleRate, int iLatency,
                                                const HalvornProcessHook* pHook)
{
    const Setting* p = HalvornProbeMessage(xSetting);
    Setting xDefault;
    if (!p)
    {
        // A setting that comes without its message: only the type is known.
        xDefault.set_type(static_cast<Setting::Type>(Setting::Type_IsValid(xSetting.iType) ? xSetting.iType : 0));
        p = &xDefault;
    }
    if (p->type() != xSetting.iType || !HalvornProbeSettingUsable(*p, iSampleRate))
        return nullptr;
    // A rebuild after a rate or latency change hands the metering's latency along: the probe's
    // setting carries it from then on.
    Setting xMessage;
    if (xSetting.iLatencyInSamples != p->latency_in_samples())
    {
        xMessage = *p;
        xMessage.set_latency_in_samples(xSetting.iLatencyInSamples);
        p = &xMessage;
    }
    // A latency beyond a few seconds is no circuit model's: the input taps would need rings of it.
    iLatency = std::min(std::max(iLatency, 0), 4 * iSampleRate);
    std::unique_ptr<CHalvornProbe> pProbe;
    switch (p->type())
    {
    case Setting::SPECTRAL_ANALYZER:
        pProbe = std::make_unique<CHalvornSpectralAnalyzerProbe>(*p, iSampleRate, iLatency);
        break;
    case Setting::SAMPLE_GRABBER:
        pProbe = std::make_unique<CHalvornSampleGrabberProbe>(*p, iSampleRate, iLatency);
        break;
    case Setting::OSCILLOSCOPE:
        pProbe = std::make_unique<CHalvornOscilloscopeProbe>(*p, iSampleRate, iLatency);
        break;
    case Setting::PEAK_METER:
        pProbe = std::make_unique<CHalvornPeakMeterProbe>(*p, iSampleRate, iLatency);
        break;
    case Setting::LUFS_METER:
        pProbe = std::make_unique<CHalvornLUFSMeterProbe>(*p, iSampleRate, iLatency);
        break;
    case Setting::EQ_PROBE:
    {
        // Counted like every other probe.
        auto pEq = std::make_unique<CHalvornEQProbe>(*p, iSampleRate, iLatency, pHook);
        if (!pEq->TakeFromBudget())
            return nullptr;
        return pEq;
    }
    default:
        return nullptr;   // RMS_METER and the rest have no kind
    }
    // The buffers a setting asks for are bounded, one probe's and all probes' together, so no
    // setting can make the host grow. Prepare allocates them, after this.
    if (pProbe->FloatsNeeded() > kProbeMaxFloats || !pProbe->TakeFromBudget())
        return nullptr;
    return pProbe;
}

void HalvornRegisterAnalysis()
{
    HalvornRegisterProbeFactory(&HalvornMakeProbe);
    HalvornRegisterSpectrumFactory(&HalvornMakeFFTAnalyser);
}
