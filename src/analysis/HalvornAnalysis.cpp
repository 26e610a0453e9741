#include "HalvornAnalysis.h"

#include "CHalvornEQProbe.h"
#include "CHalvornFFT.h"
#include "CHalvornLUFSMeterProbe.h"
#include "CHalvornOscilloscopeProbe.h"
#include "CHalvornPeakMeterProbe.h"
#include "CHalvornSampleGrabberProbe.h"
#include "CHalvornSpectralAnalyzerProbe.h"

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
    for (const auto& c : x.configurations())
        if (c.inputs_size() > kProbeMaxInputsPerConfiguration || c.channels_size() > kProbeMaxChannelsPerConfiguration)
            return Refuse(psWhy, "too many inputs or channels in a configuration");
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
    switch (p->type())
    {
    case Setting::SPECTRAL_ANALYZER:
        return std::make_unique<CHalvornSpectralAnalyzerProbe>(*p, iSampleRate, iLatency);
    case Setting::SAMPLE_GRABBER:
        return std::make_unique<CHalvornSampleGrabberProbe>(*p, iSampleRate, iLatency);
    case Setting::OSCILLOSCOPE:
        return std::make_unique<CHalvornOscilloscopeProbe>(*p, iSampleRate, iLatency);
    case Setting::PEAK_METER:
        return std::make_unique<CHalvornPeakMeterProbe>(*p, iSampleRate, iLatency);
    case Setting::LUFS_METER:
        return std::make_unique<CHalvornLUFSMeterProbe>(*p, iSampleRate, iLatency);
    case Setting::EQ_PROBE:
        return std::make_unique<CHalvornEQProbe>(*p, iSampleRate, iLatency, pHook);
    default:
        return nullptr;   // RMS_METER and the rest have no kind
    }
}

void HalvornRegisterAnalysis()
{
    HalvornRegisterProbeFactory(&HalvornMakeProbe);
    HalvornRegisterSpectrumFactory(&HalvornMakeFFTAnalyser);
}
