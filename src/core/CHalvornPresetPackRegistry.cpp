/*
 * Keeps the known, added and hidden pack names as three sets behind one mutex, in a single object
 * shared by the whole process. Changes and queries for one name in the added or hidden set also
 * require the name to be known. ReplaceAdded and ReplaceHidden skip that check, so a restored name
 * can wait in its set and starts to count once RegisterPresetPack brings the pack in. Getters hand
 * out copies, which callers can walk without the lock.
 */
#include "CHalvornPresetPackRegistry.h"

CHalvornPresetPackRegistry& CHalvornPresetPackRegistry::Get()
{
    static CHalvornPresetPackRegistry registry;
    return registry;
}

void CHalvornPresetPackRegistry::RegisterPresetPack(const std::string& name)
{
    if (name.empty())
        return;
    std::lock_guard<std::mutex> lock(m_xMutex);
    m_xKnown.insert(name);
}

bool CHalvornPresetPackRegistry::IsKnown(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(m_xMutex);
    return m_xKnown.count(name) != 0;
}

bool CHalvornPresetPackRegistry::Add(const std::string& name)
{
    std::lock_guard<std::mutex> lock(m_xMutex);
    // An unknown name stops at the first test, so nothing is inserted. A name already in the set
    // makes second false, which reports no change.
    return m_xKnown.count(name) && m_xAdded.insert(name).second;
}

bool CHalvornPresetPackRegistry::RemoveAdded(const std::string& name)
{
    std::lock_guard<std::mutex> lock(m_xMutex);
    return m_xKnown.count(name) && m_xAdded.erase(name) != 0;
}

bool CHalvornPresetPackRegistry::Hide(const std::string& name)
{
    std::lock_guard<std::mutex> lock(m_xMutex);
    return m_xKnown.count(name) && m_xHidden.insert(name).second;
}

bool CHalvornPresetPackRegistry::Unhide(const std::string& name)
{
    std::lock_guard<std::mutex> lock(m_xMutex);
    return m_xKnown.count(name) && m_xHidden.erase(name) != 0;
}

std::set<std::string> CHalvornPresetPackRegistry::TakeAllAdded()
{
    std::lock_guard<std::mutex> lock(m_xMutex);
    std::set<std::string> taken;
    // Reading and emptying happen under one lock, so a name added by another thread is either in
    // the answer or still in the set, not lost between the two.
    taken.swap(m_xAdded);
    return taken;
}

std::set<std::string> CHalvornPresetPackRegistry::TakeAllHidden()
{
    std::lock_guard<std::mutex> lock(m_xMutex);
    std::set<std::string> taken;
    taken.swap(m_xHidden);
    return taken;
}

void CHalvornPresetPackRegistry::ReplaceAdded(std::set<std::string> names)
{
    std::lock_guard<std::mutex> lock(m_xMutex);
    // No check against the known packs here: the names may arrive before the database has
    // registered them.
    m_xAdded.swap(names);
}

void CHalvornPresetPackRegistry::ReplaceHidden(std::set<std::string> names)
{
    std::lock_guard<std::mutex> lock(m_xMutex);
    m_xHidden.swap(names);
}

bool CHalvornPresetPackRegistry::IsPackAdded(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(m_xMutex);
    return m_xKnown.count(name) && m_xAdded.count(name);
}

bool CHalvornPresetPackRegistry::IsPackHidden(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(m_xMutex);
    return m_xKnown.count(name) && m_xHidden.count(name);
}

std::set<std::string> CHalvornPresetPackRegistry::GetUnassignedPacks() const
{
    std::lock_guard<std::mutex> lock(m_xMutex);
    std::set<std::string> result;
    // Known {A, B, C} with A added and B hidden gives {C}. Added and hidden are independent sets,
    // so one name can be in both.
    for (const std::string& name : m_xKnown)
        if (!m_xAdded.count(name) && !m_xHidden.count(name))
            result.insert(name);
    return result;
}

bool CHalvornPresetPackRegistry::HasUnassignedPacks() const
{
    // Takes no lock itself, because GetUnassignedPacks locks the same non-recursive mutex.
    return !GetUnassignedPacks().empty();
}

std::set<std::string> CHalvornPresetPackRegistry::GetAdded() const
{
    std::lock_guard<std::mutex> lock(m_xMutex);
    return m_xAdded;
}

std::set<std::string> CHalvornPresetPackRegistry::GetHidden() const
{
    std::lock_guard<std::mutex> lock(m_xMutex);
    return m_xHidden;
}

void CHalvornPresetPackRegistry::ClearForTests()
{
    std::lock_guard<std::mutex> lock(m_xMutex);
    m_xKnown.clear();
    m_xAdded.clear();
    m_xHidden.clear();
}
