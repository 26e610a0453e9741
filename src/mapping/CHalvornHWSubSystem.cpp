/*
 * Builds the records of module slots, with the plug-in's executable looked up through the provider
 * or with its path left empty, and makes the pair of input and output slots.
 */
#include "CHalvornHWSubSystem.h"

#include "CHalvornHWMapping.h"
#include "HalvornMapLookup.h"

// The path is initialised first because it is declared before the name, so the lookup must take
// the argument sName and not m_sName.
CHalvornHWSubSystem::CHalvornHWSubSystem(const std::string& sPluginKey, const std::string& sName,
                                         const std::string& sGroup, int32_t iSelectorParamBase,
                                         IHalvornMapLookup& xProvider)
    : m_sPluginPath(xProvider.FindPluginBinary(sName, 1)),
      m_sName(sName),
      m_sPluginKey(sPluginKey),
      m_sGroup(sGroup),
      m_iSelectorParamBase(iSelectorParamBase)
{
}

CHalvornHWSubSystem::CHalvornHWSubSystem(const std::string& sPluginKey, const std::string& sName,
                                         const std::string& sGroup, int32_t iSelectorParamBase)
    : m_sName(sName), m_sPluginKey(sPluginKey), m_sGroup(sGroup), m_iSelectorParamBase(iSelectorParamBase)
{
}

std::vector<CHalvornHWSubSystem> MakeExtendedFeatureSubSystems(IHalvornMapLookup& xProvider)
{
    std::vector<CHalvornHWSubSystem> slots;
    slots.emplace_back(kProcessingBlockKey, "Halvorn Input Output", "ExtendedFeaturesSubPlugins", 20, xProvider);
    slots.emplace_back(kProcessingBlockKey, "Halvorn Input Output", "ExtendedFeaturesSubPlugins", 20, xProvider);
    // Key, name, group and selector base are equal in both slots; the layer alone lets a query by
    // key and layer tell them apart.
    slots[0].m_sLayer = "Default";
    slots[1].m_sLayer = "Output";
    return slots;
}
