/*
 * Turns the entries of a map file into page tables, each tied to the plug-in binary it belongs to.
 * The builder filters out entries for other systems, files their thumbnails in a process-wide
 * table, constructs the page, which reads its thumbnail back from that table, and then keeps the
 * page if a binary path was found or its map type needs none. The table is shared by all builds
 * and guarded by its own mutex, so the builder must release the lock before it constructs a page.
 */
#include "CHalvornPluginPagetable.h"

#include <functional>
#include <mutex>
#include <unordered_map>

#include "Halvorn.File.MXMap.pb.h"
#include "HalvornMapLookup.h"
#include "HalvornOperatingSystem.h"

// The builder hands the file's supported_os number straight to the OS layer's filter, so a
// differing number would drop or keep the wrong maps; a mismatch stops the build instead.
static_assert(HalvornOperatingSystem::kAll == Halvorn::File::MXMap::SUPPORTED_OS_ALL &&
                  HalvornOperatingSystem::kMacOS == Halvorn::File::MXMap::SUPPORTED_OS_MACOS &&
                  HalvornOperatingSystem::kWindows == Halvorn::File::MXMap::SUPPORTED_OS_WINDOWS &&
                  HalvornOperatingSystem::kLinux == Halvorn::File::MXMap::SUPPORTED_OS_LINUX,
              "the map files' operating systems are the OS layer's");

namespace {

// Thumbnails of map files, keyed by plug-in name and thumbnail version; only grows.
struct ThumbnailKey {
    std::string name;
    int32_t version = 0;
    bool operator==(const ThumbnailKey& o) const { return version == o.version && name == o.name; }
};
struct ThumbnailKeyHash {
    size_t operator()(const ThumbnailKey& k) const
    {
        // The version is mixed into the name's hash so that two versions of one plug-in's
        // thumbnail tend to land in different buckets; equality still decides the match.
        const uint64_t h = std::hash<std::string>()(k.name);
        return static_cast<size_t>(h ^ (static_cast<uint64_t>(k.version) + 0x9e3779b9ULL + (h << 6) + (h >> 2)));
    }
};
struct ThumbnailTable {
    std::mutex mutex;
    std::unordered_map<ThumbnailKey, Halvorn::File::QRC::Image, ThumbnailKeyHash> images;
};
// The static's initialisation is thread-safe, so the first two callers may race. As the table is
// never destroyed, code that runs during static destruction can still lock it.
ThumbnailTable& Thumbnails()
{
    static ThumbnailTable* table = new ThumbnailTable();  // lives until the process ends
    return *table;
}

// An absolute name replaces the folder, and a separator is added where one is needed: "/a" and "b"
// give "/a/b", as do "/a/" and "b". An empty folder leaves the name relative.
std::string JoinFolder(const std::string& folder, const std::string& name)
{
    if (!name.empty() && name.front() == '/')
        return name;
    if (folder.empty() || folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

} // namespace

// Copies a map entry into the page. The plug-in's path is left for the builder to set, and a
// thumbnail is found only if it was filed before this runs.
CHalvornPluginPagetable::CHalvornPluginPagetable(const Halvorn::File::MXMap::PluginPagetable& e,
                                                 const std::string& sSourcePath, int32_t iFormat)
{
    m_sSourcePath = sSourcePath;
    m_sMapName = e.map_name();
    m_sPluginId = e.plugin_id();
    m_sPluginName = e.plugin_name();
    m_sDescription = e.plugin_description();
    m_sDescriptionShort = e.plugin_description_short();

    const int mapType = e.map_type();
    // Unknown numbers become -1 here and for the visualization, since 0 is a valid value of both;
    // collection, GUI type and categories fall back to 0.
    m_iMapType = mapType >= 0 && mapType <= 13 ? mapType : -1;
    const int visualization = e.visualization_type();
    m_iVisualization = visualization == 0 || visualization == 1 ? visualization : -1;
    const int collection = e.collection_id();
    m_iCollection = collection >= 1 && collection <= 14 ? collection : 0;
    m_iGUIType = e.gui_type() == 1 ? 1 : 0;
    m_viCategories.reserve(static_cast<size_t>(e.categories_size()));
    for (int c : e.categories())
        m_viCategories.push_back(c >= 1 && c <= 15 ? c : 0);

    m_sDisplayName = e.display_name().empty() ? m_sPluginName : e.display_name();
    // The short name falls back to the display name already resolved above, so the order matters:
    // with both empty and the plug-in name "Comp", both read "Comp".
    m_sDisplayNameShort = e.display_name_short().empty() ? m_sDisplayName : e.display_name_short();

    if (e.has_auto_makeup())
        m_fAutoMakeup = e.auto_makeup().value();
    if (e.has_external_threshold())
        m_fExternalThreshold = e.external_threshold().value();
    if (e.has_simulation_min_vol_db())
        m_fSimulationMinVolDb = e.simulation_min_vol_db().value();
    if (e.has_simulation_max_vol_db())
        m_fSimulationMaxVolDb = e.simulation_max_vol_db().value();
    if (e.has_voltrix_latency_in_seconds())
        m_fVoltrixLatencySeconds = e.voltrix_latency_in_seconds().value();
    if (e.has_linear_gain_input())
        m_fLinearGainInput = e.linear_gain_input().value();
    if (e.has_linear_gain_output())
        m_fLinearGainOutput = e.linear_gain_output().value();
    m_bDoFakeGRMeter = e.do_fake_gr_meter();
    m_bUseVoltrixInputNormalling = e.use_voltrix_input_normalling();
    m_bUseVoltrixOutputNormalling = e.use_voltrix_output_normalling();
    m_bOverrideParamMapTypeMaster = e.override_param_map_type_master();
    // The file's flag is the opposite of the member: an entry that does not ask for skipping shows
    // the tag.
    m_bShowModuleTagInPresetCollection = !e.skip_module_tag_in_preset_collection();

    const int version = e.thumbnail_version();
    if (version == 1 || version == 2) {
        ThumbnailTable& table = Thumbnails();
        // Held until the image has been assigned, because another thread may be adding entries,
        // and a rehash would invalidate the iterator.
        std::lock_guard<std::mutex> lock(table.mutex);
        auto found = table.images.find({m_sPluginName, version});
        if (found != table.images.end()) {
            m_bHasThumbnail = true;
            m_xThumbnail = found->second;
        }
    }

    m_vxParameters.reserve(static_cast<size_t>(e.parameters_size()));
    // The position i serves as id for an entry that carries none, so reordering such entries in a
    // map file changes which parameter they address.
    for (int i = 0; i < e.parameters_size(); ++i)
        m_vxParameters.emplace_back(e.parameters(i), i, false);
    m_vxMeters.reserve(static_cast<size_t>(e.meters_size()));
    for (int i = 0; i < e.meters_size(); ++i)
        m_vxMeters.emplace_back(e.meters(i), i, true);
    // Must follow the filling of the parameters, since it marks those present at the time of the
    // call.
    SetFormat(iFormat);

    m_bEstimateDisplayCurves = e.estimate_display_curves();
    m_bEstimateGRMeter = e.estimate_gr_meter();
    m_vuCustomColors.reserve(static_cast<size_t>(e.custom_colors_size()));
    // Packs red into the lowest byte and alpha into the highest: r 0x11, g 0x22, b 0x33, a 0x44
    // give 0x44332211. The mask keeps the low eight bits, so 256 becomes 0 and does not spill into
    // the next colour.
    for (const auto& c : e.custom_colors())
        m_vuCustomColors.push_back((static_cast<uint32_t>(c.r()) & 0xFFu) | ((static_cast<uint32_t>(c.g()) & 0xFFu) << 8) |
                                   ((static_cast<uint32_t>(c.b()) & 0xFFu) << 16) |
                                   ((static_cast<uint32_t>(c.a()) & 0xFFu) << 24));
}

// Takes values that are already resolved: the map type is not range-checked, empty display names
// stay empty and no thumbnail is looked up. The external threshold is a plain switch here, stored
// as 1 or 0.
CHalvornPluginPagetable::CHalvornPluginPagetable(
    const std::string& sPluginId, const std::string& sPluginName, const std::string& sDisplayName,
    const std::string& sDisplayNameShort, int32_t iMapType, float fAutoMakeup, float fLatencySeconds,
    float fLinearGainInput, float fLinearGainOutput, const std::string& sMapName, const std::string& sPluginPath,
    const std::vector<CHalvornParamMapValue>& vxParameters, const std::vector<CHalvornParamMapValue>& vxMeters,
    int32_t iFormat, bool bExternalThreshold, bool bInputNormalling, bool bOutputNormalling,
    bool bOverrideParamMapTypeMaster, bool bDoFakeGRMeter, bool bSupportsDryWet, const std::string& sSourcePath)
    : m_sPluginId(sPluginId),
      m_sPluginName(sPluginName),
      m_sDisplayName(sDisplayName),
      m_sDisplayNameShort(sDisplayNameShort),
      m_sMapName(sMapName),
      m_sPluginPath(sPluginPath),
      m_sSourcePath(sSourcePath),
      m_iMapType(iMapType),
      m_iCollection(0),
      m_fAutoMakeup(fAutoMakeup),
      m_fExternalThreshold(bExternalThreshold ? 1.0f : 0.0f),
      m_bDoFakeGRMeter(bDoFakeGRMeter),
      m_fVoltrixLatencySeconds(fLatencySeconds),
      m_fLinearGainInput(fLinearGainInput),
      m_fLinearGainOutput(fLinearGainOutput),
      m_bSupportsDryWet(bSupportsDryWet),
      m_bUseVoltrixInputNormalling(bInputNormalling),
      m_bUseVoltrixOutputNormalling(bOutputNormalling),
      m_bOverrideParamMapTypeMaster(bOverrideParamMapTypeMaster),
      m_vxParameters(vxParameters),
      m_vxMeters(vxMeters)
{
    SetFormat(iFormat);
}

// Format 9 marks the parameters but not the meters, and any other format clears the mark,
// overwriting what the caller's values held. A marked parameter counts as featured, which makes it
// controllable in modes 1 and 2.
void CHalvornPluginPagetable::SetFormat(int32_t iFormat)
{
    m_iFormat = iFormat;
    for (CHalvornParamMapValue& p : m_vxParameters)
        p.m_bUadFormat = iFormat == 9;
}

std::vector<CHalvornPluginPagetable> BuildPagetablesFromMapFile(const Halvorn::File::MXMap::File& xFile,
                                                                const std::string& sSourcePath, int32_t iFormat,
                                                                IHalvornMapLookup& xProvider)
{
    std::vector<CHalvornPluginPagetable> result;
    // A skipped file yields no pages and files no thumbnails either.
    if (xFile.skip())
        return result;
    for (const auto& entry : xFile.maps()) {
        if (entry.skip() || HalvornOperatingSystem::IsForAnotherSystem(entry.supported_os()))
            continue;
        // Without its install folder, format 9 yields no pages at all, not even those that are
        // otherwise kept without a binary.
        if (iFormat == 9 && !xProvider.IsFolder(xProvider.GetPluginInstallFolder(9)))
            continue;
        {
            // The inner block ends the lock before the page is constructed: the constructor locks
            // the same non-recursive mutex and would deadlock. Filing must come first so that the
            // page can find its image.
            ThumbnailTable& table = Thumbnails();
            std::lock_guard<std::mutex> lock(table.mutex);
            for (const auto& thumbnail : xFile.thumbnails()) {
                const int v = thumbnail.version();
                // The file's thumbnails are filed under this entry's plug-in name. emplace leaves
                // an existing key alone, so the first image filed for a name and version stays.
                table.images.emplace(ThumbnailKey{entry.plugin_name(), v == 1 || v == 2 ? v : 0}, thumbnail.image());
            }
        }
        CHalvornPluginPagetable page(entry, sSourcePath, iFormat);
        std::string path = xProvider.FindPluginBinary(page.m_sPluginName, iFormat);
        // The processing block gets a constructed path when the lookup finds nothing, so its page
        // passes the test below even if the binary is absent. Folder "/p" and name "X" give
        // "/p/X.qlx".
        if (path.empty() && page.m_sPluginId == "olgw")
            path = JoinFolder(xProvider.GetPluginInstallFolder(iFormat), page.m_sPluginName + ".qlx");
        // Map type 1 is kept with an empty path; a page of another type without a binary is
        // dropped.
        if (!path.empty() || page.m_iMapType == 1) {
            page.m_sPluginPath = path;
            result.push_back(std::move(page));
        }
    }
    return result;
}
