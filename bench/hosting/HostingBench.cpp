// The cost of reaching a hosted plug-in through the multiplexer on the audio thread: one
// 512-frame block processed directly through the effect record, through the multiplexer's slot,
// and through the slot while another thread keeps loading and unloading plug-ins.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>
#include <vector>

#include "CHalvornPluginMux.h"
#include "CHalvornPluginVST2.h"

namespace {

constexpr int kFrames = 512;

// The arrays in and out hold pointers into the four vectors, so the vectors must be declared first
// and a Hosted must never be copied: the copy's pointers would still lead to the original's
// buffers.
struct Hosted {
    CHalvornPluginMux mux{48000, 4, 2};
    CHalvornPluginPagetable pagetable;
    int32_t slot = -1;
    std::vector<float> in0 = std::vector<float>(kFrames, 0.25f), in1 = in0, out0 = in0, out1 = in0;
    float* in[2] = {in0.data(), in1.data()};
    float* out[2] = {out0.data(), out1.data()};

    // Loading takes two steps: LoadHostedPlugin yields the slot index, and the request then names
    // that slot. The request carries a raw pointer to pagetable, so that object is a member and
    // not a local of this constructor.
    Hosted()
    {
        slot = mux.LoadHostedPlugin(HALVORN_RECORDER);
        CHalvornPluginLoadRequest request;
        request.iSlot = slot;
        request.sPath = HALVORN_RECORDER;
        request.iBlockSize = kFrames;
        request.pxPagetable = &pagetable;
        mux.LoadPluginIntoSlot(request);
    }
    // The destructor body runs before the members are destroyed, so mux and pagetable still exist
    // while the slot is unloaded.
    ~Hosted() { mux.UnloadPlugin(slot, false); }

    vst2::AEffect* Effect()
    {
        return mux.Forward(slot, static_cast<vst2::AEffect*>(nullptr), [](CHalvornPlugin& plugin) {
            // This cast is unchecked: the slot must hold a CHalvornPluginVST2, which depends on
            // what HALVORN_RECORDER loads as.
            return static_cast<CHalvornPluginVST2&>(plugin).GetEffect();
        });
    }
};

void BM_ProcessDirect(benchmark::State& state)
{
    Hosted hosted;
    // Fetched once, ahead of the loop, so the timed part holds the plug-in's own call and no trip
    // through the multiplexer.
    vst2::AEffect* effect = hosted.Effect();
    for (auto _ : state) {
        effect->processReplacing(effect, hosted.in, hosted.out, kFrames);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ProcessDirect);

void BM_ProcessThroughMux(benchmark::State& state)
{
    Hosted hosted;
    for (auto _ : state) {
        hosted.mux.Process(hosted.slot, hosted.in, hosted.out, kFrames, nullptr);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ProcessThroughMux);

void BM_ProcessThroughMuxWhileLoading(benchmark::State& state)
{
    Hosted hosted;
    std::atomic<bool> stop{false};
    std::atomic<long> loads{0};
    // The loader shares mux and pagetable with the timed loop but unloads only the index it was
    // just given, so the measured slot stays loaded throughout.
    std::thread loader([&] {
        while (!stop.load()) {
            const int32_t other = hosted.mux.LoadHostedPlugin(HALVORN_RECORDER);
            CHalvornPluginLoadRequest request;
            request.iSlot = other;
            request.sPath = HALVORN_RECORDER;
            request.iBlockSize = kFrames;
            request.pxPagetable = &hosted.pagetable;
            hosted.mux.LoadPluginIntoSlot(request);
            hosted.mux.UnloadPlugin(other, false);
            ++loads;
        }
    });
    for (auto _ : state) {
        hosted.mux.Process(hosted.slot, hosted.in, hosted.out, kFrames, nullptr);
        benchmark::ClobberMemory();
    }
    // The thread uses hosted, stop and loads by reference, so it must be joined before they go out
    // of scope. A load under way finishes first, which makes the count read below final.
    stop.store(true);
    loader.join();
    state.counters["loads"] = double(loads.load());
}
BENCHMARK(BM_ProcessThroughMuxWhileLoading);

}  // namespace

BENCHMARK_MAIN();
