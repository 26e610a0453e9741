/*
 * Finds the map files that describe plug-in page tables, parses them, and answers lookups by
 * plug-in id and layer. Building a mapping either loads page tables through LoadMaps or takes
 * ready-made ones; BuildIndex must then run before any keyed lookup, because those go through its
 * two index maps. LoadMaps shares its result through one process-wide cache guarded by a shared
 * mutex, and each mapping keeps its own copy, so the lookups on page tables take no lock. Plug-in
 * information stays in the cache alone. Questions about parameters, meters and collections go to
 * the optional map source and give empty results without one.
 */
#include "CHalvornHWMapping.h"

#include <google/protobuf/util/json_util.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "CHalvornOS.h"
#include "Halvorn.File.MXMap.pb.h"
#include "JsonText.h"
#include "HalvornProductHooks.h"
#include "HalvornTextMap.h"

namespace {

// The result of the last completed search, together with the values that tell whether it answers a
// new one. m_xMutex guards all the other fields: shared to read, exclusive to replace.
struct HWMapCache {
    std::shared_mutex m_xMutex;
    std::vector<CHalvornPluginPagetable> m_vxPagetables;
    int32_t m_iSearchMode = 0;
    HWMapFolders m_xFolders;  // the folders the cached search walked
    // The map source of the cached search, as far as the walk reads it: whether there was one and
    // its map files' base name (a bundle's own map file is found only through a source).
    bool m_bHasSource = false;
    // Empty when there was no source; m_bHasSource tells that case from a source whose base name
    // is itself empty.
    std::string m_sMapFileBaseName;
    // Keyed by plug-in id. Unlike the page tables, it is carried over from one search to the next.
    std::map<std::string, Halvorn::PluginInformationResult> m_xPluginInformation;
};

HWMapCache& MapCache()
{
    // A function-local static is initialized once even when several threads arrive together, so
    // the first callers need no lock of their own.
    static HWMapCache* cache = new HWMapCache();  // lives until the process ends
    return *cache;
}

// Case-sensitive, and matches anywhere in the text, so for an explicit path the folder part counts
// too.
bool Contains(const std::string& text, const char* key) { return text.find(key) != std::string::npos; }

// The text after the last "." (the whole text without one) is exactly "json".
bool IsJsonName(const std::string& name)
{
    const size_t dot = name.rfind('.');
    return (dot == std::string::npos ? name : name.substr(dot + 1)) == "json";
}

// An absolute right part wins over the left one, and an empty left part adds no slash: "/a" and
// "b" give "/a/b", "/a" and "/b" give "/b", "" and "b" give "b".
std::string Join(const std::string& left, const std::string& right)
{
    if (!right.empty() && right.front() == '/')
        return right;
    if (left.empty() || left.back() == '/')
        return left + right;
    return left + "/" + right;
}

// Only the last extension goes: "a.b.vst3" becomes "a.b". A name whose only dot comes first, such
// as ".hidden", stays whole, since cutting it would leave nothing.
std::string WithoutLastExtension(const std::string& name)
{
    const size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// False when the file can't be opened, a read error occurs or the size is above kMaxMapFileBytes;
// *text is written only on success.
bool ReadWholeFile(const std::string& path, std::string* text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::string bytes;
    char buffer[65536];
    // The limit is checked between pieces, so an oversized file costs at most one buffer more than
    // the limit in memory.
    while (in && bytes.size() <= CHalvornHWMapping::kMaxMapFileBytes) {
        in.read(buffer, sizeof buffer);
        // The last piece is usually short and puts the stream in a failed state, yet gcount still
        // tells how many bytes arrived. That is why the check after the loop asks for bad() and
        // not for fail().
        bytes.append(buffer, static_cast<size_t>(in.gcount()));
    }
    if (in.bad() || bytes.size() > CHalvornHWMapping::kMaxMapFileBytes)
        return false;
    *text = std::move(bytes);
    return true;
}

// Where one entry's map is read from and the format number handed to the parser with its text.
struct MapFile {
    std::string path;
    int32_t format = 1;
    bool isBundle = false;     // found by the bundle rule, so its information file is read too
    std::string bundleFolder;  // the bundle's folder when isBundle
};

// Which map file a folder entry stands for, by the classification rules; false to skip it.
bool ClassifyEntry(const std::string& entry, bool isExplicit, const HWMapFolders& folders,
                   IHalvornHWMapSource* source, IHalvornMapLookup& provider, MapFile* out)
{
    const std::string& package = folders.m_sPackageFolder;
    // The name tests run in order and the first match decides. In a folder walk this kind counts
    // only as JSON; an explicitly named file is taken whatever its extension.
    if (Contains(entry, "UADMXMap_")) {
        if (!IsJsonName(entry) && !isExplicit)
            return false;
        *out = MapFile{isExplicit ? entry : Join(package, entry), 9, false, {}};
        return true;
    }
    if (Contains(entry, "UADACMap_")) {
        if (!IsJsonName(entry) && !isExplicit)
            return false;
        if (isExplicit) {
            *out = MapFile{entry, 1, false, {}};
            return true;
        }
        // Read from the ApolloMaps folder; never relative to the host's working folder.
        if (!provider.IsFolder(folders.m_sApolloMapsFolder))
            return false;
        *out = MapFile{Join(folders.m_sApolloMapsFolder, entry), 1, false, {}};
        return true;
    }
    // No extension is demanded here, so a non-JSON file of this kind goes on to the text map
    // reader.
    if (Contains(entry, "VST3MXMap_")) {
        *out = MapFile{isExplicit ? entry : Join(package, entry), 7, false, {}};
        return true;
    }
    // Must come before the bundle rule: an explicit path is used as it stands and never gets a
    // bundle's information file.
    if (isExplicit) {
        *out = MapFile{entry, 1, false, {}};
        return true;
    }
    // A bundle folder in the package folder: its own map file, else a surface map beside it.
    const std::string bundle = Join(package, entry);
    // For the entry "Foo.vst3" this is "Foo MXMap.json" in the package folder.
    const std::string surfaceMap = Join(package, WithoutLastExtension(entry)) + " MXMap.json";
    MapFile file{{}, 1, true, bundle};
    if (source) {
        // The order of preference is the bundle's own JSON, the surface map, then the bundle's
        // text map. The text map is not checked for existence; if it can't be read, LoadMaps skips
        // the entry.
        const std::string base = Join(Join(Join(bundle, "Contents"), "Resources"), source->GetMapFileBaseName());
        if (provider.PathExists(base + ".json"))
            file.path = base + ".json";
        else if (provider.PathExists(surfaceMap))
            file.path = surfaceMap;
        else
            file.path = base + ".txt";
    } else {
        // Without a map source a bundle has no map file of its own; only the surface map counts.
        if (!provider.PathExists(surfaceMap))
            return false;
        file.path = surfaceMap;
    }
    *out = file;
    return true;
}

} // namespace

HWMapFolders HWMapFolders::FromLookup(IHalvornMapLookup& xLookup)
{
    return {xLookup.GetPluginInstallFolder(1), xLookup.GetApolloMapsFolder()};
}

// The OS object is created first because the lookup is built on its provider. The empty file list
// and empty reader make LoadMaps walk the folder and read from disk.
CHalvornHWMapping::CHalvornHWMapping(IHalvornHWMapSource* pSource) : m_pxMapSource(pSource)
{
    m_pOwnedOS = std::make_unique<CHalvornOS>();
    m_pOwnedLookup = std::make_unique<HalvornProviderMapLookup>(*m_pOwnedOS->GetProvider());
    m_pLookup = m_pOwnedLookup.get();
    LoadMaps(*m_pLookup, HWMapFolders::FromLookup(*m_pLookup), 0, {}, {});
    BuildIndex();
}

// Only a pointer to xLookup is kept, and GetSubSystems uses it later, so the lookup must outlive
// the mapping.
CHalvornHWMapping::CHalvornHWMapping(IHalvornHWMapSource* pSource, IHalvornMapLookup& xLookup,
                                     const HWMapFolders& xFolders, int32_t iSearchMode,
                                     const std::vector<std::string>& vsExplicitFiles, const FileReader& fnReader)
    : m_pxMapSource(pSource), m_pLookup(&xLookup)
{
    LoadMaps(xLookup, xFolders, iSearchMode, vsExplicitFiles, fnReader);
    BuildIndex();
}

// Uses the given page tables as they are; the shared cache is neither read nor changed. xLookup
// must outlive the mapping here too.
CHalvornHWMapping::CHalvornHWMapping(IHalvornHWMapSource* pSource, IHalvornMapLookup& xLookup,
                                     std::vector<CHalvornPluginPagetable> vxPagetables)
    : m_pxMapSource(pSource), m_vxPagetables(std::move(vxPagetables)), m_pLookup(&xLookup)
{
    BuildIndex();
}

// Null when no hook is installed, which the mapping accepts as having no map source.
IHalvornHWMapSource* ProductHWMappingSource()
{
    if (auto pfn = Halvorn::Product::InstalledProductHooks().pfnProductHWMappingSource)
        return pfn();
    return nullptr;
}

namespace {
// The key's length leads, so two different pairs never join to the same text, whatever bytes
// (NUL included) the key and the layer hold.
std::string KeyAndLayer(const std::string& key, const std::string& layer)
{
    // The pairs "ab", "c" and "a", "bc" become "2:abc" and "1:abc"; without the length both would
    // be "abc".
    std::string joined = std::to_string(key.size());
    joined.reserve(joined.size() + key.size() + layer.size() + 1);
    joined.push_back(':');
    joined.append(key);
    joined.append(layer);
    return joined;
}
} // namespace

// emplace leaves an existing entry alone, so among duplicates the earliest page table wins. The
// maps store positions in m_vxPagetables, which therefore must not be reordered or shortened
// afterwards.
void CHalvornHWMapping::BuildIndex()
{
    for (size_t i = 0; i < m_vxPagetables.size(); ++i) {
        const CHalvornPluginPagetable& page = m_vxPagetables[i];
        m_xFirstByKey.emplace(page.m_sPluginId, i);
        m_xFirstByKeyAndLayer.emplace(KeyAndLayer(page.m_sPluginId, page.m_sMapName), i);
    }
}

CHalvornHWMapping::~CHalvornHWMapping() = default;

std::vector<CHalvornHWParameter> CHalvornHWMapping::GetParameterList()
{
    return m_pxMapSource ? m_pxMapSource->GetParameterList() : std::vector<CHalvornHWParameter>();
}

std::vector<CHalvornHWParameter> CHalvornHWMapping::GetMeterList()
{
    return m_pxMapSource ? m_pxMapSource->GetMeterList() : std::vector<CHalvornHWParameter>();
}

std::vector<std::vector<CHalvornHWSubSystem>> CHalvornHWMapping::GetCollectionList()
{
    return m_pxMapSource ? m_pxMapSource->GetCollectionList() : std::vector<std::vector<CHalvornHWSubSystem>>();
}

std::map<int32_t, float> CHalvornHWMapping::ResolveCustom(const std::string& sCustomName, int32_t iTarget, float fValue)
{
    return m_pxMapSource ? m_pxMapSource->ResolveCustom(sCustomName, iTarget, fValue) : std::map<int32_t, float>();
}

void CHalvornHWMapping::LoadMaps(IHalvornMapLookup& provider, const HWMapFolders& folders, int32_t iSearchMode,
                                 const std::vector<std::string>& vsExplicitFiles, const FileReader& fnReader)
{
    HWMapCache& cache = MapCache();
    // A walk depends on its mode, its folders and the base name the map source gives bundles, so a
    // walk without a source never answers for a mapping that has one, nor the other way round.
    const bool hasSource = m_pxMapSource != nullptr;
    const std::string baseName = hasSource ? m_pxMapSource->GetMapFileBaseName() : std::string();
    // An empty result never counts as an answer, so a search that found nothing is repeated by the
    // next mapping. The caller must hold the cache's mutex, shared or exclusive.
    auto cacheAnswers = [&] {
        return !cache.m_vxPagetables.empty() && cache.m_iSearchMode == iSearchMode && cache.m_xFolders == folders &&
               cache.m_bHasSource == hasSource && cache.m_sMapFileBaseName == baseName;
    };
    {
        // A shared lock lets several mappings copy the cached tables at the same time.
        std::shared_lock<std::shared_mutex> lock(cache.m_xMutex);
        if (cacheAnswers()) {
            m_vxPagetables = cache.m_vxPagetables;
            return;
        }
    }
    // A shared lock can't be upgraded, so it was released first, and another thread may have
    // filled the cache in between; hence the second check. This lock is held for the whole search,
    // so concurrent loads wait for its result instead of walking the folders again.
    std::unique_lock<std::shared_mutex> lock(cache.m_xMutex);
    if (cacheAnswers()) {
        m_vxPagetables = cache.m_vxPagetables;
        return;
    }

    // The conditional yields a temporary, which the const reference keeps alive until the function
    // ends.
    const FileReader& read = fnReader ? fnReader : FileReader(ReadWholeFile);
    const bool isExplicit = !vsExplicitFiles.empty();
    std::vector<std::string> entries = vsExplicitFiles;
    if (!isExplicit) {
        // Mode 1 lists the Apollo maps folder, any other mode the package folder. The sorted order
        // also decides which duplicate BuildIndex keeps; explicit files stay in the caller's
        // order.
        entries = provider.ListFolderNames(iSearchMode == 1 ? folders.m_sApolloMapsFolder : folders.m_sPackageFolder);
        // Directory order differs between file systems; results must not.
        std::sort(entries.begin(), entries.end());
    }

    // The search builds its result aside and replaces the cache only when it completed, so a
    // search that fails part-way leaves no half-filled cache behind.
    std::vector<CHalvornPluginPagetable> found;
    // Starts from what earlier searches collected, so a plug-in id already known is not loaded
    // again.
    std::map<std::string, Halvorn::PluginInformationResult> information = cache.m_xPluginInformation;
    for (const std::string& entry : entries) {
        if (entry == "." || entry == ".." || entry.empty())
            continue;
        MapFile file;
        if (!ClassifyEntry(entry, isExplicit, folders, m_pxMapSource.get(), provider, &file))
            continue;
        std::string text;
        if (!read(file.path, &text))
            continue;
        // Remembered so that the bundle step below can tell whether this entry added page tables,
        // and which one came first.
        const size_t before = found.size();
        if (IsJsonName(file.path)) {
            Halvorn::File::MXMap::File message;
            google::protobuf::util::JsonParseOptions options;
            // A field this program doesn't know must not reject the whole map file.
            options.ignore_unknown_fields = true;
            options.case_insensitive_enum_parsing = false;
            const auto status = Halvorn::ParseJsonFromOutside(text, &message, options);
            if (!status.ok()) {
                // One line: the parser's message may carry line breaks of its own.
                std::string message = status.ToString();
                for (char& c : message)
                    if (c == '\n' || c == '\r')
                        c = ' ';
                while (!message.empty() && message.back() == ' ')
                    message.pop_back();
                std::fprintf(stderr, "HWMAP: Failed parsing \"%s\", error message: %s\n", file.path.c_str(),
                             message.c_str());
                // A broken file costs only its own page tables; the search goes on with the next
                // entry.
                continue;
            }
            std::vector<CHalvornPluginPagetable> tables =
                BuildPagetablesFromMapFile(message, file.path, file.format, provider);
            found.insert(found.end(), std::make_move_iterator(tables.begin()), std::make_move_iterator(tables.end()));
        } else {
            ReadTextMap(text, file.format, iSearchMode, entry, provider, found);
        }
        // A bundle whose maps gave page tables: its information file, once per plug-in id.
        if (file.isBundle && found.size() > before) {
            // The entry's first new page table gives the id: with 12 tables before and 3 added,
            // that is found[12].
            const std::string& id = found[before].m_sPluginId;
            if (information.find(id) == information.end()) {
                Halvorn::PluginInformationResult result = Halvorn::LoadPluginInformationFile(
                    Join(Join(Join(file.bundleFolder, "Contents"), "Resources"), "PluginInfo.qrd"));
                // A failed load is not remembered, so a later search tries the file again.
                if (result.ok)
                    information.emplace(id, std::move(result));
            }
        }
    }

    // The key fields and the tables change under the same exclusive lock, so no reader sees tables
    // paired with another search's key. The cache takes a copy first, because the last line moves
    // the tables into this mapping.
    cache.m_iSearchMode = iSearchMode;
    cache.m_xFolders = folders;
    cache.m_bHasSource = hasSource;
    cache.m_sMapFileBaseName = baseName;
    cache.m_vxPagetables = found;
    cache.m_xPluginInformation = std::move(information);
    m_vxPagetables = std::move(found);
}

// Null when the pair is unknown. The pointer leads into m_vxPagetables, so it is good only while
// this mapping lives and its tables stay unchanged.
const CHalvornPluginPagetable* CHalvornHWMapping::Find(const std::string& sKey, const std::string& sLayer) const
{
    // Callers may say "<standard>" for the layer that the page tables name "Default".
    const std::string& layer = sLayer == "<standard>" ? std::string("Default") : sLayer;
    auto found = m_xFirstByKeyAndLayer.find(KeyAndLayer(sKey, layer));
    return found == m_xFirstByKeyAndLayer.end() ? nullptr : &m_vxPagetables[found->second];
}

bool CHalvornHWMapping::HasPagetable(const std::string& sKey, const std::string& sLayer) const
{
    return Find(sKey, sLayer) != nullptr;
}

// Returns a copy. An empty list can mean an unknown pair or a page table without parameters;
// HasPagetable tells them apart.
std::vector<CHalvornParamMapValue> CHalvornHWMapping::GetParameterMaps(const std::string& sKey,
                                                                       const std::string& sLayer) const
{
    const CHalvornPluginPagetable* page = Find(sKey, sLayer);
    return page ? page->m_vxParameters : std::vector<CHalvornParamMapValue>();
}

std::vector<CHalvornParamMapValue> CHalvornHWMapping::GetMeterMaps(const std::string& sKey,
                                                                   const std::string& sLayer) const
{
    const CHalvornPluginPagetable* page = Find(sKey, sLayer);
    return page ? page->m_vxMeters : std::vector<CHalvornParamMapValue>();
}

std::string CHalvornHWMapping::GetDisplayName(const std::string& sKey, const std::string& sLayer, bool bLong) const
{
    const CHalvornPluginPagetable* page = Find(sKey, sLayer);
    if (!page)
        return {};
    return bLong ? page->m_sDisplayName : page->m_sDisplayNameShort;
}

// False both for an unknown pair and for a page table whose flag is off.
bool CHalvornHWMapping::GetPagetableFlag(const std::string& sKey, const std::string& sLayer) const
{
    const CHalvornPluginPagetable* page = Find(sKey, sLayer);
    return page && page->m_bOverrideParamMapTypeMaster;
}

// No layer is asked for: the path comes from the first page table with this id, whatever its map
// name.
std::string CHalvornHWMapping::GetPluginPath(const std::string& sKey) const
{
    auto found = m_xFirstByKey.find(sKey);
    return found == m_xFirstByKey.end() ? std::string() : m_vxPagetables[found->second].m_sPluginPath;
}

std::set<std::string> CHalvornHWMapping::GetPluginKeys() const
{
    std::set<std::string> keys;
    for (const CHalvornPluginPagetable& page : m_vxPagetables)
        keys.insert(page.m_sPluginId);
    return keys;
}

// One name per plug-in id; emplace keeps the first, the same page table that GetPluginPath uses.
std::map<std::string, std::string> CHalvornHWMapping::GetPluginMapNames() const
{
    std::map<std::string, std::string> names;
    for (const CHalvornPluginPagetable& page : m_vxPagetables)
        names.emplace(page.m_sPluginId, page.m_sMapName);
    return names;
}

std::vector<CHalvornHWSubSystem> CHalvornHWMapping::GetSubSystems(const PluginFormatSettings& xSettings) const
{
    std::vector<CHalvornHWSubSystem> slots;
    if (m_pxMapSource)
        m_pxMapSource->GetSubSystems(xSettings, slots);
    if (xSettings.bExtendedFeaturesSupport) {
        for (CHalvornHWSubSystem& slot : MakeExtendedFeatureSubSystems(*m_pLookup)) {
            // Renumbered to continue after the slots already there: with 4 from the source, the
            // extended ones get 4, 5 and so on. The size must be read before push_back.
            slot.m_iListIndex = static_cast<int32_t>(slots.size());
            slots.push_back(std::move(slot));
        }
    }
    return slots;
}

// Searches the process-wide cache, so it also finds information that another mapping's search
// collected. The result is copied out under the lock; pOut may be null to ask only whether there
// is any, and is left untouched when there is none.
bool CHalvornHWMapping::FindPluginInformation(const std::string& sPluginId, Halvorn::PluginInformationResult* pOut)
{
    HWMapCache& cache = MapCache();
    std::shared_lock<std::shared_mutex> lock(cache.m_xMutex);
    auto found = cache.m_xPluginInformation.find(sPluginId);
    if (found == cache.m_xPluginInformation.end())
        return false;
    if (pOut)
        *pOut = found->second;
    return true;
}

// Mappings that already exist keep their own page tables. The plug-in information has to be
// cleared as well, since LoadMaps would otherwise carry it into the next search.
void CHalvornHWMapping::ClearCacheForTests()
{
    HWMapCache& cache = MapCache();
    std::unique_lock<std::shared_mutex> lock(cache.m_xMutex);
    cache.m_vxPagetables.clear();
    cache.m_iSearchMode = 0;
    cache.m_xFolders = {};
    cache.m_bHasSource = false;
    cache.m_sMapFileBaseName.clear();
    cache.m_xPluginInformation.clear();
}
