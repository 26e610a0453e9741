/*
 * Keeps the set of processing instances and runs one shared timer that delivers their pending
 * parameter changes. Registration creates the service on first use; adding and removing change the
 * set under the lock and post the timer's start or stop to the main thread. The posted handlers
 * decide by the atomic count, not by the request that caused them.
 */
#include "CHalvornVST3HostService.h"

#include <memory>

#include "CHalvornPluginVST3.h"
#include "runtime/CHalvornMainThread.h"

namespace {

// The one service. The holder is made after the main-thread executor (it reaches the executor
// first), so static destruction at exit removes the service's timer before the executor goes.
std::unique_ptr<CHalvornVST3HostService>& ServiceHolder()
{
    Halvorn::OS::CHalvornMainThread::Get();
    static std::unique_ptr<CHalvornVST3HostService> s_pxVST3HostService;
    return s_pxVST3HostService;
}

}  // namespace

std::mutex& CHalvornVST3HostService::Lock()
{
    static std::mutex s_xLock;
    return s_xLock;
}

CHalvornVST3HostService* CHalvornVST3HostService::Get()
{
    return ServiceHolder().get();
}

CHalvornVST3HostService::CHalvornVST3HostService()
{
    m_xCallback.m_pFunction = &CHalvornVST3HostService::OnTimer;
    m_xCallback.m_pContext = this;
    m_xAsyncService = Halvorn::OS::AsyncServiceHandle(Halvorn::OS::CreateAsyncService());
}

CHalvornVST3HostService::~CHalvornVST3HostService()
{
    // The timer refers to m_xCallback inside this object, so it has to stop before the members are
    // destroyed.
    if (m_hTimer) {
        m_xOS->StopTimer(m_hTimer, false);
        m_hTimer = nullptr;
    }
    m_xAsyncService.Reset();
}

void CHalvornVST3HostService::RegisterLocked(CHalvornPluginVST3* pxInstance)
{
    // Set even when the instance is not added below, so registered does not mean listed.
    pxInstance->m_bRegistered = true;
    std::unique_ptr<CHalvornVST3HostService>& rpxService = ServiceHolder();
    if (!rpxService)
        rpxService.reset(new CHalvornVST3HostService());
    // An instance whose processing stopped (or began to stop) before its registration came
    // through joins the list when it starts again.
    if (!pxInstance->m_bProcessingStopped.load())
        rpxService->AddLocked(pxInstance);
}

void CHalvornVST3HostService::AddLocked(CHalvornPluginVST3* pxInstance)
{
    m_setInstances.insert(pxInstance);
    m_uInstanceCount.store(m_setInstances.size());
    // Posted for each add; OnStartTimer does nothing when a timer already runs.
    Halvorn::OS::PostToMainThread(m_xAsyncService.Get(), &CHalvornVST3HostService::OnStartTimer, 0, this);
}

void CHalvornVST3HostService::RemoveLocked(CHalvornPluginVST3* pxInstance)
{
    m_setInstances.erase(pxInstance);
    m_uInstanceCount.store(m_setInstances.size());
    if (m_setInstances.empty())
        Halvorn::OS::PostToMainThread(m_xAsyncService.Get(), &CHalvornVST3HostService::OnStopTimer, 0, this);
}

// Must not take Lock(): it can run inline inside AddLocked, whose caller already holds that
// non-recursive mutex.
void CHalvornVST3HostService::OnStartTimer(int32_t /*iValue*/, void* pData)
{
    auto* pxService = static_cast<CHalvornVST3HostService*>(pData);
    if (!pxService->m_hTimer && pxService->m_uInstanceCount.load() > 0)
        pxService->m_hTimer = pxService->m_xOS->StartTimer(kIntervalMs, &pxService->m_xCallback, false);
}

void CHalvornVST3HostService::OnStopTimer(int32_t /*iValue*/, void* pData)
{
    auto* pxService = static_cast<CHalvornVST3HostService*>(pData);
    // If an instance was added after this stop was posted, the count is 1 again and the timer
    // keeps running.
    if (pxService->m_hTimer && pxService->m_uInstanceCount.load() == 0) {
        pxService->m_xOS->StopTimer(pxService->m_hTimer, false);
        pxService->m_hTimer = nullptr;
    }
}

void CHalvornVST3HostService::OnTimer(void* pContext)
{
    static_cast<CHalvornVST3HostService*>(pContext)->Tick();
}

void CHalvornVST3HostService::Tick()
{
    // Held through all deliveries, so nothing called from DeliverPendingToController may take
    // Lock() again on this thread.
    std::lock_guard<std::mutex> xLock(Lock());
    for (CHalvornPluginVST3* pxInstance : m_setInstances)
        pxInstance->DeliverPendingToController();
}
