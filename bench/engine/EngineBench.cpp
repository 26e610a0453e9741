// The engine's own cost per host block: the audio path around a trivial gain model (block loop,
// channel tables, control grid, metering offers, spectrum tap, patch-queue check, silence
// tracking). 48 kHz stereo, noise input, host blocks of 512 frames unless the argument says.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "CHalvornEngine.h"
#include "TestGainModel.h"

using namespace enginetest;

namespace
{
void RunEngineBlocks(benchmark::State& state, int iHostInputs, int iHostOutputs)
{
    const int iFrames = static_cast<int>(state.range(0));
    PluginFormatSettings xSettings;
    CHalvornEngine xEngine(0, &xSettings, 0, &MakeTestRigBay);
    xEngine.SetSampleRate(48000);
    xEngine.SetHostChannels(iHostInputs, iHostOutputs);

    std::mt19937 xRandom(7);
    std::uniform_real_distribution<float> xNoise(-1.0f, 1.0f);
    std::vector<std::vector<float>> vvIn(2, std::vector<float>(static_cast<size_t>(iFrames)));
    std::vector<std::vector<float>> vvOut(2, std::vector<float>(static_cast<size_t>(iFrames)));
    for (auto& v : vvIn)
        for (float& f : v)
            f = xNoise(xRandom);
    float* apIn[2] = {vvIn[0].data(), vvIn[1].data()};
    float* apOut[2] = {vvOut[0].data(), vvOut[1].data()};

    for (auto _ : state)
    {
        xEngine.Process(apIn, apOut, iFrames, nullptr, 0, 0, nullptr, nullptr);
        benchmark::DoNotOptimize(vvOut[0].data());
        benchmark::ClobberMemory();
    }
    const double dSeconds = static_cast<double>(iFrames) / 48000.0;
    state.counters["RTF"] =
        benchmark::Counter(dSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetItemsProcessed(state.iterations() * iFrames);
}

void BM_EngineStereoBlock(benchmark::State& state)
{
    RunEngineBlocks(state, 2, 2);
}

void BM_EngineMonoHostIntoStereoModel(benchmark::State& state)
{
    RunEngineBlocks(state, 1, 1);
}
} // namespace

BENCHMARK(BM_EngineStereoBlock)->Arg(512)->Arg(64)->Arg(2048);
BENCHMARK(BM_EngineMonoHostIntoStereoModel)->Arg(512);

BENCHMARK_MAIN();
