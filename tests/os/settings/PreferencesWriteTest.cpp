// Writing preferences files: the exact bytes of every group file, merging into what the file holds
// (nothing this instance did not change is overwritten, shared files are never emptied), and
// failed writes that leave the previous file in place.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "HalvornPreferencesFile.h"
#include "SettingsTestSupport.h"
#include "HalvornTcpPortSetting.h"

using namespace settings_test;
using Def = CHalvornSettingDefinition;
namespace HS = Halvorn::Settings;

namespace {

// Saves settings stores into a temporary home and checks the resulting files, either byte for byte
// against golden files or by parsing them again with the preferences reader. A typical test
// prepares files on disk, builds a store, changes some settings, calls SaveAllGroups and then
// looks at the files and the reports. Several tests depend on when a file is written relative to
// building the store, because a save merges the store's own changes into what the file holds at
// that moment. Failures are produced with a replaced file layer or with paths that cannot be
// written.
const std::string kGlobal = "Halvorn Global Settings";
const std::string kPresetCollection = "Halvorn Preset Collection Settings";
const std::string kHybrid = "Halvorn Hybrid Platform Settings";

// Set HALVORN_UPDATE_GOLDEN=1 to rewrite the golden files from the current output (then review
// the difference before committing it).
void ExpectGolden(const std::string& goldenName, const std::string& actualPath)
{
    // The name may contain a subfolder, as in "extended/...", which is why the update branch
    // creates the parent folder first.
    const std::string golden = std::string(HALVORN_SETTINGS_GOLDEN_DIR) + "/" + goldenName;
    const std::string actual = ReadText(actualPath);
    // Looks at the first character alone: "1" updates, while "0", an empty value or "yes" leaves
    // the golden files as they are.
    if (const char* update = std::getenv("HALVORN_UPDATE_GOLDEN"); update && *update == '1') {
        std::filesystem::create_directories(std::filesystem::path(golden).parent_path());
        // The stream is a temporary and is closed at the end of this statement, so the comparison
        // below already reads the complete file. Binary mode keeps the bytes exactly as the store
        // wrote them.
        std::ofstream(golden, std::ios::binary | std::ios::trunc) << actual;
    }
    // A fatal failure in a helper returns from the helper alone; the calling test goes on with its
    // next file.
    ASSERT_TRUE(Exists(golden)) << golden;
    EXPECT_EQ(actual, ReadText(golden)) << "golden " << goldenName;
}

// The store as a deliverable builds it, with what the effect and the surface client add.
std::unique_ptr<CHalvornSettingsStore> DeliverableStore(const std::string& name, bool sideChain,
                                                        const PluginFormatSettings* format = nullptr)
{
    auto store = std::make_unique<CHalvornSettingsStore>(0, format, Product(name, sideChain));
    if (sideChain) {
        Def d = Def::MakeBoolean("ENABLE_SIDECHAIN_SUPPORT",
                                 "Enable External Sidechain support. Changing this setting requires a DAW restart for "
                                 "it to have effect.",
                                 true);
        d.SetSection(10);
        store->AddProductSetting(d);
        // The result is dropped on purpose. A lookup loads what the file holds, so a value saved
        // earlier reaches the setting that was just added.
        store->FindProductSetting("ENABLE_SIDECHAIN_SUPPORT");
    }
    store->AddProductSetting(HalvornTcpPortSetting(3500));
    // Looked up for the same reason as the sidechain setting.
    store->FindProductSetting("TCP_PORT_NR");
    return store;
}

// The text goes in unchecked, which lets a test write a trailing comma inside an otherwise correct
// file.
std::string Doc(const std::string& preferences)
{
    return "{\n    \"AssetType\": \"HalvornPreferencesFile\",\n    \"FileFormatVersion\": 1,\n    \"Preferences\": " +
           preferences + "\n}";
}

// Reads a saved file back through the same parser the store's files are meant for. Check the kind
// before trusting the values. To test that a key is absent use isMember, since indexing a
// Json::Value object with an unknown key adds a null entry.
HS::ParsedPreferences Parse(const std::string& fileName)
{
    return HS::ParsePreferences(ReadText(PrefsPath(fileName)));
}

class PreferencesWrite : public SettingsTest
{
};

}  // namespace

TEST_F(PreferencesWrite, GoldenFilesOfEachDeliverableAndTheSharedGroups)
{
    struct Deliverable {
        const char* name;
        bool sideChain;
    };
    const Deliverable deliverables[] = {{HS::kDisplayNameEQ, false},
                                        {HS::kDisplayNameCompressor, true},
                                        {HS::kDisplayNameOutput, false},
                                        {HS::kDisplayNameInput, false}};
    for (const Deliverable& d : deliverables) {
        SCOPED_TRACE(d.name);
        // With a new home per deliverable, the folder listing below shows the files of this one
        // save and none of the previous product's.
        halvorn::test::TempHome home;
        auto store = DeliverableStore(d.name, d.sideChain);
        ASSERT_TRUE(store->SaveAllGroups());
        ExpectGolden(std::string(d.name) + ".txt", PrefsPath(d.name));
        // The three shared files are compared with the same golden files for all four
        // deliverables, so their content must not depend on which product saved them.
        ExpectGolden(kGlobal + ".txt", PrefsPath(kGlobal));
        ExpectGolden(kPresetCollection + ".txt", PrefsPath(kPresetCollection));
        ExpectGolden(kHybrid + ".txt", PrefsPath(kHybrid));
        // Compares the full list, so both a missing and an additional file fail. The order counts
        // as well.
        EXPECT_EQ(FolderEntries(), (std::vector<std::string>{kGlobal + ".txt", kHybrid + ".txt",
                                                             kPresetCollection + ".txt", std::string(d.name) + ".txt"}));
    }
}

TEST_F(PreferencesWrite, GoldenFilesWithExtendedFeaturesAndChangedValues)
{
    // Declared before the store that receives its address, so it is destroyed after the store.
    PluginFormatSettings format;
    format.bExtendedFeaturesSupport = 1;
    auto store = DeliverableStore(HS::kDisplayNameCompressor, true, &format);
    store->FindProductSetting("LOCKED_PLUGIN_PARAMETERS").SetIntList({1, 4, 9});
    // Set explicitly to an empty list, so the golden file also covers a changed setting without
    // elements.
    store->FindProductSetting("LOCKED_EXTENDED_FEATURES_PARAMETERS").SetIntList({});
    // The quotes in the second name make the golden file show how they are escaped in JSON.
    store->FindProductSetting("ADDITIONAL_PRESET_PACKS_ADDED").SetStringList({"Pack A", "Pack \"B\""});
    store->FindProductSetting("DEFAULT_PRESET_UUID").SetString("6f1c2a9e-0d4b-4c1e-9a53-2b7d8e0f1a22");
    store->FindProductSetting("EXTENDED_FEATURES_OUTPUT_LUFS_TARGET").SetInt(81234);
    ASSERT_TRUE(store->SaveAllGroups());
    // The subfolder keeps this golden file apart from the plain one of the same product, which
    // holds the unchanged values.
    ExpectGolden("extended/Mixdeck 1 Brackwen Limited Compressor.txt", PrefsPath(HS::kDisplayNameCompressor));
}

TEST_F(PreferencesWrite, ASaveKeepsWhatTheFileHoldsForSettingsThisInstanceDidNotChange)
{
    // Another product stored these; this instance never looks the two tooltip settings up, and
    // knows nothing of the third key.
    WriteText(PrefsPath(kGlobal), Doc(R"({ "SHOW_TOOLTIP_ON_VALUE_CHANGE": true, "SHOW_TOOLTIP_ON_HOVER": false,
                                          "OTHER_PRODUCT_SETTING": [ 1, "two" ] })"));
    // Built after the file was written. The two settings it looks up on the way belong to the
    // product group, so the tooltip settings stay untouched.
    auto store = DeliverableStore(HS::kDisplayNameEQ, false);
    ASSERT_TRUE(store->SaveAllGroups());
    HS::ParsedPreferences global = Parse(kGlobal);
    // Fatal, because the values of a file that did not parse would say nothing about the merge.
    ASSERT_EQ(global.kind, HS::PreferencesKind::Json);
    EXPECT_TRUE(global.values["SHOW_TOOLTIP_ON_VALUE_CHANGE"].asBool());
    // The default is true, so false can only have come from the file.
    EXPECT_FALSE(global.values["SHOW_TOOLTIP_ON_HOVER"].asBool());
    // A key the store has no definition for is carried over with its nested content, not just its
    // name.
    EXPECT_EQ(global.values["OTHER_PRODUCT_SETTING"][1].asString(), "two");
    EXPECT_TRUE(global.values["ENABLE_METAL"].asBool());  // not in the file before: written with its value

    // Stored after this store read it: the stale value in memory does not overwrite it either.
    WriteText(PrefsPath(HS::kDisplayNameEQ), Doc(R"({ "DEFAULT_WINDOW_WIDTH": 1300 })"));
    // This is the one change the store has to write. Its window width is still the value from
    // before the file was replaced, and the save must leave the 1300 in the file alone.
    store->FindProductSetting("DEFAULT_PRESET_UUID").SetString("abc");
    ASSERT_TRUE(store->SaveAllGroups());
    HS::ParsedPreferences product = Parse(HS::kDisplayNameEQ);
    EXPECT_EQ(product.values["DEFAULT_WINDOW_WIDTH"].asInt(), 1300);
    EXPECT_EQ(product.values["DEFAULT_PRESET_UUID"].asString(), "abc");
}

TEST_F(PreferencesWrite, TwoInstancesSavingInTurnKeepEachOthersChanges)
{
    auto first = DeliverableStore(HS::kDisplayNameEQ, false);
    // Both stores are built before either one saves, so each starts without knowledge of the
    // other's change.
    auto second = DeliverableStore(HS::kDisplayNameEQ, false);
    first->FindProductSetting("LOCKED_PLUGIN_PARAMETERS").SetIntList({2, 3});
    ASSERT_TRUE(first->SaveAllGroups());
    second->FindProductSetting("ADDITIONAL_PRESET_PACKS_ADDED").SetStringList({"Pack"});
    // The second store still has the empty list in memory for LOCKED_PLUGIN_PARAMETERS. Writing
    // its whole state would erase the 2 and 3 just saved; writing its change alone keeps them.
    ASSERT_TRUE(second->SaveAllGroups());
    HS::ParsedPreferences product = Parse(HS::kDisplayNameEQ);
    EXPECT_EQ(product.values["LOCKED_PLUGIN_PARAMETERS"].size(), 2u);
    EXPECT_EQ(product.values["ADDITIONAL_PRESET_PACKS_ADDED"][0].asString(), "Pack");
    // The last change of one key wins.
    second->FindProductSetting("LOCKED_PLUGIN_PARAMETERS").SetIntList({7});
    ASSERT_TRUE(second->SaveAllGroups());
    // The first store itself had set 2 and 3; its lookup now returns the 7 that the second one
    // saved.
    EXPECT_EQ(first->FindProductSetting("LOCKED_PLUGIN_PARAMETERS").GetIntList(), std::vector<int32_t>{7});
}

TEST_F(PreferencesWrite, SharedGroupsThisProductDoesNotUseAreNeverEmptiedOrRewritten)
{
    // The comment line in front is not a setting, so a file that was parsed and written again
    // could be told apart even if its values came out the same.
    const std::string theirs = "// written by another product\n" + Doc(R"({ "DAW_FEATURES_SETTINGS": 3 })");
    const std::string damaged = "{ \"AssetType\": \"HalvornPreferencesFile\", ";
    WriteText(PrefsPath(kHybrid), theirs);
    WriteText(PrefsPath(kPresetCollection), damaged);
    auto store = DeliverableStore(HS::kDisplayNameOutput, false);
    ASSERT_TRUE(store->SaveAllGroups());
    // Raw text is compared here, not parsed values, since the rule is that the files are not
    // touched at all.
    EXPECT_EQ(ReadText(PrefsPath(kHybrid)), theirs);
    // Even a damaged file stays as it is in a group this product does not use. The next test shows
    // the opposite for groups it does write.
    EXPECT_EQ(ReadText(PrefsPath(kPresetCollection)), damaged);
}

TEST_F(PreferencesWrite, OlderAndDamagedGroupFilesAreReplacedByTheCurrentLayout)
{
    ReportCapture reports;
    // Legacy entries survive the conversion; a newer format version is replaced (and reported).
    WriteText(PrefsPath(HS::kDisplayNameEQ), "FILE_VERSION 2 REMEMBER_PARAMETER_LOCKS BOOLEAN 0 OLD_KEY INTEGER 12");
    WriteText(PrefsPath(kGlobal),
              R"({ "AssetType": "HalvornPreferencesFile", "FileFormatVersion": 2, "Preferences": { "X": 1 } })");
    auto store = DeliverableStore(HS::kDisplayNameEQ, false);
    ASSERT_TRUE(store->SaveAllGroups());
    HS::ParsedPreferences product = Parse(HS::kDisplayNameEQ);
    ASSERT_EQ(product.kind, HS::PreferencesKind::Json);
    // The default is true, so the false was taken from the legacy entry.
    EXPECT_FALSE(product.values["REMEMBER_PARAMETER_LOCKS"].asBool());
    // The unknown key arrives as a JSON number, so the type word INTEGER was applied in the
    // conversion.
    EXPECT_EQ(product.values["OLD_KEY"].asInt(), 12);
    HS::ParsedPreferences global = Parse(kGlobal);
    ASSERT_EQ(global.kind, HS::PreferencesKind::Json);
    // A file with another format version is ignored as a whole, so nothing from it is merged.
    EXPECT_FALSE(global.values.isMember("X"));
    EXPECT_TRUE(reports.Contains("replaced"));
}

// A hand-edited file that the reader refuses (a trailing comma, a byte-order mark) is replaced
// like any other unreadable file: none of its entries is carried into the saved file.
TEST_F(PreferencesWrite, AHandEditedFileTheReaderRefusesIsReplacedWithoutItsEntries)
{
    ReportCapture reports;
    // The file is correct except for the comma after the last entry. That is enough to refuse it,
    // so 12 and false must both disappear.
    WriteText(PrefsPath(HS::kDisplayNameEQ),
              Doc("{\n    \"OLD_KEY\": 12,\n    \"REMEMBER_PARAMETER_LOCKS\": false,\n}"));
    WriteText(PrefsPath(kGlobal), "\xEF\xBB\xBF" + Doc(R"({ "OLD_KEY": 12, "ENABLE_METAL": false })"));
    auto store = DeliverableStore(HS::kDisplayNameEQ, false);
    ASSERT_TRUE(store->SaveAllGroups());
    // The first name is wrapped in std::string because the elements of a braced list in a
    // range-based for must share one type.
    for (const std::string& name : {std::string(HS::kDisplayNameEQ), kGlobal}) {
        SCOPED_TRACE(name);
        HS::ParsedPreferences saved = Parse(name);
        ASSERT_EQ(saved.kind, HS::PreferencesKind::Json);
        EXPECT_FALSE(saved.values.isMember("OLD_KEY"));
    }
    // Both files had stored false. True is the default, so it shows that the entry was not rescued
    // from the refused text.
    EXPECT_TRUE(Parse(HS::kDisplayNameEQ).values["REMEMBER_PARAMETER_LOCKS"].asBool());
    EXPECT_TRUE(Parse(kGlobal).values["ENABLE_METAL"].asBool());
    EXPECT_TRUE(reports.Contains("replaced"));
}

TEST_F(PreferencesWrite, ValuesHoldingNullAreDroppedSoTheFileStaysValidJson)
{
    // Covers a null at the top, inside a list and inside an object. The entry is dropped as a
    // whole: B does not become a list holding just 1. E checks that a neighbour without null
    // survives, including its fraction.
    WriteText(PrefsPath(HS::kDisplayNameEQ), Doc(R"({ "A": null, "B": [ 1, null ], "C": { "d": null }, "E": 1.5 })"));
    auto store = DeliverableStore(HS::kDisplayNameEQ, false);
    ASSERT_TRUE(store->SaveAllGroups());
    HS::ParsedPreferences product = Parse(HS::kDisplayNameEQ);
    // The saved text is added to the message, because a parse failure alone would not show what
    // was wrong with it.
    ASSERT_EQ(product.kind, HS::PreferencesKind::Json) << ReadText(PrefsPath(HS::kDisplayNameEQ));
    EXPECT_FALSE(product.values.isMember("A"));
    EXPECT_FALSE(product.values.isMember("B"));
    EXPECT_FALSE(product.values.isMember("C"));
    EXPECT_EQ(product.values["E"].asDouble(), 1.5);
}

TEST_F(PreferencesWrite, AFailedWriteLeavesThePreviousFileStopsTheSaveAndIsReported)
{
    auto store = DeliverableStore(HS::kDisplayNameEQ, false);
    // A first good save creates the files, so there is a previous version that the failed write
    // could damage.
    ASSERT_TRUE(store->SaveAllGroups());
    const std::string before = ReadText(PrefsPath(kGlobal));
    // Changes the product group while the failure below hits the Global file. That shows that the
    // change is kept when the save stops at another file.
    store->FindProductSetting("LOCKED_PLUGIN_PARAMETERS").SetIntList({5});

    // Started after the successful save, so it collects reports of the failing one.
    ReportCapture reports;
    {
        // The block limits the failing file layer to these checks; the save further down has to
        // work again.
        FailingFiles files;
        files.failNames = {kGlobal + ".txt"};
        EXPECT_FALSE(store->SaveAllGroups());
        EXPECT_TRUE(files.replaced.empty());  // Preset Collection, Hybrid Platform and product not written
        // 9 is not the number of a group, and asking for it gives false.
        EXPECT_FALSE(store->WriteGroupFile(9));
    }
    EXPECT_EQ(ReadText(PrefsPath(kGlobal)), before);
    EXPECT_TRUE(reports.Contains("cannot save \"Halvorn Global Settings.txt\": No space left on device"));
    // The product file still holds the empty list from the first save, although the store has 5 in
    // memory.
    EXPECT_TRUE(Parse(HS::kDisplayNameEQ).values["LOCKED_PLUGIN_PARAMETERS"].empty());

    // The change is still pending and goes out with the next save that succeeds.
    ASSERT_TRUE(store->SaveAllGroups());
    // Nothing was set again in between, so the 5 comes from the change kept across the failed
    // save.
    EXPECT_EQ(Parse(HS::kDisplayNameEQ).values["LOCKED_PLUGIN_PARAMETERS"][0].asInt(), 5);
}

TEST_F(PreferencesWrite, ASaveWithoutTheFolderLockStillWritesWholeFilesAndSaysSo)
{
    auto store = DeliverableStore(HS::kDisplayNameEQ, false);
    store->FindProductSetting("LOCKED_PLUGIN_PARAMETERS").SetIntList({7});
    ReportCapture reports;
    {
        FailingFiles files;
        files.lockFails = true;
        // A lock that cannot be had is reported but does not count as a failed save, in contrast
        // to a failed write.
        EXPECT_TRUE(store->SaveAllGroups());
    }
    EXPECT_TRUE(reports.Contains("the preferences folder is locked by another writer; "
                                 "\"Mixdeck 1 Brackwen Limited EQ.txt\" is saved without waiting for it"));
    EXPECT_EQ(Parse(HS::kDisplayNameEQ).values["LOCKED_PLUGIN_PARAMETERS"][0].asInt(), 7);
}

TEST_F(PreferencesWrite, AFailedRenameLeavesNoTemporaryFileBehind)
{
    // This test calls the file layer directly, without a store, to reach the final step of
    // replacing a file.
    HS::ISettingsFiles& files = HS::SettingsFiles();
    // There is no store here to create the folder, so the test does it before placing anything
    // inside.
    ASSERT_TRUE(files.EnsureUserSupportFolder());
    // A non-empty folder where the file belongs: the final rename fails.
    const std::string path = PrefsPath("Target");
    std::filesystem::create_directories(path + "/keep");
    std::string error;
    EXPECT_FALSE(files.ReplaceFile(path, "new content", error));
    EXPECT_NE(error.find("cannot rename"), std::string::npos) << error;
    // The folder in the way must be left with its content.
    EXPECT_TRUE(std::filesystem::is_directory(path + "/keep"));
    // Target.txt is the one entry expected, so the new content that could not be moved into place
    // has been removed again.
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"Target.txt"});
    // ReplaceFile does not create a missing parent folder; it fails.
    EXPECT_FALSE(files.ReplaceFile(SupportFolder() + "missing/x.txt", "content", error));
    EXPECT_FALSE(files.ReplaceFile("", "content", error));
}

TEST_F(PreferencesWrite, AGroupFileThatCannotBeReadIsNotReplaced)
{
    auto store = DeliverableStore(HS::kDisplayNameEQ, false);
    // The store is built first and the file's place is taken by a folder afterwards, so it is the
    // read during the save that fails.
    std::filesystem::create_directories(PrefsPath(HS::kDisplayNameEQ) + "/keep");
    ReportCapture reports;
    // Unreadable is treated differently from damaged: when the content cannot be seen, the save
    // fails and does not replace it, since entries of other instances might be lost.
    EXPECT_FALSE(store->SaveAllGroups());
    EXPECT_TRUE(reports.Contains("cannot read \"Mixdeck 1 Brackwen Limited EQ.txt\"; it is not replaced"));
    EXPECT_TRUE(std::filesystem::is_directory(PrefsPath(HS::kDisplayNameEQ) + "/keep"));
}

TEST_F(PreferencesWrite, ThePreferencesFolderIsTheXdgConfigurationFolderOfTheHomeFromTheEnvironmentOrThePasswordDatabase)
{
    EXPECT_EQ(HS::GetSettingsFilePath("Halvorn Global Settings", "txt"),
              m_home.Path() + "/.config/Halvorn/Halvorn Global Settings.txt");
    // An absolute path here takes precedence over HOME.
    setenv("XDG_CONFIG_HOME", "/etc/elsewhere", 1);
    EXPECT_EQ(HS::SettingsFiles().GetUserSupportFolder(), "/etc/elsewhere/Halvorn/");
    setenv("XDG_CONFIG_HOME", "relative", 1);  // ignored, as the XDG rules say
    EXPECT_EQ(HS::SettingsFiles().GetUserSupportFolder(), m_home.Path() + "/.config/Halvorn/");
    unsetenv("XDG_CONFIG_HOME");
    // Checked again without the variable, so that unset and relative are both seen to lead back to
    // HOME.
    EXPECT_EQ(HS::SettingsFiles().GetUserSupportFolder(), m_home.Path() + "/.config/Halvorn/");
    unsetenv("HOME");
    const std::string folder = HS::SettingsFiles().GetUserSupportFolder();  // only looked at, never written
    const std::string suffix = "/.config/Halvorn/";
    // Needed before the subtraction below: the sizes are unsigned, so a folder shorter than the
    // suffix would wrap around to a huge position and make substr throw.
    ASSERT_GT(folder.size(), suffix.size());
    EXPECT_EQ(folder.substr(folder.size() - suffix.size()), suffix);
    // The folder must not begin with the temporary home. Position 0 would mean that the old HOME
    // value was still in use.
    EXPECT_NE(folder.find(m_home.Path()), 0u);
}

TEST_F(PreferencesWrite, WithoutAHomeFolderNothingIsWritten)
{
    // HOME unset falls back to the password database; an unusable HOME makes writes fail cleanly.
    setenv("HOME", "/proc/no-such-home", 1);
    // Otherwise an absolute XDG_CONFIG_HOME would be used and the unusable HOME would not matter.
    unsetenv("XDG_CONFIG_HOME");
    // Building the store and looking settings up must work without a folder; the failure belongs
    // to the save.
    auto store = DeliverableStore(HS::kDisplayNameEQ, false);
    ReportCapture reports;
    EXPECT_FALSE(store->SaveAllGroups());
    EXPECT_TRUE(reports.Contains("cannot create the preferences folder"));
}

TEST_F(PreferencesWrite, AnEmptyGroupWritesOnlyTheHeaderAndAnEmptyListStaysAnArray)
{
    // The styled writer opens an object member's value on its own line; nothing follows the brace.
    EXPECT_EQ(HS::BuildPreferencesDocument(Json::Value(Json::objectValue)),
              "{\n    \"AssetType\": \"HalvornPreferencesFile\",\n    \"FileFormatVersion\": 1\n}");
    Json::Value one(Json::objectValue);
    // An explicit array value. A default-constructed Json::Value would be null, which is not the
    // same as an empty list.
    one["LOCKED_PLUGIN_PARAMETERS"] = Json::Value(Json::arrayValue);
    // With one member the Preferences block appears, while the empty object above leaves it out
    // altogether. The space before the line break and the missing line end after the last brace
    // are part of the expected bytes.
    EXPECT_EQ(HS::BuildPreferencesDocument(one),
              "{\n    \"AssetType\": \"HalvornPreferencesFile\",\n    \"FileFormatVersion\": 1,\n    \"Preferences\": "
              "\n    {\n        \"LOCKED_PLUGIN_PARAMETERS\": []\n    }\n}");
}
