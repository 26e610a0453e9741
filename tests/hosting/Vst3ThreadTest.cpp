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

#include "CHalvornPluginCurve.h"
#include "CHalvornPluginPagetable.h"
#include "CHalvornPluginVST3.h"
#include "CHalvornVST3HostService.h"
#include "ManualMainThread.h"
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

// A display instance is started, processed and stopped for every curve it measures, on the
// worker thread, which holds no main lock, while the main thread runs its registration and the
// service's timer. Once the measurements are over it is out of the list and the timer is stopped.
TEST(Vst3Threads, ADisplayInstanceMeasuringOffTheMainThreadLeavesTheServiceIdle)
{
    Halvorn::OS::CHalvornMainThreadUser xExecutor;
    vst3test::Counters& rxCounters = CountersOf("TestGain");
    std::unique_ptr<CHalvornPluginCurve> pxCurve;
    {
        Halvorn::OS::CHalvornMainLock xMain;
        rxCounters.reportLevel = 1;  // the display instance reports its level from its first block
        CHalvornPluginVST3 xProbe(0, nullptr, nullptr);
        ASSERT_EQ(xProbe.Load(BundlePath("TestGain"), 48000, false, 64, nullptr), CHalvornPlugin::kLoadOk);
        CHalvornPluginPagetable xTable = xProbe.GetPagetable();
        xTable.m_iMapType = 5;
        std::unique_ptr<CHalvornPlugin> pxInstance = xProbe.CreateDisplayInstance();
        // The curve sets the gain only: the level the effect reports is the timer's to write.
        pxCurve = CreatePluginCurve(pxInstance, BundlePath("TestGain"), xTable, 1);
        ASSERT_TRUE(pxCurve && pxCurve->IsLoaded());
    }
    auto* pxDisplay = dynamic_cast<CHalvornPluginVST3*>(&pxCurve->GetMeasuringInstance());
    ASSERT_NE(pxDisplay, nullptr);
    std::thread xWorker([&] {
        std::vector<float> vfOut(16);
        std::vector<float> vfParameters = {0.5f};
        for (int i = 0; i < 300; ++i) {
            vfParameters[0] = 0.25f + 0.5f * static_cast<float>(i % 2);  // a new measurement each time
            pxCurve->CalculateCurve(vfOut.data(), nullptr, 16, 0, vfParameters.data());
        }
    });
    xWorker.join();
    bool bIdle = false;
    bool bRegistered = false;
    for (int i = 0; i < 200 && !bIdle; ++i) {
        {
            Halvorn::OS::CHalvornMainLock xMain;  // the executor runs no job meanwhile
            std::lock_guard<std::mutex> xLock(CHalvornVST3HostService::Lock());
            bRegistered = pxDisplay->IsRegistered();
            CHalvornVST3HostService* pxService = CHalvornVST3HostService::Get();
            bIdle = bRegistered && pxService && pxService->GetInstanceCount() == 0 && !pxService->IsTimerRunning();
        }
        if (!bIdle)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(bRegistered) << "the reported level registered the display instance";
    EXPECT_TRUE(bIdle) << "a stopped display instance is out of the list and the timer is stopped";
    {
        Halvorn::OS::CHalvornMainLock xMain;
        pxCurve.reset();
        rxCounters.reportLevel = 0;
    }
}

// A hosted effect whose stop takes its time on another thread while the main thread runs the
// instance's registration: the stopping instance stays out of the list and the timer stays
// stopped; started again, it joins the list and the timer runs.
using Vst3ServiceThreads = ManualMainThread;

TEST_F(Vst3ServiceThreads, ARegistrationThatComesUpDuringAStopLeavesTheInstanceOut)
{
    vst3test::Counters& rxCounters = CountersOf("TestGainSplit");
    std::unique_ptr<CHalvornPluginVST3> pxPlugin;
    {
        Halvorn::OS::CHalvornMainLock xMain;
        rxCounters.reportLevel = 1;
        pxPlugin = std::make_unique<CHalvornPluginVST3>(0, nullptr, nullptr);
        ASSERT_EQ(pxPlugin->Load(BundlePath("TestGainSplit"), 48000, false, 64, nullptr), CHalvornPlugin::kLoadOk);
    }
    std::vector<float> vfIn0(64, 0.25f), vfIn1(64, 0.25f), vfOut0(64), vfOut1(64);
    float* apfIn[] = {vfIn0.data(), vfIn1.data()};
    float* apfOut[] = {vfOut0.data(), vfOut1.data()};
    pxPlugin->Process(apfIn, apfOut, 64, nullptr);  // posts the registration

    __atomic_store_n(&rxCounters.holdStop, 1, __ATOMIC_RELEASE);
    std::thread xStopper([&] { pxPlugin->StopProcessing(); });
    while (!__atomic_load_n(&rxCounters.stopWaiting, __ATOMIC_ACQUIRE))
        std::this_thread::yield();
    Main().Pump();  // the registration, while the effect is being stopped
    __atomic_store_n(&rxCounters.holdStop, 0, __ATOMIC_RELEASE);
    xStopper.join();
    Main().Pump();
    {
        Halvorn::OS::CHalvornMainLock xMain;
        std::lock_guard<std::mutex> xLock(CHalvornVST3HostService::Lock());
        ASSERT_TRUE(pxPlugin->IsRegistered());
        ASSERT_NE(CHalvornVST3HostService::Get(), nullptr);
        EXPECT_EQ(CHalvornVST3HostService::Get()->GetInstanceCount(), 0u);
        EXPECT_FALSE(CHalvornVST3HostService::Get()->IsTimerRunning());
    }
    {
        Halvorn::OS::CHalvornMainLock xMain;
        pxPlugin->StartProcessing();
    }
    Main().Pump();
    {
        Halvorn::OS::CHalvornMainLock xMain;
        std::lock_guard<std::mutex> xLock(CHalvornVST3HostService::Lock());
        EXPECT_EQ(CHalvornVST3HostService::Get()->GetInstanceCount(), 1u);
        EXPECT_TRUE(CHalvornVST3HostService::Get()->IsTimerRunning());
    }
    {
        Halvorn::OS::CHalvornMainLock xMain;
        pxPlugin.reset();
        rxCounters.reportLevel = 0;
    }
    Main().Pump();
    EXPECT_FALSE(CHalvornVST3HostService::Get()->IsTimerRunning());
}
