// Main-thread async service: owners that live on the main thread but receive work from other
// threads (the model and its notifier, the surface client, the network layer, the VST 3 host
// service) post small events through their own service. A post made on the main thread runs at
// once, inside the post; a post from any other thread is queued to the main-thread executor.
// After the owner releases its service, queued and later events are dropped without running,
// and the service frees itself once nothing of it is in flight.
#pragma once

#include <atomic>
#include <cstdint>

namespace Halvorn {
namespace OS {

// One posted call: callback (value, data).
class CHalvornOSMacMainEvent {
public:
    using Callback = void (*)(int32_t iValue, void* pData);
    CHalvornOSMacMainEvent(void* pData, Callback pCallback, int32_t iValue)
        : m_pData(pData), m_pCallback(pCallback), m_iValue(iValue) {}
    virtual ~CHalvornOSMacMainEvent() = default;

    void* m_pData = nullptr;
    Callback m_pCallback = nullptr;
    int32_t m_iValue = 0;
};

class IAsyncService {
public:
    // Takes ownership of the event; always returns true (also when the event was dropped).
    virtual bool Post(CHalvornOSMacMainEvent* pEvent) = 0;
    // Marks the service as released: events not yet run are dropped from now on.
    virtual void Shutdown() = 0;
    virtual ~IAsyncService() = default;
};

class CHalvornOSMacAsyncService final : public IAsyncService {
public:
    CHalvornOSMacAsyncService();

    bool Post(CHalvornOSMacMainEvent* pEvent) override;
    void Shutdown() override;

    // Called once by ReleaseAsyncService after Shutdown: gives up the owner's hold, so the
    // service is deleted now when nothing is in flight, else by the last event to come back.
    void ReleaseOwnerReference();

    int32_t GetPendingCount() const { return m_iPendingCount.load(); }
    bool IsEnabled() const { return m_bEnabled.load(); }

    // Number of services alive in the process (tests check that released services are freed).
    static int32_t GetLiveServiceCount();

    // The run step of one carried event, on the main thread.
    void RunEvent(CHalvornOSMacMainEvent* pEvent);
    // A carried event discarded without running: released like a dropped one.
    void DropEvent(CHalvornOSMacMainEvent* pEvent);

private:
    ~CHalvornOSMacAsyncService() override;
    void DropReference();

    std::atomic<int32_t> m_iPendingCount{0};  // events posted and not yet finished running
    std::atomic<bool> m_bEnabled{true};
    // Holds of the service: the owner's (until release) plus one per event in flight. Deleting
    // on the last hold, instead of on "pending reached 0 after release", frees a service whose
    // last event finished before the release, and never frees one that an event still reaches.
    std::atomic<int32_t> m_iReferences{1};
};

IAsyncService* CreateAsyncService();
void ReleaseAsyncService(IAsyncService* pService);
void PostToMainThread(IAsyncService* pService, CHalvornOSMacMainEvent::Callback pCallback, int32_t iValue,
                      void* pData);

// The owning member in which owners keep their service; its destruction releases the service.
class AsyncServiceHandle {
public:
    AsyncServiceHandle() = default;
    explicit AsyncServiceHandle(IAsyncService* pService) : m_pService(pService) {}
    ~AsyncServiceHandle() noexcept { Reset(); }
    AsyncServiceHandle(AsyncServiceHandle&& other) noexcept : m_pService(other.m_pService) {
        other.m_pService = nullptr;
    }
    AsyncServiceHandle& operator=(AsyncServiceHandle&& other) noexcept {
        if (this != &other) {
            Reset();
            m_pService = other.m_pService;
            other.m_pService = nullptr;
        }
        return *this;
    }
    AsyncServiceHandle(const AsyncServiceHandle&) = delete;
    AsyncServiceHandle& operator=(const AsyncServiceHandle&) = delete;

    IAsyncService* Get() const { return m_pService; }
    explicit operator bool() const { return m_pService != nullptr; }
    // Takes the service out of the handle and releases it (noexcept: a failure ends the process).
    void Reset() noexcept {
        IAsyncService* pService = m_pService;
        m_pService = nullptr;
        ReleaseAsyncService(pService);
    }

private:
    IAsyncService* m_pService = nullptr;
};

}  // namespace OS
}  // namespace Halvorn
