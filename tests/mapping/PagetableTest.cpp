// Page tables from controller map files (the JSON form): the fields, their fallbacks and clamps,
// which entries a file keeps, thumbnails, and the mapped parameters and module slots.
#include <gtest/gtest.h>

#include <google/protobuf/util/json_util.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "CHalvornHWParameter.h"
#include "CHalvornOS.h"
#include "CHalvornHWSubSystem.h"
#include "CHalvornPluginPagetable.h"
#include "FakeMapLookup.h"
#include "Halvorn.File.MXMap.pb.h"
#include "HalvornMapLookup.h"
#include "HalvornProductHooks.h"
#include "TempHome.h"

namespace {

using halvorn::test::FakeMapLookup;
using halvorn::test::ScopedEnv;

// A failed parse marks the test as failed and prints the JSON, but does not stop it: the caller
// still gets the message, possibly incomplete.
Halvorn::File::MXMap::File Parse(const std::string& json)
{
    Halvorn::File::MXMap::File file;
    google::protobuf::util::JsonParseOptions options;
    options.ignore_unknown_fields = true;
    EXPECT_TRUE(google::protobuf::util::JsonStringToMessage(json, &file, options).ok()) << json;
    return file;
}

// The map mixes values out of range with fields left out, so one table shows how each is treated.
// The plug-in is installed first because an ordinary map without its plug-in is dropped.
TEST(Pagetable, FieldsFallbacksAndClamps)
{
    FakeMapLookup lookup;
    lookup.Install("Plate");
    auto pages = BuildPagetablesFromMapFile(Parse(R"({"maps":[{
        "mapName":"Default","mapType":"QLX_TYPE_MIXDECK1_EQUALIZER","pluginId":"plat","pluginName":"Plate",
        "autoMakeup":1.5,"linearGainOutput":0.5,"collectionId":15,"visualizationType":1,
        "categories":[3,16,0],"skipModuleTagInPresetCollection":true,"guiType":1,
        "customColors":[{"r":300,"g":1,"b":2,"a":255}],
        "parameters":[{"name":"Decay","mapsTo":"Knob1"},{"id":7,"name":"Mix","knobMode":11,"leadOutcome":2,
                       "leaderParams":[{"name":"Gain","value":0.5},{"name":"Drive"}],
                       "hapticPoints":[{"action":"HAPTIC_ACTION_SNAP","centerPosition":0.5}]}],
        "meters":[{"name":"Out"},{"name":"GR","mapsTo":"Meter2"}]}]})"),
                                            "/maps/a.json", 1, lookup);
    ASSERT_EQ(pages.size(), 1u);
    const CHalvornPluginPagetable& p = pages[0];
    // The map gives no display name, so the plug-in name serves as both the long and the short
    // one.
    EXPECT_EQ(p.m_sDisplayName, "Plate");
    EXPECT_EQ(p.m_sDisplayNameShort, "Plate");
    EXPECT_EQ(p.m_iMapType, 5);
    // The file says 15, which is outside the accepted range and becomes 0 instead of the nearest
    // valid number.
    EXPECT_EQ(p.m_iCollection, 0);
    EXPECT_EQ(p.m_iVisualization, 1);
    // The 16 is replaced by 0 in its place, not removed, so the other categories keep their
    // positions.
    EXPECT_EQ(p.m_viCategories, (std::vector<int32_t>{3, 0, 0}));
    EXPECT_FLOAT_EQ(p.m_fAutoMakeup, 1.5f);
    // Not in the file: an absent input gain means a factor of 1, and the simulation minimum below
    // likewise has a default of -72 dB.
    EXPECT_FLOAT_EQ(p.m_fLinearGainInput, 1.0f);
    EXPECT_FLOAT_EQ(p.m_fLinearGainOutput, 0.5f);
    EXPECT_FLOAT_EQ(p.m_fSimulationMinVolDb, -72.0f);
    // The file's flag says to skip the tag and the member says to show it, so the value is
    // inverted on the way.
    EXPECT_FALSE(p.m_bShowModuleTagInPresetCollection);
    EXPECT_EQ(p.m_iGUIType, 1);
    ASSERT_EQ(p.m_vuCustomColors.size(), 1u);
    // Red is the lowest byte and alpha the highest. A channel keeps its low eight bits and is not
    // limited to 255: 300 - 256 = 44.
    EXPECT_EQ(p.m_vuCustomColors[0], 44u | (1u << 8) | (2u << 16) | (255u << 24));
    EXPECT_EQ(p.m_sPluginPath, "/plugins/1/Plate");
    EXPECT_EQ(p.m_sSourcePath, "/maps/a.json");

    ASSERT_EQ(p.m_vxParameters.size(), 2u);
    // Without an id a parameter gets its position in the list. The second one states 7 and keeps
    // it, though its position is 1.
    EXPECT_EQ(p.m_vxParameters[0].m_iId, 0);
    EXPECT_EQ(p.m_vxParameters[0].m_sMapsTo, "Knob1");
    EXPECT_FLOAT_EQ(p.m_vxParameters[0].m_fValue, -1.0f);
    EXPECT_EQ(p.m_vxParameters[0].m_iDisplayValuesResolution, 11);
    EXPECT_EQ(p.m_vxParameters[1].m_iId, 7);
    // The file's 11 is not an accepted knob mode and falls back to 0.
    EXPECT_EQ(p.m_vxParameters[1].m_iKnobMode, 0);
    EXPECT_EQ(p.m_vxParameters[1].m_iLeadOutcome, 2);
    // The leader named Drive has no value in the file; -1 marks that, so it cannot be confused
    // with a real 0.
    EXPECT_EQ(p.m_vxParameters[1].m_vxLeaderParams[1], (HalvornLeaderParam{"Drive", -1.0f}));
    ASSERT_EQ(p.m_vxParameters[1].m_vxHapticPoints.size(), 1u);
    // Action and centre come from the file. The three other numbers are the defaults for fields
    // left out: -1 twice and 1 for the last.
    EXPECT_EQ(p.m_vxParameters[1].m_vxHapticPoints[0], (HalvornHapticPoint{1, -1.0f, 0.5f, -1.0f, 1.0f}));
    ASSERT_EQ(p.m_vxMeters.size(), 2u);
    EXPECT_EQ(p.m_vxMeters[0].m_iId, 0);
    EXPECT_TRUE(p.m_vxMeters[0].m_bIsMeter);
    // A meter's mapsTo goes into the meter source and leaves the member that parameters use for it
    // empty.
    EXPECT_TRUE(p.m_vxMeters[0].m_sMeterSource.empty());
    EXPECT_EQ(p.m_vxMeters[1].m_sMeterSource, "Meter2");
    EXPECT_TRUE(p.m_vxMeters[1].m_sMapsTo.empty());
}

TEST(Pagetable, WhichEntriesAFileKeeps)
{
    FakeMapLookup lookup;
    lookup.Install("Here");
    // Format 9 is installed as well, so that when its maps are refused further down the reason is
    // the absent folder and not an absent plug-in.
    lookup.Install("Here", 9);
    // Of the eleven entries b falls out for its missing plug-in, d for its skip flag, and f and g
    // for their system. The seven others stay in file order, which the indexes below rely on.
    const std::string maps = R"({"maps":[
        {"pluginId":"a","pluginName":"Here","mapName":"Default"},
        {"pluginId":"b","pluginName":"Missing","mapName":"Default"},
        {"pluginId":"c","pluginName":"Missing","mapType":"QLX_TYPE_UAD_DESKAPP"},
        {"pluginId":"d","pluginName":"Here","skip":true},
        {"pluginId":"e","pluginName":"Here","supportedOs":"SUPPORTED_OS_LINUX"},
        {"pluginId":"f","pluginName":"Here","supportedOs":"SUPPORTED_OS_WINDOWS"},
        {"pluginId":"g","pluginName":"Here","supportedOs":"SUPPORTED_OS_MACOS"},
        {"pluginId":"i","pluginName":"Here","supportedOs":"SUPPORTED_OS_ALL"},
        {"pluginId":"j","pluginName":"Here","supportedOs":7},
        {"pluginId":"olgw","pluginName":"Halvorn Input Output"},
        {"pluginId":"h","pluginName":"Here","mapType":14}]})";
    auto pages = BuildPagetablesFromMapFile(Parse(maps), "m.json", 1, lookup);
    std::vector<std::string> ids;
    for (const auto& p : pages)
        ids.push_back(p.m_sPluginId);
    // This is Linux: page tables for every system and for Linux are used, those for macOS and
    // Windows passed over; a value naming no known system is not another system's.
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "c", "e", "i", "j", "olgw", "h"}));
    EXPECT_EQ(pages[1].m_sPluginPath, "");  // the console map is kept without its executable
    // This plug-in is kept although the lookup does not know it. Its path is put together from the
    // install folder of the format, the name and the extension .qlx.
    EXPECT_EQ(pages[5].m_sPluginPath, "/nonexistent/format/Halvorn Input Output.qlx");
    // The number 14 names no known map type; the table stays, with -1 as its type.
    EXPECT_EQ(pages[6].m_iMapType, -1);

    // A skip flag on the file itself drops all its maps, even one that would be kept on its own.
    EXPECT_TRUE(BuildPagetablesFromMapFile(Parse(R"({"skip":true,"maps":[{"pluginId":"a","pluginName":"Here"}]})"),
                                           "m.json", 1, lookup)
                    .empty());
    // Format 9 maps count only where the UAD-2 plug-in folder exists.
    EXPECT_TRUE(BuildPagetablesFromMapFile(Parse(maps), "m.json", 9, lookup).empty());
    // The root folder is sure to exist, so the condition for format 9 is now met.
    lookup.installFolders[9] = "/";
    auto uad = BuildPagetablesFromMapFile(Parse(R"({"maps":[{"pluginId":"a","pluginName":"Here",
        "parameters":[{"name":"p"}],"meters":[{"name":"m"}]}]})"), "m.json", 9, lookup);
    ASSERT_EQ(uad.size(), 1u);
    EXPECT_TRUE(uad[0].m_vxParameters[0].m_bUadFormat);
    EXPECT_FALSE(uad[0].m_vxMeters[0].m_bUadFormat);
    // Parameters carry their own mark for the format, set from the table's format, so changing the
    // format has to update them too. Meters never got the mark.
    uad[0].SetFormat(1);
    EXPECT_FALSE(uad[0].m_vxParameters[0].m_bUadFormat);
}

// Uses the lookup of the real operating system layer in place of the fake. The lookup is built on
// the provider of os, so os is declared first and destroyed last. Callers set the environment
// variables before calling.
std::vector<std::string> PathsOfMap(const std::string& json)
{
    CHalvornOS os;
    HalvornProviderMapLookup lookup(*os.GetProvider());
    std::vector<std::string> paths;
    for (const auto& page : BuildPagetablesFromMapFile(Parse(json), "m.json", 1, lookup))
        paths.push_back(page.m_sPluginPath);
    return paths;
}

TEST(Pagetable, AMapFindsVst2PluginsByTheirFileBelowTheVst2Folders)
{
    const std::string folder = halvorn::test::MakeTempFolder();
    std::filesystem::create_directories(folder + "/vst/a-maker");
    // The file is no loadable library: a plug-in is found by its file name alone. It lies one
    // folder below the search path, so the search has to descend.
    std::ofstream(folder + "/vst/a-maker/Lin Plate-vst.so") << "x";
    ScopedEnv vst("VST_PATH", folder + "/vst");
    EXPECT_EQ(PathsOfMap(R"({"maps":[{"pluginId":"p","pluginName":"Lin Plate-vst"},
                                     {"pluginId":"q","pluginName":"Not There"}]})"),
              std::vector<std::string>{folder + "/vst/a-maker/Lin Plate-vst.so"});
    halvorn::test::RemoveTree(folder);
}

TEST(Pagetable, AMapFindsThePluginsDebianInstallsWithoutAnySetting)
{
    const char* kDpfEq = "/usr/lib/vst/3BandEQ-vst.so";
    const char* kLsp = "/usr/lib/vst/lsp-plugins/sc-compressor-stereo.so";
    // On a developer's machine the absent packages skip the test. With CI set they fail it, so
    // that a broken setup there cannot pass unnoticed.
    if (!std::filesystem::exists(kDpfEq) || !std::filesystem::exists(kLsp)) {
        if (std::getenv("CI"))
            FAIL() << kDpfEq << " or " << kLsp << " is missing; scripts/setup.sh installs them";
        GTEST_SKIP() << kDpfEq << " or " << kLsp << " is not installed (scripts/setup.sh installs them)";
    }
    // The machine's own plug-in folders, on purpose: the test main points the variables elsewhere.
    ScopedEnv vst("VST_PATH", std::nullopt);
    ScopedEnv lxvst("LXVST_PATH", std::nullopt);
    // One plug-in lies directly in the folder and the other in a sub-folder, so both depths are
    // covered on a real installation.
    EXPECT_EQ(PathsOfMap(R"({"maps":[{"pluginId":"eq","pluginName":"3BandEQ-vst"},
                                     {"pluginId":"comp","pluginName":"sc-compressor-stereo"}]})"),
              (std::vector<std::string>{kDpfEq, kLsp}));
}

TEST(Pagetable, TheFirstThumbnailForAPlugInAndVersionWins)
{
    FakeMapLookup lookup;
    lookup.Install("Thumb Test");
    // Both thumbnails in a file have the same version, and the two files built from it differ in
    // the first image alone.
    auto file = [](const char* data) {
        return Parse(std::string(R"({"maps":[{"pluginId":"t","pluginName":"Thumb Test","thumbnailVersion":"NATIVE"}],
            "thumbnails":[{"version":"NATIVE","image":{"data":")") + data + R"("}},
                          {"version":"NATIVE","image":{"data":"AAAA"}}]})");
    };
    // The order of the two calls matters: the thumbnail kept by the first has to answer for the
    // second, although the second file brings different data for the same plug-in and version.
    auto first = BuildPagetablesFromMapFile(file("AQID"), "1.json", 1, lookup);
    auto later = BuildPagetablesFromMapFile(file("BAUG"), "2.json", 1, lookup);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(later.size(), 1u);
    EXPECT_TRUE(first[0].m_bHasThumbnail);
    EXPECT_EQ(first[0].m_xThumbnail.SerializeAsString(), later[0].m_xThumbnail.SerializeAsString());
    // The same plug-in asks for another version, and this file has no images. The one stored for
    // NATIVE must not be used in its place.
    auto none = BuildPagetablesFromMapFile(
        Parse(R"({"maps":[{"pluginId":"t","pluginName":"Thumb Test","thumbnailVersion":"WEFT_MIXING"}]})"), "3.json",
        1, lookup);
    EXPECT_FALSE(none[0].m_bHasThumbnail);
}

// Mode 4 has no target, so it is neither controllable nor a toggle. Mode 0 is controllable. Modes
// 1 and 2 are controllable when the parameter is featured, by multi-control, kind 1 or the
// product's switch, and plain toggles otherwise.
TEST(HWParameter, ControllableAndPlainToggleByFeatureAndMode)
{
    const struct {
        const char* what;
        int kind;
        bool multi;
        int mode;
        bool controllable, toggle;
        bool everyParameterFeatured = false;  // the product's switch
    } cases[] = {
        {"plain, mode 0", 0, false, 0, true, false},
        {"plain, mode 1", 0, false, 1, false, true},
        {"plain, mode 2", 0, false, 2, false, true},
        {"plain, mode 4", 0, false, 4, false, false},
        {"multi-control, mode 4", 0, true, 4, false, false},
        {"multi-control, mode 1", 0, true, 1, true, false},
        {"kind 1 alone, mode 1", 1, false, 1, true, false},
        {"plain, mode 1, every parameter featured", 0, false, 1, true, false, true},
        {"plain, mode 2, every parameter featured", 0, false, 2, true, false, true},
        {"plain, mode 4, every parameter featured", 0, false, 4, false, false, true},
    };
    Halvorn::Product::ProductHookTable featuring;
    featuring.pfnFeaturesAllParameters = [] { return true; };
    for (const auto& c : cases) {
        // The hooks hold for the whole process, so each row installs its own choice; null puts
        // back the state without a product, whatever the row before it did.
        Halvorn::Product::InstallProductHooks(c.everyParameterFeatured ? &featuring : nullptr);
        CHalvornHWParameter p;
        p.m_iKind = c.kind;
        p.m_xMapValue.m_bMultiControl = c.multi;
        p.m_iMode = c.mode;
        EXPECT_EQ(p.IsControllable(), c.controllable) << c.what;
        EXPECT_EQ(p.IsPlainToggle(), c.toggle) << c.what;
        EXPECT_EQ(p.HasTarget(), c.mode != 4) << c.what;
    }
    // The table is a local variable, so its pointer must not stay installed after the test
    // returns.
    Halvorn::Product::InstallProductHooks(nullptr);
    CHalvornHWParameter p;
    p.m_xMapValue.m_fMin = -12;
    p.m_xMapValue.m_fMax = 12;
    // The middle of -12 to 12 is -12 + 0.5 * 24 = 0, and the inverse leads from 0 back to 0.5.
    EXPECT_FLOAT_EQ(p.ToRange(0.5f), 0.0f);
    EXPECT_FLOAT_EQ(p.FromRange(0.0f), 0.5f);
    p.m_xMapValue.m_fMax = -12;  // an empty range has no inverse: no NaN, no infinity
    EXPECT_FLOAT_EQ(p.FromRange(3.0f), 0.0f);
    CHalvornHWParameter copy(p);
    EXPECT_FLOAT_EQ(copy.GetMinimum(), -12.0f);
}

// Both slots use the same plug-in and differ in their layer. It is installed in the fake lookup so
// that the path can be checked against a known value.
TEST(HWSubSystem, BuiltInSlots)
{
    FakeMapLookup lookup;
    lookup.Install("Halvorn Input Output");
    auto slots = MakeExtendedFeatureSubSystems(lookup);
    ASSERT_EQ(slots.size(), 2u);
    EXPECT_EQ(slots[0].m_sLayer, "Default");
    EXPECT_EQ(slots[1].m_sLayer, "Output");
    for (const auto& s : slots) {
        EXPECT_EQ(s.m_sPluginKey, "olgw");
        EXPECT_EQ(s.m_sGroup, "ExtendedFeaturesSubPlugins");
        EXPECT_EQ(s.m_iSelectorParamBase, 20);
        EXPECT_EQ(s.m_sPluginPath, "/plugins/1/Halvorn Input Output");
        EXPECT_EQ(s.m_iPluginHandle, -1);
    }
}

}  // namespace
