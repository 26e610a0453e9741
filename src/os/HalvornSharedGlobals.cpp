/*
 * Defines the process-wide objects and the two functions that give a usable answer before those
 * are set: the side-chain query falls back to its caller's switch, and the queue getter builds the
 * queue on demand.
 */
#include "HalvornSharedGlobals.h"

std::atomic<int32_t> g_iPluginFormatType {-1};
std::atomic<int32_t> g_iSideChainSupport {-1};
std::mutex g_mtxShownMessages;
std::set<std::string> g_setShownMessages;
std::string g_sDefaultPresetUuid;
std::unique_ptr<CHalvornWorkerQueue> g_pWorkerQueue;

namespace Halvorn {
bool ProcessSideChainSupport(bool bProductSwitch)
{
    const int32_t iSupport = g_iSideChainSupport.load(std::memory_order_relaxed);
    // With the switch true, -1 gives true, 0 gives false and 1 gives true.
    return iSupport < 0 ? bProductSwitch : iSupport == 1;
}

namespace OS {
namespace {
std::mutex g_mtxWorkerQueueCreation;
}

CHalvornWorkerQueue& GetWorkerQueue() {
    std::lock_guard<std::mutex> xLock(g_mtxWorkerQueueCreation);
    // The test sits inside the lock; outside it, two threads could both find null and one would
    // destroy the other's queue.
    if (!g_pWorkerQueue)
        g_pWorkerQueue = std::make_unique<CHalvornWorkerQueue>();
    return *g_pWorkerQueue;
}
}  // namespace OS
}  // namespace Halvorn
