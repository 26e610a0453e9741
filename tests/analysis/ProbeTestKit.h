// Small builders for probe settings and a driver that feeds a probe like the metering does.
#pragma once

#include <cmath>
#include <memory>
#include <vector>

#include "CHalvornProbe.h"
#include "HalvornAnalysis.h"
#include "Halvorn.Data.Probe.pb.h"

namespace probetest
{
using Halvorn::Data::Probe::Configuration;
using Halvorn::Data::Probe::Setting;

inline Configuration* AddConfiguration(Setting& x, std::vector<int> viInputs, std::vector<int> viChannels,
                                       int iMerge = 0)
{
    Configuration* c = x.add_configurations();
    for (int p : viInputs)
        c->add_inputs(static_cast<Configuration::Position>(p));
    for (int ch : viChannels)
        c->add_channels(ch);
    c->set_merge_method(iMerge);
    return c;
}

template <typename T>
void Pack(google::protobuf::Any* pAny, const T& x)
{
    pAny->PackFrom(x);
}

// Builds and prepares the probe of a setting as the metering's factory would.
inline std::unique_ptr<IHalvornProbe> Make(const Setting& x, int iRate = 48000, int iLatency = 0,
                                           const HalvornProcessHook* pHook = nullptr)
{
    std::unique_ptr<IHalvornProbe> p = HalvornMakeProbe(HalvornWrapProbeSetting(x), iRate, iLatency, pHook);
    if (p)
        p->Prepare({});
    return p;
}

inline const Setting& Read(IHalvornProbe& x, float fSeconds = 0.05f)
{
    const HalvornProbeSetting* p = x.GetResult(fSeconds);
    return *HalvornProbeMessage(*p);
}

// Feeds a (possibly stereo) signal in blocks at one position, ending every block like the
// metering does for the output position.
inline void Feed(IHalvornProbe& x, const std::vector<float>& vL, const std::vector<float>* pR, int iPosition,
                 int iBlock = 480)
{
    for (size_t i = 0; i < vL.size(); i += static_cast<size_t>(iBlock))
    {
        const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(iBlock), vL.size() - i));
        float* ap[2] = {const_cast<float*>(vL.data() + i), pR ? const_cast<float*>(pR->data() + i) : nullptr};
        x.Feed(ap, iPosition, n, pR ? 2 : 1);
        x.EndBlock();
    }
}

inline std::vector<float> Sine(double dAmplitude, double dFrequency, int iRate, size_t n, double dPhase = 0.0)
{
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<float>(dAmplitude * std::sin(2.0 * M_PI * dFrequency * static_cast<double>(i) / iRate + dPhase));
    return v;
}

inline double Db(double x)
{
    return 20.0 * std::log10(x);
}
// The settings of one probe of each kind, for tests that run every kind at once. The defaults give
// a probe that triggers and measures on a half-scale sine.
struct KindOptions
{
    int iDisplayPoints = 64;
    int iFftBlockSize = 1024;
    int iStepSize = 256;
    float fAttack = 0.0f;
    bool bMaxDownsampling = false;
    float fTriggerLevel = 0.1f;
    float fGain = 1.0f;
    bool bTruePeak = true;
};

inline Setting SettingOfKind(int iType, const KindOptions& o = {})
{
    using namespace Halvorn::Data::Probe;
    Setting x;
    x.set_type(static_cast<Setting::Type>(iType));
    x.set_display_points(o.iDisplayPoints);
    switch (iType)
    {
    case Setting::SPECTRAL_ANALYZER:
    {
        SpectralAnalyzer a;
        a.set_fft_block_size(o.iFftBlockSize);
        a.set_step_size(o.iStepSize);
        a.set_attack(o.fAttack);
        Pack(x.mutable_probe_specific_setting(), a);
        break;
    }
    case Setting::SAMPLE_GRABBER:
    {
        SampleGrabber g;
        g.set_internal_sample_rate(4800);
        g.set_downsampling_method(o.bMaxDownsampling ? SampleGrabber::Max : SampleGrabber::Uniform);
        Pack(x.mutable_probe_specific_setting(), g);
        break;
    }
    case Setting::OSCILLOSCOPE:
    {
        Oscilloscope s;
        s.set_internal_rate(12000);
        s.set_max_time(0.05f);
        s.set_time(0.02f);
        s.set_max_pre_delay(0.01f);
        s.set_trig_level(o.fTriggerLevel);
        Pack(x.mutable_probe_specific_setting(), s);
        break;
    }
    case Setting::PEAK_METER:
    {
        PeakMeter m;
        m.set_internal_sample_rate(4800);
        m.set_gain(o.fGain);
        m.set_true_peak(o.bTruePeak);
        Pack(x.mutable_probe_specific_setting(), m);
        break;
    }
    case Setting::LUFS_METER:
    {
        LUFSMeter m;
        m.set_gain(o.fGain);
        Pack(x.mutable_probe_specific_setting(), m);
        break;
    }
    default:
        break;
    }
    AddConfiguration(x, {1, 200}, {0, 1});
    return x;
}
} // namespace probetest
