// A hosted VST 3 effect used from the threads a host has: the audio thread processes blocks while
// the main thread sets parameters, saves and restores the state, and the host service's timer (on
// the main-thread executor) hands the processor's own changes to the controller. Run under
// ThreadSanitizer.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "CHalvornPluginVST3.h"
#include "CHalvornVST3HostService.h"
#include "Vst3TestPlugin.h"
#include "runtime/CHalvornMainThread.h"

namespace {

std::string BundlePath(const std::string& sName)
{
    return std::string(HALVORN_VST3_TEST_DIR) + "/" + sName + ".vst3";
}

vst3test::Counters& CountersOf(const std::string& sName)
{
    const std::string sPath = BundlePath(sName) + "/Contents/x86_64-linux/" + sName + ".so";
    void* hLibrary = dlopen(sPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(hLibrary, nullptr);
    return *reinterpret_cast<vst3test::CountersProc>(dlsym(hLibrary, "HalvornVst3TestCounters"))();
}

}  // namespace

TEST(Vst3Threads, ProcessWhileTheMainThreadSetsSavesAndRestores)
{
    Halvorn::OS::CHalvornMainThreadUser xExecutor;
    vst3test::Counters& rxCounters = CountersOf("TestGainSplit");
    std::unique_ptr<CHalvornPluginVST3> pxPlugin;
    {
        Halvorn::OS::CHalvornMainLock xMain;
        rxCounters.reportLevel = 1;  // set before any block, read by the audio thread only after
        pxPlugin = std::make_unique<CHalvornPluginVST3>(0, nullptr, nullptr);
        ASSERT_EQ(pxPlugin->Load(BundlePath("TestGainSplit"), 48000, false, 64, nullptr), CHalvornPlugin::kLoadOk);
    }
    std::atomic<bool> bStop{false};
    std::atomic<long> iBlocks{0};
    std::thread xAudio([&] {
        std::vector<float> vfIn0(100, 0.25f), vfIn1(100, 0.25f), vfOut0(100), vfOut1(100);
        float* apfIn[] = {vfIn0.data(), vfIn1.data()};
        float* apfOut[] = {vfOut0.data(), vfOut1.data()};
        while (!bStop.load()) {
            pxPlugin->Process(apfIn, apfOut, 100, nullptr);  // longer than the block size: two pieces
            iBlocks.fetch_add(1);
        }
    });
    // The main thread's work, holding the main lock as the host's main thread would.
    for (int i = 0; i < 300; ++i) {
        Halvorn::OS::CHalvornMainLock xMain;
        pxPlugin->SetExtendedValue(0, false, static_cast<float>(i % 10) / 10.0f);
        if (i % 20 == 0) {
            const std::vector<uint8_t> vuState = pxPlugin->GetState();
            pxPlugin->SetState(vuState);
        }
        pxPlugin->GetParameter(0);
    }
    while (iBlocks.load() < 50)
        std::this_thread::yield();
    // The level the processor reports registers the instance; a few timer ticks then run while
    // the audio thread goes on.
    bool bRegistered = false;
    for (int i = 0; i < 500 && !bRegistered; ++i) {
        {
            std::lock_guard<std::mutex> xLock(CHalvornVST3HostService::Lock());
            bRegistered = pxPlugin->IsRegistered();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(bRegistered);
    std::this_thread::sleep_for(std::chrono::milliseconds(4 * CHalvornVST3HostService::kIntervalMs));
    bStop.store(true);
    xAudio.join();
    {
        Halvorn::OS::CHalvornMainLock xMain;
        pxPlugin.reset();
        rxCounters.reportLevel = 0;
    }
    EXPECT_EQ(rxCounters.liveObjects, 0);
    EXPECT_EQ(rxCounters.negativeReleases, 0);
}
