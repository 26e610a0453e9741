// The process's main thread on Linux. Hosts give a windowless plug-in no main dispatch queue, so
// the OS layer runs its own: one executor thread, started with the first user and joined after
// the last, runs posted jobs and run-loop style timers in order while it holds the process-wide
// recursive main lock. The effect's dispatcher takes the same lock for every host call expected
// on the main thread, so host main-thread calls and our jobs never overlap.
// "On the main thread" means: the caller is the executor thread, or it holds the main lock.
// Tests switch the executor to manual mode: no thread; jobs and timers run when the test pumps,
// against a clock the test sets.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "HalvornOSTypes.h"

namespace Halvorn {
namespace OS {

// A unit of work for the executor. Jobs are linked into the executor's inbox without a lock;
// the executor runs each once and deletes it.
class CHalvornMainJob {
public:
    virtual ~CHalvornMainJob() = default;
    virtual void Run() = 0;

private:
    friend class CHalvornMainThread;
    CHalvornMainJob* m_pNextJob = nullptr;
};

class CHalvornMainThread {
public:
    // The process-wide executor.
    static CHalvornMainThread& Get();

    // Users: the first user starts the executor thread (unless in manual mode); the last one
    // stops it, joins it and runs what was still queued on the calling thread.
    void AddUser();
    void RemoveUser();
    int GetUserCount() const;
    bool IsThreadRunning() const;

    // True on the executor thread and on any thread that holds the main lock.
    static bool IsMainThread();

    // Queue a job (ownership passes to the executor). Takes no lock, never blocks and never
    // waits for the executor; safe from any thread.
    void Post(CHalvornMainJob* pJob);
    void Post(std::function<void()> fnJob);

    // Run-loop style timers on the main thread. The first firing happens on the next pass of
    // the executor; then every interval (interval 0 fires once). StopTimer takes the main lock,
    // so once it returns the callback is neither running nor called again.
    HalvornTimerHandle StartTimer(int32_t iIntervalMs, TimerCallback* pCallback);
    void StopTimer(HalvornTimerHandle hTimer);
    size_t GetTimerCount() const;

    // The executor's clock in milliseconds: monotonic, or the test's clock in manual mode.
    int64_t NowMilliseconds() const;

    // Manual mode (tests). Switching is refused while the executor thread runs.
    bool SetManualMode(bool bManual);
    bool IsManualMode() const;
    void SetManualTime(int64_t iNowMs);
    void SetClock(std::function<int64_t()> fnClock);  // empty function: back to the manual time
    // Runs every queued job and every due timer on the calling thread, under the main lock,
    // until nothing is left to run now. Returns the number of jobs and firings run.
    size_t Pump();
    // Moves the manual clock forward by iMs, stopping at every timer deadline on the way and
    // pumping there, so a 100 ms timer fires ten times over one second.
    size_t AdvanceAndPump(int64_t iMs);

    // The main lock (recursive). Use CHalvornMainLock rather than these.
    void LockMain();
    bool TryLockMain();
    void UnlockMain();

    ~CHalvornMainThread();

private:
    struct CTimer;

    CHalvornMainThread();
    CHalvornMainThread(const CHalvornMainThread&) = delete;
    CHalvornMainThread& operator=(const CHalvornMainThread&) = delete;

    using StopFlag = std::shared_ptr<std::atomic<bool>>;
    void StartThread();  // with m_mtxUsers held
    void ThreadMain(const StopFlag& pStop);
    size_t RunQueuedJobs();
    size_t RunDueTimers();
    bool HasDueWork() const;
    int64_t NextTimerDeadline() const;  // INT64_MAX when none
    void WakeExecutor();
    void WaitForWork(const StopFlag& pStop, int64_t iTimeoutMs);
    void DeleteQueuedJobs();

    std::recursive_mutex m_mtxMain;
    std::atomic<bool> m_bExecutorWantsLock{false};
    std::atomic<CHalvornMainJob*> m_pInbox{nullptr};
    std::atomic<uint32_t> m_uWakeWord{0};  // futex word of the executor's sleep
    std::atomic<int> m_iSleepers{0};

    mutable std::mutex m_mtxUsers;
    int m_iUsers = 0;
    std::thread m_xThread;
    // Each executor thread has its own stop flag, so a thread started while an older one is
    // still being joined cannot revive the older one.
    StopFlag m_pStop;

    mutable std::mutex m_mtxTimers;
    std::vector<CTimer*> m_vTimers;
    uint64_t m_uTimerSequence = 0;

    std::atomic<bool> m_bManual{false};
    std::atomic<int64_t> m_iManualNowMs{0};
    mutable std::mutex m_mtxClock;
    std::function<int64_t()> m_fnClock;
};

// Scoped hold of the main lock: the caller counts as the main thread while it holds it.
class CHalvornMainLock {
public:
    CHalvornMainLock();
    ~CHalvornMainLock();
    CHalvornMainLock(const CHalvornMainLock&) = delete;
    CHalvornMainLock& operator=(const CHalvornMainLock&) = delete;
};

// Scoped user of the executor (an instance, or a test fixture).
class CHalvornMainThreadUser {
public:
    CHalvornMainThreadUser() { CHalvornMainThread::Get().AddUser(); }
    ~CHalvornMainThreadUser() { CHalvornMainThread::Get().RemoveUser(); }
    CHalvornMainThreadUser(const CHalvornMainThreadUser&) = delete;
    CHalvornMainThreadUser& operator=(const CHalvornMainThreadUser&) = delete;
};

}  // namespace OS
}  // namespace Halvorn
