// Real-time factor of the input stage: stereo noise in 512-frame host blocks through the engine
// (block loop, control grid, model), at 44.1, 48 and 96 kHz, with the default settings and with
// both filters in. RTF = seconds of audio per second of CPU. Also the decimator on its own, per
// code path.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "BrackwenInputModels.h"
#include "CHalvornEngine.h"
#include "InputDecimator.h"
#include "InputEmbeddedTables.h"
#include "InputTables.h"

namespace {

constexpr int kBlock = 512;

void EngineRtf(benchmark::State& state)
{
    const int rate = static_cast<int>(state.range(0));
    const bool filtersIn = state.range(1) != 0;
    PluginFormatSettings settings;
    CHalvornEngine engine(0, &settings, 0, &halvorn::input::MakeBrackwenInputRigBay);
    engine.SetSampleRate(rate);
    engine.SetHostChannels(2, 2);
    if (filtersIn) {
        engine.SetParameterValue(0, 0.5f);
        engine.SetParameterValue(1, 0.5f);
    }
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    std::vector<float> l(kBlock * 64), r(kBlock * 64), ol(kBlock), orr(kBlock);
    for (size_t i = 0; i < l.size(); ++i) {
        l[i] = d(rng);
        r[i] = d(rng);
    }
    size_t pos = 0;
    for (auto _ : state) {
        float* in[2] = {l.data() + pos, r.data() + pos};
        float* out[2] = {ol.data(), orr.data()};
        engine.Process(in, out, kBlock, nullptr, 0, 0, nullptr, nullptr);
        benchmark::DoNotOptimize(ol.data());
        pos = (pos + kBlock) % l.size();
    }
    state.counters["RTF"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBlock / rate,
                                               benchmark::Counter::kIsRate);
}
BENCHMARK(EngineRtf)
    ->ArgNames({"rate", "filters"})
    ->Args({44100, 0})
    ->Args({44100, 1})
    ->Args({48000, 1})
    ->Args({96000, 1})
    ->Args({192000, 1});

void Decimator(benchmark::State& state)
{
    const auto path = static_cast<halvorn::input::DecimatorPath>(state.range(0));
    std::vector<uint32_t> taps;
    halvorn::input::InflateInputTable(halvorn::input::kInputEmbeddedTables[2][5], taps);
    std::vector<uint32_t> ring(65, 0u);
    std::vector<float> x(1024), y(512);
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    for (float& v : x)
        v = d(rng);
    for (auto _ : state) {
        halvorn::input::HalfBandDecimate(taps.data(), ring.data(), ring.data() + 1, x.data(), y.data(), 512, path);
        benchmark::DoNotOptimize(y.data());
    }
    state.SetItemsProcessed(state.iterations() * 512);
}
BENCHMARK(Decimator)->ArgName("path")->Arg(0)->Arg(1)->Arg(2);

}  // namespace

BENCHMARK_MAIN();
