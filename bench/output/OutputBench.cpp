// Real-time factor of the output stage's circuit model: stereo noise in 512-frame host blocks
// through the model's block loop, Drive off and on, at 44.1, 48 and 96 kHz. RTF = seconds of
// audio processed per second of CPU (counter "RTF").
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "OutputRigBay.h"

namespace {

void OutputStage(benchmark::State& state)
{
    const int64_t rate = state.range(0);
    const bool driveOn = state.range(1) != 0;
    auto bay = halvorn::output::MakeOutputRigBay(rate, 0);
    if (!bay || !bay->GetModel())
    {
        state.SkipWithError("no model");
        return;
    }
    CHalvornAmp* m = bay->GetModel();
    m->SetHostChannels(2, 2);
    bay->SetParameterValue(0, driveOn ? 0.8f : 0.0f);
    bay->SetParameterValue(1, 0.3f);

    constexpr int kBlock = 512;
    std::mt19937 g(1);
    std::uniform_real_distribution<float> u(-0.5f, 0.5f);
    std::vector<float> l(kBlock), r(kBlock), ol(kBlock), orr(kBlock);
    for (int i = 0; i < kBlock; ++i)
    {
        l[static_cast<size_t>(i)] = u(g);
        r[static_cast<size_t>(i)] = u(g);
    }
    float* in[2] = {l.data(), r.data()};
    float* out[2] = {ol.data(), orr.data()};
    for (int k = 0; k < 50; ++k)   // settle the slews
        m->ProcessFloat(in, out, kBlock, nullptr, 0, 0, nullptr, nullptr);

    for (auto _ : state)
    {
        m->ProcessFloat(in, out, kBlock, nullptr, 0, 0, nullptr, nullptr);
        benchmark::DoNotOptimize(ol.data());
        benchmark::ClobberMemory();
    }
    state.counters["RTF"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBlock /
                                                   static_cast<double>(rate),
                                               benchmark::Counter::kIsRate);
}

}   // namespace

BENCHMARK(OutputStage)
    ->ArgNames({"rate", "drive"})
    ->Args({44100, 0})
    ->Args({44100, 1})
    ->Args({48000, 0})
    ->Args({48000, 1})
    ->Args({96000, 0})
    ->Args({96000, 1});

BENCHMARK_MAIN();
