/*
 * Turns each preset request into stored data, an action code and one notification, so that an
 * observer can read back what is wanted while it is being notified. The setters share one code
 * field, and each later call overwrites it. The queries at the end raise no notification: two go
 * to the preset manager if one is set, the others to the process-wide pack registry.
 */
#include "CHalvornPresetActions.h"

#include "CHalvornPresetManager.h"
#include "CHalvornPresetPackRegistry.h"

void CHalvornPresetActions::SendAction(int32_t code)
{
    // The code must be in place before Notify, because observers read it from inside that call.
    // For the same reason callers store their data before coming here.
    m_iPresetActionCode = code;
    Notify(kPresetActionFlag);
}

void CHalvornPresetActions::SendPresetAction1(const StringList& list)
{
    m_vListA = list;
    SendAction(1);
}

void CHalvornPresetActions::SetLoadedPreset(const Halvorn::PresetMetadata& metadata)
{
    m_sCurrentPresetUUID = metadata.uuid;
    m_xPresetMetadata = metadata;
    SendAction(2);
}

void CHalvornPresetActions::SetPresetUUIDFromMetadata(const StringMap& metadata)
{
    const auto uuid = metadata.find("UUID");
    // Takes the first text under "UUID": the texts "a1", "b2" give "a1". A missing key or an empty
    // list clears the current UUID, and action 3 is still sent.
    m_sCurrentPresetUUID = uuid != metadata.end() && !uuid->second.empty() ? uuid->second.front() : std::string();
    m_xMetadataMap = metadata;
    SendAction(3);
}

void CHalvornPresetActions::SendPresetAction4(const StringList& list)
{
    m_vListH = list;
    SendAction(4);
}

void CHalvornPresetActions::SetCurrentPresetUUID(const std::string& uuid)
{
    m_sCurrentPresetUUID = uuid;
    SendAction(kLoadPresetCode);
    // Runs after Notify has returned, whatever it answered, so the hook sees the state the
    // observers left behind.
    CurrentPresetUUIDSet();
}

void CHalvornPresetActions::SendPresetAction6(const MetadataList& list)
{
    m_vListC = list;
    SendAction(6);
}

void CHalvornPresetActions::SendPresetAction9(const StringMap& map)
{
    m_xMapE = map;
    SendAction(9);
}

void CHalvornPresetActions::SendPresetAction11(const std::string& text)
{
    m_sTextJ = text;
    SendAction(11);
}

void CHalvornPresetActions::SendPresetAction16(const std::string& text)
{
    m_sTextF = text;
    SendAction(16);
}

void CHalvornPresetActions::SendPresetAction17(const StringList& listK, const StringList& listL)
{
    // Both lists are stored before the single notification, so an observer never sees a new list K
    // beside an old list L.
    m_vListK = listK;
    m_vListL = listL;
    SendAction(17);
}

void CHalvornPresetActions::SendPresetAction21(const MetadataList& list)
{
    m_vListM = list;
    SendAction(21);
}

void CHalvornPresetActions::SendPresetAction22(const std::vector<StringMap>& list)
{
    m_vListN = list;
    SendAction(22);
}

void CHalvornPresetActions::ClearCurrentPreset()
{
    // Only the UUID is cleared; the metadata record and map keep their last contents.
    m_sCurrentPresetUUID.clear();
    SendAction(25);
}

void CHalvornPresetActions::SendPresetAction26(const StringList& list)
{
    m_vListB = list;
    SendAction(26);
}

void CHalvornPresetActions::SendPresetAction28(const StringList& list, bool notify)
{
    m_vListI = list;
    if (notify)
        SendAction(28);
}

void CHalvornPresetActions::SendPresetAction30(const std::string& text)
{
    m_sTextG = text;
    SendAction(30);
}

CHalvornPresetActions::StringList CHalvornPresetActions::TakeListH()
{
    StringList taken;
    // Swapping with an empty list moves the texts out without copying, and a second call returns
    // an empty list until action 4 stores a new one.
    taken.swap(m_vListH);
    return taken;
}

Halvorn::PresetMetadata CHalvornPresetActions::GetPresetMetadataFor(const std::string& uuid) const
{
    if (!m_pPresetManager || uuid.empty())
        return Halvorn::PresetMetadata {};
    return m_pPresetManager->GetPresetMetadata(uuid);
}

std::map<std::string, Halvorn::PresetMetadata> CHalvornPresetActions::CollectPresetsFor(const std::string& key) const
{
    if (!m_pPresetManager || key.empty())
        return {};
    return m_pPresetManager->CollectPresets(key);
}

bool CHalvornPresetActions::IsPackAdded(const std::string& name) const
{
    return CHalvornPresetPackRegistry::Get().IsPackAdded(name);
}

bool CHalvornPresetActions::IsPackHidden(const std::string& name) const
{
    return CHalvornPresetPackRegistry::Get().IsPackHidden(name);
}

bool CHalvornPresetActions::HasUnassignedPacks() const
{
    return CHalvornPresetPackRegistry::Get().HasUnassignedPacks();
}

std::set<std::string> CHalvornPresetActions::GetUnassignedPacks() const
{
    return CHalvornPresetPackRegistry::Get().GetUnassignedPacks();
}

std::set<std::string> CHalvornPresetActions::CollectRegisteredStrings() const
{
    return CHalvornPresetPackRegistry::Get().GetAdded();
}

std::set<std::string> CHalvornPresetActions::GetHiddenPacks() const
{
    return CHalvornPresetPackRegistry::Get().GetHidden();
}
