// Cost of each product through the VST 2 entry as a host calls it: 48 kHz, stereo, 512-frame host
// blocks of noise, one processReplacing call after the other. Figures hold on a shared machine:
// the run first warms up past parameter smoothing, then times chunks of blocks, measures the
// core's clock beside each chunk, and reports medians (see bench/README.md):
//   cycles_per_frame  core cycles per stereo frame (what the targets are stated in)
//   RTF               seconds of audio per second of CPU, from the median chunk time
//   GHz               the core's clock measured during the run
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "CycleClock.h"
#include "VstHost.h"

namespace {

constexpr float kRate = 48000.0f;
constexpr int kFrames = 512;
constexpr int kBlocksPerChunk = 8;
constexpr int kChunks = 150;
constexpr int kWarmUpBlocks = 120;   // 1.28 s: past every parameter glide and bypass ramp

struct Setting
{
    std::string product;
    std::vector<std::pair<int, float>> parameters;   // VST 2 parameter index and value
    double targetCycles;
};

void ProcessReplacing(benchmark::State& state, const Setting& setting)
{
    std::string error;
    auto library =
        vsthost::PluginLibrary::Load(std::string(HALVORN_PLUGIN_DIR) + "/" + setting.product + ".so", &error);
    if (!library)
    {
        state.SkipWithError(error.c_str());
        return;
    }
    vsthost::HostInstance host(*library, {});
    host.Start(kRate, kFrames);
    vst2::AEffect* effect = host.Effect();
    for (const auto& p : setting.parameters)
        host.SetParameter(p.first, p.second);

    std::mt19937 random(1);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    std::vector<std::vector<float>> in(static_cast<size_t>(effect->numInputs), std::vector<float>(kFrames));
    std::vector<std::vector<float>> out(static_cast<size_t>(effect->numOutputs), std::vector<float>(kFrames));
    std::vector<float*> inPtr, outPtr;
    for (auto& c : in)
    {
        for (float& v : c)
            v = noise(random);
        inPtr.push_back(c.data());
    }
    for (auto& c : out)
        outPtr.push_back(c.data());

    for (int b = 0; b < kWarmUpBlocks; ++b)
        host.Process(inPtr.data(), outPtr.data(), kFrames);

    halvorn::bench::ChunkTimer timer;
    for (auto _ : state)
    {
        const double t0 = halvorn::bench::Now();
        for (int b = 0; b < kBlocksPerChunk; ++b)
        {
            host.Process(inPtr.data(), outPtr.data(), kFrames);
            benchmark::DoNotOptimize(out[0][0]);
        }
        const double seconds = halvorn::bench::Now() - t0;
        state.SetIterationTime(seconds);
        timer.Add(seconds, halvorn::bench::MeasureCoreClock());
    }
    constexpr double kChunkFrames = static_cast<double>(kBlocksPerChunk) * kFrames;
    const double cycles = timer.MedianCycles() / kChunkFrames;
    state.counters["cycles_per_frame"] = cycles;
    state.counters["target"] = setting.targetCycles;
    state.counters["RTF"] = kChunkFrames / kRate / timer.MedianSeconds();
    state.counters["GHz"] = timer.MedianClockHz() * 1e-9;
    state.SetLabel(cycles <= setting.targetCycles ? "within target" : "OVER target");
}

void Register(const char* name, Setting setting)
{
    benchmark::RegisterBenchmark(name, [setting](benchmark::State& s) { ProcessReplacing(s, setting); })
        ->Iterations(kChunks)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
}

}   // namespace

int main(int argc, char** argv)
{
    // EQ parameters 2, 4, 6 and 9 are the four band gains (0.5 is 0 dB).
    Register("ProcessReplacing/BrackwenEQ", {"BrackwenEQ", {}, 260.0});
    Register("ProcessReplacing/BrackwenEQ/AllBands",
             {"BrackwenEQ", {{2, 0.7f}, {4, 0.3f}, {6, 0.65f}, {9, 0.35f}}, 260.0});
    Register("ProcessReplacing/BrackwenCompressor", {"BrackwenCompressor", {}, 460.0});
    // Output parameter 0 is Drive (0: off), 1 is Drive Character.
    Register("ProcessReplacing/BrackwenOutput/DriveOff", {"BrackwenOutput", {{0, 0.0f}}, 130.0});
    Register("ProcessReplacing/BrackwenOutput/DriveOn", {"BrackwenOutput", {{0, 0.8f}, {1, 0.3f}}, 215.0});
    Register("ProcessReplacing/BrackwenInput", {"BrackwenInput", {}, 75.0});
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
