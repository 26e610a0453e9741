/*
 * Keeps plug-in settings as typed definitions in four in-memory lists and exchanges their values
 * with one text file per group. Construction fills the lists through Register, which can pass each
 * new definition on to FindSetting, and FindSetting has LoadValue read the group's file and
 * overwrite the value in memory. WriteGroupFile goes the other way and merges changed values into
 * a fresh read of the file. The m_bChanged flag joins the two paths: loading a value clears it, a
 * save writes the definitions that carry it, and a successful save clears it again. A changed
 * value must therefore be saved before the same key is looked up again.
 */
#include "CHalvornSettingsStore.h"

#include <map>
#include <memory>

#include <json/value.h>

#include "PluginFormatSettings.h"
#include "HalvornPreferencesFile.h"
#include "HalvornSettingsFiles.h"

using namespace Halvorn::Settings;

const char* const CHalvornSettingsStore::kGlobalGroupName = "Halvorn Global Settings";
const char* const CHalvornSettingsStore::kPresetCollectionGroupName = "Halvorn Preset Collection Settings";
const char* const CHalvornSettingsStore::kHybridPlatformGroupName = "Halvorn Hybrid Platform Settings";

namespace {

// Shared by the registration and by LoadValue, which gives this one key a special conversion; both
// must use the same text.
const char* const kGainDifferenceMeterKey = "EXTENDED_FEATURES_OUTPUT_GAIN_DIFFERENCE_METER";

// The map keys are the integers that the settings store, so renumbering an entry changes the
// meaning of values already in users' files.
const std::map<int32_t, std::string> kPeakMeterOptions = {{0, "Off"}, {1, "Peak"}, {2, "True Peak"}};
const std::map<int32_t, std::string> kLevelMeterOptions = {{0, "Off"}, {1, "RMS"}, {2, "LUFS"}};
const char* const kLuTypesLabel = "LU types";

using Def = CHalvornSettingDefinition;

// This helper and the three below take the definition by value and return it, so they can wrap a
// Make call directly inside a Register call. Hidden sets no section.
Def Hidden(Def d)
{
    d.SetHidden(true);
    return d;
}

Def Section(Def d, int32_t section)
{
    d.SetSection(section);
    return d;
}

Def Choice(Def d, int32_t section, const std::map<int32_t, std::string>& options)
{
    d.SetSection(section);
    d.SetOptions(options);
    return d;
}

// The input meters use group id 1 and the output meters group id 2. The id keeps the two sets of
// three apart, since both carry the same label.
Def Grouped(Def d, int32_t section, int32_t groupId)
{
    d.SetSection(section);
    d.SetExclusiveGroup(groupId, kLuTypesLabel);
    return d;
}

// Picks the getter by the definition's type. A definition of type NONE would give a null value, so
// WriteGroupFile skips those before it calls this.
Json::Value ToJson(const Def& d)
{
    switch (d.GetType()) {
    case Def::BOOLEAN:
        return Json::Value(d.GetBool());
    case Def::INTEGER:
        return Json::Value(d.GetInt());
    case Def::INTEGER_LIST: {
        // Starting from an explicit array makes an empty list come out as an empty array; a
        // default-constructed value with nothing appended would stay null.
        Json::Value list(Json::arrayValue);
        for (int32_t v : d.GetIntList())
            list.append(Json::Value(v));
        return list;
    }
    case Def::STRING_LIST: {
        Json::Value list(Json::arrayValue);
        for (const std::string& v : d.GetStringList())
            list.append(Json::Value(v));
        return list;
    }
    case Def::STRING:
        return Json::Value(d.GetString());
    default:
        return Json::Value();
    }
}

// The writer drops null placeholders, so a null anywhere in a value would make the document
// unreadable; such values (which hold nothing) are not written back.
bool ContainsNull(const Json::Value& v)
{
    if (v.isNull())
        return true;
    if (v.isArray() || v.isObject()) {
        // Iterating over an object visits its member values, so nesting is followed to the bottom:
        // {"a": [1, null]} goes from object to array to null and answers true. An empty array or
        // object answers false.
        for (const Json::Value& element : v)
            if (ContainsNull(element))
                return true;
    }
    return false;
}

// The phrases complete the sentence "KEY is not ..." that LoadValue reports, which is why they
// include the article.
const char* TypeName(int32_t type)
{
    switch (type) {
    case Def::BOOLEAN:
        return "a boolean";
    case Def::INTEGER:
        return "an integer";
    case Def::INTEGER_LIST:
        return "a list of integers";
    case Def::STRING_LIST:
        return "a list of texts";
    case Def::STRING:
        return "a text";
    default:
        return "nothing";
    }
}

}  // namespace

CHalvornSettingsStore::CHalvornSettingsStore(int32_t iFormatCode, const PluginFormatSettings* pFormatSettings)
    : CHalvornSettingsStore(iFormatCode, pFormatSettings, GetProductSettingsConfig())
{
}

CHalvornSettingsStore::CHalvornSettingsStore(int32_t iFormatCode, const PluginFormatSettings* pFormatSettings,
                                             const ProductSettingsConfig& product)
    : m_pFormatSettings(pFormatSettings), m_xProduct(product)
{
    // Registration reads both members set above, and its lookups already read preferences files,
    // so constructing a store does file access. The product record is held as a copy, but the
    // format settings are only pointed to and not owned.
    RegisterSettings(iFormatCode);
}

CHalvornSettingsStore::~CHalvornSettingsStore() = default;

// The single place that maps a group number to its list. FindSetting and WriteGroupFile test for
// the null given for an unknown number; Register does not, so it must be given one of the four
// groups.
std::deque<CHalvornSettingDefinition>* CHalvornSettingsStore::GroupList(int32_t group)
{
    switch (group) {
    case PRODUCT:
        return &m_lstProduct;
    case GLOBAL:
        return &m_lstGlobal;
    case PRESET_COLLECTION:
        return &m_lstPresetCollection;
    case HYBRID_PLATFORM:
        return &m_lstHybridPlatform;
    default:
        return nullptr;
    }
}

const std::deque<CHalvornSettingDefinition>* CHalvornSettingsStore::GetGroupDefinitions(int32_t group) const
{
    // The cast only lets the const method share GroupList, which picks an address and changes
    // nothing; the result is const again for the caller.
    return const_cast<CHalvornSettingsStore*>(this)->GroupList(group);
}

// The product group's file is named after the product, while the other three names are fixed and
// so lead to the same files for every product. An empty name means no file: LoadValue then leaves
// the value alone and WriteGroupFile returns false.
std::string CHalvornSettingsStore::GetGroupFileName(int32_t group) const
{
    switch (group) {
    case PRODUCT:
        return m_xProduct.strDisplayName;
    case GLOBAL:
        return kGlobalGroupName;
    case PRESET_COLLECTION:
        return kPresetCollectionGroupName;
    case HYBRID_PLATFORM:
        return kHybridPlatformGroupName;
    default:
        return {};
    }
}

void CHalvornSettingsStore::AddProductSetting(const CHalvornSettingDefinition& definition)
{
    for (const CHalvornSettingDefinition& existing : m_lstProduct)
        if (existing.m_strKey == definition.m_strKey)
            return;
    // Appending to a deque leaves references to its existing elements valid, which callers holding
    // a FindSetting result depend on. A vector would break that.
    m_lstProduct.push_back(definition);
    // A default must not look like a user's change. With the flag clear, a save writes it only
    // when the file has no value for the key.
    m_lstProduct.back().m_bChanged = false;
}

// With bLookUp the file's value is loaded at once and the definition is found by key, which also
// works when AddProductSetting kept an earlier definition. Without it the default stays in memory
// until the first FindSetting, and a save still preserves the file's value because the flag is
// clear.
CHalvornSettingDefinition& CHalvornSettingsStore::Register(int32_t group, const CHalvornSettingDefinition& definition,
                                                           bool bLookUp)
{
    if (group == PRODUCT) {
        AddProductSetting(definition);
    } else {
        // Unlike the product group, these groups get no duplicate check. If a key were added
        // twice, FindSetting would return the first.
        GroupList(group)->push_back(definition);
        GroupList(group)->back().m_bChanged = false;
    }
    if (bLookUp)
        return FindSetting(definition.m_strKey, group);
    return GroupList(group)->back();
}

// Fills the lists in the order that GetGroupDefinitions shows. For product keys the order also
// settles duplicates, because the first definition of a key wins.
void CHalvornSettingsStore::RegisterSettings(int32_t iFormatCode)
{
    // A null settings pointer counts as no support. The flag decides the tooltip wording, the list
    // of locked Extended Features parameters and the whole Extended Features block.
    const bool bMultiEngine = m_pFormatSettings && m_pFormatSettings->bExtendedFeaturesSupport != 0;
    const std::string& D = m_xProduct.strDisplayName;
    const ProductSettingsConfig& P = m_xProduct;

    // General settings.
    Register(PRODUCT, Hidden(Def::MakeString("DEFAULT_PRESET_UUID", "Default preset", "")), true);
    Register(GLOBAL,
             Section(Def::MakeBoolean("SHOW_TOOLTIPS_FOR_BUTTONS_IN_MENU_BAR",
                                      std::string("Show tooltips for buttons in the menu bar") +
                                          (bMultiEngine ? " and Extended Features" : "") +
                                          ". This setting affects all Halvorn plug-ins.",
                                      true),
                     9),
             true);
    Register(PRODUCT,
             Section(Def::MakeBoolean("REMEMBER_PARAMETER_LOCKS",
                                      "Remember locked parameters for new instances of " + D +
                                          ". If this setting is enabled, the most recent status for locked parameters "
                                          "is remembered for new instances of the plug-in. If not enabled, new "
                                          "instances of " +
                                          D + " will load with all parameters unlocked.",
                                      true),
                     8),
             true);
    // Section 8 is also used by the product setting above. Section and group are independent: the
    // group decides which file stores the value.
    Register(GLOBAL,
             Section(Def::MakeBoolean("DISREGARD_FROM_LOCKED_PARAMETERS_WHEN_COMPARING_PRESETS",
                                      "Disregard from locked parameters when detecting a preset as changed. This "
                                      "setting affects all Halvorn plug-ins.",
                                      true),
                     8),
             true);
    Register(PRODUCT,
             Hidden(Def::MakeIntegerList("LOCKED_PLUGIN_PARAMETERS", "Locked plug-in parameters",
                                         P.viDefaultLockedPluginParameters)),
             true);
    // When this is not registered, a value already in the file survives saves, because the merge
    // copies members that have no definition here.
    if (bMultiEngine)
        Register(PRODUCT,
                 Hidden(Def::MakeIntegerList("LOCKED_EXTENDED_FEATURES_PARAMETERS",
                                             "Locked Extended Features parameters",
                                             P.viDefaultLockedExtendedFeaturesParameters)),
                 true);
    Register(PRODUCT, Hidden(Def::MakeStringList("ADDITIONAL_PRESET_PACKS_ADDED", "Added preset packs", {})), true);
    Register(PRODUCT, Hidden(Def::MakeStringList("ADDITIONAL_PRESET_PACKS_HIDDEN", "Added preset packs", {})), true);

    // Preset Collection settings.
    if (P.bPresetCollection) {
        // Without this block the group's list stays empty, a case WriteGroupFile treats
        // separately.
        const int32_t G = PRESET_COLLECTION;
        Register(G, Hidden(Def::MakeBoolean("PRESET_COLLECTION_SHOW_DELETE_DIALOG", "Warn when deleting presets", true)),
                 false);
        Register(G,
                 Hidden(Def::MakeBoolean("PRESET_COLLECTION_SHOW_OVERWRITE_DIALOG", "Warn when overwriting presets",
                                         true)),
                 false);
        Register(G,
                 Hidden(Def::MakeBoolean("PRESET_COLLECTION_SHOW_RESTORE_DIALOG", "Warn when reverting factory presets",
                                         true)),
                 false);
        Register(G,
                 Hidden(Def::MakeBoolean("PRESET_COLLECTION_SHOW_GROUP_EDIT_DIALOG",
                                         "Warn when changing presets in group edit mode", true)),
                 false);
        Register(G,
                 Hidden(Def::MakeBoolean("PRESET_COLLECTION_SHOW_REMOVE_ALL_TAGS_DIALOG",
                                         "Warn when clearing presets of tags", true)),
                 false);
        Register(G,
                 Hidden(Def::MakeBoolean("PRESET_COLLECTION_SHOW_IMAGES",
                                         "Show images in info panel in Preset Collection", true)),
                 false);
        // The window size and the creator name are looked up during registration; the other
        // settings of this group wait for their first FindSetting.
        Register(G,
                 Hidden(Def::MakeInteger("PRESET_COLLECTION_WINDOW_WIDTH", "Width of the Preset Collection window",
                                         P.iPresetCollectionWindowWidth)),
                 true);
        Register(G,
                 Hidden(Def::MakeInteger("PRESET_COLLECTION_WINDOW_HEIGHT", "Height of the Preset Collection window",
                                         P.iPresetCollectionWindowHeight)),
                 true);
        Register(G,
                 Hidden(Def::MakeInteger("PRESET_COLLECTION_TAG_LIST_HEIGHT", "Height of the tag list in the main view",
                                         148)),
                 false);
        Register(G, Hidden(Def::MakeBoolean("PRESET_COLLECTION_SHOW_LIST_VIEW", "Show list or tile view", true)), false);
        Register(G, Hidden(Def::MakeBoolean("PRESET_COLLECTION_SHOW_INFO_PANEL", "Show info panel", true)), false);
        Register(G, Hidden(Def::MakeBoolean("PRESET_COLLECTION_SHOW_TAG_LIST", "Show tag list", true)), false);
        Register(G, Hidden(Def::MakeBoolean("PRESET_COLLECTION_SHOW_REGULAR_TAGS", "Show regular tags", true)), false);
        Register(G, Hidden(Def::MakeBoolean("PRESET_COLLECTION_SHOW_MODULE_TAGS", "Show module tags", true)), false);
        // LoadValue replaces the list as a whole, so the length of this default is not guaranteed
        // afterwards: a stored [0, 1] leaves two elements, not six. The same holds for the sort
        // list below.
        Register(G,
                 Hidden(Def::MakeIntegerList("PRESET_COLLECTION_SHOW_ITEM_IN_LIST", "Should items be shown in list",
                                             {1, 1, 1, 1, 1, 1})),
                 false);
        Register(G,
                 Hidden(Def::MakeIntegerList("PRESET_COLLECTION_SORT_UP", "Should the options sort up or down",
                                             {1, 1, 1, 0, 1, 1, 1})),
                 false);
        Register(G, Hidden(Def::MakeInteger("PRESET_COLLECTION_SORT_BY", "What option to sort by", 3)), false);
        Register(G,
                 Hidden(Def::MakeBoolean("PRESET_COLLECTION_GROUP_EDIT_APPEND_NAME",
                                         "Should group edit name change append or replace the name in selected presets",
                                         true)),
                 false);
        Register(G,
                 Hidden(Def::MakeBoolean(
                     "PRESET_COLLECTION_GROUP_EDIT_APPEND_DESCRIPTION",
                     "Should group edit name change append or replace the description in selected presets", true)),
                 false);
        Register(G,
                 Hidden(Def::MakeBoolean("PRESET_COLLECTION_ADD_IMPORT_TAG",
                                         "Add timestamp tag when importing preset(s)", true)),
                 false);
        Register(G,
                 Hidden(Def::MakeString("PRESET_COLLECTION_PRESET_CREATOR_NAME",
                                        "Creator name used when exporting presets", "")),
                 true);
    }

    Register(GLOBAL,
             Section(Def::MakeBoolean("ENABLE_METAL",
                                      "Use Metal API graphics (affects all Halvorn plug-ins, DAW restart required)", true),
                     4),
             true);

    // The position matters. A product key that the callback adds through AddProductSetting loses
    // to the ones registered above but wins over those below. If it adds DEFAULT_WINDOW_WIDTH, for
    // instance, the later registration of that key keeps the callback's definition and only loads
    // its value.
    if (P.pfnRegisterProductSettings)
        P.pfnRegisterProductSettings(*this);

    // Nothing here looks the two tooltip settings up; a save keeps what the Global file holds.
    Register(GLOBAL,
             Section(Def::MakeBoolean(
                         "SHOW_TOOLTIP_ON_VALUE_CHANGE",
                         "Show tooltip whenever a parameter value changes. This settings is used for all Halvorn "
                         "plug-ins and will make the tooltip appear regardless if the parameter is changed from the UI "
                         "or by some other means (eg. DAW automation or changing a preset).",
                         false),
                     7),
             false);
    Register(GLOBAL,
             Section(Def::MakeBoolean("SHOW_TOOLTIP_ON_HOVER",
                                      "Show tooltip when hovering over a parameter control. This settings is used for "
                                      "all Halvorn plug-ins.",
                                      true),
                     7),
             false);

    // This is the only use of the format code here; the store does not keep it.
    if (P.pfnSetPluginFormatType)
        P.pfnSetPluginFormatType(iFormatCode);

    Register(PRODUCT, Hidden(Def::MakeInteger("DEFAULT_WINDOW_WIDTH", "Default window width", kDefaultWindowWidth)),
             true);
    Register(PRODUCT, Hidden(Def::MakeInteger("DEFAULT_WINDOW_HEIGHT", "Default window height", kDefaultWindowHeight)),
             true);

    // Extended Features settings.
    if (bMultiEngine) {
        Register(PRODUCT,
                 Hidden(Def::MakeBoolean("SHOW_EXTENDED_FEATURES_SOUTH_PANEL", "Show south Extended Features panel",
                                         false)),
                 true);
        Register(PRODUCT,
                 Hidden(Def::MakeBoolean("SHOW_EXTENDED_FEATURES_WEST_PANEL", "Show west Extended Features panel",
                                         P.bDefaultWestPanel)),
                 true);
        Register(PRODUCT,
                 Hidden(Def::MakeBoolean("SHOW_EXTENDED_FEATURES_EAST_PANEL", "Show east Extended Features panel",
                                         P.bDefaultEastPanel)),
                 true);
        Register(PRODUCT, Section(Def::MakeBoolean("SHOW_MULTISTATE", "Show A/B/C/D buttons on output panel", true), 1),
                 true);
        // This leaves out the settings of section 0 and also the two gain settings, although those
        // are placed in section 1 with the output settings.
        if (!P.bOmitInputSideExtendedFeatures) {
            // The pointer is tested before the call, so a product without this callback simply
            // gets no sidechain setting.
            if (P.pfnSideChainSupport && P.pfnSideChainSupport())
                Register(PRODUCT,
                         Section(Def::MakeBoolean("SHOW_EXTENDED_FEATURES_SIDECHAIN_CONTROLS",
                                                  "Show External Sidechain controls. This setting shows/hides the "
                                                  "External Sidechain meters and controls located on the Input Panel.",
                                                  P.bDefaultShowSidechainControls),
                                 0),
                         true);
            Register(PRODUCT, Choice(Def::MakeInteger("EXTENDED_FEATURES_INPUT_PEAK_METER_TYPE", "Peak meter", 1), 0,
                                     kPeakMeterOptions),
                     true);
            // The options describe the choices but do not limit loading: LoadValue takes an
            // integer without comparing it with the map, so a stored 7 would reach memory as 7.
            Register(PRODUCT,
                     Choice(Def::MakeInteger("EXTENDED_FEATURES_INPUT_LEVEL_METER", "Level meter type",
                                             P.iDefaultInputLevelMeter),
                            0, kLevelMeterOptions),
                     true);
            // The three LU types are separate booleans with separate keys. Registration and
            // loading treat each one on its own, and only the group id ties them together.
            Register(PRODUCT,
                     Grouped(Def::MakeBoolean("EXTENDED_FEATURES_INPUT_LU_TYPE_MOMENTARY", "Momentary",
                                              P.bDefaultInputLuMomentary),
                             0, 1),
                     true);
            Register(PRODUCT,
                     Grouped(Def::MakeBoolean("EXTENDED_FEATURES_INPUT_LU_TYPE_SHORT", "Short", P.bDefaultInputLuShort),
                             0, 1),
                     true);
            Register(PRODUCT,
                     Grouped(Def::MakeBoolean("EXTENDED_FEATURES_INPUT_LU_TYPE_INTEGRATED", "Integrated",
                                              P.bDefaultInputLuIntegrated),
                             0, 1),
                     true);
            // With bExtraFeatureSwitch the text ends in "the Gain Match buttons as well as the
            // Bypass button.", otherwise in "the Gain Match buttons."
            Register(PRODUCT,
                     Section(Def::MakeBoolean(kGainDifferenceMeterKey,
                                              std::string("Show Gain Difference meter. This setting will also "
                                                          "show/hide the Gain Match buttons") +
                                                  (P.bExtraFeatureSwitch ? " as well as the Bypass button." : "."),
                                              true),
                             1),
                     true);
            Register(PRODUCT,
                     Section(Def::MakeBoolean("EXTENDED_FEATURES_GAIN_MATCH_TARGET",
                                              "Show Target button among the Gain Match buttons. If this setting is "
                                              "enabled, the Target button will be available when the output level "
                                              "meter type is LUFS, and the Gain Difference Meter is enabled.",
                                              false),
                             1),
                     true);
        }
        Register(PRODUCT, Choice(Def::MakeInteger("EXTENDED_FEATURES_OUTPUT_PEAK_METER_TYPE", "Peak meter", 1), 1,
                                 kPeakMeterOptions),
                 true);
        Register(PRODUCT,
                 Choice(Def::MakeInteger("EXTENDED_FEATURES_OUTPUT_LEVEL_METER", "Level meter type",
                                         P.iDefaultOutputLevelMeter),
                        1, kLevelMeterOptions),
                 true);
        Register(PRODUCT,
                 Grouped(Def::MakeBoolean("EXTENDED_FEATURES_OUTPUT_LU_TYPE_MOMENTARY", "Momentary",
                                          P.bDefaultOutputLuMomentary),
                         1, 2),
                 true);
        Register(PRODUCT,
                 Grouped(Def::MakeBoolean("EXTENDED_FEATURES_OUTPUT_LU_TYPE_SHORT", "Short", P.bDefaultOutputLuShort), 1,
                         2),
                 true);
        Register(PRODUCT,
                 Grouped(Def::MakeBoolean("EXTENDED_FEATURES_OUTPUT_LU_TYPE_INTEGRATED", "Integrated",
                                          P.bDefaultOutputLuIntegrated),
                         1, 2),
                 true);
        Register(PRODUCT, Hidden(Def::MakeInteger("EXTENDED_FEATURES_OUTPUT_LUFS_TARGET", "Lufs target", 76666)), true);
    }

    // DAW features setting. Values with any of the bits 0x04, 0x10, 0x40 or 0x80 set become 255 in
    // memory (the file keeps its value until this instance saves).
    if (P.bDawFeatures) {
        CHalvornSettingDefinition& daw =
            Register(HYBRID_PLATFORM, Hidden(Def::MakeInteger("DAW_FEATURES_SETTINGS", "DAW Control", 255)), true);
        // 0xD4 is the sum of 0x04, 0x10, 0x40 and 0x80. A loaded 3 shares no bit with it and stays
        // 3; a loaded 6 gives 6 & 0xD4 = 4 and becomes 255. The largest byte value that is kept is
        // 0x2B.
        if (daw.GetInt() & 0xD4)
            daw.SetInt(255);
    }
}

CHalvornSettingDefinition& CHalvornSettingsStore::FindSetting(const std::string& key, int32_t group)
{
    m_xUnknown = CHalvornSettingDefinition();  // callers never change it; make sure of that
    std::deque<CHalvornSettingDefinition>* list = GroupList(group);
    if (!list)
        return m_xUnknown;
    for (CHalvornSettingDefinition& definition : *list) {
        if (definition.m_strKey == key) {
            // This runs on every lookup and replaces an unsaved change when the file holds a value
            // of the right type. Set a value to 5 while the file says 2, look it up again before
            // saving, and it is 2 with the flag cleared.
            LoadValue(definition, group);
            return definition;
        }
    }
    return m_xUnknown;
}

// Reads the group's file, extracts the one key into slots and copies the slot that matches the
// definition's type. When there is no file name, no entry or no matching type, the value in memory
// stays.
void CHalvornSettingsStore::LoadValue(CHalvornSettingDefinition& d, int32_t group)
{
    const std::string fileName = GetGroupFileName(group);
    if (fileName.empty())
        return;  // a product without a display name has no file
    ParsedPreferences parsed = LoadPreferences(GetSettingsFilePath(fileName, "txt"));
    if (!parsed.problem.empty())
        Report("\"" + fileName + ".txt\": " + parsed.problem);
    PreferenceSlots slots;
    ReadPreferenceKey(parsed, d.m_strKey, slots);
    // The changed flag is not touched either, so an unsaved change to a key that the file lacks
    // survives the lookup and is written by the next save.
    if (!slots.bFound)
        return;  // the value in memory stays
    // This must come before the switch, because the BOOLEAN case looks only at bBool. A stored 0
    // becomes false and a stored 2 becomes true.
    if (d.m_strKey == kGainDifferenceMeterKey && slots.bInteger) {
        slots.bValue = slots.iValue != 0;  // an integer stored here counts as a boolean
        slots.bBool = true;
    }
    bool bTaken = false;
    bool bPartly = false;
    switch (d.m_iType) {
    case Def::BOOLEAN:
        // The single = is intended: it records whether the slot was filled and tests that in one
        // step. The other cases do the same.
        if ((bTaken = slots.bBool))
            d.m_bValue = slots.bValue;
        break;
    case Def::INTEGER:
        if ((bTaken = slots.bInt))
            d.m_iValue = slots.iValue;
        break;
    case Def::INTEGER_LIST:
        if ((bTaken = slots.bArray)) {
            d.m_viValues = slots.viValues;
            // Elements of the wrong kind do not reject the array. The integers are used, and
            // bPartly only causes a report; an array that yields no integers leaves an empty list.
            bPartly = slots.iSkippedElements > 0 || !slots.vstrValues.empty();
        }
        break;
    case Def::STRING_LIST:
        if ((bTaken = slots.bArray)) {
            d.m_vstrValues = slots.vstrValues;
            bPartly = slots.iSkippedElements > 0 || !slots.viValues.empty();
        }
        break;
    case Def::STRING:
        if ((bTaken = slots.bString))
            d.m_strValue = slots.strValue;
        break;
    default:
        return;
    }
    if (bTaken) {
        // Memory now matches the file, so there is nothing to save. For a partly used array this
        // also means that a save keeps the file's full array instead of the shortened list, unless
        // that array contains a null.
        d.m_bChanged = false;
        if (bPartly)
            Report("\"" + fileName + ".txt\": " + d.m_strKey + " holds elements that are not " +
                   (d.m_iType == Def::INTEGER_LIST ? "integers" : "texts") + "; they are ignored");
    } else {
        // A boolean setting might give: "Halvorn Global Settings.txt": ENABLE_METAL is not a
        // boolean; the setting keeps its current value. The flag is left as it was, so an
        // unchanged setting does not overwrite the odd value on a save.
        Report("\"" + fileName + ".txt\": " + d.m_strKey + " is not " + TypeName(d.m_iType) +
               "; the setting keeps its current value");
    }
}

void CHalvornSettingsStore::Report(const std::string& text)
{
    // Insert reports true only for a text not seen before. Since each lookup reads the file again,
    // one bad entry would otherwise be reported each time. Most save failures bypass this and call
    // ReportSettingsProblem directly, so a repeated failure is reported again.
    if (m_setReported.insert(text).second)
        ReportSettingsProblem(m_xProduct.strDisplayName, text);
}

// Merges the group's definitions into the file's present content and replaces the file. Each
// return of false comes before the flags are cleared, so the changes stay pending for the next
// save.
bool CHalvornSettingsStore::WriteGroupFile(int32_t group)
{
    std::deque<CHalvornSettingDefinition>* list = GroupList(group);
    if (!list)
        return false;
    const std::string fileName = GetGroupFileName(group);
    if (fileName.empty())
        return false;
    ISettingsFiles& files = SettingsFiles();
    if (!files.EnsureUserSupportFolder()) {
        ReportSettingsProblem(m_xProduct.strDisplayName,
                              "cannot create the preferences folder; \"" + fileName + ".txt\" is not saved");
        return false;
    }
    const std::string path = GetSettingsFilePath(fileName, "txt");
    if (path.empty())
        return false;

    // Read, merge and replace under the folder lock, so that two processes saving at once do not
    // lose each other's changes.
    std::unique_ptr<ISettingsFiles::FolderLock> lock = files.LockFolder();
    // The lock object lives until the method returns, so it covers everything from the read to the
    // replacement on each path. A null lock is reported but does not stop the save.
    if (!lock) {
        // The file is still replaced whole, but a change another process makes at this moment
        // may be lost: say so.
        ReportSettingsProblem(m_xProduct.strDisplayName,
                              "the preferences folder is locked by another writer; \"" + fileName +
                                  ".txt\" is saved without waiting for it");
    }
    ParsedPreferences current = LoadPreferences(path);
    if (current.bReadError) {
        // Its content is unknown: replacing it could throw away what another product stored.
        ReportSettingsProblem(m_xProduct.strDisplayName,
                              "cannot read \"" + fileName + ".txt\"; it is not replaced");
        return false;
    }
    // An empty group whose file is missing goes on and creates a file without settings.
    if (list->empty() && current.kind != PreferencesKind::Missing)
        return true;  // nothing of ours in this group: the file stays as others wrote it

    Json::Value preferences(Json::objectValue);
    if (current.kind == PreferencesKind::Json || current.kind == PreferencesKind::Legacy) {
        for (const std::string& name : current.values.getMemberNames()) {
            const Json::Value& value = current.values[name];
            // A member dropped here is not necessarily lost: if this group defines the key, the
            // loop below finds it absent and writes the value from memory.
            if (!ContainsNull(value))
                preferences[name] = value;
        }
    } else if (current.kind == PreferencesKind::Unreadable) {
        // Here, unlike after a read error, the save goes ahead. The merge starts from an empty
        // object, so each definition that has a value is written.
        Report("\"" + fileName + ".txt\": " + current.problem + "; it is replaced by the current settings");
    }
    for (const CHalvornSettingDefinition& d : *list) {
        if (d.m_iType == Def::NONE)
            continue;
        // With {A: 1, B: 2} in the file, A changed to 5 here, B unchanged and a new C of 7, the
        // result is {A: 5, B: 2, C: 7}. B keeps the file's value even if memory holds another one.
        if (d.m_bChanged || !preferences.isMember(d.m_strKey))
            preferences[d.m_strKey] = ToJson(d);
    }

    std::string error;
    if (!files.ReplaceFile(path, BuildPreferencesDocument(preferences), error)) {
        ReportSettingsProblem(m_xProduct.strDisplayName, "cannot save \"" + fileName + ".txt\": " + error);
        return false;
    }
    // The flags may be cleared only after the replacement succeeded; clearing them earlier would
    // lose the changes when the write fails.
    for (CHalvornSettingDefinition& d : *list)
        d.m_bChanged = false;
    return true;
}

// The groups are saved one by one, with no rollback. If the Preset Collection file fails, the
// Global file is already written, while the Hybrid Platform and product groups are not tried and
// keep their flags.
bool CHalvornSettingsStore::SaveAllGroups()
{
    for (int32_t group : {GLOBAL, PRESET_COLLECTION, HYBRID_PLATFORM, PRODUCT})
        if (!WriteGroupFile(group))
            return false;
    return true;
}
