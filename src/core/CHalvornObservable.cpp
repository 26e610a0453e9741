/*
 * Keeps two kinds of registration lists, observers and controllers, with a back pointer in each
 * registered object that is set and cleared along with its list entry. Either side may be
 * destroyed first: a dying member removes itself from its list, and a dying list detaches its
 * members. Observer list changes and notifications share one busy flag, which is not recursive.
 */
#include "CHalvornObservable.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define HALVORN_CPU_PAUSE() _mm_pause()
#else
#define HALVORN_CPU_PAUSE() ((void)0)
#endif

// ---- Observers ----------------------------------------------------------------------------------

CHalvornObserver::~CHalvornObserver()
{
    if (m_pObservable)
        m_pObservable->RemoveObserver(this);
}

void CHalvornObserver::SetObservable(CHalvornObservable* observable)
{
    m_pObservable = observable;
    if (observable)
        OnAttached(observable);
    else
        OnDetached();
}

CHalvornObservable::~CHalvornObservable()
{
    // Each removal detaches one observer and tells the remaining ones about it.
    while (!m_vObservers.empty())
        RemoveObserver(m_vObservers.front());
}

void CHalvornObservable::Lock()
{
    // Spins until the previous value was false, so a thread that already holds the flag would wait
    // here forever.
    while (m_bBusy.exchange(true, std::memory_order_seq_cst))
        HALVORN_CPU_PAUSE();
}

bool CHalvornObservable::TryLock()
{
    return !m_bBusy.exchange(true, std::memory_order_seq_cst);
}

void CHalvornObservable::Unlock()
{
    m_bBusy.store(false, std::memory_order_release);
}

bool CHalvornObservable::AddObserver(CHalvornObserver* observer)
{
    Lock();
    const bool present = std::find(m_vObservers.begin(), m_vObservers.end(), observer) != m_vObservers.end();
    if (!present) {
        m_vObservers.push_back(observer);
        // OnAttached runs with the flag held, so it must not add or remove observers on this list,
        // and a Notify from it returns false.
        observer->SetObservable(this);
    }
    Unlock();
    // Comes after Unlock, since Notify gives up on a busy list. The value -1 has every flag bit
    // set, and it is sent even if the list did not change.
    Notify(-1);
    return !present;
}

bool CHalvornObservable::RemoveObserver(CHalvornObserver* observer)
{
    Lock();
    auto it = std::find(m_vObservers.begin(), m_vObservers.end(), observer);
    const bool present = it != m_vObservers.end();
    if (present) {
        observer->SetObservable(nullptr);
        m_vObservers.erase(it);
    }
    Unlock();
    Notify(-1);
    return present;
}

bool CHalvornObservable::Notify(int32_t flags)
{
    if (!TryLock())
        return false;
    bool result = true;
    // OnNotify stands left of &&, so later observers are still called after one has answered
    // false.
    for (size_t i = 0; i < m_vObservers.size(); ++i)
        result = m_vObservers[i]->OnNotify(flags) && result;
    Unlock();
    return result;
}

// ---- Controllers --------------------------------------------------------------------------------

CHalvornController::~CHalvornController()
{
    if (m_pControllable)
        m_pControllable->RemoveController(this);
}

void CHalvornController::SetControllable(CHalvornControllable* controllable)
{
    m_pControllable = controllable;
    if (controllable)
        OnAttached(controllable);
    else
        OnDetached();
}

CHalvornControllable::~CHalvornControllable()
{
    while (!m_vControllers.empty())
        RemoveController(m_vControllers.front());
}

bool CHalvornControllable::AddController(CHalvornController* controller)
{
    if (std::find(m_vControllers.begin(), m_vControllers.end(), controller) != m_vControllers.end())
        return false;
    m_vControllers.push_back(controller);
    controller->SetControllable(this);
    return true;
}

bool CHalvornControllable::RemoveController(CHalvornController* controller)
{
    auto it = std::find(m_vControllers.begin(), m_vControllers.end(), controller);
    if (it == m_vControllers.end())
        return false;
    // OnDetached runs while the controller is still listed; the iterator must stay valid until the
    // erase.
    controller->SetControllable(nullptr);
    m_vControllers.erase(it);
    return true;
}
