#include "CHalvornMainThread.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>

namespace Halvorn {
namespace OS {

namespace {
thread_local int t_iMainLockDepth = 0;
thread_local bool t_bExecutorThread = false;

// Longest wait for a contended main lock before the executor looks again (the holder wakes it
// when it lets go; this only bounds the wait should a wake-up come early).
constexpr long kLockWaitNs = 50L * 1000 * 1000;
// Longest sleep without work, so a clock that jumps (manual or not) is noticed.
constexpr int64_t kMaxSleepMs = 500;
// A firing time within this much of the clock counts as due: intervals are formed in single
// precision (100 ms becomes 100.0000015 ms) and the clock counts whole milliseconds.
constexpr double kDueToleranceMs = 0.001;

class CFunctionJob final : public CHalvornMainJob {
public:
    explicit CFunctionJob(std::function<void()> fn) : m_fn(std::move(fn)) {}
    void Run() override {
        if (m_fn)
            m_fn();
    }

private:
    std::function<void()> m_fn;
};

int64_t SteadyMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

struct CHalvornMainThread::CTimer {
    TimerCallback* m_pCallback = nullptr;
    double m_dIntervalMs = 0.0;  // 0: fires once
    double m_dNextFireMs = 0.0;
    bool m_bDone = false;        // a one-shot timer that has fired
    uint64_t m_uSequence = 0;    // start order, breaks ties between equal deadlines
};

CHalvornMainThread& CHalvornMainThread::Get() {
    static CHalvornMainThread s_xExecutor;
    return s_xExecutor;
}

CHalvornMainThread::CHalvornMainThread() = default;

CHalvornMainThread::~CHalvornMainThread() {
    std::thread xToJoin;
    {
        std::lock_guard<std::mutex> xLock(m_mtxUsers);
        if (m_xThread.joinable()) {
            m_pStop->store(true);
            WakeExecutor();
            xToJoin = std::move(m_xThread);
        }
    }
    if (xToJoin.joinable())
        xToJoin.join();
    DeleteQueuedJobs();
    std::lock_guard<std::mutex> xLock(m_mtxTimers);
    for (CTimer* pTimer : m_vTimers)
        delete pTimer;
    m_vTimers.clear();
}

void CHalvornMainThread::AddUser() {
    std::lock_guard<std::mutex> xLock(m_mtxUsers);
    if (++m_iUsers == 1 && !m_bManual.load() && !m_xThread.joinable())
        StartThread();
}

void CHalvornMainThread::StartThread() {
    m_pStop = std::make_shared<std::atomic<bool>>(false);
    StopFlag pStop = m_pStop;
    m_xThread = std::thread([this, pStop] { ThreadMain(pStop); });
}

void CHalvornMainThread::RemoveUser() {
    std::thread xToJoin;
    {
        std::lock_guard<std::mutex> xLock(m_mtxUsers);
        if (m_iUsers == 0 || --m_iUsers > 0 || !m_xThread.joinable())
            return;
        m_pStop->store(true);
        WakeExecutor();
        xToJoin = std::move(m_xThread);
    }
    if (xToJoin.get_id() == std::this_thread::get_id()) {
        // The last user went away inside a job: the thread ends by itself after this job.
        xToJoin.detach();
    } else {
        xToJoin.join();
    }
    // Whatever is still queued runs here, so the services behind it are freed.
    if (!t_bExecutorThread) {
        CHalvornMainLock xMain;
        RunQueuedJobs();
    }
}

int CHalvornMainThread::GetUserCount() const {
    std::lock_guard<std::mutex> xLock(m_mtxUsers);
    return m_iUsers;
}

bool CHalvornMainThread::IsThreadRunning() const {
    std::lock_guard<std::mutex> xLock(m_mtxUsers);
    return m_xThread.joinable();
}

bool CHalvornMainThread::IsMainThread() { return t_bExecutorThread || t_iMainLockDepth > 0; }

void CHalvornMainThread::Post(CHalvornMainJob* pJob) {
    if (pJob == nullptr)
        return;
    CHalvornMainJob* pHead = m_pInbox.load(std::memory_order_relaxed);
    do {
        pJob->m_pNextJob = pHead;
    } while (!m_pInbox.compare_exchange_weak(pHead, pJob, std::memory_order_seq_cst,
                                             std::memory_order_relaxed));
    WakeExecutor();
}

void CHalvornMainThread::Post(std::function<void()> fnJob) { Post(new CFunctionJob(std::move(fnJob))); }

// The executor sleeps on a futex word (an event count): a poster bumps the word after it has
// queued its job and wakes the sleeper only when one is registered, so posting never blocks
// and no wake-up can be lost between the sleeper's last look at the inbox and its sleep.
void CHalvornMainThread::WakeExecutor() {
    m_uWakeWord.fetch_add(1, std::memory_order_seq_cst);
    if (m_iSleepers.load(std::memory_order_seq_cst) > 0)
        syscall(SYS_futex, reinterpret_cast<uint32_t*>(&m_uWakeWord), FUTEX_WAKE_PRIVATE, INT_MAX,
                nullptr, nullptr, 0);
}

void CHalvornMainThread::WaitForWork(const StopFlag& pStop, int64_t iTimeoutMs) {
    m_iSleepers.fetch_add(1, std::memory_order_seq_cst);
    const uint32_t uSeen = m_uWakeWord.load(std::memory_order_seq_cst);
    if (!pStop->load() && !HasDueWork()) {
        timespec xTimeout;
        xTimeout.tv_sec = static_cast<time_t>(iTimeoutMs / 1000);
        xTimeout.tv_nsec = static_cast<long>((iTimeoutMs % 1000) * 1000000);
        syscall(SYS_futex, reinterpret_cast<uint32_t*>(&m_uWakeWord), FUTEX_WAIT_PRIVATE, uSeen,
                &xTimeout, nullptr, 0);
    }
    m_iSleepers.fetch_sub(1, std::memory_order_seq_cst);
}

void CHalvornMainThread::ThreadMain(const StopFlag& pStop) {
    t_bExecutorThread = true;
    while (!pStop->load()) {
        if (!HasDueWork()) {
            const int64_t iDeadline = NextTimerDeadline();
            int64_t iWait = kMaxSleepMs;
            if (iDeadline != INT64_MAX)
                iWait = std::clamp<int64_t>(iDeadline - NowMilliseconds(), 1, kMaxSleepMs);
            WaitForWork(pStop, iWait);
            continue;
        }
        // A host thread may hold the main lock for a long call (or while it removes the last
        // user and joins us): wait for it on the wake word, which the holder bumps when it lets
        // go, so the stop flag is still seen.
        if (!TryLockMain()) {
            m_bExecutorWantsLock.store(true);
            m_iSleepers.fetch_add(1, std::memory_order_seq_cst);
            const uint32_t uSeen = m_uWakeWord.load(std::memory_order_seq_cst);
            const bool bLocked = !pStop->load() && TryLockMain();
            if (!bLocked && !pStop->load()) {
                timespec xTimeout{0, kLockWaitNs};
                syscall(SYS_futex, reinterpret_cast<uint32_t*>(&m_uWakeWord), FUTEX_WAIT_PRIVATE, uSeen,
                        &xTimeout, nullptr, 0);
            }
            m_iSleepers.fetch_sub(1, std::memory_order_seq_cst);
            m_bExecutorWantsLock.store(false);
            if (!bLocked)
                continue;
        }
        RunQueuedJobs();
        RunDueTimers();
        UnlockMain();
    }
    t_bExecutorThread = false;
}

size_t CHalvornMainThread::RunQueuedJobs() {
    CHalvornMainJob* pTaken = m_pInbox.exchange(nullptr, std::memory_order_acquire);
    // The inbox is a stack: reverse it so jobs run in the order they were posted.
    CHalvornMainJob* pOrdered = nullptr;
    while (pTaken != nullptr) {
        CHalvornMainJob* pNext = pTaken->m_pNextJob;
        pTaken->m_pNextJob = pOrdered;
        pOrdered = pTaken;
        pTaken = pNext;
    }
    size_t nRun = 0;
    while (pOrdered != nullptr) {
        CHalvornMainJob* pNext = pOrdered->m_pNextJob;
        pOrdered->Run();
        delete pOrdered;
        pOrdered = pNext;
        ++nRun;
    }
    return nRun;
}

size_t CHalvornMainThread::RunDueTimers() {
    size_t nFired = 0;
    for (;;) {
        TimerCallback* pCallback = nullptr;
        {
            std::lock_guard<std::mutex> xLock(m_mtxTimers);
            const double dNow = static_cast<double>(NowMilliseconds()) + kDueToleranceMs;
            CTimer* pDue = nullptr;
            for (CTimer* pTimer : m_vTimers) {
                if (pTimer->m_bDone || pTimer->m_dNextFireMs > dNow)
                    continue;
                if (pDue == nullptr || pTimer->m_dNextFireMs < pDue->m_dNextFireMs ||
                    (pTimer->m_dNextFireMs == pDue->m_dNextFireMs &&
                     pTimer->m_uSequence < pDue->m_uSequence))
                    pDue = pTimer;
            }
            if (pDue == nullptr)
                return nFired;
            if (pDue->m_dIntervalMs <= 0.0) {
                pDue->m_bDone = true;
            } else {
                // Like a run-loop timer: firings missed while the loop was busy are skipped.
                const double dLate = dNow - pDue->m_dNextFireMs;
                const double dSteps = std::floor(dLate / pDue->m_dIntervalMs) + 1.0;
                pDue->m_dNextFireMs += dSteps * pDue->m_dIntervalMs;
            }
            pCallback = pDue->m_pCallback;
        }
        ++nFired;
        // The record belongs to the timer's owner, which may only change or free it after
        // StopTimer; StopTimer needs the main lock that we hold, so reading it here is safe.
        if (pCallback != nullptr && pCallback->m_pFunction != nullptr)
            pCallback->m_pFunction(pCallback->m_pContext);
    }
}

bool CHalvornMainThread::HasDueWork() const {
    if (m_pInbox.load(std::memory_order_acquire) != nullptr)
        return true;
    const int64_t iDeadline = NextTimerDeadline();
    return iDeadline != INT64_MAX && iDeadline <= NowMilliseconds();
}

int64_t CHalvornMainThread::NextTimerDeadline() const {
    std::lock_guard<std::mutex> xLock(m_mtxTimers);
    double dEarliest = 0.0;
    bool bAny = false;
    for (const CTimer* pTimer : m_vTimers) {
        if (pTimer->m_bDone)
            continue;
        if (!bAny || pTimer->m_dNextFireMs < dEarliest)
            dEarliest = pTimer->m_dNextFireMs;
        bAny = true;
    }
    return bAny ? static_cast<int64_t>(std::ceil(dEarliest - kDueToleranceMs)) : INT64_MAX;
}

HalvornTimerHandle CHalvornMainThread::StartTimer(int32_t iIntervalMs, TimerCallback* pCallback) {
    auto* pTimer = new CTimer;
    pTimer->m_pCallback = pCallback;
    // The interval in seconds is formed in single precision (33 ms gives 0.033f), as run-loop
    // timers are given it, then widened.
    const double dSeconds = static_cast<double>(static_cast<float>(iIntervalMs) / 1000.0f);
    pTimer->m_dIntervalMs = dSeconds > 0.0 ? dSeconds * 1000.0 : 0.0;
    pTimer->m_dNextFireMs = static_cast<double>(NowMilliseconds());
    {
        std::lock_guard<std::mutex> xLock(m_mtxTimers);
        pTimer->m_uSequence = ++m_uTimerSequence;
        m_vTimers.push_back(pTimer);
    }
    WakeExecutor();
    return pTimer;
}

void CHalvornMainThread::StopTimer(HalvornTimerHandle hTimer) {
    if (hTimer == nullptr)
        return;
    CHalvornMainLock xMain;
    std::lock_guard<std::mutex> xLock(m_mtxTimers);
    auto it = std::find(m_vTimers.begin(), m_vTimers.end(), static_cast<CTimer*>(hTimer));
    if (it == m_vTimers.end())
        return;  // not a running timer (already stopped): nothing to release twice
    delete *it;
    m_vTimers.erase(it);
}

size_t CHalvornMainThread::GetTimerCount() const {
    std::lock_guard<std::mutex> xLock(m_mtxTimers);
    return m_vTimers.size();
}

int64_t CHalvornMainThread::NowMilliseconds() const {
    if (!m_bManual.load())
        return SteadyMilliseconds();
    {
        std::lock_guard<std::mutex> xLock(m_mtxClock);
        if (m_fnClock)
            return m_fnClock();
    }
    return m_iManualNowMs.load();
}

bool CHalvornMainThread::SetManualMode(bool bManual) {
    std::lock_guard<std::mutex> xLock(m_mtxUsers);
    if (m_xThread.joinable())
        return bManual == m_bManual.load();
    if (!bManual && m_bManual.load() && m_iUsers > 0) {
        m_bManual.store(false);
        StartThread();
        return true;
    }
    m_bManual.store(bManual);
    return true;
}

bool CHalvornMainThread::IsManualMode() const { return m_bManual.load(); }

void CHalvornMainThread::SetManualTime(int64_t iNowMs) { m_iManualNowMs.store(iNowMs); }

void CHalvornMainThread::SetClock(std::function<int64_t()> fnClock) {
    std::lock_guard<std::mutex> xLock(m_mtxClock);
    m_fnClock = std::move(fnClock);
}

size_t CHalvornMainThread::Pump() {
    CHalvornMainLock xMain;
    size_t nRun = 0;
    for (;;) {
        const size_t nPass = RunQueuedJobs() + RunDueTimers();
        if (nPass == 0)
            return nRun;
        nRun += nPass;
    }
}

size_t CHalvornMainThread::AdvanceAndPump(int64_t iMs) {
    {
        std::lock_guard<std::mutex> xLock(m_mtxClock);
        if (m_fnClock)
            return Pump();  // the injected clock decides the time; just run what is due
    }
    const int64_t iTarget = m_iManualNowMs.load() + std::max<int64_t>(iMs, 0);
    size_t nRun = Pump();
    for (;;) {
        const int64_t iDeadline = NextTimerDeadline();
        if (iDeadline == INT64_MAX || iDeadline > iTarget)
            break;
        if (iDeadline > m_iManualNowMs.load())
            m_iManualNowMs.store(iDeadline);
        nRun += Pump();
    }
    m_iManualNowMs.store(iTarget);
    return nRun + Pump();
}

void CHalvornMainThread::LockMain() {
    m_mtxMain.lock();
    ++t_iMainLockDepth;
}

bool CHalvornMainThread::TryLockMain() {
    if (!m_mtxMain.try_lock())
        return false;
    ++t_iMainLockDepth;
    return true;
}

void CHalvornMainThread::UnlockMain() {
    const bool bReleased = --t_iMainLockDepth == 0;
    m_mtxMain.unlock();
    if (bReleased && !t_bExecutorThread && m_bExecutorWantsLock.load())
        WakeExecutor();
}

void CHalvornMainThread::DeleteQueuedJobs() {
    CHalvornMainJob* pJob = m_pInbox.exchange(nullptr);
    while (pJob != nullptr) {
        CHalvornMainJob* pNext = pJob->m_pNextJob;
        delete pJob;
        pJob = pNext;
    }
}

CHalvornMainLock::CHalvornMainLock() { CHalvornMainThread::Get().LockMain(); }

CHalvornMainLock::~CHalvornMainLock() { CHalvornMainThread::Get().UnlockMain(); }

}  // namespace OS
}  // namespace Halvorn
