// Real-time factor of the compressor model through the framework's block loop: stereo noise in
// 512-frame host blocks, internal key compressing, at every rate; BM_CompressorBaseline runs the
// baseline (SSE2) copy of the audio routine where the processor would take the AVX2 copy.
// The counter "rtf" is seconds of audio per second of CPU.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "CompressorDsp.h"
#include "CompressorModels.h"

namespace {

void Run(benchmark::State& state)
{
    using namespace halvorn::compressor;
    const int64_t rate = state.range(0);
    auto bay = MakeCompressorRigBay(rate, 0);
    CHalvornAmp* m = bay->GetModel();
    m->SetHostChannels(2, 2);
    m->GetParameterRecord(prm::kExtInt)->Store(0.0f);
    m->GetParameterRecord(prm::kThreshold)->Store(0.7f);
    constexpr int kBlock = 512;
    const int blocks = 64;
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    std::vector<float> l(kBlock * blocks), r(kBlock * blocks), ol(kBlock), orr(kBlock);
    for (size_t i = 0; i < l.size(); ++i)
    {
        l[i] = d(gen);
        r[i] = d(gen);
    }
    int b = 0;
    for (auto _ : state)
    {
        float* in[2] = {l.data() + b * kBlock, r.data() + b * kBlock};
        float* out[2] = {ol.data(), orr.data()};
        m->ProcessFloat(in, out, kBlock, nullptr, 0, 0, nullptr, nullptr);
        benchmark::DoNotOptimize(ol.data());
        b = (b + 1) % blocks;
    }
    state.counters["rtf"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBlock / static_cast<double>(rate),
                                               benchmark::Counter::kIsRate);
}

void BM_Compressor(benchmark::State& state) { Run(state); }

void BM_CompressorBaseline(benchmark::State& state)
{
    halvorn::compressor::SetCompressorAudioPath(0);
    Run(state);
    halvorn::compressor::SetCompressorAudioPath(-1);
}

}   // namespace

BENCHMARK(BM_CompressorBaseline)->Arg(48000)->Arg(96000);
BENCHMARK(BM_Compressor)->Arg(44100)->Arg(48000)->Arg(88200)->Arg(96000)->Arg(176400)->Arg(192000);
BENCHMARK_MAIN();
