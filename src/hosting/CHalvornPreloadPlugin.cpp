#include "CHalvornPreloadPlugin.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "CHalvornOS.h"
#include "CHalvornPluginMux.h"
#include "HalvornNamedMutex.h"

namespace {

// Set while the process may still make its preloader; cleared by the first CreateOnce for good.
std::atomic<bool> g_bPreloaderArmed{true};
// Guards the process's preloader pointer against engines made and destroyed on different threads.
std::mutex g_mtxPreloader;
CHalvornPreloadPlugin* g_pxPreloader = nullptr;

int64_t SteadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

CHalvornPreloadPlugin::~CHalvornPreloadPlugin()
{
    m_bCancel.exchange(true);
    if (m_xTask.valid())
        m_xTask.wait();
}

void CHalvornPreloadPlugin::AddPlugin(const std::string& sPath, const CHalvornPluginPagetable& xPagetable,
                                      int32_t iSampleRate)
{
    // The path's mutex exists before any load can name it, so the task never has to create it.
    Halvorn::Hosting::EnsureNamedMutex(sPath);
    m_vxPlugins.push_back({sPath, xPagetable, iSampleRate});
}

void CHalvornPreloadPlugin::Start()
{
    if (m_xTask.valid())
        return;
    m_xTask = std::async(std::launch::async, &CHalvornPreloadPlugin::Run, m_vxPlugins, &m_bCancel, &m_llDeadlineNs);
}

void CHalvornPreloadPlugin::Run(std::vector<HalvornPreloadPluginInfo> vxPlugins, std::atomic<bool>* pbCancel,
                                std::atomic<int64_t>* pllDeadline)
{
    // Wait in short steps, reading the deadline anew each time: every new engine pushes it back.
    do {
        std::this_thread::sleep_for(std::chrono::nanoseconds(kPollNs));
        if (pbCancel->load())
            return;
    } while (SteadyNowNs() < pllDeadline->load());

    for (const HalvornPreloadPluginInfo& xInfo : vxPlugins) {
        // The OS layer stays up for the whole step, as it does for a load on the main thread.
        CHalvornOS xOS;
        if (pbCancel->load())
            return;
        // The process's multiplexer outlives this task: the last engine stops the task before it
        // deletes the multiplexer. A failed preload is skipped; the next one is tried.
        if (CHalvornPluginMux* pxMux = CHalvornPluginMux::GetProcessMux())
            pxMux->PreloadPlugin(xInfo.sPath, &xInfo.xPagetable, xInfo.iSampleRate);
    }
}

CHalvornPreloadPlugin* CHalvornPreloadPlugin::CreateOnce()
{
    if (!g_bPreloaderArmed.exchange(false))
        return nullptr;
    auto* pxPreloader = new CHalvornPreloadPlugin;
    pxPreloader->m_llDeadlineNs.store(SteadyNowNs() + kPostponeNs);
    std::lock_guard<std::mutex> xLock(g_mtxPreloader);
    g_pxPreloader = pxPreloader;
    return pxPreloader;
}

CHalvornPreloadPlugin* CHalvornPreloadPlugin::Get()
{
    std::lock_guard<std::mutex> xLock(g_mtxPreloader);
    return g_pxPreloader;
}

void CHalvornPreloadPlugin::Postpone()
{
    std::lock_guard<std::mutex> xLock(g_mtxPreloader);
    if (g_pxPreloader)
        g_pxPreloader->m_llDeadlineNs.store(SteadyNowNs() + kPostponeNs);
}

void CHalvornPreloadPlugin::Stop()
{
    CHalvornPreloadPlugin* pxPreloader = nullptr;
    {
        std::lock_guard<std::mutex> xLock(g_mtxPreloader);
        pxPreloader = g_pxPreloader;
        g_pxPreloader = nullptr;
    }
    // The task sees the cancel within one wait step, or after the preload it is running.
    delete pxPreloader;
}
