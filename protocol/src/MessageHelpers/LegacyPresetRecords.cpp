/*
 * Holds the operations of the legacy preset record that need no model: setting parameter and
 * extended-feature entries, splitting and joining custom names, and telling test presets apart by
 * their tag. Entries live in parallel vectors of indices, names and values, and both setters go
 * through SetEntry so that the three stay aligned.
 */
#include "LegacyPresetRecords.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace Halvorn {

const char* const kLegacyCustomNamesSeparator = " ### ";
const char* const kLegacyTestPresetTag = "HALVORN: TEST PRESET";
const char* const kLegacyDifferencePluginIds[kLegacyDifferencePluginIdCount] = {"vdfr", "tqsm", "zbkh"};

bool IsLegacyDifferencePluginId(const std::string& pluginId)
{
    for (const char* code : kLegacyDifferencePluginIds)
        if (pluginId == code)
            return true;
    return false;
}

namespace {

// Position k in all three vectors describes one entry, so they must grow together. A repeated
// index overwrites the name and value at its first position, which keeps the order of first
// appearance.
template <class T>
void SetEntry(std::vector<int32_t>& indices, std::vector<std::string>& names, std::vector<T>& values, int32_t index,
              const std::string& name, T value)
{
    const auto found = std::find(indices.begin(), indices.end(), index);
    if (found == indices.end()) {
        indices.push_back(index);
        names.push_back(name);
        values.push_back(value);
        return;
    }
    const size_t k = static_cast<size_t>(found - indices.begin());
    names[k] = name;
    values[k] = value;
}

} // namespace

bool CHalvornLegacyPresetMetadata::IsTestPreset() const
{
    return std::find(tags.begin(), tags.end(), kLegacyTestPresetTag) != tags.end();
}

const std::string& CHalvornLegacyPresetMetadata::ReportedCollection() const
{
    return IsTestPreset() ? test_preset_collection : collection;
}

CHalvornLegacyPreset::CHalvornLegacyPreset(std::string pluginName, std::string pluginId, std::string pluginVersion,
                                           std::string presetName, std::vector<std::string> tags,
                                           std::string description, CHalvornModelWithEngine* model)
    : m_strPluginName(std::move(pluginName)),
      m_strPluginId(std::move(pluginId)),
      m_strPluginVersion(std::move(pluginVersion)),
      m_pModel(model)
{
    m_xMetadata.preset_name = std::move(presetName);
    m_xMetadata.tags = std::move(tags);
    m_xMetadata.description = std::move(description);
}

void CHalvornLegacyPreset::SetParameter(int32_t index, const std::string& name, float value)
{
    SetEntry(m_viParameterIndices, m_vstrParameterNames, m_vfParameterValues, index, name, value);
}

void CHalvornLegacyPreset::SetExtendedFeature(int32_t index, const std::string& name, float value)
{
    SetEntry(m_viExtendedFeatureIndices, m_vstrExtendedFeatureNames, m_vfExtendedFeatureValues, index, name, value);
}

void CHalvornLegacyPreset::SetCustomNames(const std::string& text)
{
    const std::string separator = kLegacyCustomNamesSeparator;
    m_vstrCustomNames.clear();
    size_t start = 0;
    // "Amp ### Gain" gives "Amp" and "Gain". The text after the last separator is added below,
    // even when empty, so a trailing separator yields a final empty name and the list has at least
    // one element.
    for (size_t found = text.find(separator); found != std::string::npos; found = text.find(separator, start)) {
        m_vstrCustomNames.push_back(text.substr(start, found - start));
        start = found + separator.size();
    }
    m_vstrCustomNames.push_back(text.substr(start));
}

std::string CHalvornLegacyPreset::GetCustomNamesText() const
{
    const std::string separator = kLegacyCustomNamesSeparator;
    std::string text;
    for (const std::string& name : m_vstrCustomNames)
        text += name + separator;
    // No names at all, or a single empty one, leave at most one separator in text, and both give
    // an empty result. Otherwise just the last separator is cut: "Amp ### Gain ### " becomes "Amp
    // ### Gain".
    return text.size() <= separator.size() ? std::string() : text.substr(0, text.size() - separator.size());
}

} // namespace Halvorn
