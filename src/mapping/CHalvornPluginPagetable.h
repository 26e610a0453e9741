// A page table: one plug-in's entry in a controller map (one layer of it), with its names, a few
// plug-in-wide levels and switches, and its ordered parameter and meter entries. Built from a
// JSON map file's entry (BuildPagetablesFromMapFile) or field by field by the text-map reader;
// a plain copyable value once built.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "CHalvornParamMapValue.h"
#include "Halvorn.File.QRC.pb.h"

namespace Halvorn::File::MXMap {
class File;
class PluginPagetable;
}
class IHalvornMapLookup;

class CHalvornPluginPagetable
{
public:
    CHalvornPluginPagetable() = default;
    // From a map file's entry (thumbnails come from the process-wide thumbnail table).
    CHalvornPluginPagetable(const Halvorn::File::MXMap::PluginPagetable& xEntry, const std::string& sSourcePath,
                            int32_t iFormat);
    // Field by field, as the text-map reader builds it.
    CHalvornPluginPagetable(const std::string& sPluginId, const std::string& sPluginName,
                            const std::string& sDisplayName, const std::string& sDisplayNameShort, int32_t iMapType,
                            float fAutoMakeup, float fLatencySeconds, float fLinearGainInput, float fLinearGainOutput,
                            const std::string& sMapName, const std::string& sPluginPath,
                            const std::vector<CHalvornParamMapValue>& vxParameters,
                            const std::vector<CHalvornParamMapValue>& vxMeters, int32_t iFormat,
                            bool bExternalThreshold, bool bInputNormalling, bool bOutputNormalling,
                            bool bOverrideParamMapTypeMaster, bool bDoFakeGRMeter, bool bSupportsDryWet,
                            const std::string& sSourcePath);
    virtual ~CHalvornPluginPagetable() = default;
    CHalvornPluginPagetable(const CHalvornPluginPagetable&) = default;
    CHalvornPluginPagetable& operator=(const CHalvornPluginPagetable&) = default;

    // Stores the format and marks every parameter (not the meters) when it is 9.
    void SetFormat(int32_t iFormat);

    // The module tag a preset using this page table carries: shown unless the map asks to leave
    // it out; its text is the long display name, or the plug-in name when that is empty.
    bool IsModuleTagShown() const { return m_bShowModuleTagInPresetCollection; }
    std::string GetModuleTagText() const { return m_sDisplayName.empty() ? m_sPluginName : m_sDisplayName; }

    std::string m_sPluginId;
    std::string m_sPluginName;
    std::string m_sDisplayName;
    std::string m_sDisplayNameShort;
    std::string m_sDescription;
    std::string m_sDescriptionShort;
    std::string m_sMapName;
    std::string m_sPluginPath;
    std::string m_sSourcePath;
    int32_t m_iMapType = -1;
    int32_t m_iVisualization = -1;
    int32_t m_iCollection = -1;
    std::vector<int32_t> m_viCategories;
    float m_fAutoMakeup = 0.0f;
    float m_fExternalThreshold = 0.0f;
    float m_fSimulationMinVolDb = -72.0f;
    float m_fSimulationMaxVolDb = 0.0f;
    bool m_bDoFakeGRMeter = false;
    float m_fVoltrixLatencySeconds = 0.0f;
    float m_fLinearGainInput = 1.0f;
    float m_fLinearGainOutput = 1.0f;
    bool m_bSupportsDryWet = false;
    bool m_bUseVoltrixInputNormalling = false;
    bool m_bUseVoltrixOutputNormalling = false;
    bool m_bOverrideParamMapTypeMaster = false;
    std::vector<CHalvornParamMapValue> m_vxParameters;
    std::vector<CHalvornParamMapValue> m_vxMeters;
    int32_t m_iFormat = 1;
    bool m_bShowModuleTagInPresetCollection = true;
    bool m_bEstimateDisplayCurves = false;
    bool m_bEstimateGRMeter = false;
    std::vector<uint32_t> m_vuCustomColors;
    bool m_bHasThumbnail = false;
    Halvorn::File::QRC::Image m_xThumbnail;
    int32_t m_iGUIType = 0;
};

// The page tables of one parsed map file, in file order: skipped entries, entries for other
// operating systems, format-9 maps without the UAD-2 plug-in folder, and entries whose plug-in
// is not installed (unless they describe the console, map type 1) are left out. Registers the
// file's thumbnails first (the first image for a plug-in name and version wins for the
// process's life). The provider answers the plug-in lookups.
std::vector<CHalvornPluginPagetable> BuildPagetablesFromMapFile(const Halvorn::File::MXMap::File& xFile,
                                                                const std::string& sSourcePath, int32_t iFormat,
                                                                IHalvornMapLookup& xProvider);
