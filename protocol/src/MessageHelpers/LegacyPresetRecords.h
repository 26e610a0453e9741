// The in-memory form of a preset of the older format: the identity of the plug-in that made it,
// its parameter and extended-feature values with names, the opaque stored state, sub-module
// records of hosted plug-ins, and a block of descriptive metadata. Older preset files and
// bundles, the multistates inside older chunks and the default-program command all arrive as
// these records (LegacyPresetFile.h reads them); the plug-in core captures them from its model
// and applies them back, and converts them into the current records (HalvornLegacyImport.h).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CHalvornModelWithEngine;

namespace Halvorn {

// Joins and splits the custom names of a sub-module: module name, then " ### " and each name.
extern const char* const kLegacyCustomNamesSeparator;
// The tag that marks a test preset, and the collection reported for one.
extern const char* const kLegacyTestPresetTag;
// The 4-character plug-in codes of the other products whose records hold only the parameters that
// differ from the default program (the older "Diff" parameter data). None of them is a code of
// ours; a record captured under one of them is a difference record.
constexpr int kLegacyDifferencePluginIdCount = 3;
extern const char* const kLegacyDifferencePluginIds[kLegacyDifferencePluginIdCount];
bool IsLegacyDifferencePluginId(const std::string& pluginId);
// Parameters whose current value lies closer than this to the default program are left out of a
// difference record.
constexpr float kLegacyDifferenceThreshold = 0.0000001f;

class CHalvornLegacyPresetMetadata
{
public:
    bool IsTestPreset() const;
    // The test-preset collection for a test preset, else the collection.
    const std::string& ReportedCollection() const;

    std::string uuid;
    bool user_preset = false;
    std::string preset_name;
    std::string description;
    std::string collection;
    std::string image_checksum;
    float rank = 0.6f;
    int32_t category = 0;
    int32_t colour = 0;
    std::vector<std::string> tags;
    std::string test_preset_collection = "Test Presets";
};

class CHalvornLegacyPreset
{
public:
    CHalvornLegacyPreset() = default;
    // A sub-module record: identity, preset name, tags and description; the rest at defaults.
    CHalvornLegacyPreset(std::string pluginName, std::string pluginId, std::string pluginVersion,
                         std::string presetName, std::vector<std::string> tags, std::string description,
                         CHalvornModelWithEngine* model);
    virtual ~CHalvornLegacyPreset() = default;
    CHalvornLegacyPreset(const CHalvornLegacyPreset&) = default;
    CHalvornLegacyPreset& operator=(const CHalvornLegacyPreset&) = default;

    // The first entry of index gets value and name; without one, the entry is appended.
    void SetParameter(int32_t index, const std::string& name, float value);
    void SetExtendedFeature(int32_t index, const std::string& name, float value);
    void AddSubModule(const CHalvornLegacyPreset& subModule) { m_vSubModules.push_back(subModule); }
    // Splits text at each separator; empty text gives one empty name.
    void SetCustomNames(const std::string& text);
    // Every name followed by the separator, less the last separator.
    std::string GetCustomNamesText() const;

    // Model-bound operations (defined in the plug-in core). InitFromModel with a null model only
    // binds it. ApplyToModel and ApplyDefaultValues need a bound model and do nothing without one.
    void InitFromModel(CHalvornModelWithEngine* model);
    void ApplyToModel(int32_t target);
    void ApplyDefaultValues();

    // The number of parameter entries (the three lists are always of this length).
    size_t ParameterEntryCount() const { return m_viParameterIndices.size(); }
    size_t ExtendedFeatureEntryCount() const { return m_viExtendedFeatureIndices.size(); }

    int32_t m_iDifferenceFlag = 0;
    std::string m_strPluginName;
    std::string m_strPluginId;
    std::string m_strPluginVersion;
    CHalvornModelWithEngine* m_pModel = nullptr;  // not owned
    std::string m_vStoredState;
    std::vector<std::string> m_vstrParameterNames;
    std::vector<float> m_vfParameterValues;
    std::vector<int32_t> m_viParameterIndices;
    std::vector<CHalvornLegacyPreset> m_vSubModules;
    std::map<int32_t, int32_t> m_mExternalParameters;
    std::string m_strMapFile;
    std::vector<std::string> m_vstrCustomNames;
    float m_fRank = 0.0f;
    int32_t m_iSubPluginIndex = -1;
    int32_t m_iSubSystemCollection = -1;
    std::vector<std::string> m_vstrExtendedFeatureNames;
    std::vector<float> m_vfExtendedFeatureValues;
    std::vector<int32_t> m_viExtendedFeatureIndices;
    CHalvornLegacyPresetMetadata m_xMetadata;
    int32_t m_iProgramCount = -1;
    int32_t m_iParameterCount = -1;
    int32_t m_iProgramNumber = -1;
};

// One plug-in state of an older chunk: a legacy preset with its image and whether it holds the
// product's defaults rather than stored data.
class CHalvornLegacyMultistate : public CHalvornLegacyPreset
{
public:
    // Default flag set, image emptied, then the preset part captured from the model.
    void InitFromModel(CHalvornModelWithEngine* model);

    std::string m_vImage;
    bool m_bDefault = false;
};

} // namespace Halvorn
