// One named, typed setting of the settings store: key, description, type, the current value and
// the attributes a settings view uses to present it. A plain value type, copied whole; the store
// keeps the copies it hands out by reference, and callers change values through the setters.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CHalvornSettingDefinition
{
public:
    // Type codes, stored as signed 32-bit values.
    enum Type : int32_t { NONE = 0, BOOLEAN = 1, INTEGER = 2, INTEGER_LIST = 3, STRING_LIST = 4, STRING = 5 };

    static constexpr int32_t kDefaultSection = 12;

    // A default-constructed definition is the "UNKNOWN" definition that failed lookups return.
    CHalvornSettingDefinition();

    static CHalvornSettingDefinition MakeBoolean(const std::string& key, const std::string& description, bool value);
    static CHalvornSettingDefinition MakeInteger(const std::string& key, const std::string& description, int32_t value);
    static CHalvornSettingDefinition MakeIntegerList(const std::string& key, const std::string& description,
                                                     const std::vector<int32_t>& values);
    static CHalvornSettingDefinition MakeStringList(const std::string& key, const std::string& description,
                                                    const std::vector<std::string>& values);
    static CHalvornSettingDefinition MakeString(const std::string& key, const std::string& description,
                                                const std::string& value);

    // Values. The setters change the value in memory only; SaveAllGroups persists it.
    std::string GetKey() const { return m_strKey; }
    std::string GetDescription() const { return m_strDescription; }
    int32_t GetType() const { return m_iType; }
    bool GetBool() const { return m_bValue; }
    int32_t GetInt() const { return m_iValue; }
    std::string GetString() const { return m_strValue; }
    std::vector<int32_t> GetIntList() const { return m_viValues; }
    std::vector<std::string> GetStringList() const { return m_vstrValues; }
    void SetInt(int32_t value);
    void SetString(const std::string& value);
    void SetIntList(const std::vector<int32_t>& values);
    void SetStringList(const std::vector<std::string>& values);

    // Presentation attributes: set when a setting is defined, never stored in a file.
    bool IsHidden() const { return m_bHidden; }
    void SetHidden(bool hidden) { m_bHidden = hidden; }
    int32_t GetSection() const { return m_iSection; }
    void SetSection(int32_t section) { m_iSection = section; }
    int32_t GetKind() const { return m_iKind; }
    const std::map<int32_t, std::string>& GetOptions() const { return m_mapOptions; }
    // A setting chosen among option texts (kind 1).
    void SetOptions(const std::map<int32_t, std::string>& options);
    int32_t GetGroupId() const { return m_iGroupId; }
    std::string GetGroupLabel() const { return m_strGroupLabel; }
    // Membership of an exclusive group (1 or 2) with its label.
    void SetExclusiveGroup(int32_t id, const std::string& label);

private:
    friend class CHalvornSettingsStore;

    std::string m_strKey;
    std::string m_strDescription;
    int32_t m_iType = NONE;
    bool m_bValue = false;
    int32_t m_iValue = -1;
    std::string m_strValue;
    std::vector<int32_t> m_viValues;
    std::vector<std::string> m_vstrValues;
    bool m_bHidden = false;
    std::string m_strGroupLabel;
    std::map<int32_t, std::string> m_mapOptions;
    int32_t m_iKind = 0;
    int32_t m_iSection = kDefaultSection;
    int32_t m_iGroupId = 0;

    // Bookkeeping of the store: the value was changed through a setter (or an adjustment of the
    // store) since it was last loaded from or saved to the group's file. A save writes only such
    // values over what the file holds.
    bool m_bChanged = false;
};
