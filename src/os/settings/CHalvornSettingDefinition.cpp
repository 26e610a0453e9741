/*
 * Builds typed settings and changes their values in memory. Each factory starts from the default
 * definition and fills the key, the description, the type code and the one value field that
 * belongs to that type. The value setters also raise m_bChanged, which decides whether a save
 * writes the value over what the file holds.
 */
#include "CHalvornSettingDefinition.h"

// The type stays NONE, which tells a failed lookup from a setting made by a factory.
CHalvornSettingDefinition::CHalvornSettingDefinition() : m_strKey("UNKNOWN"), m_strDescription("UNKNOWN") {}

CHalvornSettingDefinition CHalvornSettingDefinition::MakeBoolean(const std::string& key, const std::string& description,
                                                                 bool value)
{
    // The field is assigned directly, so m_bChanged stays false and a default does not count as a
    // change. The other value fields keep their initial state: GetInt on this setting gives -1.
    CHalvornSettingDefinition d;
    d.m_strKey = key;
    d.m_strDescription = description;
    d.m_iType = BOOLEAN;
    d.m_bValue = value;
    return d;
}

CHalvornSettingDefinition CHalvornSettingDefinition::MakeInteger(const std::string& key, const std::string& description,
                                                                 int32_t value)
{
    CHalvornSettingDefinition d;
    d.m_strKey = key;
    d.m_strDescription = description;
    d.m_iType = INTEGER;
    d.m_iValue = value;
    return d;
}

CHalvornSettingDefinition CHalvornSettingDefinition::MakeIntegerList(const std::string& key,
                                                                     const std::string& description,
                                                                     const std::vector<int32_t>& values)
{
    CHalvornSettingDefinition d;
    d.m_strKey = key;
    d.m_strDescription = description;
    d.m_iType = INTEGER_LIST;
    d.m_viValues = values;
    return d;
}

CHalvornSettingDefinition CHalvornSettingDefinition::MakeStringList(const std::string& key,
                                                                    const std::string& description,
                                                                    const std::vector<std::string>& values)
{
    CHalvornSettingDefinition d;
    d.m_strKey = key;
    d.m_strDescription = description;
    d.m_iType = STRING_LIST;
    d.m_vstrValues = values;
    return d;
}

CHalvornSettingDefinition CHalvornSettingDefinition::MakeString(const std::string& key, const std::string& description,
                                                                const std::string& value)
{
    CHalvornSettingDefinition d;
    d.m_strKey = key;
    d.m_strDescription = description;
    d.m_iType = STRING;
    d.m_strValue = value;
    return d;
}

// The type is neither checked nor altered, and storing an equal value still counts as a change.
void CHalvornSettingDefinition::SetInt(int32_t value)
{
    m_iValue = value;
    m_bChanged = true;
}

void CHalvornSettingDefinition::SetString(const std::string& value)
{
    m_strValue = value;
    m_bChanged = true;
}

// Replaces the whole list; nothing is merged with the old values.
void CHalvornSettingDefinition::SetIntList(const std::vector<int32_t>& values)
{
    m_viValues = values;
    m_bChanged = true;
}

void CHalvornSettingDefinition::SetStringList(const std::vector<std::string>& values)
{
    m_vstrValues = values;
    m_bChanged = true;
}

// The current value is not compared with the option keys. m_bChanged stays untouched because
// options are never stored.
void CHalvornSettingDefinition::SetOptions(const std::map<int32_t, std::string>& options)
{
    m_mapOptions = options;
    m_iKind = 1;
}

// The id is taken as given; 0 is the initial value of a setting without a group.
void CHalvornSettingDefinition::SetExclusiveGroup(int32_t id, const std::string& label)
{
    m_iGroupId = id;
    m_strGroupLabel = label;
}
