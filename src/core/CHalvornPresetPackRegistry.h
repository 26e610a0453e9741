// The process-wide registry of preset packs: the packs the preset database found (known), the
// ones the user added and the ones the user hid. Shared by every instance of the process and by
// the preset database's scanning thread, so every read and change happens under its mutex; the
// mutex is never held while settings are saved or the preset manager is called.
#pragma once

#include <mutex>
#include <set>
#include <string>

class CHalvornPresetPackRegistry
{
public:
    static CHalvornPresetPackRegistry& Get();

    // Inserts a non-empty name into the known packs.
    void RegisterPresetPack(const std::string& name);
    bool IsKnown(const std::string& name) const;

    // Changes of the added and hidden sets; each answers whether the name is a known pack and
    // the set changed.
    bool Add(const std::string& name);
    bool RemoveAdded(const std::string& name);
    bool Hide(const std::string& name);
    bool Unhide(const std::string& name);
    // Empties a set and answers what it held.
    std::set<std::string> TakeAllAdded();
    std::set<std::string> TakeAllHidden();

    // Replace a whole set (the settings-backed restore at an instance's construction).
    void ReplaceAdded(std::set<std::string> names);
    void ReplaceHidden(std::set<std::string> names);

    bool IsPackAdded(const std::string& name) const;
    bool IsPackHidden(const std::string& name) const;
    bool HasUnassignedPacks() const;
    std::set<std::string> GetUnassignedPacks() const;
    std::set<std::string> GetAdded() const;
    std::set<std::string> GetHidden() const;

    // Tests start each case from an empty registry.
    void ClearForTests();

private:
    mutable std::mutex m_xMutex;
    std::set<std::string> m_xKnown;
    std::set<std::string> m_xAdded;
    std::set<std::string> m_xHidden;
};
