#include "HalvornNetworkRegistry.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <list>
#include <memory>
#include <utility>
#include <vector>

#include "CHalvornNetworkClient.h"
#include "CHalvornOS.h"
#include "CHalvornSocketAPI.h"
#include "HalvornSocketTypes.h"
#include "runtime/CHalvornOSMacAsyncService.h"

namespace {

constexpr int kEventDataReceived = 0;
constexpr int kEventHandleConnections = 1;
constexpr int kEventTimerFired = 2;
constexpr int kEventTypes = 3;
constexpr int kReadPiece = 8192;

// Process-wide state. Never destroyed: a host that unloads without closing every client must not
// find the thread touching freed statics at exit.
struct NetworkRegistry {
    std::recursive_mutex mtxLock;
    int iOpenClients = 0;
    std::list<CHalvornNetwork*> lstClients;
    Halvorn::OS::AsyncServiceHandle xService;
    HalvornThreadHandle hThread = nullptr;
    std::atomic<bool> bStop{false};
    // A join that could not happen where the last client was destroyed (inside a dispatch, with
    // the lock held): done when the lock is released for good.
    std::atomic<bool> bJoinPending{false};
    // One queued job per event type at most: a main thread that is busy for a while finds one
    // job of each type waiting, never a pile of them.
    std::atomic<bool> abQueued[kEventTypes] = {};
    std::atomic<int> iIdleWaitMs{1000};
    std::atomic<int> iActiveWaitMs{10};
    std::atomic<uint64_t> uRounds{0};
    std::atomic<uint64_t> uThreadStarts{0};
    int iWakeDescriptor = -1;  // eventfd that ends the thread's wait early
    CHalvornOS xOS;
};

NetworkRegistry& Registry() {
    static NetworkRegistry* pRegistry = [] {
        auto* p = new NetworkRegistry;
        p->iWakeDescriptor = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        return p;
    }();
    return *pRegistry;
}

thread_local int t_iLockDepth = 0;
thread_local bool t_bNetworkThread = false;

void PostEvent(int iType) {
    NetworkRegistry& r = Registry();
    if (r.abQueued[iType].exchange(true))
        return;
    Halvorn::OS::PostToMainThread(r.xService.Get(), &DispatchNetworkEvent, iType, nullptr);
}

void DrainWake() {
    uint64_t uValue = 0;
    while (read(Registry().iWakeDescriptor, &uValue, sizeof(uValue)) > 0) {
    }
}

// With the lock not held by this thread: when no client is open, stop the thread, join it and
// release the main-thread service (jobs still queued are dropped).
void JoinIfIdle() {
    NetworkRegistry& r = Registry();
    HalvornThreadHandle hThread = nullptr;
    {
        std::lock_guard<std::recursive_mutex> xLock(r.mtxLock);
        r.bJoinPending.store(false);
        if (r.hThread == nullptr || r.iOpenClients != 0)
            return;
        hThread = r.hThread;
        r.bStop.exchange(true);
    }
    WakeNetworkThread();
    r.xOS->JoinThread(hThread);
    Halvorn::OS::AsyncServiceHandle xService;
    {
        std::lock_guard<std::recursive_mutex> xLock(r.mtxLock);
        r.hThread = nullptr;
        if (r.iOpenClients == 0)
            xService = std::move(r.xService);
    }
    xService.Reset();
}

// Whether some listed, enabled client still has this very connection on this descriptor.
bool IsAttached(CHalvornNetworkConnection* pConnection, int iDescriptor) {
    for (CHalvornNetwork* pClient : Registry().lstClients) {
        if (pClient != nullptr && pClient->IsEnabled() && pClient->GetConnection() == pConnection)
            return pConnection->GetSocket() != nullptr && pConnection->GetSocket()->m_iDescriptor == iDescriptor;
    }
    return false;
}

}  // namespace

CHalvornNetworkRegistryLock::CHalvornNetworkRegistryLock() {
    Registry().mtxLock.lock();
    ++t_iLockDepth;
}

CHalvornNetworkRegistryLock::~CHalvornNetworkRegistryLock() {
    NetworkRegistry& r = Registry();
    --t_iLockDepth;
    r.mtxLock.unlock();
    if (t_iLockDepth == 0 && !t_bNetworkThread && r.bJoinPending.load())
        JoinIfIdle();
}

void WakeNetworkThread() {
    const uint64_t uOne = 1;
    if (write(Registry().iWakeDescriptor, &uOne, sizeof(uOne)) < 0) {
        // The counter is full: the thread is woken already.
    }
}

CHalvornNetworkClient* CreateNetworkClient(int iPort, const std::string& sHost, int iKind) {
    if (iPort < 1 || iPort > 65535)
        return nullptr;
    int iMode;
    std::string sClientHost;
    if (iKind == HalvornNetworkKind::kTCP) {
        iMode = HalvornSocket::kModeTCP;
        sClientHost = "localhost";
    } else if (iKind == HalvornNetworkKind::kUDP) {
        iMode = HalvornSocket::kModeUDP;
        sClientHost = sHost;
    } else {
        return nullptr;
    }
    NetworkRegistry& r = Registry();
    CHalvornNetworkRegistryLock xLock;
    auto* pClient = new CHalvornNetworkClient(iPort, sClientHost, iMode);
    if (!r.xService) {
        r.xService = Halvorn::OS::AsyncServiceHandle(Halvorn::OS::CreateAsyncService());
        for (auto& bQueued : r.abQueued)
            bQueued.store(false);
    }
    ++r.iOpenClients;
    r.lstClients.push_back(pClient);
    r.bStop.exchange(false);
    if (r.hThread == nullptr) {
        r.hThread = r.xOS->CreateThread(&NetworkThreadMain, nullptr);
        if (r.hThread != nullptr)
            r.uThreadStarts.fetch_add(1);
    }
    return pClient;
}

void DestroyNetworkClient(CHalvornNetworkClient* pClient) {
    if (pClient == nullptr)
        return;
    NetworkRegistry& r = Registry();
    {
        CHalvornNetworkRegistryLock xLock;
        if (pClient->IsEnabled()) {
            pClient->Close();
            --r.iOpenClients;
        }
        if (r.iOpenClients == 0 && r.hThread != nullptr)
            r.bJoinPending.store(true);
    }
    // The lock's release joins the thread once it is released for good; inside a dispatch that
    // happens when the dispatch ends.
}

void DispatchNetworkEvent(int32_t iType, void* /*pData*/) {
    if (iType < 0 || iType >= kEventTypes)
        return;
    NetworkRegistry& r = Registry();
    r.abQueued[iType].store(false);
    CHalvornNetworkRegistryLock xLock;
    // Clients created by a callback during the walk are appended and reached too; none is
    // removed here (only the network thread unlinks, under this lock).
    for (CHalvornNetwork* pClient : r.lstClients) {
        if (pClient == nullptr || !pClient->IsEnabled())
            continue;
        switch (iType) {
            case kEventDataReceived:
                pClient->PostEvent(new CHalvornNetworkEventDataReceived);
                break;
            case kEventHandleConnections:
                pClient->PostEvent(new CHalvornNetworkEventHandleConnections);
                break;
            default:
                pClient->PostEvent(new CHalvornNetworkEventTimerFired);
                break;
        }
    }
}

void* NetworkThreadMain(void* /*pArgument*/) {
    t_bNetworkThread = true;
    NetworkRegistry& r = Registry();
    int iMode = HalvornSocket::kModeTCP;
    {
        CHalvornNetworkRegistryLock xLock;
        if (!r.lstClients.empty() && r.lstClients.front() != nullptr)
            iMode = r.lstClients.front()->GetSocketMode();
    }
    CHalvornSocketAPI xAPI(iMode);
    CHalvornSocket xWake(r.iWakeDescriptor);
    std::vector<std::pair<CHalvornSocket*, CHalvornNetworkConnection*>> vTable;
    std::vector<CHalvornSocket*> vSockets;
    std::unique_ptr<uint8_t[]> pBuffer(new uint8_t[kReadPiece]);

    auto ReleaseWrappers = [&] {
        for (auto& xEntry : vTable)
            xAPI->ReleaseWrapper(xEntry.first);
        vTable.clear();
    };

    for (;;) {
        bool bAnyConnected = false;
        bool bThrottled = false;
        {
            CHalvornNetworkRegistryLock xLock;
            ReleaseWrappers();
            for (auto it = r.lstClients.begin(); it != r.lstClients.end();) {
                CHalvornNetwork* pClient = *it;
                if (pClient == nullptr || !pClient->IsEnabled()) {
                    if (pClient != nullptr && pClient->GetConnection() != nullptr)
                        pClient->GetConnection()->CloseSocket();
                    it = r.lstClients.erase(it);
                    delete pClient;
                    continue;
                }
                CHalvornNetworkConnection* pConnection = pClient->GetConnection();
                if (pConnection != nullptr && pConnection->IsConnected() && pConnection->GetSocket() != nullptr) {
                    bAnyConnected = true;
                    if (pConnection->GetReceiveFree() < kReadPiece) {
                        // Too little room: the buffer grows at its consumer's next read (the
                        // consumer is told now, so the growth cannot wait for data that would
                        // only come after it); the socket is left alone until there is room.
                        pConnection->RequestReceiveGrowth();
                        bThrottled = true;
                    } else {
                        vTable.emplace_back(xAPI->WrapSocket(pConnection->GetSocket()), pConnection);
                    }
                }
                ++it;
            }
            if (r.bStop.load() && r.lstClients.empty())
                break;
            if (bThrottled)
                PostEvent(kEventDataReceived);
        }

        int iWait = HalvornSocket::kWaitTimedOut;
        if (!r.bStop.load()) {
            vSockets.clear();
            for (auto& xEntry : vTable)
                vSockets.push_back(xEntry.first);
            vSockets.push_back(&xWake);
            const int iWaitMs = bAnyConnected ? r.iActiveWaitMs.load() : r.iIdleWaitMs.load();
            iWait = xAPI->SelectSockets(vSockets, {}, {}, iWaitMs / 1000, iWaitMs % 1000);
            if (iWait == HalvornSocket::kWaitEvents && xWake.m_iStatus == HalvornSocket::kStatusReady)
                DrainWake();
        }
        r.uRounds.fetch_add(1);

        if (iWait != HalvornSocket::kWaitFailed) {
            for (auto& xEntry : vTable) {
                const int iStatus = xAPI->GetStatus(xEntry.first);
                if (iStatus == HalvornSocket::kStatusNone)
                    continue;
                CHalvornNetworkRegistryLock xLock;
                CHalvornNetworkConnection* pConnection = xEntry.second;
                if (!IsAttached(pConnection, xEntry.first->m_iDescriptor) || !pConnection->IsConnected())
                    continue;
                if (iStatus != HalvornSocket::kStatusReady) {
                    pConnection->MarkDisconnected();
                    PostEvent(kEventHandleConnections);
                    continue;
                }
                if (pConnection->GetReceiveFree() < kReadPiece) {
                    pConnection->RequestReceiveGrowth();
                    PostEvent(kEventDataReceived);
                    continue;
                }
                int iCount = 0;
                // The connection's own socket, not the wrapper: the lock keeps it open here.
                const int iResult = xAPI->Receive(pConnection->GetSocket(), pBuffer.get(), kReadPiece, &iCount);
                if (iResult == HalvornSocket::kReceiveDone) {
                    pConnection->QueueReceived(pBuffer.get(), iCount);
                    PostEvent(kEventDataReceived);
                } else if (iResult == HalvornSocket::kReceivePeerClosed || iResult == HalvornSocket::kReceiveFailed) {
                    pConnection->MarkDisconnected();
                    PostEvent(kEventHandleConnections);
                }
            }
        }

        CHalvornNetworkRegistryLock xLock;
        if (!r.lstClients.empty())
            PostEvent(kEventTimerFired);
    }

    ReleaseWrappers();
    xWake.m_iDescriptor = -1;  // the wake descriptor belongs to the registry
    return nullptr;
}

int GetOpenNetworkClientCount() {
    CHalvornNetworkRegistryLock xLock;
    return Registry().iOpenClients;
}

int GetListedNetworkClientCount() {
    CHalvornNetworkRegistryLock xLock;
    return static_cast<int>(Registry().lstClients.size());
}

bool IsNetworkThreadRunning() {
    CHalvornNetworkRegistryLock xLock;
    return Registry().hThread != nullptr;
}

uint64_t GetNetworkThreadRoundCount() { return Registry().uRounds.load(); }
uint64_t GetNetworkThreadStartCount() { return Registry().uThreadStarts.load(); }

void SetNetworkThreadTiming(const HalvornNetworkThreadTiming& xTiming) {
    NetworkRegistry& r = Registry();
    r.iIdleWaitMs.store(xTiming.iIdleWaitMs > 0 ? xTiming.iIdleWaitMs : 1);
    r.iActiveWaitMs.store(xTiming.iActiveWaitMs > 0 ? xTiming.iActiveWaitMs : 1);
    WakeNetworkThread();
}

HalvornNetworkThreadTiming GetNetworkThreadTiming() {
    NetworkRegistry& r = Registry();
    return HalvornNetworkThreadTiming{r.iIdleWaitMs.load(), r.iActiveWaitMs.load()};
}
