// Real-time factor of the equaliser model: 10 s of stereo noise through the rig bay's model in
// 512-frame host blocks, at every rate (44.1 to 192 kHz), with the default program and with every
// band active, and on the SSE2-only path for comparison. RTF = seconds of audio per second of
// time. The circuit runs at 176.4 / 192 kHz at every rate, so the higher rates cost about as much
// per second of audio as 44.1 / 48 kHz, less the oversampling stages they do without.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "CHalvornRigBayNative.h"
#include "EqProcessStage.h"

namespace
{

void BM_EqModel(benchmark::State& state)
{
    const int64_t rate = state.range(0);
    const bool allBands = state.range(1) != 0;
    HalvornEq::EqSetNetworkPath(static_cast<int>(state.range(2)));   // -1 by the processor, 0 SSE2 only
    CHalvornRigBayNative bay(rate, 0);
    CHalvornAmp* m = bay.GetModel();
    m->SetHostChannels(2, 2);
    if (allBands)
    {
        const float values[10] = {0.5f, 0.5f, 0.8f, 0.4f, 0.3f, 0.6f, 0.7f, 0.0f, 0.5f, 0.9f};
        for (int i = 0; i < 10; ++i)
            m->GetParameterRecord(i)->Store(values[i]);
    }
    const int frames = static_cast<int>(rate * 10);
    std::vector<float> l(frames), r(frames), ol(512), orr(512);
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> u(-0.5f, 0.5f);
    for (int i = 0; i < frames; ++i)
    {
        l[i] = u(rng);
        r[i] = u(rng);
    }
    // Warm up past the parameter smoothing.
    for (int i = 0; i + 512 <= frames / 2; i += 512)
    {
        float* in[2] = {&l[i], &r[i]};
        float* out[2] = {ol.data(), orr.data()};
        m->ProcessFloat(in, out, 512, nullptr, 0, 0, nullptr, nullptr);
    }
    for (auto _ : state)
    {
        for (int i = 0; i + 512 <= frames; i += 512)
        {
            float* in[2] = {&l[i], &r[i]};
            float* out[2] = {ol.data(), orr.data()};
            m->ProcessFloat(in, out, 512, nullptr, 0, 0, nullptr, nullptr);
        }
        benchmark::DoNotOptimize(ol.data());
    }
    HalvornEq::EqSetNetworkPath(-1);
    state.counters["RTF"] = benchmark::Counter(10.0 * static_cast<double>(state.iterations()),
                                               benchmark::Counter::kIsRate);
}

}  // namespace

// Arguments: rate, all bands active, network path (-1 by the processor, 0 SSE2 only).
BENCHMARK(BM_EqModel)->Args({44100, 0, -1})->Args({48000, 0, -1})->Args({44100, 1, -1})->Args({48000, 1, -1})
    ->Args({48000, 1, 0})
    ->Args({88200, 1, -1})->Args({96000, 0, -1})->Args({96000, 1, -1})->Args({96000, 1, 0})
    ->Args({176400, 1, -1})->Args({192000, 0, -1})->Args({192000, 1, -1})->Args({192000, 1, 0})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
