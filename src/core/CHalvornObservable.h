// Observer and controller lists. The model tells interested parties about changes through its
// observer list (one int of flag bits per notification) and lets parties drive it through its
// controller list. Notifying never waits: a busy list drops the notification and answers false.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

class CHalvornObservable;
class CHalvornControllable;

class CHalvornObserver
{
public:
    virtual ~CHalvornObserver();
    virtual bool OnNotify(int32_t flags) = 0;
    virtual void OnAttached(CHalvornObservable* observable) {}
    virtual void OnDetached() {}

    // Stores the back pointer, then OnAttached / OnDetached.
    void SetObservable(CHalvornObservable* observable);
    CHalvornObservable* GetObservable() const { return m_pObservable; }

private:
    CHalvornObservable* m_pObservable = nullptr;
};

class CHalvornObservable
{
public:
    CHalvornObservable() = default;
    virtual ~CHalvornObservable();
    CHalvornObservable(const CHalvornObservable&) = delete;
    CHalvornObservable& operator=(const CHalvornObservable&) = delete;

    virtual bool AddObserver(CHalvornObserver* observer);
    virtual bool RemoveObserver(CHalvornObserver* observer);
    // Calls every observer in order; false when any answered false or the list was busy.
    virtual bool Notify(int32_t flags);

    size_t ObserverCount() const { return m_vObservers.size(); }

private:
    void Lock();
    bool TryLock();
    void Unlock();

    std::vector<CHalvornObserver*> m_vObservers;
    std::atomic<bool> m_bBusy {false};
};

class CHalvornController
{
public:
    virtual ~CHalvornController();
    virtual void OnAttached(CHalvornControllable* controllable) {}
    virtual void OnDetached() {}

    void SetControllable(CHalvornControllable* controllable);
    CHalvornControllable* GetControllable() const { return m_pControllable; }

private:
    CHalvornControllable* m_pControllable = nullptr;
};

// The controller list has no lock: it is used on the main thread only.
class CHalvornControllable
{
public:
    CHalvornControllable() = default;
    virtual ~CHalvornControllable();
    CHalvornControllable(const CHalvornControllable&) = delete;
    CHalvornControllable& operator=(const CHalvornControllable&) = delete;

    virtual bool AddController(CHalvornController* controller);
    virtual bool RemoveController(CHalvornController* controller);

    size_t ControllerCount() const { return m_vControllers.size(); }
    CHalvornController* ControllerAt(size_t i) const { return m_vControllers[i]; }

private:
    std::vector<CHalvornController*> m_vControllers;
};
