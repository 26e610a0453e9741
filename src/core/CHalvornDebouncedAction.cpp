/*
 * Trigger only records a time and raises a flag; the repeating main-thread timer later reads both
 * in Tick and decides whether to run the action.
 */
#include "CHalvornDebouncedAction.h"

#include "runtime/CHalvornMainThread.h"

using Halvorn::OS::CHalvornMainThread;

CHalvornDebouncedAction::CHalvornDebouncedAction(int intervalMs, std::function<void()> action)
    : m_iIntervalMs(intervalMs), m_fnAction(std::move(action))
{
    m_xCallback.m_pFunction = &CHalvornDebouncedAction::OnTimer;
    m_xCallback.m_pContext = this;
    // Intervals of 0 or 1 would halve to 0, so the tick is at least 1 ms.
    const int tick = intervalMs / 2 > 0 ? intervalMs / 2 : 1;
    m_hTimer = CHalvornMainThread::Get().StartTimer(tick, &m_xCallback);
}

CHalvornDebouncedAction::~CHalvornDebouncedAction()
{
    // StopTimer takes the main lock: once it returns the callback is neither running nor due.
    CHalvornMainThread::Get().StopTimer(m_hTimer);
    m_hTimer = nullptr;
    m_bPending.store(false);
}

void CHalvornDebouncedAction::Trigger()
{
    // Stored before the flag is raised, so a tick that sees this trigger's flag cannot miss its
    // time.
    m_iLastTriggerMs.store(CHalvornMainThread::Get().NowMilliseconds(), std::memory_order_relaxed);
    m_bPending.exchange(true);
}

void CHalvornDebouncedAction::OnTimer(void* context)
{
    static_cast<CHalvornDebouncedAction*>(context)->Tick();
}

void CHalvornDebouncedAction::Tick()
{
    if (!m_bPending.load() || m_bSuppressed.load())
        return;
    const int64_t quiet = CHalvornMainThread::Get().NowMilliseconds() - m_iLastTriggerMs.load(std::memory_order_relaxed);
    if (quiet <= m_iIntervalMs)
        return;
    // Cleared before the action runs, so a trigger arriving during it starts a new burst instead
    // of being wiped.
    m_bPending.store(false);
    if (m_fnAction)
        m_fnAction();
}
