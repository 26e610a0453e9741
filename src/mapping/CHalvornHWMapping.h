// Which plug-in parameter and meter sits on which control of the surface. A mapping holds its
// own copy of every page table found in the controller map files (JSON and text form) beside
// the sub-plug-in packages, and answers queries on them without a lock. Reading the map files is
// slow, so the first mapping of a process fills a process-wide cache under an exclusive lock and
// every later mapping of the same search (mode, folders, and the base name of the map source's
// bundle map files, or no source) copies it under a shared one. The cache is filled only by a
// search that completed; a failed search leaves it as it was.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "CHalvornHWParameter.h"
#include "CHalvornHWSubSystem.h"
#include "CHalvornPluginPagetable.h"
#include "PluginFormatSettings.h"
#include "HalvornMapLookup.h"
#include "PluginInformation.h"

// The plug-in key of the input and output processing blocks that the extended features add as the
// last two modules.
inline constexpr const char* kProcessingBlockKey = "olgw";

// What a product contributes to its mappings (no product of the family has one). Besides the
// modules, a source lists the surface parameters and meters of a multi-module engine, the
// collections of modules it offers, and resolves its custom (multi-control) parameters by name;
// every answer but the first two is neutral unless the product's source says otherwise.
class IHalvornHWMapSource
{
public:
    virtual ~IHalvornHWMapSource() = default;
    // Base name (without extension) of the map file each sub-plug-in bundle carries.
    virtual std::string GetMapFileBaseName() = 0;
    virtual void GetSubSystems(const PluginFormatSettings& xSettings, std::vector<CHalvornHWSubSystem>& vxOut) = 0;

    // The surface parameters (host parameter i is parameter i) and the surface meters.
    virtual std::vector<CHalvornHWParameter> GetParameterList() { return {}; }
    virtual std::vector<CHalvornHWParameter> GetMeterList() { return {}; }
    // The collections of modules the product offers; the preloader reads their keys.
    virtual std::vector<std::vector<CHalvornHWSubSystem>> GetCollectionList() { return {}; }
    // The hosted parameters (index to value, ascending) that a custom parameter drives for a
    // surface value.
    virtual std::map<int32_t, float> ResolveCustom(const std::string& sCustomName, int32_t iTarget, float fValue)
    {
        return {};
    }
    virtual std::string GetCustomLabel(const std::string& sCustomName, int32_t iMaxLength) { return {}; }
    virtual std::string GetCustomDisplay(const std::string& sCustomName, int32_t iMaxLength) { return {}; }
    virtual std::string GetCustomDisplayForValue(const std::string& sCustomName, int32_t iMaxLength, float fValue)
    {
        return {};
    }
    virtual bool ParseCustom(const std::string& sCustomName, const std::string& sText, float* pfValue) { return false; }
    virtual std::string GetCustomName(const std::string& sCustomName, int32_t iMaxLength) { return {}; }
    // Four operations of the product's own that its engine passes on unchanged.
    virtual int MappingSourceCallA(int iA, int iB) { return 0; }
    virtual int MappingSourceCallB(int iA, int iB) { return 0; }
    virtual int MappingSourceCallC(int iA, int iB) { return 0; }
    virtual int MappingSourceCallD(int iA, int iB) { return 0; }
};

// The product's built-in mapping source, a new object the caller owns (the installed product
// hook's); none in every product of the family. Every owner of a mapping builds it with this one.
IHalvornHWMapSource* ProductHWMappingSource();

// Where the map files are looked for. The product passes the OS layer's folders (the sub-plug-in
// package folder and the ApolloMaps folder); tests pass temporary ones.
struct HWMapFolders {
    std::string m_sPackageFolder;
    std::string m_sApolloMapsFolder;
    static HWMapFolders FromLookup(IHalvornMapLookup& xLookup);
    bool operator==(const HWMapFolders& o) const
    {
        return m_sPackageFolder == o.m_sPackageFolder && m_sApolloMapsFolder == o.m_sApolloMapsFolder;
    }
};

class CHalvornHWMapping
{
public:
    // Reads a map file's whole text; false when it cannot be read. Replaceable for tests.
    using FileReader = std::function<bool(const std::string& sPath, std::string* pText)>;

    // Takes ownership of the map source (may be null) and loads the maps of the OS layer's folders.
    explicit CHalvornHWMapping(IHalvornHWMapSource* pSource);
    // The same with the lookup and folders given; the lookup must outlive the mapping.
    CHalvornHWMapping(IHalvornHWMapSource* pSource, IHalvornMapLookup& xLookup, const HWMapFolders& xFolders,
                      int32_t iSearchMode = 0, const std::vector<std::string>& vsExplicitFiles = {},
                      const FileReader& fnReader = {});
    // Over the page tables given (no map file is read); the lookup must outlive the mapping.
    CHalvornHWMapping(IHalvornHWMapSource* pSource, IHalvornMapLookup& xLookup,
                      std::vector<CHalvornPluginPagetable> vxPagetables);
    virtual ~CHalvornHWMapping();
    // The four operations of the map source that follow its module slots, passed through with
    // their arguments and answers unchanged; without a source they answer empty. The framework
    // itself does not call them.
    virtual std::vector<CHalvornHWParameter> GetParameterList();
    virtual std::vector<CHalvornHWParameter> GetMeterList();
    virtual std::vector<std::vector<CHalvornHWSubSystem>> GetCollectionList();
    virtual std::map<int32_t, float> ResolveCustom(const std::string& sCustomName, int32_t iTarget, float fValue);
    CHalvornHWMapping(const CHalvornHWMapping&) = delete;
    CHalvornHWMapping& operator=(const CHalvornHWMapping&) = delete;

    // Queries ("<standard>" names the layer "Default"); the first matching page table answers.
    bool HasPagetable(const std::string& sKey, const std::string& sLayer) const;
    std::vector<CHalvornParamMapValue> GetParameterMaps(const std::string& sKey, const std::string& sLayer) const;
    std::vector<CHalvornParamMapValue> GetMeterMaps(const std::string& sKey, const std::string& sLayer) const;
    std::string GetDisplayName(const std::string& sKey, const std::string& sLayer, bool bLong) const;
    bool GetPagetableFlag(const std::string& sKey, const std::string& sLayer) const;
    std::string GetPluginPath(const std::string& sKey) const;
    std::set<std::string> GetPluginKeys() const;
    std::map<std::string, std::string> GetPluginMapNames() const;
    const std::vector<CHalvornPluginPagetable>& GetPagetables() const { return m_vxPagetables; }
    // The product's mapping source; null when the product has none.
    IHalvornHWMapSource* GetMapSource() const { return m_pxMapSource.get(); }

    // The module slots: the map source's, then (with the multi-engine flag) the two built-in
    // input and output slots.
    std::vector<CHalvornHWSubSystem> GetSubSystems(const PluginFormatSettings& xSettings) const;

    // The plug-in information read for a plug-in id while its bundle's maps were loaded.
    static bool FindPluginInformation(const std::string& sPluginId, Halvorn::PluginInformationResult* pOut);

    // Largest map file read; a larger one is skipped like an unreadable one.
    static constexpr size_t kMaxMapFileBytes = 8u << 20;
    // Tests only: forget the process-wide cache and information table.
    static void ClearCacheForTests();

private:
    void LoadMaps(IHalvornMapLookup& xLookup, const HWMapFolders& xFolders, int32_t iSearchMode,
                  const std::vector<std::string>& vsExplicitFiles, const FileReader& fnReader);
    const CHalvornPluginPagetable* Find(const std::string& sKey, const std::string& sLayer) const;
    void BuildIndex();

    std::unique_ptr<IHalvornHWMapSource> m_pxMapSource;
    std::vector<CHalvornPluginPagetable> m_vxPagetables;
    // The first page table of each key and of each key and layer, so a query is one hash lookup
    // instead of a scan over every map installed.
    std::unordered_map<std::string, size_t> m_xFirstByKey;
    std::unordered_map<std::string, size_t> m_xFirstByKeyAndLayer;
    IHalvornMapLookup* m_pLookup = nullptr;
    std::unique_ptr<class CHalvornOS> m_pOwnedOS;
    std::unique_ptr<HalvornProviderMapLookup> m_pOwnedLookup;
};
