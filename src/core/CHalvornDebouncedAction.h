// Runs one fixed action on the main thread once a burst of triggers has been quiet for a fixed
// interval (500 ms for the model's undo capture and preset comparison). Any thread may trigger
// it, the host's audio thread included: a trigger is one clock read and one atomic exchange and
// never allocates, locks or posts. The object keeps a main-thread timer ticking at half the
// interval for its whole life; a tick that finds a pending burst quiet for longer than the
// interval runs the action, so the action runs 500 to 750 ms after the last trigger.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "HalvornOSTypes.h"

class CHalvornDebouncedAction
{
public:
    // Must be constructed on the main thread (it starts the timer there).
    CHalvornDebouncedAction(int intervalMs, std::function<void()> action);
    ~CHalvornDebouncedAction();
    CHalvornDebouncedAction(const CHalvornDebouncedAction&) = delete;
    CHalvornDebouncedAction& operator=(const CHalvornDebouncedAction&) = delete;

    void Trigger();

    // While suppressed, ticks do nothing: a pending burst stays pending.
    void SetSuppressed(bool suppressed) { m_bSuppressed.store(suppressed); }
    bool IsSuppressed() const { return m_bSuppressed.load(); }
    bool IsPending() const { return m_bPending.load(); }

private:
    static void OnTimer(void* context);
    void Tick();

    std::atomic<int64_t> m_iLastTriggerMs {0};
    TimerCallback m_xCallback;
    HalvornTimerHandle m_hTimer = nullptr;
    int64_t m_iIntervalMs;
    std::function<void()> m_fnAction;
    std::atomic<bool> m_bSuppressed {false};
    std::atomic<bool> m_bPending {false};
};
