// One module slot of the multi-module engine as the mapping describes it: the plug-in it holds
// (key and executable path), the layer of the maps that apply to it, its selector parameter and
// the slot's run-time state, which the engine writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class IHalvornMapLookup;

class CHalvornHWSubSystem
{
public:
    // Stores the four arguments and finds the plug-in's executable (sub-plug-in package format);
    // the path stays empty when the plug-in is not installed.
    CHalvornHWSubSystem(const std::string& sPluginKey, const std::string& sName, const std::string& sGroup,
                        int32_t iSelectorParamBase, IHalvornMapLookup& xProvider);
    // The same without a plug-in lookup: the path stays empty.
    CHalvornHWSubSystem(const std::string& sPluginKey, const std::string& sName, const std::string& sGroup,
                        int32_t iSelectorParamBase);
    virtual ~CHalvornHWSubSystem() = default;
    CHalvornHWSubSystem(const CHalvornHWSubSystem&) = default;
    CHalvornHWSubSystem& operator=(const CHalvornHWSubSystem&) = default;

    int32_t m_iPluginHandle = -1;
    std::string m_sPluginPath;
    std::string m_sName;
    std::string m_sPluginKey;
    std::string m_sGroup;
    int32_t m_iSelectorParamBase = 0;
    bool m_bBypassed = false;
    std::string m_sLayer = "<standard>";
    int32_t m_iLoadResult = 0;
    int32_t m_iListIndex = -1;
};

// The two built-in slots of the extended features' input and output blocks, input first.
std::vector<CHalvornHWSubSystem> MakeExtendedFeatureSubSystems(IHalvornMapLookup& xProvider);
