#include "CHalvornOSMacAsyncService.h"

#include "CHalvornMainThread.h"

namespace Halvorn {
namespace OS {

namespace {
std::atomic<int32_t> g_iLiveServices{0};

// The dispatch carrier {service, event}: the job the executor runs for one post. A carrier
// destroyed without having run (the executor discarding its queue at process exit) counts as
// a dropped event, so the service's holds still come back.
class CAsyncCarrier final : public CHalvornMainJob {
public:
    CAsyncCarrier(CHalvornOSMacAsyncService* pService, CHalvornOSMacMainEvent* pEvent)
        : m_pService(pService), m_pEvent(pEvent) {}
    ~CAsyncCarrier() override {
        if (m_pEvent != nullptr)
            m_pService->DropEvent(m_pEvent);
    }
    void Run() override {
        CHalvornOSMacMainEvent* pEvent = m_pEvent;
        m_pEvent = nullptr;
        m_pService->RunEvent(pEvent);
    }

private:
    CHalvornOSMacAsyncService* m_pService;
    CHalvornOSMacMainEvent* m_pEvent;
};
}  // namespace

int32_t CHalvornOSMacAsyncService::GetLiveServiceCount() { return g_iLiveServices.load(); }

CHalvornOSMacAsyncService::CHalvornOSMacAsyncService() { g_iLiveServices.fetch_add(1); }

CHalvornOSMacAsyncService::~CHalvornOSMacAsyncService() { g_iLiveServices.fetch_sub(1); }

bool CHalvornOSMacAsyncService::Post(CHalvornOSMacMainEvent* pEvent) {
    if (pEvent == nullptr)
        return true;
    if (!m_bEnabled.load()) {
        delete pEvent;
        return true;
    }
    m_iReferences.fetch_add(1);
    m_iPendingCount.fetch_add(1);
    auto* pCarrier = new CAsyncCarrier(this, pEvent);
    if (!CHalvornMainThread::IsMainThread()) {
        CHalvornMainThread::Get().Post(pCarrier);
        return true;
    }
    pCarrier->Run();
    delete pCarrier;
    return true;
}

void CHalvornOSMacAsyncService::RunEvent(CHalvornOSMacMainEvent* pEvent) {
    m_iPendingCount.fetch_sub(1);
    if (m_bEnabled.load() && pEvent->m_pCallback != nullptr)
        pEvent->m_pCallback(pEvent->m_iValue, pEvent->m_pData);
    delete pEvent;
    DropReference();
}

void CHalvornOSMacAsyncService::DropEvent(CHalvornOSMacMainEvent* pEvent) {
    m_iPendingCount.fetch_sub(1);
    delete pEvent;
    DropReference();
}

void CHalvornOSMacAsyncService::Shutdown() {
    // Cleared under the main lock: events run under it, so once this returns no callback of
    // this service is running and none starts later.
    CHalvornMainLock xMain;
    m_bEnabled.store(false);
}

void CHalvornOSMacAsyncService::ReleaseOwnerReference() { DropReference(); }

void CHalvornOSMacAsyncService::DropReference() {
    if (m_iReferences.fetch_sub(1) == 1)
        delete this;
}

IAsyncService* CreateAsyncService() {
    return new CHalvornOSMacAsyncService();
}

void ReleaseAsyncService(IAsyncService* pService) {
    if (pService == nullptr)
        return;
    pService->Shutdown();
    if (auto* pMac = dynamic_cast<CHalvornOSMacAsyncService*>(pService))
        pMac->ReleaseOwnerReference();
}

void PostToMainThread(IAsyncService* pService, CHalvornOSMacMainEvent::Callback pCallback, int32_t iValue,
                      void* pData) {
    if (pService == nullptr)
        return;
    pService->Post(new CHalvornOSMacMainEvent(pData, pCallback, iValue));
}

}  // namespace OS
}  // namespace Halvorn
