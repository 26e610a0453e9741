// Which settings each deliverable registers, in which order, with which texts, defaults and
// presentation, and what lookups answer for keys and groups the store does not know.
#include <string>
#include <vector>

#include "SettingsTestSupport.h"
#include "HalvornTcpPortSetting.h"

using namespace settings_test;
using Def = CHalvornSettingDefinition;
namespace HS = Halvorn::Settings;

namespace {

// Lists the keys of one group in the order the store holds them, so a comparison with a literal
// list checks order, missing keys and surplus keys at once. The definitions pointer is
// dereferenced unchecked, so pass only groups the store knows.
std::vector<std::string> Keys(const CHalvornSettingsStore& store, int32_t group)
{
    std::vector<std::string> keys;
    for (const Def& d : *store.GetGroupDefinitions(group))
        keys.push_back(d.GetKey());
    return keys;
}

// Searches one group by exact key and returns a pointer to the store's own definition, not a copy,
// so the pointer must not outlive the store. A missing key gives nullptr here, whereas the store's
// Find calls answer with an "UNKNOWN" definition; tests that a setting is absent therefore use
// this helper.
const Def* Get(const CHalvornSettingsStore& store, int32_t group, const std::string& key)
{
    for (const Def& d : *store.GetGroupDefinitions(group))
        if (d.GetKey() == key)
            return &d;
    return nullptr;
}

// What the effect and the control-surface client add after the store is built.
void AddEffectAndClientSettings(CHalvornSettingsStore& store, bool sideChain)
{
    // The side-chain setting goes in before the port, and the first test expects these two in that
    // order at the very end of the product group. Without side chain only the port is added.
    if (sideChain) {
        Def d = Def::MakeBoolean("ENABLE_SIDECHAIN_SUPPORT",
                                 "Enable External Sidechain support. Changing this setting requires a DAW restart for "
                                 "it to have effect.",
                                 true);
        d.SetSection(10);
        store.AddProductSetting(d);
        store.FindProductSetting("ENABLE_SIDECHAIN_SUPPORT");
    }
    store.AddProductSetting(HalvornTcpPortSetting(3500));
    store.FindProductSetting("TCP_PORT_NR");
}

// The 18 keys that extended features add when side chain is on, in registration order. Both the
// order and the positions matter: the first test appends the whole list to its expectation, and
// the test of the optional groups picks the gain difference meter as element 10.
const std::vector<std::string> kExtendedFeatureKeys = {
    "SHOW_EXTENDED_FEATURES_SOUTH_PANEL", "SHOW_EXTENDED_FEATURES_WEST_PANEL",
    "SHOW_EXTENDED_FEATURES_EAST_PANEL", "SHOW_MULTISTATE",
    "SHOW_EXTENDED_FEATURES_SIDECHAIN_CONTROLS", "EXTENDED_FEATURES_INPUT_PEAK_METER_TYPE",
    "EXTENDED_FEATURES_INPUT_LEVEL_METER", "EXTENDED_FEATURES_INPUT_LU_TYPE_MOMENTARY",
    "EXTENDED_FEATURES_INPUT_LU_TYPE_SHORT", "EXTENDED_FEATURES_INPUT_LU_TYPE_INTEGRATED",
    "EXTENDED_FEATURES_OUTPUT_GAIN_DIFFERENCE_METER", "EXTENDED_FEATURES_GAIN_MATCH_TARGET",
    "EXTENDED_FEATURES_OUTPUT_PEAK_METER_TYPE", "EXTENDED_FEATURES_OUTPUT_LEVEL_METER",
    "EXTENDED_FEATURES_OUTPUT_LU_TYPE_MOMENTARY", "EXTENDED_FEATURES_OUTPUT_LU_TYPE_SHORT",
    "EXTENDED_FEATURES_OUTPUT_LU_TYPE_INTEGRATED", "EXTENDED_FEATURES_OUTPUT_LUFS_TARGET"};

// Tests that loop over this list use the name both to build the store and, through SCOPED_TRACE
// where present, to show which deliverable failed.
const char* const kAllProducts[] = {HS::kDisplayNameEQ, HS::kDisplayNameCompressor, HS::kDisplayNameOutput,
                                    HS::kDisplayNameInput};

// Adds nothing to the base fixture; it gives these tests a suite name of their own while each
// still runs in its own temporary home.
class SettingsRegistration : public SettingsTest
{
};

}  // namespace

// Builds a store for each deliverable with extended features and side chain on, applies the later
// additions, and compares the complete key list. The total is 8 common keys, 18 extended feature
// keys and 2 added afterwards, so 28 in all.
TEST_F(SettingsRegistration, EveryDeliverableWithExtendedFeaturesRegistersTheProductGroupInOrder)
{
    for (const char* name : kAllProducts) {
        SCOPED_TRACE(name);
        PluginFormatSettings format;
        format.bExtendedFeaturesSupport = 1;
        CHalvornSettingsStore store(0, &format, Product(name, true));
        AddEffectAndClientSettings(store, true);
        // LOCKED_EXTENDED_FEATURES_PARAMETERS sits among these eight although it depends on
        // extended features; a store without them has only the other seven.
        std::vector<std::string> expected = {"DEFAULT_PRESET_UUID",           "REMEMBER_PARAMETER_LOCKS",
                                             "LOCKED_PLUGIN_PARAMETERS",      "LOCKED_EXTENDED_FEATURES_PARAMETERS",
                                             "ADDITIONAL_PRESET_PACKS_ADDED", "ADDITIONAL_PRESET_PACKS_HIDDEN",
                                             "DEFAULT_WINDOW_WIDTH",          "DEFAULT_WINDOW_HEIGHT"};
        expected.insert(expected.end(), kExtendedFeatureKeys.begin(), kExtendedFeatureKeys.end());
        expected.push_back("ENABLE_SIDECHAIN_SUPPORT");
        expected.push_back("TCP_PORT_NR");
        EXPECT_EQ(Keys(store, CHalvornSettingsStore::PRODUCT), expected);
        EXPECT_EQ(store.GetGroupFileName(CHalvornSettingsStore::PRODUCT), name);
    }
}

// Compares three reduced stores: no extended features, extended features without side chain, and
// extended features without their input side. Settings that do not apply must be missing from the
// group altogether, not merely hidden.
TEST_F(SettingsRegistration, WithoutExtendedFeaturesOrSideChainTheirSettingsDoNotExist)
{
    // A null format record counts as having no extended features, and Product leaves side chain
    // off unless told otherwise.
    CHalvornSettingsStore plain(0, nullptr, Product(HS::kDisplayNameEQ));
    EXPECT_EQ(Keys(plain, CHalvornSettingsStore::PRODUCT),
              (std::vector<std::string>{"DEFAULT_PRESET_UUID", "REMEMBER_PARAMETER_LOCKS", "LOCKED_PLUGIN_PARAMETERS",
                                        "ADDITIONAL_PRESET_PACKS_ADDED", "ADDITIONAL_PRESET_PACKS_HIDDEN",
                                        "DEFAULT_WINDOW_WIDTH", "DEFAULT_WINDOW_HEIGHT"}));
    // The text of this global setting depends on the format too: it mentions Extended Features
    // only when they are supported, as the second store below shows.
    EXPECT_EQ(plain.FindGlobalSetting("SHOW_TOOLTIPS_FOR_BUTTONS_IN_MENU_BAR").GetDescription(),
              "Show tooltips for buttons in the menu bar. This setting affects all Halvorn plug-ins.");

    PluginFormatSettings format;
    format.bExtendedFeaturesSupport = 1;
    CHalvornSettingsStore noSideChain(0, &format, Product(HS::kDisplayNameEQ, false));
    EXPECT_EQ(Get(noSideChain, 0, "SHOW_EXTENDED_FEATURES_SIDECHAIN_CONTROLS"), nullptr);
    // 25 definitions: the 8 common ones plus 17 of the 18 extended feature keys, since the
    // side-chain controls switch is left out.
    EXPECT_EQ(noSideChain.GetGroupDefinitions(0)->size(), 8u + 17u);
    EXPECT_EQ(noSideChain.FindGlobalSetting("SHOW_TOOLTIPS_FOR_BUTTONS_IN_MENU_BAR").GetDescription(),
              "Show tooltips for buttons in the menu bar and Extended Features. This setting affects all Halvorn "
              "plug-ins.");

    // Side chain is on here, so the missing keys below are due to the omit switch alone. The gain
    // match target goes with the input side although its key does not say INPUT, while the
    // multistate switch and the output meters stay.
    auto config = Product(HS::kDisplayNameEQ, true);
    config.bOmitInputSideExtendedFeatures = true;
    CHalvornSettingsStore outputSideOnly(0, &format, config);
    EXPECT_EQ(Get(outputSideOnly, 0, "EXTENDED_FEATURES_INPUT_PEAK_METER_TYPE"), nullptr);
    EXPECT_EQ(Get(outputSideOnly, 0, "EXTENDED_FEATURES_GAIN_MATCH_TARGET"), nullptr);
    EXPECT_NE(Get(outputSideOnly, 0, "SHOW_MULTISTATE"), nullptr);
    EXPECT_NE(Get(outputSideOnly, 0, "EXTENDED_FEATURES_OUTPUT_PEAK_METER_TYPE"), nullptr);
}

// The global group must be the same five keys whichever deliverable builds the store. The two
// optional groups are still there to be asked for, but hold nothing while their switches are off.
TEST_F(SettingsRegistration, SharedGroupsHoldTheGlobalSettingsOnly)
{
    for (const char* name : kAllProducts) {
        CHalvornSettingsStore store(0, nullptr, Product(name));
        EXPECT_EQ(Keys(store, CHalvornSettingsStore::GLOBAL),
                  (std::vector<std::string>{"SHOW_TOOLTIPS_FOR_BUTTONS_IN_MENU_BAR",
                                            "DISREGARD_FROM_LOCKED_PARAMETERS_WHEN_COMPARING_PRESETS", "ENABLE_METAL",
                                            "SHOW_TOOLTIP_ON_VALUE_CHANGE", "SHOW_TOOLTIP_ON_HOVER"}));
        EXPECT_TRUE(store.GetGroupDefinitions(CHalvornSettingsStore::PRESET_COLLECTION)->empty());
        EXPECT_TRUE(store.GetGroupDefinitions(CHalvornSettingsStore::HYBRID_PLATFORM)->empty());
    }
}

// Checks a sample of settings from the product and global groups against a table of presentation
// values, then checks option lists, default values and descriptions one by one.
TEST_F(SettingsRegistration, DefaultsTextsAndPresentationOfTheRegisteredSettings)
{
    PluginFormatSettings format;
    format.bExtendedFeaturesSupport = 1;
    CHalvornSettingsStore store(0, &format, Product(HS::kDisplayNameCompressor, true));

    // One expected definition. In these rows group 0 is the product group and 1 the global group;
    // a hidden setting has section 12, and a groupId other than 0 means that the setting carries
    // the "LU types" label.
    struct Row {
        int32_t group;
        const char* key;
        int32_t type;
        bool hidden;
        int32_t section;
        int32_t kind;
        int32_t groupId;
    };
    const Row rows[] = {
        {0, "DEFAULT_PRESET_UUID", Def::STRING, true, 12, 0, 0},
        {1, "SHOW_TOOLTIPS_FOR_BUTTONS_IN_MENU_BAR", Def::BOOLEAN, false, 9, 0, 0},
        {0, "REMEMBER_PARAMETER_LOCKS", Def::BOOLEAN, false, 8, 0, 0},
        {1, "DISREGARD_FROM_LOCKED_PARAMETERS_WHEN_COMPARING_PRESETS", Def::BOOLEAN, false, 8, 0, 0},
        {0, "LOCKED_PLUGIN_PARAMETERS", Def::INTEGER_LIST, true, 12, 0, 0},
        {0, "ADDITIONAL_PRESET_PACKS_HIDDEN", Def::STRING_LIST, true, 12, 0, 0},
        {1, "ENABLE_METAL", Def::BOOLEAN, false, 4, 0, 0},
        {1, "SHOW_TOOLTIP_ON_VALUE_CHANGE", Def::BOOLEAN, false, 7, 0, 0},
        {0, "DEFAULT_WINDOW_HEIGHT", Def::INTEGER, true, 12, 0, 0},
        {0, "SHOW_MULTISTATE", Def::BOOLEAN, false, 1, 0, 0},
        {0, "SHOW_EXTENDED_FEATURES_SIDECHAIN_CONTROLS", Def::BOOLEAN, false, 0, 0, 0},
        {0, "EXTENDED_FEATURES_INPUT_LEVEL_METER", Def::INTEGER, false, 0, 1, 0},
        {0, "EXTENDED_FEATURES_INPUT_LU_TYPE_SHORT", Def::BOOLEAN, false, 0, 0, 1},
        {0, "EXTENDED_FEATURES_OUTPUT_PEAK_METER_TYPE", Def::INTEGER, false, 1, 1, 0},
        {0, "EXTENDED_FEATURES_OUTPUT_LU_TYPE_INTEGRATED", Def::BOOLEAN, false, 1, 0, 2},
        {0, "EXTENDED_FEATURES_OUTPUT_LUFS_TARGET", Def::INTEGER, true, 12, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        const Def* d = Get(store, row.group, row.key);
        // Stops the whole test on a missing key, because the lines below dereference the pointer.
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->GetType(), row.type);
        EXPECT_EQ(d->IsHidden(), row.hidden);
        EXPECT_EQ(d->GetSection(), row.section);
        EXPECT_EQ(d->GetKind(), row.kind);
        EXPECT_EQ(d->GetGroupId(), row.groupId);
        // The LU switches of the two sides share one label but not one id: the input row has 1 and
        // the output row has 2.
        EXPECT_EQ(d->GetGroupLabel(), row.groupId ? "LU types" : "");
        // Reading a setting of another type as an integer answers -1. Integer rows are left out
        // because they return their real default, for example 437 for the window height.
        if (row.type != Def::INTEGER) {
            EXPECT_EQ(d->GetInt(), -1);
        }
    }
    EXPECT_EQ(Get(store, 0, "EXTENDED_FEATURES_INPUT_PEAK_METER_TYPE")->GetOptions(),
              (std::map<int32_t, std::string>{{0, "Off"}, {1, "Peak"}, {2, "True Peak"}}));
    EXPECT_EQ(Get(store, 0, "EXTENDED_FEATURES_OUTPUT_LEVEL_METER")->GetOptions(),
              (std::map<int32_t, std::string>{{0, "Off"}, {1, "RMS"}, {2, "LUFS"}}));
    EXPECT_EQ(Get(store, 0, "DEFAULT_WINDOW_WIDTH")->GetInt(), 800);
    EXPECT_EQ(Get(store, 0, "DEFAULT_WINDOW_HEIGHT")->GetInt(), 437);
    EXPECT_EQ(Get(store, 0, "EXTENDED_FEATURES_OUTPUT_LUFS_TARGET")->GetInt(), 76666);
    EXPECT_EQ(Get(store, 0, "EXTENDED_FEATURES_INPUT_LEVEL_METER")->GetInt(), 1);
    EXPECT_TRUE(Get(store, 0, "EXTENDED_FEATURES_OUTPUT_GAIN_DIFFERENCE_METER")->GetBool());
    EXPECT_FALSE(Get(store, 0, "SHOW_EXTENDED_FEATURES_WEST_PANEL")->GetBool());
    EXPECT_FALSE(Get(store, 1, "SHOW_TOOLTIP_ON_VALUE_CHANGE")->GetBool());
    EXPECT_TRUE(Get(store, 1, "SHOW_TOOLTIP_ON_HOVER")->GetBool());
    EXPECT_TRUE(Get(store, 0, "LOCKED_PLUGIN_PARAMETERS")->GetIntList().empty());
    EXPECT_EQ(Get(store, 0, "EXTENDED_FEATURES_OUTPUT_GAIN_DIFFERENCE_METER")->GetDescription(),
              "Show Gain Difference meter. This setting will also show/hide the Gain Match buttons.");
    EXPECT_EQ(Get(store, 0, "ADDITIONAL_PRESET_PACKS_HIDDEN")->GetDescription(), "Added preset packs");
}

// The display name is worked into both the first and the last sentence of the description, so the
// full text is compared to catch either place going wrong.
TEST_F(SettingsRegistration, TheInputDeliverableNamesItselfTwiceInTheLockDescription)
{
    CHalvornSettingsStore store(0, nullptr, Product(HS::kDisplayNameInput));
    EXPECT_EQ(store.FindProductSetting("REMEMBER_PARAMETER_LOCKS").GetDescription(),
              "Remember locked parameters for new instances of Mixdeck 1 Brackwen Limited Input. If this setting is "
              "enabled, the most recent status for locked parameters is remembered for new instances of the plug-in. "
              "If not enabled, new instances of Mixdeck 1 Brackwen Limited Input will load with all parameters "
              "unlocked.");
    EXPECT_EQ(store.GetGroupFileName(0), "Mixdeck 1 Brackwen Limited Input");
}

// Turns on the optional groups and both callbacks in one configuration, then checks what the
// constructor alone has done; nothing is added to the store afterwards.
TEST_F(SettingsRegistration, OptionalGroupsAndHooksWhenTheirSwitchesAreOn)
{
    // Static variables let the two lambdas below record their calls without capturing anything,
    // which a conversion to a plain function pointer requires.
    static int32_t s_formatType = -1;
    static int s_hookCalls = 0;
    auto config = Product(HS::kDisplayNameEQ);
    config.bPresetCollection = true;
    config.bDawFeatures = true;
    config.bExtraFeatureSwitch = true;
    config.pfnSetPluginFormatType = [](int32_t code) { s_formatType = code; };
    // Runs while the constructor is still registering, so what it adds lands in the middle of the
    // product group rather than at its end.
    config.pfnRegisterProductSettings = [](CHalvornSettingsStore& store) {
        ++s_hookCalls;
        store.AddProductSetting(Def::MakeInteger("PRODUCT_OWN", "Own", 5));
    };
    PluginFormatSettings format;
    format.bExtendedFeaturesSupport = 1;
    // The first argument is the format code, which the constructor hands on unchanged to
    // pfnSetPluginFormatType; that is why 7 is expected below.
    CHalvornSettingsStore store(7, &format, config);
    EXPECT_EQ(s_formatType, 7);
    EXPECT_EQ(s_hookCalls, 1);
    EXPECT_EQ(store.GetGroupDefinitions(CHalvornSettingsStore::PRESET_COLLECTION)->size(), 21u);
    EXPECT_EQ(store.FindPresetCollectionSetting("PRESET_COLLECTION_WINDOW_WIDTH").GetInt(), 1200);
    EXPECT_EQ(store.FindPresetCollectionSetting("PRESET_COLLECTION_SORT_UP").GetIntList(),
              (std::vector<int32_t>{1, 1, 1, 0, 1, 1, 1}));
    EXPECT_EQ(Keys(store, CHalvornSettingsStore::HYBRID_PLATFORM), std::vector<std::string>{"DAW_FEATURES_SETTINGS"});
    EXPECT_EQ(store.FindHybridPlatformSetting("DAW_FEATURES_SETTINGS").GetInt(), 255);
    // The product's own settings come after ENABLE_METAL's step, before the window size.
    std::vector<std::string> keys = Keys(store, 0);
    // Index 6 follows from the six keys before it: preset UUID, parameter locks, the two locked
    // lists and the two preset pack lists. Without extended features one locked list would be
    // missing and the index would be 5.
    EXPECT_EQ(keys[6], "PRODUCT_OWN");
    EXPECT_EQ(keys[7], "DEFAULT_WINDOW_WIDTH");
    // Element 10 is EXTENDED_FEATURES_OUTPUT_GAIN_DIFFERENCE_METER. With this configuration its
    // text also names the Bypass button, unlike in the store of the defaults test.
    EXPECT_EQ(store.FindProductSetting(kExtendedFeatureKeys[10]).GetDescription(),
              "Show Gain Difference meter. This setting will also show/hide the Gain Match buttons as well as the "
              "Bypass button.");
}

// Asks for unknown groups, unknown keys and keys in the wrong group, and expects the same neutral
// definition from each lookup, with no problem reported.
TEST_F(SettingsRegistration, FailedLookupsAnswerTheUnknownDefinitionWithoutTouchingFiles)
{
    // Created before the store so that reports from the store's construction are collected as
    // well.
    ReportCapture reports;
    CHalvornSettingsStore store(0, nullptr, Product(HS::kDisplayNameEQ));
    // A damaged file in place would be reported if any lookup below opened it.
    WriteText(PrefsPath("Halvorn Preset Collection Settings"), "{ broken");
    struct Case {
        const char* key;
        int32_t group;
    };
    const Case cases[] = {{"ENABLE_METAL", 7},
                          {"ENABLE_METAL", -1},
                          {"ENABLE_METAL", 0},  // a Global key asked in the product group
                          {"NO_SUCH_KEY", 1},
                          {"enable_metal", 1},  // keys compare case-sensitively
                          {"PRESET_COLLECTION_PRESET_CREATOR_NAME", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // The answer is a modifiable reference even when the lookup fails. The SetInt at the end
        // of the loop body writes 5 into it, so the -1 expected in the next round holds only if
        // each failed lookup hands out a restored definition.
        Def& d = store.FindSetting(c.key, c.group);
        EXPECT_EQ(d.GetKey(), "UNKNOWN");
        EXPECT_EQ(d.GetDescription(), "UNKNOWN");
        EXPECT_EQ(d.GetType(), Def::NONE);
        EXPECT_FALSE(d.GetBool());
        EXPECT_EQ(d.GetInt(), -1);
        EXPECT_EQ(d.GetString(), "");
        EXPECT_TRUE(d.GetIntList().empty());
        EXPECT_EQ(d.GetSection(), 12);
        d.SetInt(5);  // a careless caller cannot spoil the next failed lookup
    }
    // Repeats the check after the last round's SetInt, which no further loop pass would cover.
    EXPECT_EQ(store.FindGlobalSetting("NOPE").GetInt(), -1);
    EXPECT_TRUE(reports.Texts().empty());
}

// The second add must change neither the stored value nor the count: the value stays 3500, and the
// group has the seven keys of a plain store plus one.
TEST_F(SettingsRegistration, AddingAKeyTwiceKeepsTheFirstDefinition)
{
    CHalvornSettingsStore store(0, nullptr, Product(HS::kDisplayNameEQ));
    store.AddProductSetting(Def::MakeInteger("TCP_PORT_NR", "TCP Port Number", 3500));
    store.AddProductSetting(Def::MakeInteger("TCP_PORT_NR", "Other", 1));
    EXPECT_EQ(store.FindProductSetting("TCP_PORT_NR").GetInt(), 3500);
    EXPECT_EQ(store.GetGroupDefinitions(0)->size(), 8u);
}
