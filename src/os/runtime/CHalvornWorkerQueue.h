// Runs background jobs one after another on a thread of its own. Jobs carry an owner pointer;
// a replaceable job drops the waiting replaceable jobs of the same owner, so an owner that posts
// faster than the thread works keeps only its newest request queued. An owner about to be
// destroyed calls CancelOwner, which drops its waiting replaceable jobs and waits for its
// running one. The process's instance is g_pWorkerQueue (HalvornSharedGlobals.h).
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <variant>

class CHalvornWorkerQueue {
public:
    struct StopMarker {};
    using Job = std::function<void()>;
    // Alternative 0: the stop marker; alternative 1: a job.
    using Task = std::variant<StopMarker, Job>;

    CHalvornWorkerQueue();
    ~CHalvornWorkerQueue();
    CHalvornWorkerQueue(const CHalvornWorkerQueue&) = delete;
    CHalvornWorkerQueue& operator=(const CHalvornWorkerQueue&) = delete;

    void Post(Task&& xTask, const void* pOwner, bool bReplaceable);
    void PostJob(Job fnJob, const void* pOwner, bool bReplaceable) { Post(Task(std::move(fnJob)), pOwner, bReplaceable); }
    void CancelOwner(const void* pOwner);

    size_t GetPendingCount() const;

private:
    struct Node {
        const void* m_pOwner = nullptr;
        bool m_bReplaceable = false;
        Task m_xTask;
    };

    void Run();
    void DropReplaceable(const void* pOwner);  // with the mutex held

    std::list<Node> m_lstPending;            // oldest first
    mutable std::mutex m_mtx;
    // Two conditions instead of one shared by the thread and the cancellers: with a single
    // condition and notify-one, the end of a job could wake the worker instead of a waiting
    // canceller (or a post could wake a canceller instead of the worker) and the wake-up is lost.
    std::condition_variable m_cvWork;        // the thread waits here for tasks
    std::condition_variable m_cvJobEnded;    // cancellers wait here for the running job
    const void* m_pRunningOwner = nullptr;
    bool m_bRunningReplaceable = false;
    std::atomic<std::thread::id> m_idWorker{};
    std::thread m_xThread;
};
