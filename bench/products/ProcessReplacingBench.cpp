// Real-time factor of each product at 48 kHz, stereo, 512-frame host blocks of noise, measured
// through the VST 2 entry as a host would call it. Reported as counters "RTF" (seconds of audio
// per second of CPU).
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "VstHost.h"

namespace {

constexpr float kRate = 48000.0f;
constexpr int kFrames = 512;

void ProcessReplacing(benchmark::State& state, const std::string& product)
{
    std::string error;
    auto library = vsthost::PluginLibrary::Load(std::string(HALVORN_PLUGIN_DIR) + "/" + product + ".so", &error);
    if (!library) {
        state.SkipWithError(error.c_str());
        return;
    }
    vsthost::HostInstance host(*library, {});
    host.Start(kRate, kFrames);
    vst2::AEffect* effect = host.Effect();

    std::mt19937 random(1);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    std::vector<std::vector<float>> in(static_cast<size_t>(effect->numInputs), std::vector<float>(kFrames));
    std::vector<std::vector<float>> out(static_cast<size_t>(effect->numOutputs), std::vector<float>(kFrames));
    std::vector<float*> inPtr, outPtr;
    for (auto& c : in) {
        for (float& v : c)
            v = noise(random);
        inPtr.push_back(c.data());
    }
    for (auto& c : out)
        outPtr.push_back(c.data());

    for (auto _ : state) {
        host.Process(inPtr.data(), outPtr.data(), kFrames);
        benchmark::DoNotOptimize(out[0][0]);
    }
    state.counters["RTF"] = benchmark::Counter(static_cast<double>(kFrames) / kRate,
                                               benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK_CAPTURE(ProcessReplacing, BrackwenEQ, std::string("BrackwenEQ"));
BENCHMARK_CAPTURE(ProcessReplacing, BrackwenCompressor, std::string("BrackwenCompressor"));
BENCHMARK_CAPTURE(ProcessReplacing, BrackwenOutput, std::string("BrackwenOutput"));
BENCHMARK_CAPTURE(ProcessReplacing, BrackwenInput, std::string("BrackwenInput"));

BENCHMARK_MAIN();
