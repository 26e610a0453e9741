// The settings of one plug-in instance, in four groups (the product's own and the Global, Preset
// Collection and Hybrid Platform groups shared by all of the maker's plug-ins), persisted in one
// preferences file per group. The effect creates the store; everything else reaches it through the
// model, looks settings up by key, changes values in memory and asks the store to save.
//
// A lookup re-reads the group's file, so values saved by other instances are seen. A save merges
// into the file as it is at that moment: it writes the values this instance changed (and the
// values of settings the file does not hold yet), and keeps everything else the file holds, so no
// instance writes defaults over settings that another product or process stored.
#pragma once

#include <cstdint>
#include <deque>
#include <set>
#include <string>

#include "CHalvornSettingDefinition.h"
#include "HalvornProductSettings.h"

struct PluginFormatSettings;  // the plug-in format settings record of the engine

class CHalvornSettingsStore
{
public:
    enum Group : int32_t { PRODUCT = 0, GLOBAL = 1, PRESET_COLLECTION = 2, HYBRID_PLATFORM = 3 };

    // Registers this product's settings, using the process's product record.
    CHalvornSettingsStore(int32_t iFormatCode, const PluginFormatSettings* pFormatSettings);
    // The same for the given product record (tests build one per deliverable).
    CHalvornSettingsStore(int32_t iFormatCode, const PluginFormatSettings* pFormatSettings,
                          const Halvorn::Settings::ProductSettingsConfig& product);
    // Frees the definitions; writes nothing.
    ~CHalvornSettingsStore();

    CHalvornSettingsStore(const CHalvornSettingsStore&) = delete;
    CHalvornSettingsStore& operator=(const CHalvornSettingsStore&) = delete;

    // The first definition of key in the group, after loading the value the group's file holds
    // for it. Never fails: an unknown group or key gives the "UNKNOWN" definition. The reference
    // stays valid while the store lives; use it at once, the next lookup reloads the value.
    CHalvornSettingDefinition& FindSetting(const std::string& key, int32_t group);
    CHalvornSettingDefinition& FindProductSetting(const std::string& key) { return FindSetting(key, PRODUCT); }
    CHalvornSettingDefinition& FindGlobalSetting(const std::string& key) { return FindSetting(key, GLOBAL); }
    CHalvornSettingDefinition& FindPresetCollectionSetting(const std::string& key)
    {
        return FindSetting(key, PRESET_COLLECTION);
    }
    CHalvornSettingDefinition& FindHybridPlatformSetting(const std::string& key)
    {
        return FindSetting(key, HYBRID_PLATFORM);
    }

    // Appends a copy to the product group. A key the group already has keeps its definition.
    void AddProductSetting(const CHalvornSettingDefinition& definition);

    // Writes one group's preferences file; true when the file was replaced (or, for a group with
    // no settings, left as another product wrote it).
    bool WriteGroupFile(int32_t group);
    // Writes Global, Preset Collection, Hybrid Platform, then the product group; stops at the first
    // failure and answers false.
    bool SaveAllGroups();

    // The definitions of a group in registration order (null for an unknown group), and the
    // group's file name without extension (empty for an unknown group).
    const std::deque<CHalvornSettingDefinition>* GetGroupDefinitions(int32_t group) const;
    std::string GetGroupFileName(int32_t group) const;

    static const char* const kGlobalGroupName;
    static const char* const kPresetCollectionGroupName;
    static const char* const kHybridPlatformGroupName;

private:
    std::deque<CHalvornSettingDefinition>* GroupList(int32_t group);
    void RegisterSettings(int32_t iFormatCode);
    CHalvornSettingDefinition& Register(int32_t group, const CHalvornSettingDefinition& definition, bool bLookUp);
    void LoadValue(CHalvornSettingDefinition& definition, int32_t group);
    void Report(const std::string& text);

    std::deque<CHalvornSettingDefinition> m_lstProduct;
    std::deque<CHalvornSettingDefinition> m_lstGlobal;
    std::deque<CHalvornSettingDefinition> m_lstPresetCollection;
    std::deque<CHalvornSettingDefinition> m_lstHybridPlatform;
    CHalvornSettingDefinition m_xUnknown;
    const PluginFormatSettings* m_pFormatSettings;
    Halvorn::Settings::ProductSettingsConfig m_xProduct;
    std::set<std::string> m_setReported;  // problems reported once per store
};
