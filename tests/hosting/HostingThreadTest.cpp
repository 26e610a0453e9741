// Loading, processing and unloading hosted plug-ins from different threads at once, as a host's
// main thread, its audio thread and a plug-in's own threads do. Run under ThreadSanitizer.
#include <atomic>
#include <chrono>
#include <thread>

#include "HostingTestSupport.h"

using namespace hostingtest;

// The fixed slot keeps its number while its plug-in is replaced under the audio thread; the moving
// slot is unloaded and a newly reserved one takes its place. The other two threads call into both
// throughout.
TEST(HostingThreads, LoadProcessAndUnloadOnDifferentThreads)
{
    CHalvornPluginMux mux(48000, 4, 2);
    CHalvornPluginPagetable pagetable;
    pagetable.m_iMapType = CHalvornPlugin::kMapTypeCompressor;  // the dry path is swapped too
    RecordingOwner owner;
    const int32_t fixedSlot = mux.LoadHostedPlugin(RecorderPath());
    // Only reserved here, not loaded, so until the first round the other threads call a slot whose
    // load has not run. It is atomic because this thread replaces the number while they read it.
    std::atomic<int32_t> movingSlot{mux.LoadHostedPlugin(RecorderPath())};
    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};

    auto load = [&](int32_t slot) {
        CHalvornPluginLoadRequest request;
        request.iSlot = slot;
        request.sPath = RecorderPath();
        request.iSampleRate = 48000;
        request.iBlockSize = 64;
        request.pxPagetable = &pagetable;
        request.pxOwner = &owner;
        return mux.LoadPluginIntoSlot(request);
    };
    // A fatal check is fine before the threads start. In the rounds below the checks are EXPECT,
    // since returning early would destroy a joinable std::thread and end the process.
    ASSERT_EQ(load(fixedSlot), 1);

    std::thread audio([&] {
        std::vector<float> in0(64, 0.5f), in1(64, 0.5f), out0(64), out1(64), dry0(64), dry1(64);
        float* in[] = {in0.data(), in1.data()};
        float* out[] = {out0.data(), out1.data()};
        float* dry[] = {dry0.data(), dry1.data()};
        while (!stop.load()) {
            mux.SetTempo(fixedSlot, 120.0f);
            mux.SetHostValue(fixedSlot, double(blocks.load()));
            mux.Process(fixedSlot, in, out, 64, dry);
            mux.Process(movingSlot.load(), in, out, 64, nullptr);
            mux.SetExtendedValue(fixedSlot, 0, false, 0.5f);
            mux.GetMeterValue(movingSlot.load(), 0, false);
            ++blocks;
        }
    });
    std::thread pluginThread([&] {
        while (!stop.load()) {
            const int32_t slot = movingSlot.load();
            mux.GetTempo(slot);
            mux.IsPlaying(fixedSlot);
            mux.GetSongPosition(fixedSlot);
            mux.AutomateParameter(slot, 1, 0.25f);
            mux.ForwardToOwner(fixedSlot, "m", 1);
            mux.GetBlockSize(slot);
        }
    });

    auto waitForAudio = [&] {
        // Each round overlaps with audio blocks (bounded, so a stalled thread fails, not hangs).
        const long seen = blocks.load();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Two blocks, not one: the first may finish a pass already under way, while the second
        // belongs to a pass begun after the count was read.
        while (blocks.load() < seen + 2 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
    };
    for (int round = 0; round < 20; ++round) {
        waitForAudio();
        EXPECT_EQ(load(fixedSlot), 1);  // replaces the plug-in the audio thread is processing
        // Sizes 32 to 51 are below the 64 frames the audio thread passes, so it also processes
        // blocks longer than the block size.
        mux.SetBlockSize(fixedSlot, 32 + round);
        mux.GetState(fixedSlot);
        // Until the store below, the other threads may still use the number of the unloaded slot,
        // and their calls must cope with that.
        mux.UnloadPlugin(movingSlot.load(), false);
        const int32_t next = mux.LoadHostedPlugin(RecorderPath());
        EXPECT_EQ(load(next), 1);
        movingSlot.store(next);
    }
    stop.store(true);
    audio.join();
    pluginThread.join();
    // Twenty rounds that each wait for two blocks give at least 40; fewer means a wait ran into
    // its deadline.
    EXPECT_GE(blocks.load(), 40);
    mux.UnloadPlugin(movingSlot.load(), false);
    mux.UnloadPlugin(fixedSlot, false);
}

TEST(HostingThreads, LoadsOfOnePathFromTwoThreadsRunOneAfterTheOther)
{
    CHalvornPluginMux mux(48000, 4, 2);
    CHalvornPluginPagetable pagetable;
    std::atomic<int> ok{0};
    auto worker = [&] {
        for (int i = 0; i < 10; ++i) {
            const int32_t slot = mux.LoadHostedPlugin(RecorderPath());
            CHalvornPluginLoadRequest request;
            request.iSlot = slot;
            request.sPath = RecorderPath();
            request.pxPagetable = &pagetable;
            if (mux.LoadPluginIntoSlot(request) == 1)
                ++ok;
            // Preloads the same path at another sample rate while this slot is still loaded and
            // the other thread may be loading too.
            mux.PreloadPlugin(RecorderPath(), &pagetable, 44100);
            mux.UnloadPlugin(slot, false);
        }
    };
    std::thread a(worker), b(worker);
    a.join();
    b.join();
    EXPECT_EQ(ok.load(), 20);
    // Every slot must be free again after 20 loads and 20 preloads, so a preload may not keep one
    // either.
    EXPECT_EQ(mux.GetFreeSlotCount(), size_t(CHalvornPluginMux::kSlotCount));
}
