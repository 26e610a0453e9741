// The probes' audio-thread cost per stereo frame at 48 kHz: a 512-frame block fed at the
// output tap and ended, as the metering does, with the reader taking results every few blocks
// (outside the timing would need pauses that cost more than the probes; the reader's work is
// reported separately). ns_per_frame is the figure to compare.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "CHalvornFFT.h"
#include "CHalvornProbe.h"
#include "HalvornAnalysis.h"

using namespace Halvorn::Data::Probe;

namespace
{
constexpr int kFrames = 512;

Setting Make(int iType)
{
    Setting x;
    x.set_type(static_cast<Setting::Type>(iType));
    x.set_display_points(128);
    Configuration* c = x.add_configurations();
    c->add_inputs(Configuration::OUTPUT);
    c->add_channels(0);
    c->add_channels(1);
    switch (iType)
    {
    case Setting::SPECTRAL_ANALYZER:
    {
        SpectralAnalyzer a;
        a.set_fft_block_size(4096);
        a.set_step_size(1024);
        a.set_min_frequency(20.0f);
        a.set_max_frequency(20000.0f);
        a.set_db_floor(-120.0f);
        x.mutable_probe_specific_setting()->PackFrom(a);
        break;
    }
    case Setting::PEAK_METER:
    case Setting::RMS_METER:   // no kind exists: the plain sample-peak meter stands in
    {
        PeakMeter m;
        m.set_internal_sample_rate(1000);
        m.set_gain(1.0f);
        m.set_true_peak(iType == Setting::PEAK_METER);
        x.mutable_probe_specific_setting()->PackFrom(m);
        x.set_type(Setting::PEAK_METER);
        break;
    }
    case Setting::LUFS_METER:
    {
        LUFSMeter m;
        m.set_gain(1.0f);
        x.mutable_probe_specific_setting()->PackFrom(m);
        LUFSMeterConfiguration k;
        k.set_type(LUFSMeterConfiguration::INTEGRATED);
        c->mutable_configuration_specific_setting()->PackFrom(k);
        break;
    }
    default:
        break;
    }
    return x;
}

std::vector<std::vector<float>> Noise()
{
    std::mt19937 xRandom(7);
    std::uniform_real_distribution<float> xNoise(-0.5f, 0.5f);
    std::vector<std::vector<float>> vv(2, std::vector<float>(kFrames));
    for (auto& v : vv)
        for (float& f : v)
            f = xNoise(xRandom);
    return vv;
}

void RunProbe(benchmark::State& state, int iType, bool bWithReader)
{
    const Setting x = Make(iType);
    std::unique_ptr<IHalvornProbe> p = HalvornMakeProbe(HalvornWrapProbeSetting(x), 48000, 0, nullptr);
    p->Prepare({});
    auto vv = Noise();
    float* ap[2] = {vv[0].data(), vv[1].data()};
    int iBlock = 0;
    for (auto _ : state)
    {
        p->Feed(ap, 200, kFrames, 2);
        p->EndBlock();
        if (bWithReader && (++iBlock & 3) == 0)
            benchmark::DoNotOptimize(p->GetResult(0.04f));
    }
    state.counters["ns_per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kFrames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_SamplePeakMeter(benchmark::State& state) { RunProbe(state, Setting::RMS_METER, false); }
void BM_TruePeakMeter(benchmark::State& state) { RunProbe(state, Setting::PEAK_METER, false); }
void BM_LoudnessMeter(benchmark::State& state) { RunProbe(state, Setting::LUFS_METER, false); }
void BM_SpectralAnalyzer4096(benchmark::State& state) { RunProbe(state, Setting::SPECTRAL_ANALYZER, false); }
// The same with the reader's analysis every fourth block, on the same thread.
void BM_SpectralAnalyzer4096WithReader(benchmark::State& state) { RunProbe(state, Setting::SPECTRAL_ANALYZER, true); }
void BM_LoudnessMeterWithReader(benchmark::State& state) { RunProbe(state, Setting::LUFS_METER, true); }

// The engine's spectrum tap: two wrappers (left, right), 4096 points, Hann window.
void BM_SpectrumTap4096(benchmark::State& state)
{
    CHalvornFFT a, b;
    SpectrumTapSetting r;
    r.iNumValues = 512;
    r.aiSetup[0] = 4096;
    r.aiSetup[1] = 1;
    r.afSetup[3] = 20.0f;
    r.afSetup[4] = 20000.0f;
    a.Setup(48000, r);
    b.Setup(48000, r);
    auto vv = Noise();
    std::vector<float> out(512);
    for (auto _ : state)
    {
        a.AddSamples(vv[0].data(), kFrames);
        a.Process();
        b.AddSamples(vv[1].data(), kFrames);
        b.Process();
        a.ReadSpectrum(out.data(), 512);
        b.ReadSpectrum(out.data(), 512);
    }
    state.counters["ns_per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kFrames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK(BM_SamplePeakMeter);
BENCHMARK(BM_TruePeakMeter);
BENCHMARK(BM_LoudnessMeter);
BENCHMARK(BM_SpectralAnalyzer4096);
BENCHMARK(BM_SpectralAnalyzer4096WithReader);
BENCHMARK(BM_LoudnessMeterWithReader);
BENCHMARK(BM_SpectrumTap4096);
BENCHMARK_MAIN();
