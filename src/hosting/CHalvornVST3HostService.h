// The process-wide service that hands the parameter changes a hosted VST 3 effect's processor
// reports to that effect's edit controller. The audio thread leaves the values in the instance's
// from-processor words; a run-loop timer (every 33 ms, main thread) takes them and gives them to the
// controller. The service is made by the first instance that reports such a change and lives until
// the process ends; its timer runs only while an instance is registered and processing.
//
// One process-wide lock guards the list, the registration of an instance and its removal when it
// goes, so an instance is never registered after it began to go and never destroyed while the tick
// reaches its controller.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>

#include "CHalvornOS.h"
#include "runtime/CHalvornOSMacAsyncService.h"

class CHalvornPluginVST3;

class CHalvornVST3HostService
{
public:
    static constexpr int32_t kIntervalMs = 33;

    // The lock of the service and of every instance's registration.
    static std::mutex& Lock();
    // The service, or null before the first registration. Read with the lock held.
    static CHalvornVST3HostService* Get();

    // Main thread, lock held: marks the instance registered, makes the service when needed and adds
    // the instance.
    static void RegisterLocked(CHalvornPluginVST3* pxInstance);
    // Lock held: adds (starting the timer) or removes (stopping it with the last instance).
    void AddLocked(CHalvornPluginVST3* pxInstance);
    void RemoveLocked(CHalvornPluginVST3* pxInstance);

    // Main thread: one timer firing.
    void Tick();

    size_t GetInstanceCount() const { return m_setInstances.size(); }
    bool IsTimerRunning() const { return m_hTimer != nullptr; }

    ~CHalvornVST3HostService();

private:
    CHalvornVST3HostService();
    static void OnTimer(void* pContext);
    static void OnStartTimer(int32_t iValue, void* pData);
    static void OnStopTimer(int32_t iValue, void* pData);

    CHalvornOS m_xOS;
    std::set<CHalvornPluginVST3*> m_setInstances;
    HalvornTimerHandle m_hTimer = nullptr;
    TimerCallback m_xCallback;
    // The size of the list, kept beside it under the lock: a posted start or stop may come up
    // after the list changed again (a stop posted from another thread running after an add on
    // the main thread), so each one looks at the list as it is when it runs, without the lock
    // (it runs inline while the lock is held).
    std::atomic<size_t> m_uInstanceCount{0};
    Halvorn::OS::AsyncServiceHandle m_xAsyncService;
};
