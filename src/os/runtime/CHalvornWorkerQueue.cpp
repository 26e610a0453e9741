/*
 * Feeds a single worker thread from a list guarded by m_mtx. Posting appends a task and signals;
 * the worker moves the front task out, runs it without the lock, then clears the running marks and
 * wakes the cancellers. Stopping is itself a queued task, so it takes its turn behind the work
 * already waiting.
 */
#include "CHalvornWorkerQueue.h"

// m_xThread is declared last, so the list, mutex and conditions exist before Run touches them.
CHalvornWorkerQueue::CHalvornWorkerQueue() : m_xThread([this] { Run(); }) {}

CHalvornWorkerQueue::~CHalvornWorkerQueue() {
    if (m_xThread.joinable()) {
        // Neither replaceable nor owned, so no later post or cancel can remove the marker.
        Post(Task(StopMarker{}), nullptr, false);
        if (m_xThread.get_id() == std::this_thread::get_id())
            m_xThread.detach();  // destroyed from one of its own jobs: cannot join itself
        else
            m_xThread.join();
    }
    // Tasks posted after the stop marker are destroyed without running.
    std::lock_guard<std::mutex> xLock(m_mtx);
    m_lstPending.clear();
}

void CHalvornWorkerQueue::DropReplaceable(const void* pOwner) {
    for (auto it = m_lstPending.begin(); it != m_lstPending.end();) {
        if (it->m_bReplaceable && it->m_pOwner == pOwner)
            it = m_lstPending.erase(it);
        else
            ++it;
    }
}

void CHalvornWorkerQueue::Post(Task&& xTask, const void* pOwner, bool bReplaceable) {
    {
        std::lock_guard<std::mutex> xLock(m_mtx);
        // With A1, B1 waiting, a replaceable A2 leaves B1, A2: the newer request goes to the back.
        if (bReplaceable)
            DropReplaceable(pOwner);
        m_lstPending.push_back(Node{pOwner, bReplaceable, std::move(xTask)});
    }
    m_cvWork.notify_one();  // only the worker waits on this condition
}

void CHalvornWorkerQueue::Run() {
    m_idWorker.store(std::this_thread::get_id());
    for (;;) {
        Task xTask;
        {
            std::unique_lock<std::mutex> xLock(m_mtx);
            m_cvWork.wait(xLock, [this] { return !m_lstPending.empty(); });
            Node& xNode = m_lstPending.front();
            const void* pOwner = xNode.m_pOwner;
            const bool bReplaceable = xNode.m_bReplaceable;
            xTask = std::move(xNode.m_xTask);
            m_lstPending.pop_front();
            if (xTask.index() == 0)
                return;
            // Set under the same lock as the removal, so a canceller finds the job either waiting
            // or running, never in between.
            m_pRunningOwner = pOwner;
            m_bRunningReplaceable = bReplaceable;
        }
        if (auto* pJob = std::get_if<Job>(&xTask); pJob != nullptr && *pJob)
            (*pJob)();
        // Captured objects are gone by the time CancelOwner returns.
        xTask = Task();  // destroy the job before announcing its end
        {
            std::lock_guard<std::mutex> xLock(m_mtx);
            m_bRunningReplaceable = false;
            m_pRunningOwner = nullptr;
        }
        m_cvJobEnded.notify_all();
    }
}

// Jobs posted as not replaceable are neither dropped nor waited for.
void CHalvornWorkerQueue::CancelOwner(const void* pOwner) {
    std::unique_lock<std::mutex> xLock(m_mtx);
    DropReplaceable(pOwner);
    // A job that cancels its own owner must not wait for itself.
    if (std::this_thread::get_id() == m_idWorker.load())
        return;
    m_cvJobEnded.wait(xLock, [this, pOwner] { return !(m_bRunningReplaceable && m_pRunningOwner == pOwner); });
}

size_t CHalvornWorkerQueue::GetPendingCount() const {
    std::lock_guard<std::mutex> xLock(m_mtx);
    return m_lstPending.size();
}
