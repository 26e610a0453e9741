// The process's plug-in preloader. The first multi-module engine of the process creates it, queues
// the plug-ins its product wants warmed and starts its task; the task waits until no multi-module
// engine has been created for two seconds, then loads each queued plug-in once into a free slot of
// the plug-in multiplexer and unloads it again, one at a time, on a thread of its own. Every later
// engine postpones it; the last engine stops it (and waits for it) before the multiplexer goes.
#pragma once

#include <atomic>
#include <cstdint>
#include <future>
#include <string>
#include <vector>

#include "CHalvornPluginPagetable.h"

class CHalvornPreloadPlugin
{
public:
    struct HalvornPreloadPluginInfo
    {
        std::string sPath;
        CHalvornPluginPagetable xPagetable;
        int32_t iSampleRate = 0;
    };

    static constexpr int64_t kPostponeNs = 2000000000;   // quiet time before preloading starts
    static constexpr int64_t kPollNs = 100000000;        // how often the waiting task looks

    CHalvornPreloadPlugin() = default;
    // Cancels the task and waits for it (a preload in progress is finished first).
    ~CHalvornPreloadPlugin();
    CHalvornPreloadPlugin(const CHalvornPreloadPlugin&) = delete;
    CHalvornPreloadPlugin& operator=(const CHalvornPreloadPlugin&) = delete;

    // Queues one preload (only while the preloader is being filled, before Start).
    void AddPlugin(const std::string& sPath, const CHalvornPluginPagetable& xPagetable, int32_t iSampleRate);
    // Launches the task on its own thread with a copy of the queued list (once; later calls do
    // nothing).
    void Start();
    const std::vector<HalvornPreloadPluginInfo>& GetPlugins() const { return m_vxPlugins; }

    // The task's body: waits in steps of kPollNs until the steady clock (in nanoseconds) passes the
    // deadline, read anew at every step, then preloads each record in order through the process's
    // multiplexer; a failed preload is skipped. Cancel is seen at every step and between records,
    // not inside a load.
    static void Run(std::vector<HalvornPreloadPluginInfo> vxPlugins, std::atomic<bool>* pbCancel,
                    std::atomic<int64_t>* pllDeadline);

    // Process-wide. The first call in the process's life creates the preloader (empty, deadline two
    // seconds from now) and returns it; every later call returns null.
    static CHalvornPreloadPlugin* CreateOnce();
    // The process's preloader; null while there is none.
    static CHalvornPreloadPlugin* Get();
    // Moves the deadline to two seconds from now, when a preloader exists.
    static void Postpone();
    // Cancels the task, waits for it and deletes the preloader (the last engine's step).
    static void Stop();

private:
    std::vector<HalvornPreloadPluginInfo> m_vxPlugins;
    std::future<void> m_xTask;
    std::atomic<bool> m_bCancel{false};
    std::atomic<int64_t> m_llDeadlineNs{0};
};
