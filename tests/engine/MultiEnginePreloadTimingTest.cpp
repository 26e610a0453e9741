// The multi-module engines of a process and the plug-in preloader: the first engine queues the
// plug-ins its product asks for (here: page tables of one map type) and starts the preloader, a
// second engine 1.5 s later pushes preloading back to 2 s after itself, the queued plug-in is then
// loaded once off the main thread and its slot given back, and the last engine stops the
// preloader. One test in a program of its own: a process makes its preloader once in its life.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <functional>
#include <thread>

#include "CHalvornPreloadPlugin.h"
#include "MultiEngineFixture.h"

using namespace multitest;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace
{
constexpr int32_t kWarmMapType = 7;

int64_t Ms(Clock::duration d)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

bool WaitUntil(const std::function<bool()>& fnCondition, Clock::duration timeout = 6s)
{
    const auto end = Clock::now() + timeout;
    while (!fnCondition())
    {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}
} // namespace

TEST_F(MultiEngineFixture, ASecondEnginePostponesThePreloadAndTheLastEngineStopsThePreloader)
{
    // How often the recorder's entry ran in this process (each load runs it once).
    void* pHandle = dlopen(RecorderPluginPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(pHandle, nullptr) << dlerror();
    auto fnEntries = reinterpret_cast<int (*)()>(dlsym(pHandle, "RecorderEntryCount"));
    ASSERT_NE(fnEntries, nullptr);

    // Modules on other plug-ins; the recorder only behind a page table of the preloaded map type.
    MultiLayout xLayout = DefaultLayout();
    xLayout.vxModules.erase(xLayout.vxModules.begin());  // "scale" and an empty module are left
    xLayout.vxPagetables.push_back(Pagetable("warm", "Default", RecorderPluginPath(), {}, {}, kWarmMapType));
    xLayout.vxPagetables.push_back(Pagetable("cold", "Default", RecorderPluginPath(), {}, {}, kWarmMapType + 1));
    auto Make = [&] {
        auto* pxSource = new TestMapSource;
        pxSource->vxModules = xLayout.vxModules;
        pxSource->vxParameters = xLayout.vxParameters;
        pxSource->vxMeters = xLayout.vxMeters;
        HalvornMultiEngineSetup xSetup;
        xSetup.sProductName = "Test";
        xSetup.pxMapping = std::make_unique<CHalvornHWMapping>(pxSource, lookup, xLayout.vxPagetables);
        xSetup.pfnRigBayFactory = &MakeMultiTestRigBay;
        xSetup.bPreloadByType = true;
        xSetup.viPreloadTypes = {kWarmMapType};
        return std::make_unique<CHalvornEngineMulti>(0, &settings, 0, std::move(xSetup));
    };

    const auto first = Clock::now();
    auto pxFirst = Make();
    CHalvornPreloadPlugin* pxPreloader = CHalvornPreloadPlugin::Get();
    ASSERT_NE(pxPreloader, nullptr);
    ASSERT_EQ(pxPreloader->GetPlugins().size(), 1u) << "only the page tables of the asked map type";
    EXPECT_EQ(pxPreloader->GetPlugins()[0].sPath, RecorderPluginPath());
    EXPECT_EQ(pxPreloader->GetPlugins()[0].iSampleRate, pxFirst->GetSampleRate());
    const int iEntriesBefore = fnEntries();

    std::this_thread::sleep_until(first + 1500ms);
    const auto second = Clock::now();
    auto pxSecond = Make();
    EXPECT_EQ(CHalvornPreloadPlugin::Get(), pxPreloader) << "one preloader for the process";
    EXPECT_EQ(pxPreloader->GetPlugins().size(), 1u) << "a later engine queues nothing";
    const size_t nFreeSlots = Mux()->GetFreeSlotCount();

    ASSERT_TRUE(WaitUntil([&] { return fnEntries() > iEntriesBefore; })) << "the queued plug-in is preloaded";
    const auto loaded = Clock::now();
    EXPECT_GE(Ms(loaded - second), 2000) << "no preload within 2 s of the second engine";
    EXPECT_GE(Ms(loaded - first), 3500);
    EXPECT_TRUE(WaitUntil([&] { return Mux()->GetFreeSlotCount() == nFreeSlots; })) << "its slot is given back";

    pxFirst.reset();
    EXPECT_EQ(CHalvornPreloadPlugin::Get(), pxPreloader) << "not the last engine";
    pxSecond.reset();
    EXPECT_EQ(CHalvornPreloadPlugin::Get(), nullptr);
    EXPECT_EQ(CHalvornPluginMux::GetProcessMux(), nullptr);
    EXPECT_EQ(fnEntries(), iEntriesBefore + 1);
    dlclose(pHandle);
}
